// Vertical transformation to the terrain-following model levels, polar winds and the cloud
// diagnosis, on native fields set in memory from analytic atmospheres.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "metfields_grid.hpp"

using namespace zx;

namespace {

constexpr double Rd = 287.05, G = 9.81;

// A dry atmosphere of constant lapse rate (0: isothermal) above ground temperature t0 in
// every column; ps varies from column to column. Native level k gets the temperature of its
// pressure, and the winds, humidity and cloud water are linear in the height of the level.
struct Column {
    double t0, lapse;
    double height(double p, double ps) const {
        if (lapse == 0.0) return Rd * t0 / G * std::log(ps / p);
        return t0 / lapse * (1.0 - std::pow(p / ps, Rd * lapse / G));
    }
    double temp(double z) const { return t0 - lapse * z; }
};

float ps_of(int ix, int jy) { return 101325.0f - 400.0f * ix - 150.0f * jy; }

void fill(Model& m, MetWork& w, const Column& col, bool clouds) {
    com_mod& c = m.com;
    c.readclouds = clouds;
    c.sumclouds = false;
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix) {
            const double ps = ps_of(ix, jy);
            c.ps(ix, jy, 1, 1) = static_cast<float>(ps);
            c.tt2(ix, jy, 1, 1) = static_cast<float>(col.t0);
            c.td2(ix, jy, 1, 1) = 150.0f;  // practically dry
            for (int k = 1; k <= c.nuvz; ++k) {
                const double z = k == 1 ? 0.0 : col.height(mftest::plev(m, k, ps), ps);
                c.tth(ix, jy, k, 1) = static_cast<float>(col.temp(z));
                c.qvh(ix, jy, k, 1) = 0.0f;
                w.uuh(ix, jy, k) = static_cast<float>(3.0 + 0.002 * z);
                w.vvh(ix, jy, k) = static_cast<float>(-1.0 + 0.001 * z);
                w.pvh(ix, jy, k) = static_cast<float>(0.5 + 1e-4 * z);
                c.clwch(ix, jy, k, 1) = static_cast<float>(1e-5 + 1e-9 * z);
                c.ciwch(ix, jy, k, 1) = static_cast<float>(2e-9 * z);
            }
            for (int k = 1; k <= c.nwz; ++k) w.wwh(ix, jy, k) = 0.0f;
        }
}

struct VT : ::testing::Test {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<MetWork> w = std::make_unique<MetWork>();
};

}  // namespace

TEST_F(VT, ModelLevelHeightsFollowTheHypsometricEquation) {
    for (double lapse : {0.0, 0.0065}) {
        SCOPED_TRACE(lapse);
        mftest::set_grid(*m, 6, 5, 10.0f, 40.0f, 1.0f, 1.0f, 30);
        const Column col{lapse == 0.0 ? 250.0 : 288.15, lapse};
        fill(*m, *w, col, false);
        testing::internal::CaptureStdout();
        verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
        testing::internal::GetCapturedStdout();
        const com_mod& c = m->com;
        // The reference column is the first with ps above 1000 hPa: (0, 0), ps 101325 Pa.
        EXPECT_EQ(c.height[1], 0.0f);
        for (int k = 2; k <= c.nz; ++k) {
            const double zexp = col.height(mftest::plev(*m, k, 101325.0), 101325.0);
            EXPECT_NEAR(c.height[k], zexp, 0.05 + 2e-4 * zexp) << k;
            EXPECT_GT(c.height[k], c.height[k - 1]);
        }
        int first = 0;
        for (int k = 1; k <= c.nz && !first; ++k)
            if (c.height[k] > 4500.0f) first = k;
        EXPECT_EQ(c.nmixz, first);
        EXPECT_FALSE(c.init_height);
        m->com.init_height = true;
    }
}

