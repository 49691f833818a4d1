// Domain filling: the initial fill in proportion to the air mass of each column (and, for the
// stratospheric fill, only where the air is stratospheric), the inflow of new particles at the
// sides of the box in proportion to the air mass the wind carries in, the boundary state saved
// for a restart, and a whole run on generated meteorology.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/errors.hpp"
#include "testutil.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

constexpr double kR = 6371000.0;

// The initial fill and the boundary inflow of a model's records, as the time loop calls them.
void init_fill(Model& m) {
    zx::com_mod& c = m.com;
    zx::init_domainfill(c.settings(), c.paths(), c.grid(), c.fields(), m.point, c.releases(),
                        c.fill(), c.slots(), m.rnd);
}
void boundcond(Model& m, int itime, int loutend) {
    zx::com_mod& c = m.com;
    zx::boundcond_domainfill(c.settings(), c.paths(), c.grid(), c.fields(), c.files(), c.releases(),
                             c.fill(), c.slots(), m.rnd, itime, loutend);
}

struct Fill {
    std::unique_ptr<Model> mp = std::make_unique<Model>();
    Model& m = *mp;
    zx::com_mod& c = m.com;

    // A regional grid of 1-degree cells from (lon0, lat0); the air mass of column (ix, jy)
    // scaled by f(ix, jy); release box 1 in grid units; npart particles.
    Fill(int nx, int ny, float lon0, float lat0, double x1, double x2, double y1, double y2,
         int npart, int mdomainfill = 1, std::function<double(int, int)> f = nullptr,
         double u = 0.0, double v = 0.0, bool global = false) {
        if (global)
            global_grid(m);
        else
            regional_grid(m, nx, ny, 1.0f, 1.0f, lon0, lat0);
        fill_wind(m, [&](double, double, double& uu, double& vv) {
            uu = u;
            vv = v;
        });
        particle_store(m);
        plain_settings(m, 1, 900, 86400);
        c.mdomainfill = mdomainfill;
        c.mintime = 900;
        c.itsplit = 999999999;
        c.ipout = 0;
        c.ipin = 0;
        c.numparticlecount = 0;
        if (f) {
            for (int s = 1; s <= 2; ++s)
                for (int jy = 0; jy < c.ny; ++jy)
                    for (int ix = 0; ix < c.nx; ++ix)
                        for (int k = 1; k <= c.nz; ++k)
                            c.rho(ix, jy, k, s) *= static_cast<float>(f(ix, jy));
        }
        auto& p = m.point;
        const zx::Bounds b{1, 1};
        for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(b);
        p.npart.allocate(b);
        c.numpoint = 1;
        p.xpoint1(1) = x1;
        p.xpoint2(1) = x2;
        p.ypoint1(1) = y1;
        p.ypoint2(1) = y2;
        p.npart(1) = npart;
    }

    // Pressure (Pa) at model level k of column (ix, jy), slot 1.
    double p(int ix, int jy, int k) const {
        return static_cast<double>(c.rho(ix, jy, k, 1)) * 287.05 * c.tt(ix, jy, k, 1);
    }
    // Air mass of a column (kg) from the area of its spherical zone.
    double colmass(int ix, int jy) const {
        const double lat = c.ylat0 + jy * c.dy;
        const double s = std::sin(std::min(90.0, lat + 0.5 * c.dy) * kPi / 180.0) -
                         std::sin(std::max(-90.0, lat - 0.5 * c.dy) * kPi / 180.0);
        const double area = kR * kR * s * c.dx * kPi / 180.0;
        return (p(ix, jy, 1) - p(ix, jy, c.nz)) / 9.81 * area;
    }
    void init(bool quiet = true) {
        if (quiet) testing::internal::CaptureStdout();
        init_fill(m);
        if (quiet) last_out = testing::internal::GetCapturedStdout();
    }
    // The particle step: every live particle becomes due at itime.
    void step_to(int itime) {
        for (int i = 1; i <= c.numpart; ++i)
            if (c.itra1(i) != zx::free_slot) c.itra1(i) = itime;
    }
    std::string last_out;
};

