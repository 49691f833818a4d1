// The time loop: the output schedule with its sampling weights, the number of steps of a run,
// the stop without meteorological fields.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/driver.hpp"
#include "driver/timemanager.hpp"
#include "dynamics/dynamics.hpp"
#include "output/output.hpp"
#include "shared/errors.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

struct Sample {
    int itime;
    float weight;
};
struct Output {
    int itime;
    float outnum;
};

// The schedule as the time loop walks it: a sample at each sampling time, an output at the end
// of each averaging interval in which something was sampled, a half sample at once when the
// next interval begins at that time.
void walk(const zx::com_mod& c, std::vector<Sample>& samples, std::vector<Output>& outputs) {
    zx::OutputSchedule os;
    os.start(c);
    for (int itime = 0; c.ldirect * itime <= c.ldirect * c.ideltas; itime += c.lsynctime_dir) {
        const float w = os.sample_weight(c, itime);
        if (w > 0) {
            os.outnum += w;
            samples.push_back({itime, w});
        }
        if (itime == os.loutend && os.outnum > 0) {
            outputs.push_back({itime, os.outnum});
            os.outnum = 0;
            if (os.move_on(c, itime)) {
                os.outnum += 0.5f;
                samples.push_back({itime, 0.5f});
            }
        }
    }
}

zx::com_mod schedule(int ldirect, int lsync, int step, int aver, int sample, int ideltas) {
    zx::com_mod c;
    c.ldirect = ldirect;
    c.lsynctime = c.lsynctime_eff = lsync;
    c.loutstep = step;
    c.loutaver = aver;
    c.loutsample = sample;
    c.lsynctime_dir = ldirect * lsync;
    c.loutstep_dir = ldirect * step;
    c.loutaver_dir = ldirect * aver;
    c.loutsample_dir = ldirect * sample;
    c.ideltas = ldirect * ideltas;
    return c;
}

}  // namespace

// Averaging intervals that touch: the boundary sample counts half in each, every output sums
// to 1 sample interval's weight per loutsample.
TEST(Schedule, TouchingIntervals) {
    for (int ld : {1, -1}) {
        const auto c = schedule(ld, 900, 3600, 3600, 3600, 3 * 3600);
        std::vector<Sample> s;
        std::vector<Output> o;
        walk(c, s, o);
        ASSERT_EQ(o.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(o[i].itime, ld * 3600 * (i + 1));
            EXPECT_FLOAT_EQ(o[i].outnum, 1.0f);
        }
        ASSERT_GE(s.size(), 3u);
        EXPECT_EQ(s[0].itime, 0);
        EXPECT_FLOAT_EQ(s[0].weight, 0.5f);
        EXPECT_EQ(s[1].itime, ld * 3600);
        EXPECT_EQ(s[2].itime, ld * 3600);  // the same time again, for the next interval
    }
}

// Finer sampling inside the interval: weights 1 inside and 0.5 at both ends.
TEST(Schedule, SamplingInsideTheInterval) {
    const auto c = schedule(1, 900, 10800, 10800, 1800, 10800);
    std::vector<Sample> s;
    std::vector<Output> o;
    walk(c, s, o);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_FLOAT_EQ(o[0].outnum, 6.0f);  // 0.5 + 5 x 1 + 0.5
    ASSERT_EQ(s.size(), 8u);             // 7 in the interval and the half for the next one
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s[i].itime, 1800 * i);
        EXPECT_FLOAT_EQ(s[i].weight, (i == 0 || i == 6) ? 0.5f : 1.0f);
    }
}

// An averaging interval shorter than the output step leaves gaps: outputs only at loutend.
TEST(Schedule, GapsBetweenShortAveragingIntervals) {
    const auto c = schedule(1, 600, 7200, 1200, 600, 4 * 7200);
    std::vector<Sample> s;
    std::vector<Output> o;
    walk(c, s, o);
    ASSERT_EQ(o.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o[i].itime, 3600 + 7200 * i + 600);
        EXPECT_FLOAT_EQ(o[i].outnum, 2.0f);  // 0.5 + 1 + 0.5
    }
    for (const auto& x : s) {
        const int rel = ((x.itime - 3600) % 7200 + 7200 + 3600) % 7200 - 3600;
        EXPECT_TRUE(rel >= -600 && rel <= 600) << x.itime;
    }
}

