// Dry-deposition velocities: aerodynamic resistance, seasonal categories, the resistance model
// of a gas, the deposition of aerosols and the prescribed velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "meteo/meteo.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

namespace {

// One species, a grid 0 E / 40 N at 1 degree; the fields valid at the run start.
struct Cell {
    zx::Model m;
    static constexpr int ix = 3, jy = 10;  // 3 E, 50 N
    Cell(int date = 20120701) {
        auto& c = m.com;
        c.nspec = 1;
        zxtest::set_lonlat_grid(c, 0.0f, 40.0f, 1.0f, 21, 21);
        c.bdate = zx::juldate(date, 0);
        c.memwftime[1] = c.memwftime[2] = 0;
        for (int k = 1; k <= zx::numclass; ++k) c.z0[k] = 0.1f;
        zxtest::lay_out_resistances(c);
        // every season different, so that a wrong season shows
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= zx::numclass; ++j) {
                c.ri(i, j) = 100.0f * i;
                c.rac(i, j) = 50.0f * i;
                c.rlu(1, i, j) = 2000.0f * i;
                c.rgs(1, i, j) = 300.0f * i;
                c.rcl(1, i, j) = 1000.0f * i;
            }
        land(4, 1.0f);
        c.reldiff[1] = -9.9f;
        c.density[1] = -9.9e9f;
        c.dryvel[1] = 0.0f;
    }
    void land(int cls, float frac) {
        for (int k = 1; k <= zx::numclass; ++k) m.com.xlanduse(ix, jy, k) = 0.0f;
        m.com.xlanduse(ix, jy, cls) = frac;
    }
    float vdep(float ust, float temp, float l, float gr, float rh, float rr, float snow) {
        float v[zx::maxspec + 1] = {-1.0f, -1.0f};
        zx::getvdep(m.com.settings(), m.com.files(), m.com.grid(), m.com.fields(), m.com.spec(),
                    m.com.land(), 1, ix, jy, ust, temp, 101325.0f, l, gr, rh, rr, snow, v);
        return v[1];
    }
};

// Air at temperature T (K), 101325 Pa: kinematic viscosity and water-vapour diffusivity.
void air(double T, double& nyl, double& diffh2o) {
    const double tc = T - 273.15;
    double myl = (1.718 + 0.0049 * tc) * 1e-5;
    if (tc < 0) myl -= 1.2e-5 * tc * tc * 1e-5;
    nyl = myl / (101325.0 / (287.0 * T));
    diffh2o = 2.11e-5 * std::pow(T / 273.15, 1.94);
}

}  // namespace

TEST(Raerod, NeutralProfileAndStability) {
    // neutral (very long Obukhov length): ra = ln(z/z0) / (k u*)
    for (float z0 : {0.0002f, 0.1f, 1.0f}) {
        for (float ust : {0.1f, 0.5f}) {
            const double want = std::log(15.0 / z0) / (0.4 * ust);
            EXPECT_NEAR(zx::raerod(1e10f, ust, z0), want, 1e-4 * want) << z0 << " " << ust;
        }
    }
    // a stable layer resists more, an unstable one less
    const float neutral = zx::raerod(1e10f, 0.3f, 0.1f);
    EXPECT_GT(zx::raerod(50.0f, 0.3f, 0.1f), neutral);
    EXPECT_LT(zx::raerod(-50.0f, 0.3f, 0.1f), neutral);
}

TEST(SeasonalCategory, DateHemisphereAndTropics) {
    struct Case {
        int date;
        float lat;
        int cat;
    };
    const std::vector<Case> cases = {
        {20120101, 19.9f, 1},  {20120101, -19.9f, 1}, {20120101, 20.0f, 4},
        {20120101, 30.0f, 4},  {20120101, -30.0f, 1},  // 1 January + 182 days = 1 July
        {20120301, 45.0f, 4},  {20120315, 45.0f, 3},   {20121115, 45.0f, 3},
        {20120401, 45.0f, 5},  {20120515, 45.0f, 5},   {20120516, 45.0f, 1},
        {20120915, 45.0f, 1},  {20121001, 45.0f, 2},   {20120331, 45.0f, 3},
        {20121201, 45.0f, 4},  {20120701, -45.0f, 4},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(zx::seasonal_category(zx::juldate(k.date, 120000), k.lat), k.cat)
            << k.date << " " << k.lat;
    }
}

