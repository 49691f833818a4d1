// The preparation of a file read (boundary-layer parameters, deposition velocities, potential
// vorticity, the vertical transformation, polar winds and clouds) runs on every core: a slot
// filled on several threads holds the same bits as one filled on one thread, for both kinds of
// input, on generated files with poles, clouds and a depositing gas, and on the real GFS file.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/ncep/ncep.hpp"
#include "dynamics/dynamics.hpp"
#include "ncep_fixture.hpp"
#include "shared/errors.hpp"
#include "testutil.hpp"

using namespace zx;

namespace {

template <class A>
bool same_bytes(const A& a, const A& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(*a.data())) == 0;
}

// A depositing gas over half water, half deciduous forest: the roughness of the water class
// follows each cell's friction velocity, so a cell that took another's shows in its velocity.
void depositing_gas(Model& m) {
    com_mod& c = m.com;
    c.drydep = true;
    c.nspec = 1;
    c.reldiff[1] = 1.5f;
    c.henry[1] = 1e5f;
    c.f0[1] = 1.0f;
    c.density[1] = -9.9e9f;
    c.dryvel[1] = 0.0f;
    for (int k = 1; k <= numclass; ++k) c.z0[k] = 0.1f * static_cast<float>(k);
    zxtest::lay_out_resistances(c);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= numclass; ++j) {
            c.ri(i, j) = 100.0f * static_cast<float>(i);
            c.rac(i, j) = 50.0f * static_cast<float>(j);
            c.rlu(1, i, j) = 2000.0f;
            c.rgs(1, i, j) = 300.0f;
            c.rcl(1, i, j) = 1000.0f;
        }
    for (int jy = 0; jy < nymax; ++jy)
        for (int ix = 0; ix < nxmax; ++ix) {
            c.xlanduse(ix, jy, 7) = 0.5f;
            c.xlanduse(ix, jy, 4) = 0.5f;
        }
}

// Every field of the store, the window and its switches, and (when given) the work records of
// a file read, compared between two models; the names of those that differ.
std::vector<std::string> differing(const Model& a, const Model& b, const MetWork* wa = nullptr,
                                   const MetWork* wb = nullptr) {
    std::vector<std::string> bad;
    const met_fields &x = a.com, &y = b.com;
    auto cmp = [&](const char* name, const auto& p, const auto& q) {
        if (!same_bytes(p, q)) bad.emplace_back(name);
    };
#define ZX_SAME(f) cmp(#f, x.f, y.f)
    ZX_SAME(uu); ZX_SAME(vv); ZX_SAME(ww); ZX_SAME(uupol); ZX_SAME(vvpol); ZX_SAME(tt);
    ZX_SAME(qv); ZX_SAME(pv); ZX_SAME(rho); ZX_SAME(drhodz); ZX_SAME(prs); ZX_SAME(pplev);
    ZX_SAME(clwc); ZX_SAME(ciwc); ZX_SAME(clw); ZX_SAME(clouds); ZX_SAME(tth); ZX_SAME(qvh);
    ZX_SAME(clwch); ZX_SAME(ciwch); ZX_SAME(pplevh); ZX_SAME(ctwc); ZX_SAME(ps); ZX_SAME(sd);
    ZX_SAME(msl); ZX_SAME(tcc); ZX_SAME(u10); ZX_SAME(v10); ZX_SAME(tt2); ZX_SAME(td2);
    ZX_SAME(lsprec); ZX_SAME(convprec); ZX_SAME(sshf); ZX_SAME(ssr); ZX_SAME(surfstr);
    ZX_SAME(ustar); ZX_SAME(wstar); ZX_SAME(hmix); ZX_SAME(tropopause); ZX_SAME(oli);
    ZX_SAME(vdep); ZX_SAME(rho_dry); ZX_SAME(oro); ZX_SAME(lsm); ZX_SAME(excessoro);
#undef ZX_SAME
    if (wa && wb) {
        cmp("pvh", wa->pvh, wb->pvh);
        cmp("uvzlev", wa->uvzlev, wb->uvzlev);
        cmp("wzlev", wa->wzlev, wb->wzlev);
    }
    if (x.readclouds != y.readclouds || x.sumclouds != y.sumclouds) bad.emplace_back("switches");
    if (a.com.memind != b.com.memind || a.com.memtime != b.com.memtime)
        bad.emplace_back("window");
    if (a.com.z0 != b.com.z0) bad.emplace_back("z0");
    if (a.com.height != b.com.height) bad.emplace_back("height");
    return bad;
}

struct Run {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<MetWork> w = std::make_unique<MetWork>();
};

// Lists the files of directory d and runs the grid check and the whole chain of entry 1 into
// slot 2, on the given number of threads; what is printed is dropped.
Run read_on(int threads, const MetSource& src, const std::string& d, const std::vector<std::string>& names,
            bool gas) {
    Run r;
    com_mod& c = r.m->com;
    ncepfix::list_files(c, d, names);
    c.lsubgrid = 1;
    if (gas) depositing_gas(*r.m);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    testing::internal::CaptureStdout();
    try {
        src.gridcheck(c.settings(), c.paths(), c.files(), c.grid(), c.fields());
        readwind_and_process(met_read_records(c), 1, 2, src, *r.w);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        omp_set_num_threads(before);
        throw;
    }
    testing::internal::GetCapturedStdout();
    omp_set_num_threads(before);
    return r;
}