// With the model top below the highest mixing height (4500 m) every level is one the
// mixed-layer step may need: nmixz is the top level.
TEST_F(VT, ModelTopBelowTheHighestMixingHeightMakesEveryLevelAMixingLevel) {
    mftest::set_grid(*m, 4, 3, 0.0f, 0.0f, 1.0f, 1.0f, 20, 65000.0);
    fill(*m, *w, Column{288.15, 0.0065}, false);
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com, m->com, 1, *w);
    testing::internal::GetCapturedStdout();
    ASSERT_LT(m->com.height[m->com.nz], 4500.0f);
    EXPECT_EQ(m->com.nmixz, m->com.nz);
}

TEST_F(VT, HeightsAreFixedByTheFirstCallOnly) {
    mftest::set_grid(*m, 4, 3, 0.0f, 0.0f, 1.0f, 1.0f, 20);
    fill(*m, *w, Column{288.15, 0.0065}, false);
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    const auto h1 = m->com.height;
    fill(*m, *w, Column{250.0, 0.0}, false);
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h1, m->com.height);
}

TEST_F(VT, NoSurfacePressureAboveThousandHectopascalUsesTheFirstColumn) {
    mftest::set_grid(*m, 4, 3, 0.0f, 0.0f, 1.0f, 1.0f, 20);
    const Column col{250.0, 0.0};
    fill(*m, *w, col, false);
    com_mod& c = m->com;
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix) c.ps(ix, jy, 1, 1) = 90000.0f + 1000.0f * ix;
    // Temperatures stay those of the isothermal column: the heights come from ps(0, 0).
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    const double z5 = col.height(mftest::plev(*m, 5, 90000.0), 90000.0);
    EXPECT_NEAR(c.height[5], z5, 1e-3 * z5);
}

TEST_F(VT, FieldsLinearInHeightInterpolateExactly) {
    mftest::set_grid(*m, 6, 5, 10.0f, 40.0f, 1.0f, 1.0f, 40);
    const Column col{288.15, 0.0065};
    fill(*m, *w, col, true);
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    const com_mod& c = m->com;
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix) {
            // Native level heights of this column (its own surface pressure).
            const double ps = ps_of(ix, jy);
            const double ztop = col.height(mftest::plev(*m, c.nuvz, ps), ps);
            for (int iz = 1; iz < c.nz; ++iz) {
                const double z = c.height[iz];
                if (z > ztop) continue;
                SCOPED_TRACE(testing::Message() << ix << "," << jy << "," << iz);
                EXPECT_NEAR(c.uu(ix, jy, iz, 1), 3.0 + 0.002 * z, 2e-3 + 2e-6 * z);
                EXPECT_NEAR(c.vv(ix, jy, iz, 1), -1.0 + 0.001 * z, 2e-3 + 1e-6 * z);
                EXPECT_NEAR(c.pv(ix, jy, iz, 1), 0.5 + 1e-4 * z, 1e-3 + 1e-7 * z);
                EXPECT_NEAR(c.tt(ix, jy, iz, 1), col.temp(z), 0.02);
                // Liquid and ice are summed by the cloud section.
                EXPECT_NEAR(c.clwc(ix, jy, iz, 1), 1e-5 + 3e-9 * z, 1e-8 + 1e-11 * z);
            }
        }
}