TEST(GetVdep, GasWithGivenResistances) {
    Cell cell;  // 1 July, 50 N: midsummer (category 1), deciduous forest (class 4)
    auto& c = cell.m.com;
    c.reldiff[1] = 1.9f;
    c.henry[1] = 1.0e5f;
    c.f0[1] = 0.0f;
    c.rm[1] = 1.0f / (1.0e5f / 3000.0f);
    const double T = 293.15, ust = 0.3, gr = 400.0;
    const float v = cell.vdep(0.3f, 293.15f, 1e10f, 400.0f, 0.5f, 0.0f, 0.0f);

    // independent evaluation: v = 1 / (ra + rb + rc)
    double nyl, dh;
    air(T, nyl, dh);
    const double ra = std::log(15.0 / 0.1) / (0.4 * ust);
    const double rb = 2.0 * std::pow(nyl / dh * 1.9 / 0.72, 0.67) / (0.4 * ust);
    const double t = T - 273.15;
    const double rs = 100.0 * (1.0 + std::pow(200.0 / (gr + 0.1), 2)) * (400.0 / (t * (40.0 - t)));
    const double corr = 1000.0 * std::exp(-t - 4.0);
    const double rsm = rs * 1.9 + 1.0 / (1.0e5 / 3000.0);
    const double rdc = 100.0 * (1.0 + 1000.0 / (gr + 10.0));
    const double rc = 1.0 / (1.0 / rsm + 1.0 / (2000.0 + corr) + 1.0 / (rdc + 1000.0 + corr) +
                             1.0 / (50.0 + 300.0 + corr));
    EXPECT_NEAR(v, 1.0 / (ra + rb + rc), 1e-4 / (ra + rb + rc));
    EXPECT_GT(v, 0.001f);
    EXPECT_LT(v, 0.05f);

    // the same cell in winter (category 4): every resistance four times larger, slower
    Cell winter(20120115);
    winter.m.com.reldiff[1] = 1.9f;
    winter.m.com.henry[1] = 1.0e5f;
    winter.m.com.rm[1] = c.rm[1];
    EXPECT_LT(winter.vdep(0.3f, 293.15f, 1e10f, 400.0f, 0.5f, 0.0f, 0.0f), v);

    // stomata closed at 0 and 40 degrees Celsius: the same as far outside that range
    const float v0 = cell.vdep(0.3f, 273.15f, 1e10f, 400.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_LT(v0, v);
    const float v40 = cell.vdep(0.3f, 313.15f, 1e10f, 400.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_LT(v40, v);

    // the surface resistance never falls below 10 s/m
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= zx::numclass; ++j) {
            c.ri(i, j) = c.rac(i, j) = 0.001f;
            c.rlu(1, i, j) = c.rgs(1, i, j) = c.rcl(1, i, j) = 0.001f;
        }
    c.rm[1] = 0.0f;
    float rcmin[zx::maxspec + 1] = {};
    zx::getrc(c.spec(), c.land(), 1, 1, 4, 45.0f, 400.0f, 0.5f, 0.0f, rcmin);
    EXPECT_FLOAT_EQ(rcmin[1], 10.0f);
}

TEST(GetVdep, LandUseWeightingSnowAndSmallFractions) {
    Cell cell;
    auto& c = cell.m.com;
    c.reldiff[1] = 1.0f;
    c.henry[1] = 1.0e5f;
    c.rm[1] = 0.03f;
    c.z0[12] = 0.001f;
    // a cell of one class and the same cell split over two classes of that kind average
    cell.land(2, 1.0f);
    const float v2 = cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f);
    c.z0[5] = 1.0f;
    cell.land(5, 1.0f);
    const float v5 = cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f);
    cell.land(2, 0.5f);
    c.xlanduse(Cell::ix, Cell::jy, 5) = 0.5f;
    EXPECT_NEAR(cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f), 0.5f * (v2 + v5), 1e-7f);

    // snow deeper than 1 mm makes the whole cell snow and ice (class 12)
    cell.land(12, 1.0f);
    const float v12 = cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f);
    cell.land(2, 1.0f);
    EXPECT_FLOAT_EQ(cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.002f), v12);
    EXPECT_FLOAT_EQ(cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.001f), v2);

    // a class with a fraction of exactly 1e-5 is skipped
    cell.land(2, 1e-5f);
    EXPECT_FLOAT_EQ(cell.vdep(0.4f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f), 0.0f);
}