std::string stop_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const zx::StopRun& s) {
        EXPECT_EQ(s.status, 1);
        return s.text();
    }
    ADD_FAILURE() << "no stop";
    return {};
}

// Live particles per nearest grid point.
std::map<std::pair<int, int>, std::vector<int>> by_column(const zx::com_mod& c) {
    std::map<std::pair<int, int>, std::vector<int>> col;
    for (int i = 1; i <= c.numpart; ++i) {
        if (c.itra1(i) == zx::free_slot) continue;
        col[{static_cast<int>(std::floor(c.xtra1(i) + 0.5)),
             static_cast<int>(std::floor(c.ytra1(i) + 0.5))}]
            .push_back(i);
    }
    return col;
}

}  // namespace

// ---- the initial fill ------------------------------------------------------------------------

TEST(DomainFill, ColumnsHoldParticlesInProportionToTheirAirMass) {
    // many particles per column (equal-mass layers) and few (random pressures)
    for (int npart : {30000, 480}) {
        SCOPED_TRACE(npart);
        Fill f(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, npart, 1,
               [](int ix, int jy) { return 1.0 + 0.5 * std::sin(ix) * std::cos(jy); });
        f.init();
        auto& c = f.c;
        EXPECT_EQ(c.nx_we[1], 2);
        EXPECT_EQ(c.nx_we[2], 9);
        EXPECT_EQ(c.ny_sn[1], 2);
        EXPECT_EQ(c.ny_sn[2], 7);
        EXPECT_FALSE(c.gdomainfill);

        double total = 0;
        for (int jy = 2; jy <= 7; ++jy)
            for (int ix = 2; ix <= 9; ++ix) total += f.colmass(ix, jy);
        EXPECT_NE(f.last_out.find(" Atm. mass: "), std::string::npos) << f.last_out;
        EXPECT_NE(f.last_out.find(" Total number of particles at model start:  " +
                                  std::to_string(c.numpart)),
                  std::string::npos)
            << f.last_out;

        const auto col = by_column(c);
        double mass = 0;
        int live = 0;
        for (int jy = 2; jy <= 7; ++jy)
            for (int ix = 2; ix <= 9; ++ix) {
                const double cm = f.colmass(ix, jy);
                const double want = 0.999 * npart * cm / total;
                auto it = col.find({ix, jy});
                const int n = it == col.end() ? 0 : static_cast<int>(it->second.size());
                EXPECT_NEAR(n, want, 1.0) << ix << " " << jy;
                if (n == 0) continue;
                live += n;
                // every particle of the column carries an equal share of its air mass
                for (int i : it->second) {
                    EXPECT_NEAR(c.xmass1(i, 1), cm / n, 1e-3 * cm / n);
                    mass += c.xmass1(i, 1);
                }
                // the column's particles are spread evenly over its air mass: the share below
                // each model level is the share of the mass below it
                if (npart == 30000) {
                    for (int k : {3, 6, 9, 12, 16}) {
                        int below = 0;
                        for (int i : it->second) below += c.ztra1(i) < c.height[k];
                        const double share = (f.p(ix, jy, 1) - f.p(ix, jy, k)) /
                                             (f.p(ix, jy, 1) - f.p(ix, jy, c.nz));
                        EXPECT_NEAR(static_cast<double>(below) / n, share, 1.0 / n + 1e-4) << k;
                    }
                }
            }
        EXPECT_EQ(live, c.numpart);  // nothing outside the box's columns, no holes
        EXPECT_NEAR(mass / total, 1.0, 2e-3 + 48.0 / npart);
        EXPECT_NEAR(c.xmassperparticle, total / (0.999 * npart), 1e-2 * total / npart);

        for (int i = 1; i <= c.numpart; ++i) {
            EXPECT_EQ(c.itra1(i), 0);
            EXPECT_EQ(c.itramem(i), 0);
            EXPECT_EQ(c.idt(i), 900);
            EXPECT_EQ(c.nclass(i), 1);
            EXPECT_EQ(c.npoint(i), i);  // the running particle count
            EXPECT_GT(c.ztra1(i), 0.0f);
            EXPECT_LE(c.ztra1(i), c.height[c.nz] - 0.5f);
        }
        EXPECT_EQ(c.numparticlecount, c.numpart);
    }
}