TEST_F(VT, DensityPressureAndTheirGradient) {
    mftest::set_grid(*m, 5, 4, 10.0f, 40.0f, 1.0f, 1.0f, 30);
    const Column col{260.0, 0.0};
    fill(*m, *w, col, false);
    com_mod& c = m->com;
    // A moist layer: density from the virtual temperature.
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix)
            for (int k = 1; k <= c.nuvz; ++k) c.qvh(ix, jy, k, 1) = 0.004f;
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    const int ix = 2, jy = 1;
    const double ps = ps_of(ix, jy);
    EXPECT_FLOAT_EQ(c.prs(ix, jy, 1, 1), static_cast<float>(ps));
    EXPECT_NEAR(c.rho(ix, jy, 1, 1), ps / (Rd * 260.0), 1e-5);
    for (int iz = 2; iz < c.nz; ++iz) {
        const double tv = c.tt(ix, jy, iz, 1) * (1.0 + 0.608 * c.qv(ix, jy, iz, 1));
        EXPECT_NEAR(c.rho(ix, jy, iz, 1), c.prs(ix, jy, iz, 1) / (Rd * tv),
                    2e-3 * c.rho(ix, jy, iz, 1)) << iz;
        // Isothermal: pressure falls exponentially with the scale height R Tv / g.
        const double tvl = 260.0 * (1.0 + 0.608 * 0.004);
        const double hscale = Rd * tvl / G;
        // (linear interpolation of the exponential: exact to (dz/H)^2/8 of the layer)
        if (iz > 2 && c.height[iz] < 12000.0f) {
            EXPECT_NEAR(c.prs(ix, jy, iz, 1), ps * std::exp(-c.height[iz] / hscale),
                        3e-3 * c.prs(ix, jy, iz, 1)) << iz;
            EXPECT_NEAR(c.drhodz(ix, jy, iz, 1), -c.rho(ix, jy, iz, 1) / hscale,
                        0.03 * c.rho(ix, jy, iz, 1) / hscale) << iz;
        }
    }
}

TEST_F(VT, PressureVelocityBecomesMetresPerSecond) {
    mftest::set_grid(*m, 5, 4, 10.0f, 40.0f, 1.0f, 1.0f, 40);
    const Column col{288.15, 0.0065};
    com_mod& c = m->com;
    for (float omega : {-0.8f, 0.5f}) {
        SCOPED_TRACE(omega);
        fill(*m, *w, col, false);
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                c.ps(ix, jy, 1, 1) = 101325.0f;  // flat native levels: no slope correction
                for (int k = 1; k <= c.nwz; ++k) w->wwh(ix, jy, k) = omega;
            }
        testing::internal::CaptureStdout();
        verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
        testing::internal::GetCapturedStdout();
        for (int iz = 2; iz < c.nz; ++iz) {
            if (c.height[iz] > 15000.0f) break;
            const float wexp = -omega / (c.rho(2, 2, iz, 1) * 9.81f);
            // dz/dp is taken on the full levels and the pressure velocity on the half levels
            // between them: exact to about half a layer thickness over the scale height.
            const double hscale = Rd * c.tt(2, 2, iz, 1) / G;
            const double tol = 0.01 + 0.5 * (c.height[iz + 1] - c.height[iz - 1]) / hscale;
            EXPECT_NEAR(c.ww(2, 2, iz, 1), wexp, tol * std::fabs(wexp)) << iz;
            EXPECT_EQ(std::signbit(c.ww(2, 2, iz, 1)), omega > 0.0f);
        }
    }
}

TEST_F(VT, SlopeCorrectionOfTheVerticalVelocity) {
    // Native levels sloping (surface pressure falling eastward), wind along the slope, no
    // native vertical motion: the air follows the levels, w = u dz/dx.
    mftest::set_grid(*m, 7, 5, 10.0f, 0.0f, 1.0f, 1.0f, 30);
    fill(*m, *w, Column{250.0, 0.0}, false);
    com_mod& c = m->com;
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix) {
            c.ps(ix, jy, 1, 1) = 101325.0f - 300.0f * ix;
            for (int k = 1; k <= c.nuvz; ++k) {
                w->uuh(ix, jy, k) = 10.0f;
                w->vvh(ix, jy, k) = 0.0f;
            }
        }
    testing::internal::CaptureStdout();
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    const int ix = 3, jy = 2;
    const double lat = 2.0 * 3.14159265358979 / 180.0;
    const double dxm = 6371000.0 * 3.14159265358979 / 180.0 * std::cos(lat);
    const Column col{250.0, 0.0};
    auto zlev = [&](int i, int k) {
        const double ps = c.ps(i, jy, 1, 1);
        return k == 1 ? 0.0 : col.height(mftest::plev(*m, k, ps), ps);
    };
    float wmax = 0.0f;
    for (int iz = 2; iz < c.nz - 1; ++iz) wmax = std::max(wmax, std::fabs(c.ww(ix, jy, iz, 1)));
    EXPECT_GT(wmax, 1e-3f);  // the levels of mixed pressure and terrain coordinate slope
    for (int iz = 2; iz < c.nz - 1; ++iz) {
        const double h = c.height[iz];
        int k = 2;
        while (k < c.nuvz && zlev(ix, k) < h) ++k;
        const double f = (h - zlev(ix, k - 1)) / (zlev(ix, k) - zlev(ix, k - 1));
        const double s1 = (zlev(ix + 1, k - 1) - zlev(ix - 1, k - 1)) / (2.0 * dxm);
        const double s2 = (zlev(ix + 1, k) - zlev(ix - 1, k)) / (2.0 * dxm);
        const double wexp = 10.0 * (s1 * (1.0 - f) + s2 * f);  // the air follows the levels
        EXPECT_NEAR(c.ww(ix, jy, iz, 1), wexp, 0.01 * std::fabs(wexp) + 1e-7) << iz;
    }
    // Edges and the lowest level keep the uncorrected value.
    EXPECT_EQ(c.ww(0, jy, 5, 1), 0.0f);
    EXPECT_EQ(c.ww(ix, 0, 5, 1), 0.0f);
    EXPECT_EQ(c.ww(ix, jy, 1, 1), 0.0f);
}

