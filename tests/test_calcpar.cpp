// Surface-layer profile method, boundary-layer parameters and potential vorticity, on
// analytic columns set in memory.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>

#include "metfields_grid.hpp"
#include "shared/errors.hpp"

using namespace zx;

namespace {

constexpr double Rd = 287.05, G = 9.81, Cp = 1004.6, Kappa = 0.285735607;

double rho_air(double ps, double t) { return ps / (t * Rd); }  // dry: the dew point is far below

// ---------------------------------------------------------------------------------------------
// Profile method

TEST(Profile, StabilityFunctions) {
    // Unstable momentum correction of the Businger-Dyer form at z/L = -1.
    EXPECT_NEAR(psim(10.0f, -10.0f), 1.0837f, 1e-3f);
    // Stable: linear.
    EXPECT_NEAR(psim(10.0f, 100.0f), -0.47f, 1e-6f);
    // Heat: unstable form 2 ln((1 + x^2)/2) with x = (1 - 16 z/L)^(1/4).
    float l = -10.0f;
    EXPECT_NEAR(psih(10.0f, l), 2.0f * std::log((1.0f + std::sqrt(17.0f)) / 2.0f), 1e-5f);
    // A vanishing Obukhov length is raised to 1e-20 in the caller's variable.
    for (float l0 : {0.0f, -0.0f, 1e-25f, -1e-25f}) {
        float ll = l0;
        psih(10.0f, ll);
        EXPECT_EQ(std::fabs(ll), 1e-20f);
    }
    // |z/L| below 1e-20 gives exactly 0.
    float big = 1e25f;
    EXPECT_EQ(psih(2.0f, big), 0.0f);
}

TEST(Profile, EqualWindsGiveTheMinimumStress) {
    float stress = -1, hf = -1;
    pbl_profile(100000.0f, 260.0f, 30.0f, 280.0f, 279.0f, 5.0f, 5.0f, stress, hf);
    const float e = ew(260.0f);
    const float rho = 100000.0f / ((1.0f + 0.378f * e / 100000.0f) * 280.0f * 287.05f);
    EXPECT_FLOAT_EQ(stress, 1e-4f * rho);
    EXPECT_EQ(hf, 0.0f);
}

TEST(Profile, NeutralProfileFollowsTheLogarithmicLaw) {
    // The first level at 60 m with the dry-adiabatic temperature: no heat flux, and the wind
    // difference between 10 m and 60 m is u*/k ln(60/10).
    const float z = 60.0f, t2 = 285.0f, tl = t2 - 0.0098f * (z - 2.0f) + 0.01f;
    for (float du : {2.0f, 6.0f}) {
        float stress, hf;
        pbl_profile(101000.0f, 200.0f, z, t2, tl, 4.0f, 4.0f + du, stress, hf);
        EXPECT_EQ(hf, 0.0f);
        const double ustar = 0.4 * du / std::log(z / 10.0);
        EXPECT_NEAR(stress, ustar * ustar * rho_air(101000.0, t2), 0.03 * stress) << du;
    }
}

TEST(Profile, DiabaticProfilesAreSelfConsistent) {
    // Unstable (cold aloft) and moderately stable cases: the Obukhov length from the fluxes
    // reproduces the wind difference through the stability functions, and the heat flux has
    // the sign of the temperature difference.
    const float z = 80.0f, t2 = 290.0f, ps = 100000.0f;
    struct Case { float dtheta, du; };
    for (Case cs : {Case{-1.5f, 3.0f}, Case{-0.3f, 8.0f}, Case{0.4f, 8.0f}}) {
        SCOPED_TRACE(cs.dtheta);
        const float tl = t2 - 0.0098f * (z - 2.0f) + cs.dtheta;
        float stress, hf;
        pbl_profile(ps, 200.0f, z, t2, tl, 3.0f, 3.0f + cs.du, stress, hf);
        EXPECT_EQ(hf > 0.0f, cs.dtheta > 0.0f);
        const double rho = rho_air(ps, t2);
        const double ustar = std::sqrt(stress / rho);
        const double thetastar = hf / (Cp * rho * ustar);
        const float L = static_cast<float>(0.5 * (t2 + tl) * ustar * ustar / (3.924 * thetastar));
        const double ustar_l = 0.4 * cs.du / (std::log(z / 10.0) - psim(z, L) + psim(10.0f, L));
        EXPECT_NEAR(ustar, ustar_l, 0.03 * ustar);
        float l1 = L, l2 = L;
        const double th_l = 0.4 / 0.74 * cs.dtheta / (std::log(z / 2.0) - psih(z, l1) + psih(2.0f, l2));
        EXPECT_NEAR(thetastar, th_l, 0.03 * std::fabs(thetastar));
    }
    // Very stable (bulk criterion <= 1): the Obukhov length is fixed at 50 m.
    float stress, hf;
    const float dth = 5.0f, du = 1.0f;
    pbl_profile(ps, 200.0f, z, t2, t2 - 0.0098f * (z - 2.0f) + dth, 3.0f, 3.0f + du, stress, hf);
    const double rho = rho_air(ps, t2);
    const double ustar = 0.4 * du / (std::log(z / 10.0) - psim(z, 50.0f) + psim(10.0f, 50.0f));
    EXPECT_NEAR(std::sqrt(stress / rho), ustar, 1e-3 * ustar);
    EXPECT_GT(hf, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Boundary-layer parameters

struct BL : ::testing::Test {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<MetWork> w = std::make_unique<MetWork>();

    // Every column: temperature as a function of pressure, uniform wind u, dry air.
    void fill(const std::function<double(double)>& temp, double u, float ps = 100000.0f) {
        com_mod& c = m->com;
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                c.ps(ix, jy, 1, 1) = ps;
                c.tt2(ix, jy, 1, 1) = static_cast<float>(temp(ps));
                c.td2(ix, jy, 1, 1) = 150.0f;
                for (int k = 1; k <= c.nuvz; ++k) {
                    const double p = mftest::plev(*m, k, ps);
                    c.tth(ix, jy, k, 1) = static_cast<float>(temp(p));
                    c.qvh(ix, jy, k, 1) = 0.0f;
                    w->uuh(ix, jy, k) = static_cast<float>(u);
                    w->vvh(ix, jy, k) = 0.0f;
                }
            }
    }
    void fluxes(float stress, float hf) {
        com_mod& c = m->com;
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                c.surfstr(ix, jy, 1, 1) = stress;
                c.sshf(ix, jy, 1, 1) = hf;
            }
    }
    // Heights of the native levels of column (0,0) as the Richardson walk counts them (from
    // 2 m at the surface pressure), for the temperature profile given.
    std::vector<double> walk_heights(const std::function<double(double)>& temp, double ps) {
        std::vector<double> z(m->com.nuvz + 1, 0.0);
        double zold = 2.0, pold = ps, told = temp(ps);
        for (int k = 2; k <= m->com.nuvz; ++k) {
            const double p = mftest::plev(*m, k, ps), t = temp(p);
            const double tm = std::fabs(t - told) > 0.2 ? (t - told) / std::log(t / told) : t;
            z[k] = zold + Rd / G * std::log(pold / p) * tm;
            zold = z[k];
            pold = p;
            told = t;
        }
        return z;
    }
};

// Potential temperature theta0 up to level kb, theta0 + jump above.
std::function<double(double)> two_layer(const Model& m, double theta0, double jump, int kb,
                                        double ps) {
    const double pb = mftest::plev(m, kb, ps);
    return [=](double p) {
        const double th = p >= pb - 1e-6 ? theta0 : theta0 + jump;
        return th * std::pow(p / 100000.0, Kappa);
    };
}

TEST_F(BL, FrictionVelocityObukhovLengthAndConvectiveVelocity) {
    mftest::set_grid(*m, 3, 3, 10.0f, 45.0f, 1.0f, 1.0f, 40);
    // A well-mixed layer up to level 9, a strong inversion above.
    const auto temp = two_layer(*m, 290.0, 8.0, 9, 100000.0);
    fill(temp, 0.0);
    const float tau = 0.2f, hf = -150.0f;
    fluxes(tau, hf);
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    const com_mod& c = m->com;
    const double t2 = temp(100000.0), rho = rho_air(100000.0, t2);
    const double ustar = std::sqrt(tau / rho);
    EXPECT_NEAR(c.ustar(1, 1, 1, 1), ustar, 1e-4 * ustar);
    // Obukhov length: L = theta u*^2 / (k g theta*), theta* = H / (rho cp u*).
    const double plev = 0.5 * (c.akm[1] + c.akm[2]) + 0.5 * (c.bkm[1] + c.bkm[2]) * 100000.0;
    const double theta = c.tth(1, 1, 2, 1) * std::pow(100000.0 / plev, Kappa);
    const double thetastar = hf / (rho * Cp * ustar);
    const double L = theta * ustar * ustar / (0.4 * G * thetastar);
    EXPECT_LT(L, 0.0);
    EXPECT_NEAR(1.0 / c.oli(1, 1, 1, 1), L, 1e-3 * std::fabs(L));
    // Convective velocity scale w* = (g h H / (theta cp rho))^(1/3) in kinematic units.
    const double h = c.hmix(1, 1, 1, 1);
    EXPECT_GT(h, 100.0);
    EXPECT_LT(h, 4500.0);
    const double wst = std::cbrt(G * h * (-hf) / (290.0 * Cp));
    EXPECT_NEAR(c.wstar(1, 1, 1, 1), wst, 0.01 * wst);
}

TEST_F(BL, NeutralCellAndZeroStress) {
    mftest::set_grid(*m, 2, 2, 10.0f, 45.0f, 1.0f, 1.0f, 30);
    fill(two_layer(*m, 290.0, 8.0, 9, 100000.0), 0.0);
    fluxes(0.0f, 0.0f);
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    const com_mod& c = m->com;
    EXPECT_EQ(c.ustar(0, 0, 1, 1), 1e-8f);
    EXPECT_FLOAT_EQ(c.oli(0, 0, 1, 1), 1.0f / 9999.0f);
    EXPECT_EQ(c.wstar(0, 0, 1, 1), 0.0f);
}

TEST_F(BL, RichardsonMixingHeightOfATwoLayerProfile) {
    mftest::set_grid(*m, 2, 2, 10.0f, 45.0f, 1.0f, 1.0f, 40);
    const double ps = 100000.0;
    const int kb = 9;
    const auto temp = two_layer(*m, 290.0, 10.0, kb, ps);
    fill(temp, 0.0);
    fluxes(0.01f, 0.0f);  // neutral surface layer, no convective excess
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    // Ri is 0 in the mixed layer; across the inversion it exceeds 0.25 at the first of the
    // twenty sub-steps: h = z(kb) + (z(kb+1) - z(kb)) / 20.
    const auto z = walk_heights(temp, ps);
    const double hexp = z[kb] + (z[kb + 1] - z[kb]) / 20.0;
    ASSERT_GT(hexp, 100.0);
    EXPECT_NEAR(m->com.hmix(0, 0, 1, 1), hexp, 0.5);
}

TEST_F(BL, MixingHeightLimitsAndSubgridExcess) {
    mftest::set_grid(*m, 2, 2, 10.0f, 45.0f, 1.0f, 1.0f, 40);
    const double ps = 100000.0;
    com_mod& c = m->com;
    // An inversion at the lowest model level: the Richardson height is far below 100 m.
    fill(two_layer(*m, 290.0, 10.0, 1, ps), 0.0);
    fluxes(0.01f, 0.0f);
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    EXPECT_EQ(c.hmix(0, 0, 1, 1), 100.0f);
    // Neutral to the model top: the top level is used, limited to 4500 m.
    fill([](double p) { return 290.0 * std::pow(p / 100000.0, Kappa); }, 0.0);
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    EXPECT_EQ(c.hmix(0, 0, 1, 1), 4500.0f);

    // Sub-grid excess: min(excessoro, 2 |V| / N) is added, the sum limited to 4500 m.
    const int kb = 9;
    const auto temp = two_layer(*m, 290.0, 10.0, kb, ps);
    fill(temp, 5.0);
    c.lsubgrid = 0;
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    const float h0 = c.hmix(0, 0, 1, 1);
    const auto z = walk_heights(temp, ps);
    // N^2 over the first refinement sub-step of the inversion layer.
    const double dth = 10.0 / 20.0, dz = (z[kb + 1] - z[kb]) / 20.0;
    const double n2 = G / (290.0 + 0.5 * dth) * dth / dz;
    const double hplus = 2.0 * 5.0 / std::sqrt(n2);
    c.lsubgrid = 1;
    for (double exc : {50.0, 1e5}) {
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) c.excessoro(ix, jy) = static_cast<float>(exc);
        calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
                m->com.land(), 1, *w, ecmwf_source);
        EXPECT_NEAR(c.hmix(0, 0, 1, 1), std::min(4500.0, h0 + std::min(exc, hplus)), 1.0) << exc;
    }
}

