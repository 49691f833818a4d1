// Point interpolation: bilinear in the cell, linear in height and in time between the window
// levels, the sub-grid standard deviations, the polar wind fields and the surface scales.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "meteo/interpol.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

// A field linear in x, y, height and slot time: f = a + bx·i + by·j + bz·z + bt·t.
struct Linear {
    float a, bx, by, bz, bt;
    float at(float x, float y, float z, float t) const { return a + bx * x + by * y + bz * z + bt * t; }
};

void fill_linear(Model& m, zx::FArray<float, 4>& f, const Linear& L, int t1, int t2) {
    auto& c = m.com;
    for (int n = 1; n <= 2; ++n) {
        const int t = c.memind[1] == n ? t1 : t2;
        for (int k = 1; k <= c.nz; ++k)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) f(i, j, k, n) = L.at(i, j, c.height[k], t);
    }
}

struct Fixture {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    Fixture() {
        regional_grid(*m, 10, 8, 1.0f, 1.0f, 0.0f, 40.0f);
        m->com.memind[1] = 2;  // slots in swapped roles
        m->com.memind[2] = 1;
        m->com.memtime[1] = 3600;
        m->com.memtime[2] = 14400;
    }
    void at(double x, double y) { zx::set_cell(m->interpol, x, y); }
};

}  // namespace

// Linear fields come back exactly at any position, height and time of the window, including
// grid points, the lowest layer and the earlier window time.
TEST(Interpol, LinearFieldsAreReproduced) {
    Fixture f;
    auto& c = f.m->com;
    const Linear lu{3, 0.5f, -0.25f, 0.001f, 1e-4f}, lv{-2, 0.1f, 0.3f, -0.0005f, -2e-4f},
        lw{0.01f, 0, 0.001f, 1e-5f, 1e-6f};
    fill_linear(*f.m, c.uu, lu, 3600, 14400);
    fill_linear(*f.m, c.vv, lv, 3600, 14400);
    fill_linear(*f.m, c.ww, lw, 3600, 14400);
    fill_linear(*f.m, c.rho, Linear{1.2f, 0, 0, -1e-4f, 0}, 3600, 14400);
    struct Case {
        float x, y, z;
        int t;
    } cases[] = {{2.3f, 4.7f, 1234.0f, 5000}, {3.0f, 2.0f, 50.0f, 3600}, {7.99f, 6.5f, 29000.0f, 14400},
                 {0.0f, 0.0f, 0.0f, 9000},    {5.5f, 0.25f, 2999.0f, 10000}};
    for (const auto& k : cases) {
        f.at(k.x, k.y);
        zx::interpol_wind(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol, k.t,
                          k.x, k.y, k.z);
        const auto& ip = f.m->interpol;
        EXPECT_NEAR(ip.u, lu.at(k.x, k.y, k.z, k.t), 2e-4f) << k.x << " " << k.y << " " << k.z;
        EXPECT_NEAR(ip.v, lv.at(k.x, k.y, k.z, k.t), 2e-4f);
        EXPECT_NEAR(ip.w, lw.at(k.x, k.y, k.z, k.t), 2e-5f);
        EXPECT_LE(c.height[ip.indz], k.z);
        EXPECT_GT(c.height[ip.indz + 1], k.z);
        zx::interpol_wind_short(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                                k.t, k.x, k.y, k.z);
        EXPECT_NEAR(ip.u, lu.at(k.x, k.y, k.z, k.t), 2e-4f);

        zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                         f.m->hanna, k.t, k.x, k.y, k.z);
        for (int lev : {ip.indz, ip.indzp}) {
            EXPECT_NEAR(ip.uprof[lev], lu.at(k.x, k.y, c.height[lev], k.t), 1e-3f);
            EXPECT_NEAR(ip.rhoprof[lev], 1.2f - 1e-4f * c.height[lev], 1e-5f);
            EXPECT_FALSE(ip.indzindicator[lev]);
        }
        EXPECT_EQ(ip.indzp, ip.indz + 1);
    }
    // below the second level the layer is the lowest one
    f.at(1.5, 1.5);
    zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                     f.m->hanna, 5000, 1.5f, 1.5f, 10.0f);
    EXPECT_EQ(f.m->interpol.indz, 1);
    // on a grid point only that column enters
    f.at(4.0, 3.0);
    zx::interpol_wind(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol, 5000,
                      4.0f, 3.0f, 1000.0f);
    EXPECT_EQ(f.m->interpol.p2, 0.0f);
    EXPECT_EQ(f.m->interpol.p4, 0.0f);
    EXPECT_EQ(f.m->interpol.p3, 0.0f);
}

// A missing level later in the step gives the same values as a full interpolation there, and
// the deposition velocity uses the stored weights.
TEST(Interpol, MissingLevelAndDepositionVelocity) {
    Fixture f;
    auto& c = f.m->com;
    const Linear lu{3, 0.5f, -0.25f, 0.001f, 1e-4f};
    fill_linear(*f.m, c.uu, lu, 3600, 14400);
    for (int n = 1; n <= 2; ++n)
        for (int j = 0; j < c.ny; ++j)
            for (int i = 0; i < c.nx; ++i) c.vdep(i, j, 1, n) = 0.01f * (i + j) + (n == 1 ? 0.002f : 0.0f);
    f.at(2.25, 3.5);
    zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                     f.m->hanna, 9000, 2.25f, 3.5f, 500.0f);
    f.m->interpol.indzindicator[6] = true;
    zx::interpol_misslev(f.m->com.files(), f.m->com.fields(), f.m->interpol, 6);
    EXPECT_NEAR(f.m->interpol.uprof[6], lu.at(2.25f, 3.5f, c.height[6], 9000), 1e-3f);
    EXPECT_FALSE(f.m->interpol.indzindicator[6]);
    f.m->interpol.depoindicator[1] = true;
    float vd = 0;
    zx::interpol_vdep(f.m->com.files(), f.m->com.fields(), f.m->interpol, 1, vd);
    // slot 2 holds the earlier time 3600, slot 1 the later 14400: at 9000 half of each
    const float base = 0.01f * (2.25f + 3.5f);
    EXPECT_NEAR(vd, base + 0.5f * 0.002f, 1e-6f);
    EXPECT_FALSE(f.m->interpol.depoindicator[1]);
}