namespace {

// Global 2-degree grid from the south to the north pole, a few model levels.
void global_grid(Model& m) {
    mftest::set_grid(m, 180, 91, 0.0f, -90.0f, 2.0f, 2.0f, 4);
    com_mod& c = m.com;
    for (int k = 1; k <= c.nz; ++k) c.height[k] = 1000.0f * (k - 1) * (k - 1);
}

}  // namespace

TEST_F(VT, UniformFlowOverThePoleKeepsItsSpeedInThePolarFrame) {
    global_grid(*m);
    com_mod& c = m->com;
    ASSERT_TRUE(c.xglobal && c.nglobal && c.sglobal);
    ASSERT_EQ(c.nx, 181);
    const double d2r = 3.14159265358979 / 180.0;
    // A flow that is one fixed vector (vx towards longitude 0, vy towards 90 E) in the plane
    // tangent at each pole, seen in local east and north components.
    for (auto [vx, vy] : {std::pair{7.0, -4.0}, std::pair{-3.0, 5.0}}) {
        SCOPED_TRACE(testing::Message() << vx << "," << vy);
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                const double lam = (c.xlon0 + ix * c.dx) * d2r;
                const bool north = jy > c.ny / 2;
                const double u = -vx * std::sin(lam) + vy * std::cos(lam);
                const double v = north ? -vx * std::cos(lam) - vy * std::sin(lam)
                                       : vx * std::cos(lam) + vy * std::sin(lam);
                for (int iz = 1; iz <= c.nz; ++iz) {
                    c.uu(ix, jy, iz, 1) = static_cast<float>(u);
                    c.vv(ix, jy, iz, 1) = static_cast<float>(v);
                    c.ww(ix, jy, iz, 1) = 0.01f * ix + 0.001f * iz;
                }
            }
        testing::internal::CaptureStdout();
        polarwinds_clouds_ecmwf(m->com.grid(), m->com.fields(), 1);
        testing::internal::GetCapturedStdout();
        const double speed = std::hypot(vx, vy);
        for (int jpole : {c.nymin1, 0}) {
            const int jnext = jpole == 0 ? 1 : c.nymin1 - 1;
            for (int iz = 1; iz <= c.nz; ++iz)
                for (int ix = 0; ix < c.nx; ix += 15) {
                    const float up = c.uupol(ix, jpole, iz, 1), vp = c.vvpol(ix, jpole, iz, 1);
                    EXPECT_NEAR(std::hypot(up, vp), speed, 1e-4 * speed);
                    // The same vector in the neighbouring row, in every column.
                    EXPECT_NEAR(up, c.uupol(ix, jnext, iz, 1), 1e-3 * speed) << jpole << " " << ix;
                    EXPECT_NEAR(vp, c.vvpol(ix, jnext, iz, 1), 1e-3 * speed) << jpole << " " << ix;
                    EXPECT_NEAR(std::hypot(c.uupol(ix, jnext, iz, 1), c.vvpol(ix, jnext, iz, 1)),
                                speed, 1e-4 * speed);
                }
        }
        // Rows within 75 degrees of latitude and a few beyond are turned, the rest untouched.
        EXPECT_EQ(c.uupol(5, 45, 1, 1), 0.0f);
    }
    // Pole-row vertical velocity: the mean of the next row over all nx columns.
    for (int iz = 1; iz <= c.nz; ++iz) {
        float s = 0.0f;
        for (int ix = 0; ix < c.nx; ++ix) s += 0.01f * ix + 0.001f * iz;
        for (int ix : {0, 90, 180}) {
            EXPECT_NEAR(c.ww(ix, c.nymin1, iz, 1), s / c.nx, 1e-6f);
            EXPECT_NEAR(c.ww(ix, 0, iz, 1), s / c.nx, 1e-6f);
        }
    }
}