TEST_F(BL, TropopauseAboveItsLatitudeMinimum) {
    // Rows at the equator and at 50 N; a standard troposphere (6.5 K/km) up to ztrop, then
    // isothermal.
    mftest::set_grid(*m, 2, 2, 10.0f, 0.0f, 1.0f, 50.0f, 60, 500.0);
    const double ps = 101325.0;
    for (double ztrop : {11000.0, 3000.0}) {
        SCOPED_TRACE(ztrop);
        metgen::Params p;
        p.t0 = 288.15;
        p.lapse = 0.0065;
        p.ztrop = ztrop;
        p.p0 = ps;
        metgen::Atmosphere at{p};
        fill([&](double pr) { return at.temp(at.height(pr)); }, 0.0, static_cast<float>(ps));
        fluxes(0.1f, 0.0f);
        calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
                m->com.land(), 1, *w, ecmwf_source);
        const com_mod& c = m->com;
        const float tr_eq = c.tropopause(0, 0, 1, 1), tr_50 = c.tropopause(0, 1, 1, 1);
        if (ztrop > 5000.0) {
            // Within a few hundred metres below the temperature minimum.
            EXPECT_GT(tr_eq, ztrop - 1500.0);
            EXPECT_LE(tr_eq, ztrop + 50.0);
            EXPECT_EQ(tr_eq, tr_50);
        } else {
            EXPECT_GE(tr_eq, 5000.0f);  // the equatorial minimum
            EXPECT_LT(tr_eq, 6500.0f);
            EXPECT_GE(tr_50, 2500.0f);
            EXPECT_LT(tr_50, 3100.0f);
        }
    }
}

