// Particle release: counts per step with the carried remainder, the emission profiles of the
// local hour and weekday, positions in the box, heights of the three kinds, masses, density
// weighting and the full store.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/errors.hpp"
#include "shared/random.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

struct Release {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    explicit Release(int npoints = 1, bool global = false) {
        if (global)
            global_grid(*m);
        else
            regional_grid(*m, 120, 60, 1.0f, 1.0f, 0.0f, 0.0f);
        particle_store(*m);
        fill_wind(*m, [](double, double, double& u, double& v) { u = v = 0; });
        plain_settings(*m, 1, 900, 86400);
        auto& c = m->com;
        c.bdate = zx::juldate(20231204, 120000);
        auto& p = m->point;
        const Bounds b{1, npoints};
        for (auto* a : {&p.ireleasestart, &p.ireleaseend, &p.npart}) a->allocate(b);
        p.kindz.allocate(b);
        for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(b);
        p.zpoint1.allocate(b);
        p.zpoint2.allocate(b);
        p.xmass.allocate(b, Bounds{1, zx::maxspec});
        p.rho_rel.allocate(b);
        m->xmass.xmasssave.allocate(b);
        c.numpoint = npoints;
        for (int i = 1; i <= npoints; ++i) {
            p.kindz(i) = 1;
            p.xpoint1(i) = 10.0;
            p.xpoint2(i) = 12.0;
            p.ypoint1(i) = 20.0;
            p.ypoint2(i) = 21.0;
            p.zpoint1(i) = 100.0f;
            p.zpoint2(i) = 500.0f;
            p.xmass(i, 1) = 3.0f;
        }
    }
    // One step of the time loop as far as the release sees it: every live particle carries the
    // current time. Returns the number released.
    int step(int itime) {
        auto& c = m->com;
        int before = 0;
        for (int j = 1; j <= c.numpart; ++j)
            if (c.itra1(j) != zx::free_slot) {
                c.itra1(j) = itime;
                ++before;
            }
        zx::releaseparticles(c.settings(), c.grid(), c.fields(), c.spec(), c.releases(), m->point,
                             m->xmass, c.slots(), m->rnd, itime);
        int after = 0;
        for (int j = 1; j <= c.numpart; ++j)
            if (c.itra1(j) == itime) ++after;
        return after - before;
    }
};

}  // namespace

// A continuous release of npart particles over n intervals: half a step's worth at both ends,
// npart/n in between, npart in total; each particle carries xmass/npart.
TEST(Release, ContinuousCountsAndMasses) {
    struct Case {
        int npart, nint;
        std::vector<int> counts;
    } cases[] = {{1000, 8, {62, 125, 125, 125, 125, 125, 125, 125, 63}},
                 {10, 4, {1, 2, 3, 2, 2}},
                 {7, 2, {1, 4, 2}},
                 // single-precision remainders: the last 0.99994 of a particle stays unreleased
                 {10000, 7, {714, 1428, 1429, 1429, 1428, 1429, 1428, 714}}};
    for (const auto& k : cases) {
        Release r;
        auto& p = r.m->point;
        p.npart(1) = k.npart;
        p.ireleasestart(1) = 0;
        p.ireleaseend(1) = 900 * k.nint;
        std::vector<int> got;
        int total = 0;
        for (int t = 0; t <= 900 * (k.nint + 2); t += 900) {
            const int n = r.step(t);
            if (t <= 900 * k.nint) got.push_back(n);
            else EXPECT_EQ(n, 0);
            total += n;
        }
        EXPECT_EQ(got, k.counts) << k.npart << " over " << k.nint;
        EXPECT_LE(k.npart - total, 1);
        EXPECT_GE(k.npart - total, 0);
        const auto& c = r.m->com;
        for (int j = 1; j <= c.numpart; ++j) {
            EXPECT_FLOAT_EQ(c.xmass1(j, 1), 3.0f / k.npart);
            EXPECT_EQ(c.npoint(j), 1);
            EXPECT_EQ(c.itramem(j) % 900, 0);
            EXPECT_EQ(c.nclass(j), 1);
            EXPECT_GE(c.xtra1(j), 10.0);
            EXPECT_LE(c.xtra1(j), 12.0);
            EXPECT_GE(c.ytra1(j), 20.0);
            EXPECT_LE(c.ytra1(j), 21.0);
            EXPECT_GE(c.ztra1(j), 100.0f);
            EXPECT_LE(c.ztra1(j), 500.0f);
        }
        EXPECT_EQ(c.numparticlecount, total);
    }
}

