// The particle loop runs on every core, and a run gives the same output bit for bit whatever the
// number of threads: the example case and a case with convection, wet deposition, the skewed
// convective scheme and domain filling, each run on one and on several threads, write the same
// bytes into every output file and the same lines to standard output; and particles moved side
// by side in one thread end as they do moved one by one.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <vector>
#include <string>
#include <thread>

#include "boundary_layer_fixture.hpp"
#include "driver/timemanager.hpp"
#include "driver/zephyrax.hpp"
#include "meteo/parallel_rows.hpp"
#include "shared/errors.hpp"
#include "dynamics/advance.hpp"
#include "shared/random.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

namespace fs = std::filesystem;

bool tools_built() { return file_exists(tool_bin("metgen")) && file_exists(tool_bin("mkland")); }

void set_command(const TempDir& d, const std::string& from, const std::string& to) {
    std::string command = read_file(d.file("options/COMMAND"));
    const std::string changed = std::regex_replace(command, std::regex(from), to);
    ASSERT_NE(changed, command) << from;
    write_file(d.file("options/COMMAND"), changed);
}

// Every file of the output directory of d, by name, after a run on `threads` threads; the
// directory is emptied for the next run.
std::map<std::string, std::string> run_on(const TempDir& d, int threads, std::string& out) {
    const RunResult r = run_command(
        "OMP_NUM_THREADS=" + std::to_string(threads) + " " + zephyrax_bin() + " pathnames", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("CONGRATULATIONS"), std::string::npos) << r.out;
    out = r.out;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(d.file("output"))) {
        files[e.path().filename().string()] = read_file(e.path().string());
        fs::remove(e.path());
    }
    return files;
}

void expect_same_bytes_on(const TempDir& d, std::initializer_list<int> threads) {
    std::string out1;
    const auto one = run_on(d, 1, out1);
    ASSERT_GT(one.size(), 5u);
    for (int n : threads) {
        SCOPED_TRACE(std::to_string(n) + " threads");
        std::string outn;
        const auto many = run_on(d, n, outn);
        EXPECT_EQ(outn, out1);
        ASSERT_EQ(many.size(), one.size());
        for (const auto& [name, bytes] : one) {
            const auto it = many.find(name);
            ASSERT_NE(it, many.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}

}  // namespace

TEST(Threads, ExampleGivesTheSameBytesOnFourThreads) {
    if (!tools_built()) GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    TempDir d;
    ASSERT_NO_FATAL_FAILURE(make_example_case(d));
    // the Langevin equations in units of sigw with four vertical sub-steps
    ASSERT_NO_FATAL_FAILURE(set_command(d, "CTL=-5.0,", "CTL=5.0,"));
    expect_same_bytes_on(d, {4});
}

TEST(Threads, ConvectionWetDepositionAndDomainFillingGiveTheSameBytes) {
    if (!tools_built()) GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    TempDir d;
    copy_case_options(d, "examples/options");
    ASSERT_EQ(run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path).status, 0);
    // a moist, cloudy and raining atmosphere heated from below (convective mixed layer)
    const RunResult g = make_meteo(
        d, "--kind ecmwf --nx 31 --ny 26 --lon0 -5 --lat0 35 --dx 1 --dy 1 --count 3"
           " --step-hours 3 --start 2012010100 --wind uniform:6,1 --rh 80 --precip 1.0,2.0"
           " --tcc 0.8 --clouds liquid-ice --cloud 1000,6000,0.0003,0.0001"
           " --fluxes 250,500,0.2,0.1");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
    ASSERT_NO_FATAL_FAILURE(set_command(d, "IETIME=060000,", "IETIME=040000,"));
    ASSERT_NO_FATAL_FAILURE(set_command(d, "MDOMAINFILL=0,", "MDOMAINFILL=1,"));
    ASSERT_NO_FATAL_FAILURE(set_command(d, "CTL=-5.0,", "CTL=5.0, CBLFLAG=1,"));
    // the domain filled with a scavenged aerosol (species 4)
    write_file(d.file("options/RELEASES"),
               "&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=4,\n /\n"
               "&RELEASE\n IDATE1=20120101,\n ITIME1=000000,\n IDATE2=20120101,\n"
               " ITIME2=000000,\n LON1=-3.0,\n LON2=23.0,\n LAT1=37.0,\n LAT2=58.0,\n"
               " Z1=0.0,\n Z2=20000.0,\n ZKIND=1,\n MASS=1.0E6,\n PARTS=20000,\n"
               " COMMENT=\"DOMAIN\",\n /\n");
    expect_same_bytes_on(d, {4, 7});
}

// At a fresh start the second file is read on a thread of its own while the first is read and
// prepared. That reader starts from the cloud switches as they were before the first file; here
// the first file carries cloud water and the second none, so it ends with switches other than
// the first file left, and the second file is read again after the first: the same bytes as
// one read after the other on one thread (the clouds of the second slot, and so the scavenging
// of the aerosol, depend on it).
TEST(Threads, AFreshWindowOfFilesWithAndWithoutCloudsGivesTheSameBytes) {
    if (!tools_built()) GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    TempDir d;
    copy_case_options(d, "examples/options");
    ASSERT_EQ(run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path).status, 0);
    const std::string moist = "--kind ecmwf --nx 31 --ny 26 --lon0 -5 --lat0 35 --dx 1 --dy 1"
                              " --count 2 --step-hours 3 --start 2012010100 --wind uniform:6,1"
                              " --rh 80 --precip 1.0,2.0 --tcc 0.8 --fluxes 250,500,0.2,0.1";
    const RunResult g =
        make_meteo(d, moist + " --clouds liquid-ice --cloud 1000,6000,0.0003,0.0001");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    const RunResult dry =
        run_command(tool_bin("metgen") + " --out alt --no-available " + moist + " --clouds none",
                    d.path);
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    fs::copy_file(d.file("alt/EN12010103"), d.file("meteo/EN12010103"),
                  fs::copy_options::overwrite_existing);
    write_case_pathnames(d);
    ASSERT_NO_FATAL_FAILURE(set_command(d, "IETIME=060000,", "IETIME=030000,"));
    // the released species a scavenged aerosol
    const std::string releases = read_file(d.file("options/RELEASES"));
    write_file(d.file("options/RELEASES"),
               std::regex_replace(releases, std::regex("SPECNUM_REL=1,"), "SPECNUM_REL=4,"));
    expect_same_bytes_on(d, {4});
}