TEST_F(BL, DryDepositionSetsTheCharnockRoughness) {
    mftest::set_grid(*m, 2, 2, 10.0f, 45.0f, 1.0f, 1.0f, 20);
    fill(two_layer(*m, 290.0, 8.0, 6, 100000.0), 3.0);
    fluxes(0.3f, -50.0f);
    com_mod& c = m->com;
    c.drydep = true;
    c.nspec = 1;
    c.dryvel[1] = 0.004f;
    c.vdep(1, 1, 1, 1) = -1.0f;
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    const float u = c.ustar(1, 1, 1, 1);
    // The roughness of the water class follows the friction velocity of the last cell.
    EXPECT_FLOAT_EQ(c.z0[7], 0.016f * u * u / 9.81f);
    EXPECT_NE(c.vdep(1, 1, 1, 1), -1.0f);  // every cell gets its deposition velocity
}

// A dew point of 0 K stops the run with the humidity formula's own message on any number of
// threads: the stop of a row worked on one core reaches the caller as a stop, not an abort.
TEST_F(BL, DewPointOfZeroStopsTheRunOnAnyNumberOfThreads) {
    mftest::set_grid(*m, 3, 8, 10.0f, 45.0f, 1.0f, 1.0f, 20);
    fill(two_layer(*m, 290.0, 8.0, 6, 100000.0), 3.0);
    fluxes(0.3f, -50.0f);
    com_mod& c = m->com;
    c.td2(1, 2, 1, 1) = 0.0f;
    c.td2(2, 6, 1, 1) = -1.0f;
    const int before = omp_get_max_threads();
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        try {
            calcpar(m->com, m->com, m->com, m->com, m->com, m->com, 1, *w, ecmwf_source);
            ADD_FAILURE() << "no stop";
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            EXPECT_NE(s.text().find("sorry: t not in [k]"), std::string::npos) << s.text();
        }
    }
    omp_set_num_threads(before);
}