TEST(DomainFill, EqualColumnsGetEqualCounts) {
    // all columns hold the same air mass on the equator's two rows either side
    Fill f(12, 10, 0.0f, -4.5f, 2.0, 5.5, 4.0, 4.5, 10000);
    f.init();
    // the rows at -0.5 and +0.5 degrees: 5 x 2 columns of equal mass
    const auto col = by_column(f.c);
    ASSERT_EQ(col.size(), 10u);
    for (const auto& [k, v] : col) EXPECT_EQ(v.size(), 999u) << k.first << " " << k.second;
}

TEST(DomainFill, StratosphericFillKeepsOnlyHighPotentialVorticity) {
    // potential vorticity rising with height: 2 pvu at 4000 m; negative south of the equator
    for (float lat0 : {40.0f, -70.0f}) {
        SCOPED_TRACE(lat0);
        Fill f(10, 10, 0.0f, lat0, 2.0, 6.5, 2.0, 6.5, 20000, 2);
        auto& c = f.c;
        const float sign = lat0 < 0 ? -1.0f : 1.0f;
        for (int s = 1; s <= 2; ++s)
            for (int jy = 0; jy < c.ny; ++jy)
                for (int ix = 0; ix < c.nx; ++ix)
                    for (int k = 1; k <= c.nz; ++k) c.pv(ix, jy, k, s) = sign * c.height[k] / 2000.0f;
        f.init();
        ASSERT_GT(c.numpart, 0);
        const auto col = by_column(c);
        double total = 0;
        for (int jy = 2; jy <= 7; ++jy)
            for (int ix = 2; ix <= 7; ++ix) total += f.colmass(ix, jy);
        for (const auto& [k, v] : col) {
            const double cm = f.colmass(k.first, k.second);
            const int ncol = static_cast<int>(std::lround(0.999 * 20000 * cm / total));
            // the share of the column's levels above 4000 m (model level 9)
            const double above = (f.p(k.first, k.second, 9) - f.p(k.first, k.second, c.nz)) /
                                 (f.p(k.first, k.second, 1) - f.p(k.first, k.second, c.nz));
            EXPECT_NEAR(static_cast<double>(v.size()), ncol * above, 1.5);
            for (int i : v) {
                const float z = c.ztra1(i);
                EXPECT_GT(z, 4000.0f);
                const double pv = z / 2000.0;  // linear in height, counted positive
                EXPECT_NEAR(c.xmass1(i, 1), cm / ncol * pv * 48.0 / 29.0 * 60.0 / 1e9,
                            1e-3 * cm / ncol * pv * 48.0 / 29.0 * 60.0 / 1e9);
            }
        }
    }
}

TEST(DomainFill, HalfCellsOutsideTheGridAreRemoved) {
    const int npart = 20000;
    Fill f(8, 6, 0.0f, 40.0f, 0.0, 7.0, 0.0, 5.0, npart);
    f.init();
    auto& c = f.c;
    EXPECT_EQ(c.nx_we[2], 7);
    EXPECT_EQ(c.ny_sn[2], 5);
    int live = 0, row0 = 0, row5 = 0;
    for (int i = 1; i <= c.numpart; ++i) {
        if (c.itra1(i) == zx::free_slot) continue;
        ++live;
        EXPECT_GE(c.xtra1(i), 0.0);
        EXPECT_LT(c.xtra1(i), 7.0);
        EXPECT_GE(c.ytra1(i), 0.0);
        EXPECT_LT(c.ytra1(i), 5.0);
        row0 += c.ytra1(i) < 0.5;
        row5 += c.ytra1(i) >= 4.5;
    }
    EXPECT_NE(c.itra1(c.numpart), zx::free_slot);  // ends at the last live particle
    // the edge rows keep about half their particles; the edge columns are drawn inside
    double total = 0, n0 = 0, n5 = 0;
    for (int jy = 0; jy <= 5; ++jy)
        for (int ix = 0; ix <= 7; ++ix) total += f.colmass(ix, jy);
    for (int ix = 0; ix <= 7; ++ix) {
        n0 += std::lround(0.999 * npart * f.colmass(ix, 0) / total);
        n5 += std::lround(0.999 * npart * f.colmass(ix, 5) / total);
    }
    EXPECT_NEAR(row0, n0 / 2, 4 * std::sqrt(n0 / 4) + 8);
    EXPECT_NEAR(row5, n5 / 2, 4 * std::sqrt(n5 / 4) + 8);
    int all = 0;
    for (int jy = 0; jy <= 5; ++jy)
        for (int ix = 0; ix <= 7; ++ix) all += std::lround(0.999 * npart * f.colmass(ix, jy) / total);
    EXPECT_EQ(live, all - (n0 - row0) - (n5 - row5));  // only the outer halves of those rows
}