// Particles moved side by side (advance_group, in groups of every size up to the largest) end
// each interval with the same bits as the same particles moved one by one with advance(): in a
// convective mixed layer with the skewed scheme, in a neutral one with the linear and exponential
// forms, with particles above the mixed layer and near the ground among them.
TEST(Threads, ParticlesMovedSideBySideMatchParticlesMovedOneByOne) {
    struct Setting {
        const char* name;
        bool convective;
        int ifine;
    };
    for (const Setting& s : {Setting{"skewed convective", true, 11}, Setting{"neutral", false, 4}}) {
        SCOPED_TRACE(s.name);
        auto m = std::make_unique<zx::Model>();
        BoundaryLayer b;
        b.h = 1800.0f;
        b.u = 3.0f;
        b.v = 1.0f;
        b.ust = 0.4f;
        if (s.convective) {
            b.wst = 2.5f;
            b.oli = -1.0f / 50.0f;
        }
        boundary_layer_model(*m, b, 900);
        if (s.convective) convective_settings(*m);
        m->com.ifine_eff = s.ifine;
        m->com.fine = 1.0f / static_cast<float>(s.ifine);
        m->com.d_trop = 50.0f;
        random_pool(*m);
        constexpr int n = 61;
        std::vector<Parcel> one(n), side(n);
        for (int i = 0; i < n; ++i) {
            one[i].x = 5.0 + 0.1 * i;
            one[i].y = 5.0 + 0.07 * i;
            // a few above the mixed layer, a few just above the ground
            one[i].z = i % 10 == 0 ? 2500.0f : (i % 7 == 0 ? 2.0f : 30.0f * static_cast<float>(i));
            init_parcel(*m, one[i], 0);
            side[i] = one[i];
        }
        float prob[zx::maxspec + 1] = {};
        for (int itime = 0; itime < 4 * 900; itime += 900) {
            // one by one, drawing the start indices in order
            std::vector<int> nrand(n);
            for (int i = 0; i < n; ++i) {
                zx::random_state before = m->rnd;
                nrand[i] = static_cast<int>(zx::ran3(before.idum_advance, before) * 999999.0f) + 1;
                step_parcel(*m, one[i], itime, prob);
            }
            // side by side in groups of 1, 2, ... up to the largest, from the same indices
            std::vector<zx::ParticleScratch> scratch(zx::advance_group_max);
            std::vector<zx::AdvanceStep> st(n);
            std::vector<float> probs((zx::maxspec + 1) * n, 0.0f);
            int i = 0;
            for (int g = 1; i < n; g = g % zx::advance_group_max + 1) {
                const int k = std::min(g, n - i);
                zx::AdvanceStep* group[zx::advance_group_max] = {};
                for (int p = 0; p < k; ++p) {
                    const Parcel& q = side[i + p];
                    zx::AdvanceStep& a = st[i + p];
                    a = zx::AdvanceStep{};
                    a.ip = &scratch[p].interpol;
                    a.hm = &scratch[p].hanna;
                    record_to_step(q, itime, a);
                    a.prob = &probs[(zx::maxspec + 1) * (i + p)];
                    a.nrand = nrand[i + p];
                    group[p] = &a;
                }
                zx::advance_group(zx::move_inputs(*m), group, k);
                for (int p = 0; p < k; ++p) {
                    side[i + p] = step_to_record<Parcel>(st[i + p]);
                }
                i += k;
            }
            for (int j = 0; j < n; ++j) {
                const Parcel &a = one[j], &c = side[j];
                EXPECT_TRUE(a.x == c.x && a.y == c.y && a.z == c.z && a.ldt == c.ldt &&
                            a.up == c.up && a.vp == c.vp && a.wp == c.wp && a.us == c.us &&
                            a.vs == c.vs && a.ws == c.ws && a.cbt == c.cbt && a.nstop == c.nstop)
                    << "particle " << j << " at " << itime << ": z " << a.z << " / " << c.z;
            }
        }
    }
}