namespace {

void no_read(const zx::MetReadRecords&, int, int, const zx::MetSource&, zx::MetWork&) {}

void one_particle_run(Model& m, int ideltas, int lsync, int wf_last) {
    auto& c = m.com;
    regional_grid(m, 40, 20, 1.0f, 1.0f, 0.0f, 30.0f);
    particle_store(m);
    random_pool(m);
    fill_wind(m, [](double, double, double& u, double& v) { u = 10; v = 0; });
    plain_settings(m, 1, lsync, ideltas);
    c.memtime[1] = c.memtime[2] = zx::no_time;
    c.loutstep = c.loutstep_dir = 100000;
    c.loutaver = c.loutsample = c.loutaver_dir = c.loutsample_dir = lsync;
    c.numbwf = 2;
    c.wfname.assign(3, "f");
    c.wftime = {0, 0, wf_last};
    // one release point, inactive in this run, to which the particle belongs
    auto& p = m.point;
    const Bounds one{1, 1};
    for (auto* a : {&p.ireleasestart, &p.ireleaseend, &p.npart}) a->allocate(one);
    p.kindz.allocate(one);
    for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(one);
    p.zpoint1.allocate(one);
    p.zpoint2.allocate(one);
    p.xmass.allocate(one, Bounds{1, zx::maxspec});
    p.rho_rel.allocate(one);
    m.xmass.xmasssave.allocate(one);
    c.numpoint = 1;
    p.ireleasestart(1) = p.ireleaseend(1) = -7200;
    p.npart(1) = 1;
    p.xmass(1, 1) = 1.0f;
    // one particle present at the start, as after a restart
    c.numpart = 1;
    c.itra1(1) = 0;
    c.itramem(1) = -3600;
    c.npoint(1) = 1;
    c.xtra1(1) = 5.0;
    c.ytra1(1) = 10.0;
    c.ztra1(1) = 3000.0f;
    c.xmass1(1, 1) = 1.0f;
    zx::timemanager(m, zx::ecmwf_source, no_read);
}

}  // namespace

// A run whose length is not a multiple of the step: the particle moves in every step up to the
// last multiple in range, and is not moved at a last step that equals the run length.
TEST(Timeloop, NumberOfSteps) {
    struct Case {
        int ideltas, lsync, moves;
    } cases[] = {{1000, 900, 2}, {1800, 900, 2}, {0, 900, 0}, {-900, 900, 0}};
    for (const auto& k : cases) {
        auto m = std::make_unique<Model>();
        testing::internal::CaptureStdout();
        one_particle_run(*m, k.ideltas, k.lsync, 21600);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" Simulated     0.0 hours (            0 s),             1 particles"),
                  std::string::npos);
        const double per_move = 10.0 * k.lsync * m->com.dxconst / std::cos(40.0 * kPi / 180);
        EXPECT_NEAR(m->com.xtra1(1), 5.0 + k.moves * per_move, 1e-5) << k.ideltas;
        EXPECT_EQ(m->com.itra1(1), k.moves * k.lsync) << k.ideltas;
    }
}

// Without fields for a time of the run the loop stops with the text on standard error.
TEST(Timeloop, StopsWithoutMeteorologicalFields) {
    auto m = std::make_unique<Model>();
    testing::internal::CaptureStdout();
    try {
        one_particle_run(*m, 7200, 900, 3600);
        testing::internal::GetCapturedStdout();
        FAIL() << "no stop";
    } catch (const zx::StopRun& s) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(s.to_stderr);
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("NO METEO FIELDS AVAILABLE"), std::string::npos);
        EXPECT_NE(out.find("NO WIND FIELDS ARE AVAILABLE."), std::string::npos);
        // moved in the step that starts at the last listed time, stopped at the next one
        EXPECT_EQ(m->com.itra1(1), 4500);
    }
}

namespace {

// One step of a particle near the ground of a dry-depositing atmosphere, with the dry-deposition
// field laid out with room beyond the release and age extents the run declares, so that a
// deposit put outside them would show.
struct DepositionStep {
    std::unique_ptr<Model> pm = std::make_unique<Model>();
    static constexpr int kp_room = 6, age_room = 2;