// A global 10-degree ECMWF-kind atmosphere of nlev levels in `count` files: a wind across the
// poles (the polar rows), humid, rising, with fluxes, precipitation and a hill under which
// surface pressure, and so every column, differs.
metgen::Config global_ecmwf(const std::string& out, int nlev, int count, metgen::Clouds clouds) {
    metgen::Config cfg;
    cfg.out = out;
    cfg.nx = 36;
    cfg.ny = 19;
    cfg.lon0 = 0.0;
    cfg.lat0 = -90.0;
    cfg.dx = cfg.dy = 10.0;
    cfg.nlev = nlev;
    cfg.count = count;
    cfg.wind = metgen::Wind::rotation;
    cfg.p.urot = 20.0;
    cfg.p.alpha = 40.0;
    cfg.p.rh = 85.0;
    cfg.p.w = 0.01;
    cfg.p.sshf = -120.0;
    cfg.p.taux = 0.25;
    cfg.p.tauy = -0.1;
    cfg.p.ls = 0.8;
    cfg.p.conv = 0.4;
    cfg.p.ssr = 250.0;
    cfg.p.hill_h = 2000.0;
    cfg.p.hill_lon = 60.0;
    cfg.p.hill_lat = 20.0;
    cfg.p.hill_r = 25.0;
    cfg.clouds = clouds;
    cfg.p.clw = 2e-4;
    cfg.p.ciw = 5e-5;
    return cfg;
}

void expect_same_at_any_thread_count(const MetSource& src, const std::string& d,
                                     const std::vector<std::string>& names, bool gas) {
    const Run one = read_on(1, src, d, names, gas);
    for (int threads : {2, 7}) {
        SCOPED_TRACE(threads);
        const Run many = read_on(threads, src, d, names, gas);
        EXPECT_EQ(differing(*one.m, *many.m, one.w.get(), many.w.get()), std::vector<std::string>{});
    }
    // The chain did fill the fields compared.
    const com_mod& c = one.m->com;
    EXPECT_GT(c.ustar(1, 1, 1, 2), 0.0f);
    EXPECT_NE(c.pv(1, 1, 3, 2), 0.0f);
    if (gas) {
        EXPECT_GT(c.vdep(1, 1, 1, 2), 0.0f);
    }
}

}  // namespace

TEST(MeteoThreads, EcmwfSlotIsTheSameOnAnyNumberOfThreads) {
    struct Case {
        const char* name;
        metgen::Clouds clouds;
        bool gas;
    };
    for (const Case& k : {Case{"clouds read, depositing gas", metgen::Clouds::liquid_ice, true},
                          Case{"clouds from humidity, no deposition", metgen::Clouds::none,
                               false}}) {
        SCOPED_TRACE(k.name);
        zxtest::TempDir dir;
        metgen::Config cfg = global_ecmwf(dir.path, 24, 1, k.clouds);
        const auto names = metgen::generate(cfg);
        expect_same_at_any_thread_count(ecmwf_source, dir.path, names, k.gas);
    }
}

TEST(MeteoThreads, NcepSlotIsTheSameOnAnyNumberOfThreads) {
    {
        SCOPED_TRACE("generated global 5-degree file, depositing gas");
        zxtest::TempDir dir;
        metgen::Config cfg = ncepfix::global(dir.path, 2, 5.0);
        cfg.wind = metgen::Wind::shear;
        cfg.p.dudz = 0.002;
        cfg.p.hill_h = 1500.0;
        cfg.p.hill_lon = 30.0;
        cfg.p.hill_lat = 45.0;
        cfg.p.hill_r = 20.0;
        cfg.p.sshf = -100.0;
        cfg.p.taux = 0.2;
        const auto names = metgen::generate(cfg);
        expect_same_at_any_thread_count(ncep_source, dir.path, names, true);
    }
    const std::string real = "gfs.t12z.pgrbf120.2p5deg.grib2";
    if (!zxtest::file_exists(ncepfix::real_dir + real)) GTEST_SKIP() << "no " << real;
    SCOPED_TRACE(real);
    std::string d = ncepfix::real_dir;
    d.pop_back();
    expect_same_at_any_thread_count(ncep_source, d, {real}, false);
}