// Standard deviations of the grid values: zero for equal values (also where rounding would
// leave a tiny negative sum), the sample deviation otherwise.
TEST(Interpol, SubgridStandardDeviations) {
    Fixture f;
    auto& c = f.m->com;
    for (int n = 1; n <= 2; ++n)
        for (int k = 1; k <= c.nz; ++k)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) {
                    c.uu(i, j, k, n) = 0.1f;
                    c.vv(i, j, k, n) = ((i + j + k + n) % 2) ? 1.0f : -1.0f;  // 16 values +-1
                    c.ww(i, j, k, n) = 0.3f;
                }
    f.at(3.4, 2.6);
    zx::interpol_wind(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol, 5000,
                      3.4f, 2.6f, 700.0f);
    const auto& ip = f.m->interpol;
    EXPECT_EQ(ip.usig, 0.0f);   // the rounding residue is negative: exactly zero
    EXPECT_LT(ip.wsig, 2e-4f);  // a positive residue of single-precision rounding only
    EXPECT_NEAR(ip.vsig, std::sqrt(16.0f / 15.0f), 1e-5f);
    zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                     f.m->hanna, 5000, 3.4f, 2.6f, 700.0f);
    EXPECT_EQ(ip.usigprof[ip.indz], 0.0f);
    EXPECT_NEAR(ip.vsigprof[ip.indz], std::sqrt(8.0f / 7.0f), 1e-5f);
}

// Surface scales: the Obukhov length is the inverse of the interpolated inverse length, 99999
// when that is zero.
TEST(Interpol, SurfaceScalesAndObukhovLength) {
    Fixture f;
    auto& c = f.m->com;
    for (int n = 1; n <= 2; ++n)
        for (int j = 0; j < c.ny; ++j)
            for (int i = 0; i < c.nx; ++i) {
                c.ustar(i, j, 1, n) = 0.3f;
                c.wstar(i, j, 1, n) = 1.5f;
                c.oli(i, j, 1, n) = i < 5 ? -0.01f : 0.0f;
            }
    f.at(1.5, 1.5);
    zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                     f.m->hanna, 5000, 1.5f, 1.5f, 10.0f);
    EXPECT_NEAR(f.m->hanna.ust, 0.3f, 1e-6f);
    EXPECT_NEAR(f.m->hanna.wst, 1.5f, 1e-6f);
    EXPECT_NEAR(f.m->hanna.ol, -100.0f, 1e-3f);
    f.at(7.5, 1.5);
    zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                     f.m->hanna, 5000, 7.5f, 1.5f, 10.0f);
    EXPECT_EQ(f.m->hanna.ol, 99999.0f);
}

// Near a pole the horizontal wind comes from the polar-frame fields.
TEST(Interpol, PolarFramesUsePolarWinds) {
    Fixture f;
    auto& c = f.m->com;
    for (int n = 1; n <= 2; ++n)
        for (int k = 1; k <= c.nz; ++k)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) {
                    c.uu(i, j, k, n) = 1.0f;
                    c.vv(i, j, k, n) = 2.0f;
                    c.uupol(i, j, k, n) = -7.0f;
                    c.vvpol(i, j, k, n) = 9.0f;
                }
    for (int g : {0, -1, -2}) {
        f.m->interpol.ngrid = g;
        f.at(2.5, 2.5);
        zx::interpol_wind(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol, 5000,
                          2.5f, 2.5f, 800.0f);
        EXPECT_FLOAT_EQ(f.m->interpol.u, g < 0 ? -7.0f : 1.0f);
        EXPECT_FLOAT_EQ(f.m->interpol.v, g < 0 ? 9.0f : 2.0f);
        zx::interpol_all(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol,
                         f.m->hanna, 5000, 2.5f, 2.5f, 800.0f);
        EXPECT_FLOAT_EQ(f.m->interpol.uprof[f.m->interpol.indz], g < 0 ? -7.0f : 1.0f);
    }
}

// Both window levels at one time (the last step of a run that ends on its last listed file):
// the earlier slot alone, no division by zero.
TEST(Interpol, EqualWindowTimesTakeTheEarlierSlot) {
    Fixture f;
    auto& c = f.m->com;
    c.memtime[1] = c.memtime[2] = 14400;
    for (int n = 1; n <= 2; ++n)
        for (int k = 1; k <= c.nz; ++k)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) c.uu(i, j, k, n) = c.memind[1] == n ? 4.0f : -50.0f;
    f.at(2.5, 2.5);
    zx::interpol_wind(f.m->com.grid(), f.m->com.files(), f.m->com.fields(), f.m->interpol, 14400,
                      2.5f, 2.5f, 800.0f);
    EXPECT_FLOAT_EQ(f.m->interpol.u, 4.0f);
    EXPECT_FLOAT_EQ(f.m->interpol.dt2, 1.0f);
    EXPECT_FLOAT_EQ(f.m->interpol.dt1, 0.0f);
}