    DepositionStep() {
        Model& m = *pm;
        auto& c = m.com;
        regional_grid(m, 40, 20, 1.0f, 1.0f, 0.0f, 30.0f);
        particle_store(m);
        random_pool(m);
        fill_wind(m, [](double, double, double& u, double& v) { u = 2; v = 0; }, 40.0f);
        c.vdep.fill(0.05f);
        c.ustar.fill(0.3f);
        plain_settings(m, 1, 900, 900);
        c.memtime[1] = c.memtime[2] = zx::no_time;
        c.loutstep = c.loutaver = c.loutsample = 100000;
        c.loutstep_dir = c.loutaver_dir = c.loutsample_dir = 100000;
        // the third file is read at the start of the second step, after the first step's deposit
        c.numbwf = 3;
        c.wfname.assign(4, "f");
        c.wftime = {0, 0, 900, 21600};
        c.drydep = c.dep = true;
        c.drydepspec[1] = true;
        c.nageclass = 1;
        c.lage[1] = 86400;
        c.numxgrid = 40;
        c.numygrid = 20;
        c.dxout = c.dyout = 1.0f;
        c.xoutshift = c.youtshift = 0.0f;
        m.unc.drygridunc.allocate(Bounds{0, 39}, Bounds{0, 19}, Bounds{1, zx::maxspec},
                                  Bounds{1, kp_room}, Bounds{1, 1}, Bounds{1, age_room});
        auto& p = m.point;
        const Bounds pts{1, kp_room};
        for (auto* a : {&p.ireleasestart, &p.ireleaseend, &p.npart}) a->allocate(pts);
        p.kindz.allocate(pts);
        for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(pts);
        p.zpoint1.allocate(pts);
        p.zpoint2.allocate(pts);
        p.xmass.allocate(pts, Bounds{1, zx::maxspec});
        p.rho_rel.allocate(pts);
        m.xmass.xmasssave.allocate(pts);
        for (int i = 1; i <= kp_room; ++i) {
            p.ireleasestart(i) = p.ireleaseend(i) = -7200;
            p.npart(i) = 1;
            p.xmass(i, 1) = 1.0f;
        }
        c.numpart = 1;
        c.itra1(1) = 0;
        c.itramem(1) = 0;
        c.xtra1(1) = 20.0;
        c.ytra1(1) = 10.0;
        c.ztra1(1) = 5.0f;
        c.xmass1(1, 1) = 1.0f;
        c.nclass(1) = 1;
    }
    // The accumulators are released at the end of the run: their sums are taken when the
    // window reads the third file.
    static inline double sums[kp_room + 1][age_room + 1];
    static inline const Model* running = nullptr;  // the model of the run in progress
    static void snapshot(const zx::MetReadRecords&, int indj, int, const zx::MetSource&, zx::MetWork&) {
        if (indj != 3) return;
        const Model& m = *running;
        for (int kp = 1; kp <= kp_room; ++kp)
            for (int age = 1; age <= age_room; ++age) {
                double s = 0.0;
                for (int jy = 0; jy < 20; ++jy)
                    for (int ix = 0; ix < 40; ++ix) s += m.unc.drygridunc(ix, jy, 1, kp, 1, age);
                sums[kp][age] = s;
            }
    }
    void run() {
        for (auto& r : sums)
            for (double& v : r) v = -1.0;
        running = pm.get();
        zx::timemanager(*pm, zx::ecmwf_source, snapshot);
    }
    double deposit(int kp, int age) const { return sums[kp][age]; }
};

}  // namespace

// A domain filling replaces placed particles by those of the fill, so its case of the slot rule
// is checked on the rule the time loop calls: with per-release output asked for, every particle
// of a domain filling still adds to release slot 1.
TEST(Timeloop, DomainFillingDepositsToTheFirstReleaseSlot) {
    zx::Model m;
    auto& c = m.com;
    zx::com_mod_allocate_part(m.com.slots(), m.com.settings(), 10);
    c.ioutputforeachrelease = 1;
    c.maxpointspec_act = 6;
    c.npoint(1) = 4;
    c.mdomainfill = 0;
    EXPECT_EQ(zx::release_slot(c.settings(), c.slots(), 1), 4);
    for (int fill : {1, 2}) {
        c.mdomainfill = fill;
        EXPECT_EQ(zx::release_slot(c.settings(), c.slots(), 1), 1) << "mdomainfill " << fill;
    }
}

// The dry deposit of a moved particle goes to the release slot of the one rule (its release
// point only with per-release output and no domain filling) and never outside the release and
// age extents of the accumulators; the particle loses what it deposits.
TEST(Timeloop, DepositsStayInsideTheAccumulators) {
    struct Case {
        const char* what;
        int ioutputforeachrelease, mdomainfill, mquasilag, maxpointspec_act, npoint, itramem;
        int slot_expected;  // 0: the deposit lands nowhere on the grid
    } cases[] = {
        {"per-release output", 1, 0, 0, 6, 4, 0, 4},
        {"one slot for all releases", 0, 0, 0, 1, 4, 0, 1},
        {"running number beyond the release extent", 1, 0, 1, 1, 5, 0, 0},
        {"older than the last age class", 0, 0, 0, 1, 1, -90000, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        DepositionStep d;
        auto& c = d.pm->com;
        c.ioutputforeachrelease = k.ioutputforeachrelease;
        c.mdomainfill = k.mdomainfill;
        c.mquasilag = k.mquasilag;
        c.maxpointspec_act = k.maxpointspec_act;
        c.numpoint = k.mquasilag == 1 ? 1 : DepositionStep::kp_room;
        c.npoint(1) = k.npoint;
        c.itramem(1) = k.itramem;
        testing::internal::CaptureStdout();
        d.run();
        testing::internal::GetCapturedStdout();
        const float lost = 1.0f - c.xmass1(1, 1);
        ASSERT_GT(lost, 1e-4f) << "no deposition in the step";
        for (int kp = 1; kp <= DepositionStep::kp_room; ++kp)
            for (int age = 1; age <= DepositionStep::age_room; ++age) {
                const double s = d.deposit(kp, age);
                if (kp == k.slot_expected && age == 1)
                    EXPECT_NEAR(s, lost, 1e-3 * lost) << "slot " << kp;
                else
                    EXPECT_EQ(s, 0.0) << "slot " << kp << " age " << age;
            }
    }
}