namespace {

// The time loop's reader behind a function of the test's own: nothing is read ahead for it.
void reader_alone(const MetReadRecords& r, int indj, int n, const MetSource& src, MetWork& w) {
    readwind_and_process(r, indj, n, src, w);
}

// The window moved through the files of d every step (900 s unless given) on four threads, with the time
// loop's reader (each next file read ahead) and with reader_alone; the store, the window and
// what was printed must be the same after every step, and so must the stop, when there is one.
// Returns whether the run stopped.
bool HasFailure() { return ::testing::Test::HasFailure(); }

bool expect_read_ahead_changes_nothing(const MetSource& src, const std::string& d,
                                       const std::vector<std::string>& names, bool gas,
                                       int step = 900) {
    struct Side {
        std::unique_ptr<Model> m = std::make_unique<Model>();
        std::unique_ptr<MetWork> w = std::make_unique<MetWork>();
        std::string said, stop;
        bool stopped = false;
    };
    Side ahead, alone;
    // a run on more than one thread reads ahead
    struct Threads {
        int before = omp_get_max_threads();
        Threads() { omp_set_num_threads(4); }
        ~Threads() { omp_set_num_threads(before); }
    } threads;
    for (Side* s : {&ahead, &alone}) {
        com_mod& c = s->m->com;
        ncepfix::list_files(c, d, names);
        c.ideltas = 10800 * (static_cast<int>(names.size()) - 1);
        c.lsubgrid = 1;
        c.memtime[1] = c.memtime[2] = no_time;
        c.memind[1] = 1;
        c.memind[2] = 2;
        if (gas) depositing_gas(*s->m);
        testing::internal::CaptureStdout();
        src.gridcheck(c.settings(), c.paths(), c.files(), c.grid(), c.fields());
        testing::internal::GetCapturedStdout();
    }
    for (int itime = 0; itime <= ahead.m->com.ideltas; itime += step) {
        SCOPED_TRACE(itime);
        for (Side* s : {&ahead, &alone}) {
            if (s->stopped) continue;
            com_mod& c = s->m->com;
            int nstop = 0;
            testing::internal::CaptureStdout();
            try {
                getfields(met_read_records(c), c, s->m->point, itime, nstop, src, *s->w,
                          s == &ahead ? readwind_and_process : reader_alone);
            } catch (const StopRun& e) {
                s->stopped = true;
                s->stop = e.text();
            }
            s->said += testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(ahead.stopped, alone.stopped);
        EXPECT_EQ(ahead.said, alone.said);
        EXPECT_EQ(ahead.stop, alone.stop);
        if (ahead.stopped || alone.stopped) return true;
        EXPECT_EQ(differing(*ahead.m, *alone.m), std::vector<std::string>{});
        if (HasFailure()) return false;
    }
    return false;
}

}  // namespace

// The next file of the list is read ahead while the particles move: every field of the store,
// the window, what is printed and where a faulty file stops the run are the same as when each
// file is read when it is needed, for both kinds, a global and a regional grid, read and derived
// clouds, files that differ from one to the next.
TEST(MeteoReadAhead, SameStoreAndMessagesAsAReadWhenNeeded) {
    {
        SCOPED_TRACE("ECMWF kind, global, clouds read, depositing gas");
        zxtest::TempDir dir;
        metgen::Config cfg = global_ecmwf(dir.path, 12, 5, metgen::Clouds::liquid_ice);
        cfg.trend.urot = 3.0;
        cfg.trend.t0 = -1.5;
        cfg.trend.ls = 0.3;
        cfg.trend.sshf = 20.0;
        const auto names = metgen::generate(cfg);
        EXPECT_FALSE(expect_read_ahead_changes_nothing(ecmwf_source, dir.path, names, true));
        // steps of 6.5 hours pass files over: what was read ahead is not always the file needed
        SCOPED_TRACE("steps longer than the files' interval");
        EXPECT_FALSE(
            expect_read_ahead_changes_nothing(ecmwf_source, dir.path, names, true, 23400));
    }
    {
        SCOPED_TRACE("ECMWF kind, regional, clouds from humidity, no fluxes, a cut file");
        zxtest::TempDir dir;
        metgen::Config cfg;
        cfg.out = dir.path;
        cfg.nx = 21;
        cfg.ny = 16;
        cfg.lon0 = -10.0;
        cfg.lat0 = 40.0;
        cfg.dx = cfg.dy = 1.0;
        cfg.nlev = 10;
        cfg.count = 5;
        cfg.fluxes = false;
        cfg.p.rh = 60.0;
        cfg.trend.u0 = 2.0;
        cfg.trend.t0 = 1.0;
        const auto names = metgen::generate(cfg);
        const std::string last = dir.file(names[3]);
        const std::string bytes = zxtest::read_file(last);
        zxtest::write_file(last, bytes.substr(0, bytes.size() / 2));
        EXPECT_TRUE(expect_read_ahead_changes_nothing(ecmwf_source, dir.path, names, false));
    }
    {
        SCOPED_TRACE("NCEP kind, global 5-degree files, edition 2");
        zxtest::TempDir dir;
        metgen::Config cfg = ncepfix::global(dir.path, 2, 5.0);
        cfg.count = 4;
        cfg.wind = metgen::Wind::shear;
        cfg.p.dudz = 0.002;
        cfg.p.sshf = -100.0;
        cfg.trend.u0 = 1.5;
        cfg.trend.t0 = -0.5;
        const auto names = metgen::generate(cfg);
        EXPECT_FALSE(expect_read_ahead_changes_nothing(ncep_source, dir.path, names, true));
    }
}