TEST_F(VT, PoleWindWithoutMeridionalComponentIsTheLimitOfASmallOne) {
    global_grid(*m);
    com_mod& c = m->com;
    const int ic = c.nx / 2 - 1;
    for (float u : {6.0f, -6.0f})
        for (int jpole : {c.nymin1, 0}) {
            SCOPED_TRACE(testing::Message() << u << " " << jpole);
            float ref[2] = {0, 0};
            for (float v : {-1e-5f, 1e-5f, 0.0f}) {
                c.uu(ic, jpole, 1, 1) = u;
                c.vv(ic, jpole, 1, 1) = v;
                testing::internal::CaptureStdout();
                polarwinds_clouds_ecmwf(m->com.grid(), m->com.fields(), 1);
                testing::internal::GetCapturedStdout();
                if (v < 0.0f) {
                    ref[0] = c.uupol(0, jpole, 1, 1);
                    ref[1] = c.vvpol(0, jpole, 1, 1);
                } else {
                    EXPECT_NEAR(c.uupol(0, jpole, 1, 1), ref[0], 1e-3f) << v;
                    EXPECT_NEAR(c.vvpol(0, jpole, 1, 1), ref[1], 1e-3f) << v;
                }
            }
        }
}

TEST_F(VT, CloudDiagnosisFromCloudWater) {
    mftest::set_grid(*m, 4, 2, 0.0f, 40.0f, 1.0f, 1.0f, 9);
    com_mod& c = m->com;
    const float hs[] = {0, 0, 500, 1000, 2000, 3000, 5000, 8000, 12000, 19000, 22000};
    for (int k = 1; k <= c.nz; ++k) c.height[k] = hs[k];
    c.readclouds = true;
    c.sumclouds = true;
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix)
            for (int k = 1; k <= c.nz; ++k) {
                c.rho(ix, jy, k, 1) = 1.0f;
                c.clwc(ix, jy, k, 1) = 0.0f;
            }
    // Column 0: cloud between levels 5 and 6 (2000-5000 m) and one at 19000 m, large-scale
    // rain. Column 1: the same cloud, convective rain. Column 2: no cloud water, rain
    // (classified against the cloud base left by the previous cloudy column). Column 3:
    // rain of exactly 0.01 mm/h of both kinds.
    for (int ix : {0, 1}) {
        c.clwc(ix, 0, 5, 1) = 1e-4f;
        c.clwc(ix, 0, 6, 1) = 2e-4f;
        c.clwc(ix, 0, 9, 1) = 1e-4f;
    }
    const float lsp[] = {2.0f, 0.5f, 1.0f, 0.01f}, cvp[] = {1.0f, 1.5f, 1.0f, 0.01f};
    for (int ix = 0; ix < 4; ++ix) {
        c.lsprec(ix, 0, 1, 1) = lsp[ix];
        c.convprec(ix, 0, 1, 1) = cvp[ix];
    }
    // Row 1, column 3: no cloud water, convective rain; the base is carried on from row 0.
    c.convprec(3, 1, 1, 1) = 1.0f;
    testing::internal::CaptureStdout();
    polarwinds_clouds_ecmwf(m->com.grid(), m->com.fields(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Global ECMWF fields: using cloud water\n");
    // Column water: clwc rho dz summed.
    EXPECT_NEAR(c.ctwc(0, 0, 1), 1e-4f * 2000.0f + 2e-4f * 3000.0f + 1e-4f * 3000.0f, 1e-6f);
    EXPECT_NEAR(c.clw(0, 0, 6, 1), 2e-4f * 3000.0f, 1e-7f);
    // Every level below the base of the highest cloud layer (19000 m) counts as below cloud;
    // the cloud at 19000 m itself gets no code.
    const int col0[] = {0, 0, 5, 5, 5, 3, 3, 5, 5, 0, 0};
    const int col1[] = {0, 0, 4, 4, 4, 2, 2, 4, 4, 0, 0};
    for (int k = 1; k <= c.nz; ++k) {
        EXPECT_EQ(c.clouds(0, 0, k, 1), col0[k]) << k;
        EXPECT_EQ(c.clouds(1, 0, k, 1), col1[k]) << k;
        // Column 2: equal rates count as large scale; below the base (19000 m) of the
        // highest cloud layer of column 1 every level is "below cloud".
        EXPECT_EQ(c.clouds(2, 0, k, 1), k >= 2 && hs[k] < 19000.0f ? 5 : 0) << k;
        EXPECT_EQ(c.clouds(3, 0, k, 1), 0) << k;
        EXPECT_EQ(c.clouds(3, 1, k, 1), k >= 2 && hs[k] < 19000.0f ? 4 : 0) << k;
        EXPECT_EQ(c.clouds(0, 1, k, 1), 0) << k;  // dry
    }
}

TEST_F(VT, CloudDiagnosisFromRelativeHumidity) {
    mftest::set_grid(*m, 3, 2, 0.0f, 40.0f, 1.0f, 1.0f, 5);
    com_mod& c = m->com;
    for (int k = 1; k <= c.nz; ++k) c.height[k] = 1000.0f * (k - 1);
    c.readclouds = false;
    const float t = 270.0f, p = 80000.0f;
    const float qs = f_qvsat(p, t);
    const float rh[] = {0, 0.5f, 0.5f, 0.9f, 0.5f, 0.95f, 0.2f};  // levels 1..6
    for (int jy = 0; jy < c.ny; ++jy)
        for (int ix = 0; ix < c.nx; ++ix)
            for (int k = 1; k <= c.nz; ++k) {
                c.tt(ix, jy, k, 1) = t;
                c.rho(ix, jy, k, 1) = p / (r_air * t);
                c.qv(ix, jy, k, 1) = rh[k] * qs;
            }
    const float lsp[] = {0.0f, 0.2f, 3.0f}, cvp[] = {0.0f, 1.0f, 1.0f};
    for (int ix = 0; ix < 3; ++ix) {
        c.lsprec(ix, 0, 1, 1) = lsp[ix];
        c.convprec(ix, 0, 1, 1) = cvp[ix];
    }
    testing::internal::CaptureStdout();
    polarwinds_clouds_ecmwf(m->com.grid(), m->com.fields(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Global fields: using cloud water from Parameterization\n");
    const int dry[] = {0, 0, 0, 1, 0, 1, 0};     // no rain: cloud without precipitation
    const int conv[] = {0, 0, 4, 2, 4, 2, 0};    // convective rain from the cloud above
    const int large[] = {0, 0, 5, 3, 5, 3, 0};
    for (int k = 1; k <= c.nz; ++k) {
        EXPECT_EQ(c.clouds(0, 0, k, 1), dry[k]) << k;
        EXPECT_EQ(c.clouds(1, 0, k, 1), conv[k]) << k;
        EXPECT_EQ(c.clouds(2, 0, k, 1), large[k]) << k;
    }
}