TEST(GetVdep, AerosolSettlesWithoutTurbulenceAndDepositsFasterWithIt) {
    for (double dq : {1.0e-6, 2.0e-5}) {
        SCOPED_TRACE(dq);
        Cell cell;
        auto& c = cell.m.com;
        c.density[1] = 2000.0f;
        float fr[zx::ni], sc[zx::ni], vs[zx::ni], cun;
        zx::part0(static_cast<float>(dq * 1e6), 1.5f, 2000.0f, fr, sc, vs, cun);
        double settle = 0.0;
        for (int i = 1; i <= zx::ni; ++i) {
            c.fract(1, i) = fr[i - 1];
            c.schmi(1, i) = sc[i - 1];
            c.vset(1, i) = vs[i - 1];
            settle += fr[i - 1] * vs[i - 1];
        }
        // negligible friction velocity: the settling velocity alone
        EXPECT_NEAR(cell.vdep(1e-6f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f), settle, 1e-6 * settle);
        const float vt = cell.vdep(0.5f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f);
        EXPECT_GT(vt, settle);
        // the sublayer cannot carry more than the turbulent layer above it delivers
        const double ra = std::log(15.0 / 0.1) / (0.4 * 0.5);
        EXPECT_LT(vt, settle + 1.0 / ra);
    }
}

TEST(GetVdep, PrescribedVelocity) {
    Cell cell;
    cell.m.com.dryvel[1] = 0.005f;
    EXPECT_FLOAT_EQ(cell.vdep(0.3f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f), 0.005f);
    cell.m.com.dryvel[1] = 0.0f;
    EXPECT_FLOAT_EQ(cell.vdep(0.3f, 290.0f, 1e10f, 300.0f, 0.5f, 0.0f, 0.0f), 0.0f);
}

TEST(GetVdep, SulphurDioxideWithTheLiteratureTables) {
    // SO2 (diffusivity ratio 1.9, effective Henry constant 1e5, not reactive) with the
    // resistances of examples/options/surfdepo.t; 1 July, 50 N: midsummer
    Cell cell;
    auto& c = cell.m.com;
    const std::string opt = zxtest::source_dir() + "/examples/options/";
    c.path[1] = opt;
    c.length[1] = static_cast<int>(opt.size());
    c.reldiff[1] = 1.9f;
    c.henry[1] = 1.0e5f;
    c.f0[1] = 0.0f;
    c.rm[1] = 1.0f / (1.0e5f / 3000.0f);
    zx::readdepo(cell.m.com.paths(), cell.m.com.land(), cell.m.com.spec());
    c.z0[4] = 1.0f;

    // deciduous forest at noon: open stomata, about half a centimetre per second
    cell.land(4, 1.0f);
    const float day = cell.vdep(0.4f, 298.15f, 1e10f, 600.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_GT(day, 0.003f);
    EXPECT_LT(day, 0.012f);
    // at night the stomata close and deposition slows by an order of magnitude
    const float night = cell.vdep(0.2f, 288.15f, 1e10f, 0.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_LT(night, 0.2f * day);
    // dew on the leaves takes up the soluble gas
    EXPECT_GT(cell.vdep(0.2f, 288.15f, 1e10f, 0.0f, 0.95f, 0.0f, 0.0f), 3.0f * night);

    // open water is a perfect sink for SO2: the surface resistance is the floor of 10 s/m
    const float ust = 0.3f, t = 288.15f;
    c.z0[7] = 0.016f * ust * ust / 9.81f;  // Charnock
    cell.land(7, 1.0f);
    const float sea = cell.vdep(ust, t, 1e10f, 300.0f, 0.8f, 0.0f, 0.0f);
    double nyl, dh;
    air(t, nyl, dh);
    const double ra = std::log(15.0 / c.z0[7]) / (0.4 * ust);
    const double rb = 2.0 * std::pow(nyl / dh * 1.9 / 0.72, 0.67) / (0.4 * ust);
    EXPECT_NEAR(sea, 1.0 / (ra + rb + 10.0), 1e-4 / (ra + rb + 10.0));
    EXPECT_GT(sea, 0.005f);
    EXPECT_LT(sea, 0.012f);
}