TEST(DomainFill, FailuresStopTheRun) {
    {
        // more particles than the store holds
        Fill f(8, 8, 0.0f, 40.0f, 3.0, 3.5, 3.0, 3.5, 1100000);
        testing::internal::CaptureStdout();
        const std::string t = stop_of([&] { init_fill(f.m); });
        testing::internal::GetCapturedStdout();
        EXPECT_NE(t.find(" numpart too large: change source in init_atm_mass"), std::string::npos) << t;
        EXPECT_NE(t.find(" maxpart:  1000000"), std::string::npos) << t;
    }
    {
        // a boundary column needs more levels than it has slots
        Fill f(8, 8, 0.0f, 40.0f, 3.0, 3.5, 3.0, 3.5, 990000);
        testing::internal::CaptureStdout();
        const std::string t = stop_of([&] { init_fill(f.m); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t, "STOP maxcolumn too small");
    }
    {
        Fill f(8, 8, 0.0f, 40.0f, 3.0, 3.5, 3.0, 3.5, 1000);
        f.c.numpoint = 0;  // every release point fell outside the grid
        EXPECT_NE(stop_of([&] { init_fill(f.m); }).find("RELEASE POINT 1"),
                  std::string::npos);
    }
}

// ---- the boundary inflow -----------------------------------------------------------------------

TEST(DomainFill, InflowAtTheWestSideMatchesTheAirMassFluxAndIsConserved) {
    const double u = 10.0;
    Fill f(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, 30000, 1, nullptr, u, 0.0);
    f.init();
    auto& c = f.c;
    const int nbefore = c.numpart;
    ASSERT_GT(c.numcolumn_we(1, 4), 20);
    for (int jy = 2; jy <= 7; ++jy)
        for (int j = 2; j <= c.numcolumn_we(1, jy); ++j)
            EXPECT_GT(c.zcolumn_we(1, jy, j), c.zcolumn_we(1, jy, j - 1));
    EXPECT_EQ(c.numcolumn_we(1, 0), 0);  // rows outside the box have no boundary column

    auto sum_acc = [&](const zx::FArray<float, 3>& a, int k, int lo, int hi,
                       const zx::FArray<int32_t, 2>& n) {
        double s = 0;
        for (int i = lo; i <= hi; ++i)
            for (int j = 1; j <= n(k, i); ++j) s += a(k, i, j);
        return s;
    };

    // one step with a particle mass too large to inject anything: the accumulators hold the
    // inflow of the step
    const float xmpp = c.xmassperparticle;
    c.xmassperparticle = 1e30f;
    c.acc_mass_sn(1, 5, 1) = 123.0f;  // no wind across the south side: kept as it is
    f.step_to(900);
    boundcond(f.m, 900, -1);
    EXPECT_EQ(c.numpart, nbefore);
    const double inflow = sum_acc(c.acc_mass_we, 1, 2, 7, c.numcolumn_we);
    EXPECT_EQ(sum_acc(c.acc_mass_we, 2, 2, 7, c.numcolumn_we), 0.0);  // outflow on the east
    EXPECT_EQ(c.acc_mass_sn(1, 5, 1), 123.0f);
    c.acc_mass_sn(1, 5, 1) = 0.0f;

    // the air mass carried through the west face in one step: u dt times the air mass per
    // unit area of the face's column (density integrated over height) times the face width
    // (the corner rows count half)
    double expect = 0;
    for (int jy = 2; jy <= 7; ++jy) {
        const double w = (jy == 2 || jy == 7 ? 0.5 : 1.0) * 111198.5 * c.dy;
        double column = 0;
        for (int k = 1; k < c.nz; ++k)
            column += 0.5 * (c.rho(2, jy, k, 1) + c.rho(2, jy, k + 1, 1)) *
                      (c.height[k + 1] - c.height[k]);
        expect += u * 900.0 * column * w;
    }
    EXPECT_NEAR(inflow / expect, 1.0, 0.01);

    // the same step with the real particle mass: what is not injected stays accumulated
    c.xmassperparticle = xmpp;
    c.acc_mass_we.fill(0.0f);
    const int count0 = c.numparticlecount;
    f.step_to(900);
    boundcond(f.m, 900, -1);
    int added = 0;
    for (int i = 1; i <= c.numpart; ++i) {
        if (c.itra1(i) != 900 || c.itramem(i) != 900) continue;
        ++added;
        EXPECT_EQ(c.xtra1(i), 2.0);
        EXPECT_GE(c.ytra1(i), 2.0);
        EXPECT_LE(c.ytra1(i), 7.0);
        EXPECT_EQ(c.xmass1(i, 1), xmpp);
        EXPECT_GT(c.npoint(i), count0);
        EXPECT_EQ(c.itrasplit(i), 900 + 999999999);
    }
    EXPECT_EQ(c.numparticlecount, count0 + added);
    const double left = sum_acc(c.acc_mass_we, 1, 2, 7, c.numcolumn_we);
    EXPECT_NEAR((added * static_cast<double>(xmpp) + left) / inflow, 1.0, 1e-4);
    for (int jy = 2; jy <= 7; ++jy)
        for (int j = 1; j <= c.numcolumn_we(1, jy); ++j) {
            EXPECT_GE(c.acc_mass_we(1, jy, j), -0.5f * xmpp * 1.0001f);
            EXPECT_LT(c.acc_mass_we(1, jy, j), 0.5f * xmpp);
        }

    // a westward wind resets the west side and feeds the east side
    for (int s = 1; s <= 2; ++s)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix)
                for (int k = 1; k <= c.nz; ++k) c.uu(ix, jy, k, s) = -10.0f;
    c.acc_mass_we(1, 4, 3) = 0.3f * xmpp;
    f.step_to(1800);
    boundcond(f.m, 1800, -1);
    EXPECT_EQ(c.acc_mass_we(1, 4, 3), 0.0f);
    int east = 0;
    for (int i = 1; i <= c.numpart; ++i) east += c.itramem(i) == 1800 && c.xtra1(i) == 9.0;
    EXPECT_GT(east, 0);
}