// A release at one instant gives all its particles in that step, whatever the profile says.
TEST(Release, InstantaneousReleaseIgnoresProfile) {
    Release r;
    auto& c = r.m->com;
    r.m->point.npart(1) = 5000;
    r.m->point.ireleasestart(1) = r.m->point.ireleaseend(1) = 1800;
    for (auto& h : c.area_hour[1]) h = 2.5f;
    EXPECT_EQ(r.step(900), 0);
    EXPECT_EQ(r.step(1800), 5000);
    EXPECT_EQ(r.step(2700), 0);
    double sx = 0, sz = 0;
    for (int j = 1; j <= 5000; ++j) {
        EXPECT_FLOAT_EQ(c.xmass1(j, 1), 3.0f / 5000);
        EXPECT_EQ(c.itramem(j), 1800);
        EXPECT_EQ(c.idt(j), c.mintime);
        sx += c.xtra1(j);
        sz += c.ztra1(j);
    }
    EXPECT_NEAR(sx / 5000, 11.0, 0.05);   // uniform in the box
    EXPECT_NEAR(sz / 5000, 300.0, 10.0);
}

// The emission profiles of the local hour and weekday: local time from the longitude, the
// half hour after local midnight counts as hour 24 of the day before, summer time in April to
// September. The count of a middle step is rate x factor with a rate of 100 per step.
TEST(Release, EmissionProfilesByLocalHourAndWeekday) {
    struct Case {
        int date, time;
        double lon;
        bool point_source;
        int hour, day;
    } cases[] = {
        {20231204, 1000, 0.0, true, 24, 7},     // Monday 00:10: hour 24 of Sunday
        {20231204, 234000, 0.0, true, 24, 1},   // Monday 23:40: hour 24 of Monday
        {20231204, 120000, 0.0, false, 12, 1},  // noon, area source
        {20231204, 120000, 90.0, true, 18, 1},  // six hours east
        {20240506, 120000, 0.0, true, 13, 1},   // May: one hour later
        {20231210, 221000, 30.0, false, 24, 1}, // Sunday 22:10 UTC, 30 E: Monday 00:10 local -> Sunday 24 ... see below
    };
    for (const auto& k : cases) {
        int expect_day = k.day;
        if (k.date == 20231210) expect_day = 7;  // local 00:10 Monday counts as Sunday hour 24
        for (int pass = 0; pass < 2; ++pass) {
            Release r;
            auto& c = r.m->com;
            auto& p = r.m->point;
            c.bdate = zx::juldate(k.date, k.time);
            const double x = k.lon;  // 1-degree grid from 0 E
            p.xpoint1(1) = x;
            p.xpoint2(1) = k.point_source ? x : x + 0.5;
            p.ypoint1(1) = 20;
            p.ypoint2(1) = k.point_source ? 20 : 20.5;
            p.npart(1) = 200;
            p.ireleasestart(1) = -900;
            p.ireleaseend(1) = 900;
            auto& hour = k.point_source ? c.point_hour[1] : c.area_hour[1];
            auto& dow = k.point_source ? c.point_dow[1] : c.area_dow[1];
            for (int h = 1; h <= 24; ++h) hour[h] = pass == 0 ? static_cast<float>(h) : 1.0f;
            for (int d = 1; d <= 7; ++d) dow[d] = pass == 1 ? static_cast<float>(d) : 1.0f;
            const int n = r.step(0);
            if (pass == 0)
                EXPECT_EQ(n, 100 * k.hour) << k.date << " " << k.time << " lon " << k.lon;
            else
                EXPECT_EQ(n, 100 * expect_day) << k.date << " " << k.time << " lon " << k.lon;
            for (int j = 1; j <= c.numpart; ++j) EXPECT_FLOAT_EQ(c.xmass1(j, 1), 3.0f / 200);
        }
    }
}