// At the mixing height itself the unstable profiles of the m/s form (turbswitch off) keep sigw
// and dsigw2dz as they were; a particle's first step there starts from the values just below
// the mixing height (0.37 w*, 0), never from those another particle left, so its step is the
// same whatever was moved before it.
TEST(Threads, AStepAtTheMixingHeightDoesNotDependOnTheParticleBefore) {
    auto m = std::make_unique<zx::Model>();
    BoundaryLayer b;
    b.h = 1000.0f;
    b.ust = 0.3f;
    b.wst = 2.0f;
    b.oli = -1.0f / 30.0f;
    boundary_layer_model(*m, b, 900);
    m->com.turbswitch = false;
    m->com.ctl = 1.0f / 20.0f;
    m->com.ctl_inv = 20.0f;
    random_pool(*m);
    float prob[zx::maxspec + 1] = {};
    Parcel first[2];
    for (int k = 0; k < 2; ++k) {
        // what another particle left in the turbulence record
        m->hanna.sigw = k == 0 ? 0.05f : 3.0f;
        m->hanna.dsigw2dz = k == 0 ? -0.01f : 0.02f;
        m->rnd = zx::random_state{};
        Parcel p;
        p.z = b.h;  // exactly at the mixing height
        init_parcel(*m, p, 0);
        m->hanna.sigw = k == 0 ? 0.05f : 3.0f;
        m->hanna.dsigw2dz = k == 0 ? -0.01f : 0.02f;
        step_parcel(*m, p, 0, prob);
        first[k] = p;
    }
    EXPECT_EQ(first[0].z, first[1].z);
    EXPECT_EQ(first[0].wp, first[1].wp);
    EXPECT_EQ(first[0].ldt, first[1].ldt);
}

namespace {

// What particle_loop leaves after `intervals` intervals of n particles on `threads` threads:
// the internal steps it returns for each interval, the counts of the convective scheme and
// the particles' positions.
struct LoopResult {
    std::vector<long> substeps;
    int32_t nan_count = 0, nan_count2 = 0;
    std::vector<double> x, y;
    std::vector<float> z;
};

LoopResult run_loop(bool convective, int n, int threads, int intervals) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto m = std::make_unique<zx::Model>();
    BoundaryLayer b;
    b.h = convective ? 1800.0f : 300.0f;
    b.ust = 0.4f;
    b.u = 3.0f;
    b.v = 1.0f;
    if (convective) {
        b.wst = 2.5f;
        b.oli = -1.0f / 50.0f;
    }
    boundary_layer_model(*m, b, 900);
    auto& c = m->com;
    if (convective) {
        convective_settings(*m);
    } else {
        // ctl -5: one internal step an interval, no turbulence in the mixed layer
        c.ctl_inv = -0.2f;
        c.turbswitch = false;
        c.method = 0;
        c.mintime = 900;
    }
    c.d_trop = 50.0f;
    particle_store(*m);
    random_pool(*m);
    one_release_point(*m, n);
    spread_particles(*m, n, 5.0, 5.0, 10.0, b.h);
    if (!convective)
        for (int j = 1; j <= n; ++j) c.ztra1(j) = 2000.0f + static_cast<float>(j % 97) * 10.0f;
    zx::LoopRecords lr;
    LoopResult r;
    for (int k = 0; k < intervals; ++k) r.substeps.push_back(zx::particle_loop(*m, lr, 900 * k, 0));
    r.nan_count = c.nan_count;
    r.nan_count2 = c.nan_count2;
    for (int j = 1; j <= n; ++j) {
        r.x.push_back(c.xtra1(j));
        r.y.push_back(c.ytra1(j));
        r.z.push_back(c.ztra1(j));
    }
    omp_set_num_threads(before);
    return r;
}

}  // namespace