TEST(DomainFill, ParticlesThatLeftTheBoxAreRemoved) {
    Fill f(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, 2000);
    f.init();
    auto& c = f.c;
    c.numpart = 0;
    c.itra1.fill(zx::free_slot);
    struct P {
        double x, y;
        int itra;
        bool stays;
    };
    const std::vector<P> ps = {{5.0, 4.0, 900, true},   {9.01, 4.0, 900, false},
                               {1.99, 4.0, 900, false}, {5.0, 7.01, 900, false},
                               {5.0, 1.9, 900, false},  {9.01, 4.0, 0, true},
                               {9.0, 7.0, 900, true}};
    for (const auto& p : ps) {
        const int i = ++c.numpart;
        c.xtra1(i) = p.x;
        c.ytra1(i) = p.y;
        c.ztra1(i) = 100.0f;
        c.itra1(i) = p.itra;
    }
    boundcond(f.m, 900, -1);
    for (std::size_t k = 0; k < ps.size(); ++k)
        EXPECT_EQ(c.itra1(static_cast<int>(k) + 1) != zx::free_slot, ps[k].stays) << k;
}

TEST(DomainFill, GlobalBoxesHaveNoBoundaries) {
    // the whole globe: at a restart nothing happens at all, and the boundary routine never acts
    {
        Fill f(0, 0, 0, 0, 0.0, 180.0, 0.0, 90.0, 20000, 1, nullptr, 10.0, 5.0, true);
        f.c.ipin = 1;
        f.c.path[2] = "/nonexistent/";
        f.init();
        EXPECT_TRUE(f.c.gdomainfill);
        EXPECT_EQ(f.c.numpart, 0);
        f.c.numpart = 1;
        f.c.itra1(1) = 900;
        f.c.xtra1(1) = 3.0;
        f.c.ytra1(1) = 95.0;
        boundcond(f.m, 900, 900);
        EXPECT_EQ(f.c.numpart, 1);
        EXPECT_EQ(f.c.itra1(1), 900);
    }
    // all longitudes between 30 S and 30 N: the date line is no side of the box
    {
        Fill f(0, 0, 0, 0, 0.0, 180.0, 30.0, 60.0, 20000, 1, nullptr, 10.0, 20.0, true);
        f.init();
        auto& c = f.c;
        EXPECT_FALSE(c.gdomainfill);
        EXPECT_EQ(c.nx_we[2], 179);
        EXPECT_EQ(c.ny_sn[2], 61);
        // every boundary level half a particle short of an injection
        const float half = 0.49f * c.xmassperparticle;
        for (int k = 1; k <= 2; ++k) {
            for (int jy = 30; jy <= 61; ++jy)
                for (int j = 1; j <= c.numcolumn_we(k, jy); ++j) c.acc_mass_we(k, jy, j) = half;
            for (int ix = 0; ix <= 179; ++ix)
                for (int j = 1; j <= c.numcolumn_sn(k, ix); ++j) c.acc_mass_sn(k, ix, j) = half;
        }
        const int before = c.numpart;
        for (int t = 900; t <= 2700; t += 900) {
            f.step_to(t);
            boundcond(f.m, t, -1);
        }
        int south = 0, other = 0;
        for (int i = 1; i <= c.numpart; ++i) {
            if (c.itra1(i) == zx::free_slot || c.itramem(i) == 0) continue;
            if (c.ytra1(i) == 30.0)
                ++south;
            else
                ++other;
        }
        EXPECT_GT(c.numpart, before);
        EXPECT_GT(south, 0);    // the northward wind feeds the southern side
        EXPECT_EQ(other, 0);    // and nothing comes in across the date line or the north
    }
}