// A factor of 0 for the hour releases nothing from an area source, and the remainder does not
// grow meanwhile.
TEST(Release, ZeroFactorReleasesNothing) {
    Release r;
    auto& c = r.m->com;
    c.area_hour[1][12] = 0.0f;  // local hours 11:30-12:30 at 0 E
    r.m->point.xpoint1(1) = 0.0;
    r.m->point.xpoint2(1) = 0.5;
    r.m->point.npart(1) = 30;
    r.m->point.ireleasestart(1) = 0;
    r.m->point.ireleaseend(1) = 86400;
    c.bdate = zx::juldate(20231204, 113500);
    for (int t = 0; t < 3600; t += 900) EXPECT_EQ(r.step(t), 0) << t;
    EXPECT_EQ(r.m->xmass.xmasssave(1), 0.0);
    // in the next hour the release goes on at its rate (30 over a day: 0.3125 per step)
    int n = 0;
    for (int t = 3600; t < 7200; t += 900) n += r.step(t);
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(r.m->xmass.xmasssave(1), 0.25, 1e-6);
}

// Heights: above sea level (under the terrain: at the ground), in hPa, clipped below the top;
// a layer above the top model level is refused, in whatever unit it is given.
TEST(Release, HeightKinds) {
    struct Case {
        int kind;
        float z;
        float lo, hi;
    } cases[] = {
        {2, 1500.0f, 999.0f, 1001.0f},   // 1500 m asl over 500 m terrain
        {2, 200.0f, 0.0f, 2e-6f},        // under the terrain
        {3, 850.0f, 1395.0f, 1420.0f},   // 850 hPa: about 8000 ln(1013.25/850) m
        {3, 1050.0f, 0.0f, 2e-6f},       // below the ground
        {1, 29999.9f, 29999.0f, 29999.5f},  // half a metre below the top
    };
    for (const auto& k : cases) {
        Release r;
        auto& c = r.m->com;
        auto& p = r.m->point;
        c.oro.fill(500.0f);
        p.kindz(1) = static_cast<int16_t>(k.kind);
        p.zpoint1(1) = p.zpoint2(1) = k.z;
        p.npart(1) = 3;
        ASSERT_EQ(r.step(0), 3);
        for (int j = 1; j <= 3; ++j) {
            EXPECT_GE(c.ztra1(j), k.lo) << k.kind << " " << k.z;
            EXPECT_LE(c.ztra1(j), k.hi) << k.kind << " " << k.z;
        }
    }
    // Above the top model level (30000 m): a pressure, metres above ground, metres above sea
    // level over 500 m terrain.
    const struct {
        int kind;
        float z;
        const char* what;
    } above[] = {{3, 5.0f, "pressure 5.0 hPa"},
                 {1, 40000.0f, "height 40000.0 m"},
                 {2, 30600.0f, "height 30100.0 m"}};
    for (const auto& k : above) {
        Release top;
        top.m->com.oro.fill(500.0f);
        top.m->point.kindz(1) = static_cast<int16_t>(k.kind);
        top.m->point.zpoint1(1) = top.m->point.zpoint2(1) = k.z;
        top.m->point.npart(1) = 1;
        try {
            top.step(0);
            ADD_FAILURE() << "a release above the model top was accepted: " << k.what;
        } catch (const zx::StopRun& s) {
            EXPECT_EQ(s.status, 1);
            EXPECT_NE(s.text().find("RELEASE HEIGHT ABOVE THE MODEL TOP"), std::string::npos);
            EXPECT_NE(s.text().find("release 1"), std::string::npos);
            EXPECT_NE(s.text().find(k.what), std::string::npos) << s.text();
        }
    }
}

// With density weighting the mass is multiplied by the air density at the particle.
TEST(Release, DensityWeighting) {
    Release r;
    auto& c = r.m->com;
    c.ind_rel = 1;
    r.m->point.zpoint1(1) = r.m->point.zpoint2(1) = 1000.0f;  // on a model level
    r.m->point.npart(1) = 4;
    ASSERT_EQ(r.step(0), 4);
    const float rho = c.rho(11, 20, 5, 2);
    EXPECT_NEAR(r.m->point.rho_rel(1), rho, 1e-5f);
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(c.xmass1(j, 1), 3.0f / 4 * rho, 1e-6f);
}

// On a global grid a box across the last column gives positions wrapped into the grid; in the
// quasi-Lagrangian mode each particle gets the next running number.
TEST(Release, GlobalWrapAndRunningNumbers) {
    Release r(1, true);
    auto& c = r.m->com;
    c.mquasilag = 1;
    r.m->point.xpoint1(1) = 178.0;
    r.m->point.xpoint2(1) = 183.0;
    r.m->point.npart(1) = 500;
    ASSERT_EQ(r.step(0), 500);
    int wrapped = 0;
    for (int j = 1; j <= 500; ++j) {
        EXPECT_GE(c.xtra1(j), 0.0);
        EXPECT_LE(c.xtra1(j), 180.0);
        if (c.xtra1(j) < 3.0) ++wrapped;
        EXPECT_EQ(c.npoint(j), j);
    }
    EXPECT_GT(wrapped, 200);
}