// ---------------------------------------------------------------------------------------------
// Potential vorticity

struct PV : BL {
    // theta linear in pressure, theta = 300 + c (p0 - p): centred differences are exact.
    static constexpr double cth = 1e-3;  // K/Pa
    void stratified(double u_equator) {
        com_mod& c = m->com;
        const double ps = 100000.0;
        for (int jy = 0; jy < c.ny; ++jy) {
            const double phi = (c.ylat0 + jy * c.dy) * 3.14159265358979 / 180.0;
            for (int ix = 0; ix < c.nx; ++ix) {
                c.ps(ix, jy, 1, 1) = static_cast<float>(ps);
                for (int k = 1; k <= c.nuvz; ++k) {
                    const double p = mftest::plev(*m, k, ps);
                    const double th = 300.0 + cth * (ps - p);
                    c.tth(ix, jy, k, 1) = static_cast<float>(th / std::pow(100000.0 / p, 0.286));
                    w->uuh(ix, jy, k) = static_cast<float>(u_equator * std::cos(phi));
                    w->vvh(ix, jy, k) = 0.0f;
                }
            }
        }
    }
};

TEST_F(PV, MotionlessStratifiedAtmosphere) {
    mftest::set_grid(*m, 5, 9, 10.0f, -60.0f, 1.0f, 15.0f, 20);
    stratified(0.0);
    calcpv(m->com.grid(), m->com.fields(), 1, *w);
    const com_mod& c = m->com;
    for (int jy = 0; jy < c.ny; ++jy) {
        const double f = 0.00014585 * std::sin((c.ylat0 + jy * c.dy) * 3.14159265358979 / 180.0);
        const double pvexp = -G * f * (-cth) * 1e6;  // -g f dtheta/dp in PV units
        for (int k = 2; k < c.nuvz; ++k)
            EXPECT_NEAR(w->pvh(2, jy, k), pvexp, 1e-3 * std::fabs(pvexp) + 1e-4) << jy << " " << k;
    }
}