// ---- the boundary state for a restart ------------------------------------------------------------

TEST(DomainFill, BoundaryStateIsSavedAtOutputTimesAndRestoredAtARestart) {
    TempDir d;
    Fill a(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, 30000, 1, nullptr, 7.0, 3.0);
    a.c.path[2] = d.path + "/";
    a.c.ipout = 1;
    a.init();
    a.step_to(900);
    boundcond(a.m, 900, 1800);  // not an output time
    EXPECT_FALSE(file_exists(d.file("boundcond.bin")));
    a.step_to(1800);
    boundcond(a.m, 1800, 1800);
    ASSERT_TRUE(file_exists(d.file("boundcond.bin")));

    // one record: length markers around 2x91 + 2x181 integers and four real arrays
    const std::string bytes = read_file(d.file("boundcond.bin"));
    const std::size_t n = 4 * (2 * 91 + 2 * 181 + 2 * (2 * 91 * 3000 + 2 * 181 * 3000));
    ASSERT_EQ(bytes.size(), n + 8);
    int32_t head, tail;
    std::memcpy(&head, bytes.data(), 4);
    std::memcpy(&tail, bytes.data() + 4 + n, 4);
    EXPECT_EQ(head, static_cast<int32_t>(n));
    EXPECT_EQ(tail, head);
    int32_t nwe;
    std::memcpy(&nwe, bytes.data() + 4 + 4 * (1 * 2 + 0), 4);  // numcolumn_we(1, 1)
    EXPECT_EQ(nwe, 0);
    std::memcpy(&nwe, bytes.data() + 4 + 4 * (4 * 2 + 0), 4);  // numcolumn_we(1, 4)
    EXPECT_EQ(nwe, a.c.numcolumn_we(1, 4));
    float acc;
    const std::size_t off_acc_we = 4 + 4 * (2 * 91 + 2 * 181 + 2 * 91 * 3000 + 2 * 181 * 3000);
    std::memcpy(&acc, bytes.data() + off_acc_we + 4 * (0 + 2 * (4 + 91 * 2)), 4);
    EXPECT_EQ(acc, a.c.acc_mass_we(1, 4, 3));  // acc_mass_we(1, 4, 3)

    // the restart: the particles come from the dump, the boundary state from the file
    Fill b(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, 30000, 1, nullptr, 7.0, 3.0);
    b.c.path[2] = d.path + "/";
    b.c.ipin = 1;
    b.c.numpart = 1;
    b.c.itra1(1) = 0;
    b.c.xtra1(1) = 4.0;
    b.c.ytra1(1) = 4.0;
    b.init();
    EXPECT_EQ(b.c.numpart, 1);
    EXPECT_EQ(b.c.numparticlecount, 0);
    for (auto [x, y] : {std::pair{&a.c.acc_mass_we, &b.c.acc_mass_we},
                        std::pair{&a.c.acc_mass_sn, &b.c.acc_mass_sn},
                        std::pair{&a.c.zcolumn_we, &b.c.zcolumn_we},
                        std::pair{&a.c.zcolumn_sn, &b.c.zcolumn_sn}})
        EXPECT_EQ(std::memcmp(x->data(), y->data(), 4 * x->size()), 0);
    EXPECT_EQ(std::memcmp(a.c.numcolumn_sn.data(), b.c.numcolumn_sn.data(), 4 * 2 * 181), 0);
    EXPECT_NEAR(b.c.xmassperparticle, a.c.xmassperparticle, 1e-6 * a.c.xmassperparticle);

    // a missing or short file stops the restart with its name
    std::filesystem::resize_file(d.file("boundcond.bin"), n / 2);
    for (bool missing : {false, true}) {
        if (missing) std::filesystem::remove(d.file("boundcond.bin"));
        Fill r(12, 10, 0.0f, 40.0f, 2.2, 8.7, 2.3, 6.6, 30000);
        r.c.path[2] = d.path + "/";
        r.c.ipin = 1;
        testing::internal::CaptureStdout();
        const std::string t = stop_of([&] { init_fill(r.m); });
        testing::internal::GetCapturedStdout();
        EXPECT_NE(t.find(d.file("boundcond.bin")), std::string::npos) << t;
    }
}