// Releasing into a store whose slots are all live stops the run with the box; filling the last
// free slot exactly does not.
TEST(Release, StoreFull) {
    Release r;
    auto& c = r.m->com;
    for (int j = 1; j <= zx::maxpart; ++j) c.itra1(j) = 0;
    c.numpart = zx::maxpart;
    c.itra1(zx::maxpart) = zx::free_slot;
    r.m->point.npart(1) = 1;
    r.m->point.ireleasestart(1) = r.m->point.ireleaseend(1) = 0;
    zx::releaseparticles(c.settings(), c.grid(), c.fields(), c.spec(), c.releases(), r.m->point,
                         r.m->xmass, c.slots(), r.m->rnd, 0);
    EXPECT_EQ(c.itra1(zx::maxpart), 0);
    EXPECT_EQ(c.numpart, zx::maxpart);
    try {
        zx::releaseparticles(c.settings(), c.grid(), c.fields(), c.spec(), c.releases(), r.m->point,
                             r.m->xmass, c.slots(), r.m->rnd, 0);
        FAIL() << "no stop with a full store";
    } catch (const zx::StopRun& s) {
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.lines.size(), 8u);
        EXPECT_EQ(s.lines[1], " #### ZEPHYRAX MODEL SUBROUTINE RELEASEPARTICLES: ####");
        EXPECT_EQ(s.lines[3], " #### ERROR - TOTAL NUMBER OF PARTICLES REQUIRED  ####");
    }
}

// Many particles at once are drawn in order and placed on every core: the store, the air
// density at the release and the generator state afterwards are the same bits at 1 and 7
// threads (two batches of the placement, heights given in hPa, density weighting). A layer
// that reaches above the model top stops the run at the first particle in order above it,
// whatever the number of threads: the stop names that particle's height.
TEST(Release, ManyParticlesSameOnAnyNumberOfThreads) {
    constexpr int n = 100000;
    struct Result {
        std::vector<double> x, y;
        std::vector<float> z, mass;
        std::vector<int> cls;
        float rho = 0;
        int next_draw = 0;
        std::string stop;
    };
    auto release = [&](int threads, bool through_top) {
        Result out;
        Release r;
        auto& c = r.m->com;
        auto& p = r.m->point;
        c.ind_rel = 1;
        p.npart(1) = n;
        if (through_top) {
            p.zpoint1(1) = 20000.0f;  // metres above ground, the top at 30000 m
            p.zpoint2(1) = 30001.0f;
        } else {
            p.kindz(1) = 3;
            p.zpoint1(1) = 950.0f;
            p.zpoint2(1) = 600.0f;
        }
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        try {
            EXPECT_EQ(r.step(0), n);
        } catch (const zx::StopRun& s) {
            out.stop = s.text();
        }
        omp_set_num_threads(before);
        for (int j = 1; j <= n; ++j) {
            out.x.push_back(c.xtra1(j));
            out.y.push_back(c.ytra1(j));
            out.z.push_back(c.ztra1(j));
            out.mass.push_back(c.xmass1(j, 1));
            out.cls.push_back(c.nclass(j));
        }
        out.rho = p.rho_rel(1);
        out.next_draw = static_cast<int>(1e6f * zx::ran1(r.m->rnd.idum_release, r.m->rnd));
        return out;
    };
    const Result one = release(1, false);
    EXPECT_TRUE(one.stop.empty()) << one.stop;
    const Result seven = release(7, false);
    EXPECT_EQ(seven.x, one.x);
    EXPECT_EQ(seven.y, one.y);
    EXPECT_EQ(seven.z, one.z);
    EXPECT_EQ(seven.mass, one.mass);
    EXPECT_EQ(seven.cls, one.cls);
    EXPECT_EQ(seven.rho, one.rho);
    EXPECT_EQ(seven.next_draw, one.next_draw);

    const Result top1 = release(1, true), top7 = release(7, true);
    EXPECT_NE(top1.stop.find("RELEASE HEIGHT ABOVE THE MODEL TOP"), std::string::npos) << top1.stop;
    EXPECT_EQ(top7.stop, top1.stop);
}