// The particle loop counts every move once, whatever the threads and the chunks they claim
// (which follow the number of threads): with one internal step an interval each of 5000
// particles (four full blocks and one of 904, its last chunk short) makes exactly one, and so
// does each of the many particles that go in the large blocks (64 of them and a short one); in
// the skewed convective scheme the internal steps and the scheme's counts of 2000 particles are
// the same at 1, 2 and 7 threads, and so are the particles.
TEST(Threads, ParticleLoopCountsEveryMoveOnce) {
    constexpr int n = 5000;
    const LoopResult plain = run_loop(false, n, 1, 3);
    for (long s : plain.substeps) EXPECT_EQ(s, n);
    for (int threads : {2, 7}) {
        const LoopResult r = run_loop(false, n, threads, 3);
        EXPECT_EQ(r.substeps, plain.substeps) << threads;
        EXPECT_EQ(r.z, plain.z) << threads;
    }
    constexpr int many = 64 * zx::loop_block + 1500;
    const LoopResult big = run_loop(false, many, 1, 2);
    for (long s : big.substeps) EXPECT_EQ(s, many);
    const LoopResult big7 = run_loop(false, many, 7, 2);
    EXPECT_EQ(big7.substeps, big.substeps);
    EXPECT_EQ(big7.x, big.x);
    EXPECT_EQ(big7.z, big.z);
    constexpr int nc = 2000;  // chunks of 32 on one thread, of 8 on seven
    const LoopResult one = run_loop(true, nc, 1, 2);
    for (long s : one.substeps) EXPECT_GT(s, nc);
    for (int threads : {2, 7}) {
        const LoopResult r = run_loop(true, nc, threads, 2);
        EXPECT_EQ(r.substeps, one.substeps) << threads;
        EXPECT_EQ(r.nan_count, one.nan_count) << threads;
        EXPECT_EQ(r.nan_count2, one.nan_count2) << threads;
        EXPECT_EQ(r.x, one.x) << threads;
        EXPECT_EQ(r.y, one.y) << threads;
        EXPECT_EQ(r.z, one.z) << threads;
    }
}

// Work shared out by rows that stops the run stops it where a pass in order would: with the
// stop of the lowest row that raises one, not the one raised first (row 800 here, while row
// 100 takes its time), and only after every row has run.
TEST(Threads, RowsOnEveryCoreStopAtTheLowestRow) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(7);
    std::vector<int> ran(1000, 0);
    std::string stop;
    try {
        zx::rows_on_every_core(0, 999, [&](int j) {
            ran[static_cast<size_t>(j)] = 1;
            if (j == 100) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                zx::fatal_box({"row 100"});
            }
            if (j == 800) zx::fatal_box({"row 800"});
        });
    } catch (const zx::StopRun& s) {
        stop = s.text();
    }
    omp_set_num_threads(before);
    EXPECT_NE(stop.find("row 100"), std::string::npos) << stop;
    for (int j = 0; j < 1000; ++j) EXPECT_EQ(ran[static_cast<size_t>(j)], 1) << j;
}

// Started with OMP_PROC_BIND, the OpenMP runtime binds the first thread to its first place when
// it is loaded; the restart that makes waiting threads sleep must not hand the program started
// anew that one processor, on which it would put every thread. The child restarts itself as
// the program does (zx::sleep_while_waiting) and reports the places it has then.
TEST(Restart, Child) {
    if (!std::getenv("ZX_RESTART_CHILD")) GTEST_SKIP() << "runs only as the child of the restart test";
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t a = 0, b; a < all.size(); a = b + 1) {
        b = all.find('\0', a);
        if (b == std::string::npos) b = all.size();
        words.push_back(all.substr(a, b - a));
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    zx::sleep_while_waiting(argv.data());  // back here only once OMP_WAIT_POLICY is set
    std::printf("RESULT places=%d\n", omp_get_num_places());
}

TEST(Restart, KeepsEveryPlaceOfBoundThreads) {
    const std::string child = "env ZX_RESTART_CHILD=1 OMP_PROC_BIND=close OMP_PLACES=cores ";
    const std::string self = std::string(ZX_BINARY_DIR) + "/test_threads --gtest_filter=Restart.Child";
    auto places = [](const std::string& out) {
        const std::size_t p = out.find("RESULT places=");
        return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + 14);
    };
    const auto direct = zxtest::run_command(child + "OMP_WAIT_POLICY=PASSIVE " + self);
    const auto restarted = zxtest::run_command("env -u OMP_WAIT_POLICY " + child + self);
    ASSERT_GE(places(direct.out), 1) << direct.out << direct.err;
    EXPECT_EQ(places(restarted.out), places(direct.out)) << restarted.out << restarted.err;
}