// ---- a whole run ---------------------------------------------------------------------------------

TEST(DomainFill, RunOnGeneratedMeteorologyCompletesAndSavesTheBoundaryState) {
    if (!file_exists(tool_bin("metgen"))) GTEST_SKIP() << "tools/metgen not built";
    TempDir d;
    std::filesystem::copy(source_dir() + "/tests/data/entry/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    write_empty_landuse(d.file("options/IGBP_int1.dat"));
    std::filesystem::create_directories(d.file("output"));
    const RunResult g = make_meteo(d, "--kind ecmwf --count 3 --step-hours 3"
                                        " --start 2012010100 --wind uniform:8,3");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
    std::string cmd = read_file(d.file("options/COMMAND"));
    auto set = [&](const std::string& item, const std::string& value) {
        const auto p = cmd.find(" " + item + "=");
        ASSERT_NE(p, std::string::npos) << item;
        const auto e = cmd.find(',', p);
        cmd.replace(p, e - p, " " + item + "=" + value);
    };
    set("MDOMAINFILL", "1");
    set("IPOUT", "1");
    set("LCONVECTION", "0");
    write_file(d.file("options/COMMAND"), cmd);
    write_file(d.file("options/RELEASES"),
               "&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=1,\n /\n"
               "&RELEASE\n IDATE1=20120101, ITIME1=000000, IDATE2=20120101, ITIME2=060000,\n"
               " LON1=2.0, LON2=7.5, LAT1=42.0, LAT2=47.5, Z1=0.0, Z2=30000.0, ZKIND=1,\n"
               " MASS=1.0, PARTS=20000, COMMENT=\"AIR\",\n /\n");

    const RunResult r = run_command(zephyrax_bin() + " -v", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* s : {" timemanager>  call init_domainfill", " Atm. mass: ",
                          " Total number of particles at model start: ",
                          " timemanager>  call boundcond_domainfill",
                          " CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out.substr(0, 4000);
    EXPECT_TRUE(file_exists(d.file("output/boundcond.bin")));
}