TEST_F(PV, SolidBodyRotationAddsItsVorticity) {
    mftest::set_grid(*m, 6, 41, 10.0f, 10.0f, 1.0f, 1.0f, 20);
    const double U = 40.0;
    stratified(U);
    calcpv(m->com.grid(), m->com.fields(), 1, *w);
    const com_mod& c = m->com;
    for (int jy = 1; jy < c.ny - 1; jy += 5) {
        const double phi = (c.ylat0 + jy * c.dy) * 3.14159265358979 / 180.0;
        const double f = 0.00014585 * std::sin(phi);
        const double zeta = 2.0 * U * std::sin(phi) / 6.371e6;  // relative vorticity
        const double pvexp = G * cth * (f + zeta) * 1e6;
        for (int ix : {0, 3, 5})
            EXPECT_NEAR(w->pvh(ix, jy, 8), pvexp, 1e-3 * pvexp) << jy << " " << ix;
    }
}

TEST_F(PV, PoleRowsHoldTheZonalMeanOfTheNextRow) {
    mftest::set_grid(*m, 36, 19, 0.0f, -90.0f, 10.0f, 10.0f, 10);
    ASSERT_TRUE(m->com.nglobal && m->com.sglobal);
    stratified(20.0);
    calcpv(m->com.grid(), m->com.fields(), 1, *w);
    const com_mod& c = m->com;
    for (int k = 2; k < c.nuvz; k += 3) {
        float sn = 0, ss = 0;
        for (int ix = 0; ix < c.nx; ++ix) {
            sn += w->pvh(ix, c.ny - 2, k);
            ss += w->pvh(ix, 1, k);
        }
        for (int ix = 0; ix < c.nx; ix += 7) {
            EXPECT_FLOAT_EQ(w->pvh(ix, c.nymin1, k), sn / c.nx);
            EXPECT_FLOAT_EQ(w->pvh(ix, 0, k), ss / c.nx);
        }
    }
}

}  // namespace
