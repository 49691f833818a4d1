// Boundary-layer turbulence profiles and the moments of the skewed convective scheme: the
// gradients agree with the profiles they belong to, the time-scale limits hold in every regime,
// and the two-branch distribution has the mean, variance and skewness it is built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dynamics/cbl.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/random.hpp"
#include "shared/model.hpp"

using zx::Model;

namespace {

struct Regime {
    const char* name;
    float ust, wst, ol, h;
};

const Regime kRegimes[] = {
    {"neutral", 0.4f, 0.0f, 99999.0f, 1000.0f},
    {"neutral small ol", 0.3f, 0.0f, -2000.0f, 1000.0f},
    {"unstable", 0.3f, 1.5f, -50.0f, 1500.0f},
    {"stable", 0.25f, 0.0f, 200.0f, 400.0f},
};

void set(Model& m, const Regime& r, float z) {
    m.hanna.ust = r.ust;
    m.hanna.wst = r.wst;
    m.hanna.ol = r.ol;
    m.hanna.h = r.h;
    m.hanna.zeta = z / r.h;
}

using HannaFn = void (*)(zx::hanna_mod&, float);

float sigw_at(Model& m, const Regime& r, float z, HannaFn f) {
    set(m, r, z);
    f(m.hanna, z);
    return m.hanna.sigw;
}

}  // namespace

// dsigw/dz of hanna and hanna_short is the height derivative of their sigw, and dsigw2/dz of
// hanna1 that of its sigw squared, in every regime (central differences inside the layer).
TEST(Hanna, GradientsAreDerivativesOfTheProfiles) {
    auto m = std::make_unique<Model>();
    for (const auto& r : kRegimes) {
        for (float zeta : {0.05f, 0.2f, 0.5f, 0.8f}) {
            const float z = zeta * r.h, dz = 0.5f;
            for (HannaFn f : std::initializer_list<HannaFn>{&zx::hanna, &zx::hanna_short}) {
                const float up = sigw_at(*m, r, z + dz, f);
                const float dn = sigw_at(*m, r, z - dz, f);
                set(*m, r, z);
                f(m->hanna, z);
                const float numeric = (up - dn) / (2 * dz);
                // the unstable gradient leaves out the 0.01 offset of sigw
                const float tol = std::abs(numeric) * (r.ol < 0 && r.h / -r.ol > 1 ? 0.05f : 0.01f) + 1e-7f;
                EXPECT_NEAR(m->hanna.dsigwdz, numeric, tol) << r.name << " zeta " << zeta;
            }
            // hanna1: the branch boundaries of the unstable profile are avoided by the heights
            const float up = sigw_at(*m, r, z + dz, static_cast<HannaFn>(&zx::hanna1));
            const float dn = sigw_at(*m, r, z - dz, static_cast<HannaFn>(&zx::hanna1));
            set(*m, r, z);
            zx::hanna1(m->hanna, z);
            const float numeric = (up * up - dn * dn) / (2 * dz);
            EXPECT_NEAR(m->hanna.dsigw2dz, numeric, std::abs(numeric) * 0.02f + 1e-7f)
                << "hanna1 " << r.name << " zeta " << zeta;
        }
    }
}

// Time scales never below their limits (tlu, tlv 10 s; tlw 30 s), also at the ground and at
// the top, and no value that is not a number.
TEST(Hanna, TimeScaleLimitsInEveryRegime) {
    auto m = std::make_unique<Model>();
    for (const auto& r : kRegimes)
        for (float zeta : {0.0f, 1e-4f, 0.01f, 0.5f, 0.99f, 1.0f})
            for (HannaFn f : std::initializer_list<HannaFn>{&zx::hanna, &zx::hanna1}) {
                set(*m, r, zeta * r.h);
                f(m->hanna, zeta * r.h);
                const auto& hm = m->hanna;
                EXPECT_GE(hm.tlu, 10.0f) << r.name << " " << zeta;
                EXPECT_GE(hm.tlv, 10.0f) << r.name << " " << zeta;
                EXPECT_GE(hm.tlw, 30.0f) << r.name << " " << zeta;
                EXPECT_TRUE(std::isfinite(hm.sigw) && std::isfinite(hm.sigu)) << r.name;
            }
}

TEST(Hanna, RegimesAndEdgeValues) {
    auto m = std::make_unique<Model>();
    auto& hm = m->hanna;
    // ol = 99999 (no inverse length) is neutral: sigw = 1.3 u* exp(-2e-4 z/u*) + 0.01
    set(*m, {"", 0.4f, 0.0f, 99999.0f, 1000.0f}, 100.0f);
    zx::hanna(m->hanna, 100.0f);
    EXPECT_FLOAT_EQ(hm.sigw, 1.3f * 0.4f * std::exp(-2e-4f * 100.0f / 0.4f) + 0.01f);
    EXPECT_FLOAT_EQ(hm.sigv, hm.sigw);
    // a very small u* is raised to 1e-4 and stored so
    set(*m, {"", 1e-6f, 0.0f, 99999.0f, 1000.0f}, 10.0f);
    zx::hanna(m->hanna, 10.0f);
    EXPECT_FLOAT_EQ(hm.ust, 1e-4f);
    // unstable at the ground: the gradient stays finite
    set(*m, {"", 0.3f, 1.5f, -50.0f, 1500.0f}, 0.0f);
    zx::hanna(m->hanna, 0.0f);
    EXPECT_TRUE(std::isfinite(hm.dsigwdz));
    EXPECT_GT(hm.dsigwdz, 0.0f);
    zx::hanna_short(m->hanna, 0.0f);
    EXPECT_TRUE(std::isfinite(hm.dsigwdz));
    // hanna1 unstable at and above the mixing height keeps sigw and dsigw2dz
    set(*m, {"", 0.3f, 1.5f, -50.0f, 1500.0f}, 1400.0f);
    zx::hanna1(m->hanna, 1400.0f);
    const float sigw = hm.sigw, d2 = hm.dsigw2dz;
    set(*m, {"", 0.3f, 1.5f, -50.0f, 1500.0f}, 1500.0f);
    zx::hanna1(m->hanna, 1500.0f);
    EXPECT_EQ(hm.sigw, sigw);
    EXPECT_EQ(hm.dsigw2dz, d2);
}

// What hanna and hanna_short keep from one call to the next for the sub-steps of a step (the
// regime, the squares of u* and w*) follows the surface scales: after a call with other scales
// each of them gives the bits of a record that never saw those, whichever one scale changed.
TEST(Hanna, KeptStepValuesFollowTheSurfaceScales) {
    const Regime unstable = {"unstable", 0.3f, 1.5f, -50.0f, 1500.0f};
    const Regime changed[] = {
        {"other w*", 0.3f, 2.5f, -50.0f, 1500.0f},
        {"other u*", 0.5f, 1.5f, -50.0f, 1500.0f},
        {"other ol (stable)", 0.3f, 1.5f, 50.0f, 1500.0f},
        {"other h (neutral)", 0.3f, 1.5f, -50.0f, 40.0f},
    };
    const float z = 300.0f;
    for (HannaFn f : std::initializer_list<HannaFn>{&zx::hanna, &zx::hanna_short})
        for (const auto& r : changed) {
            auto used = std::make_unique<Model>();
            set(*used, unstable, z);
            f(used->hanna, z);
            set(*used, r, std::min(z, 0.5f * r.h));
            f(used->hanna, std::min(z, 0.5f * r.h));
            auto fresh = std::make_unique<Model>();
            set(*fresh, r, std::min(z, 0.5f * r.h));
            f(fresh->hanna, std::min(z, 0.5f * r.h));
            EXPECT_EQ(used->hanna.sigw, fresh->hanna.sigw) << r.name;
            EXPECT_EQ(used->hanna.dsigwdz, fresh->hanna.dsigwdz) << r.name;
            EXPECT_EQ(used->hanna.tlw, fresh->hanna.tlw) << r.name;
        }
}

TEST(Convective, CubeRoot) {
    EXPECT_FLOAT_EQ(zx::cuberoot(-8.0f), -2.0f);
    EXPECT_FLOAT_EQ(zx::cuberoot(27.0f), 3.0f);
    EXPECT_EQ(zx::cuberoot(0.0f), 0.0f);
}

// The first velocities of new particles in a fully convective layer have mean 0, variance
// sigw^2 and the third moment 1.2 Z (1 - Z)^1.5 w*^3 of the scheme; mirrored in a backward run.
TEST(Convective, InitialVelocitiesHaveTheSchemeMoments) {
    auto m = std::make_unique<Model>();
    const float h = 1500.0f, wst = 1.5f, ol = -50.0f, ust = 0.3f;
    for (int ld : {1, -1}) {
        m->com.ldirect = ld;
        for (float zeta : {0.1f, 0.3f, 0.6f}) {
            const float z = zeta * h;
            m->hanna = {};
            m->hanna.ust = ust;
            m->hanna.wst = wst;
            m->hanna.ol = ol;
            m->hanna.h = h;
            m->hanna.zeta = zeta;
            zx::hanna(m->hanna, z);
            const float sigw = m->hanna.sigw;
            int32_t idum = -7;
            const int n = 400000;
            double s1 = 0, s2 = 0, s3 = 0;
            for (int i = 0; i < n; ++i) {
                float wp = 0;
                zx::initialize_cbl_vel(m->com, m->rnd, idum, z, ust, wst, h, sigw, wp, ol);
                const double w = ld * wp;
                s1 += w;
                s2 += w * w;
                s3 += w * w * w;
            }
            const double mean = s1 / n, var = s2 / n - mean * mean;
            const double w3 = (1.2 * zeta * std::pow(1.0 - zeta, 1.5) + 1e-6) * wst * wst * wst;
            EXPECT_NEAR(mean, 0.0, 0.01 * sigw) << zeta;
            EXPECT_NEAR(var / (sigw * sigw), 1.0, 0.02) << zeta;
            EXPECT_NEAR(s3 / n / w3, 1.0, 0.1) << zeta;
        }
    }
}

// Without skewness (no convective velocity, h/ol below -5) the scheme has two equal Gaussian
// branches of width sigw: every result is a number and the new velocity has that width.
TEST(Convective, NoSkewnessGivesEqualBranches) {
    auto m = std::make_unique<Model>();
    zx::fill_random_pool(m->rannumb, m->rnd);
    const float h = 1000.0f, ol = -50.0f, sigw = 0.4f;
    float ptot, q, phi, ath, bth;
    int flagrein = -1;
    zx::cbl(0.2f, 300.0f, 0.3f, 0.0f, h, 1.1f, -1e-4f, sigw, 1e-4f, 100.0f, ptot, q, phi, ath,
            bth, ol, flagrein, 1.0f);
    EXPECT_FLOAT_EQ(ath, 0.5f);
    EXPECT_FLOAT_EQ(bth, 0.5f);
    EXPECT_EQ(flagrein, 0);
    const float p = 1.1f / (sigw * std::sqrt(2.0f * 3.1415927f)) * std::exp(-0.5f * 0.25f);
    EXPECT_NEAR(ptot, p, 1e-5f * p);
    EXPECT_TRUE(std::isfinite(q) && std::isfinite(phi));

    int32_t idum = -7;
    double s2 = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        float wp = 0;
        zx::initialize_cbl_vel(m->com, m->rnd, idum, 300.0f, 0.3f, 0.0f, h, sigw, wp, ol);
        ASSERT_TRUE(std::isfinite(wp));
        s2 += wp * wp;
    }
    EXPECT_NEAR(std::sqrt(s2 / n), sigw, 0.01f);

    // a velocity far outside both branches is re-drawn from the branch on its side
    float wp = 50.0f;
    int nrand = 10;
    zx::re_initialize_particle(300.0f, 0.3f, 0.0f, h, sigw, wp, nrand, ol, m->rannumb.data(), 1.0f);
    EXPECT_TRUE(std::isfinite(wp));
    EXPECT_GE(wp, 0.0f);
    EXPECT_GE(nrand, 12);
    EXPECT_FLOAT_EQ(wp, m->rannumb(nrand) * sigw);
}

// The re-draw never reads past the end of the pool.
TEST(Convective, RedrawWrapsAtTheEndOfThePool) {
    auto m = std::make_unique<Model>();
    zx::fill_random_pool(m->rannumb, m->rnd);
    for (int start : {zx::maxrand - 2, zx::maxrand - 1, zx::maxrand}) {
        float wp = -50.0f;
        int nrand = start;
        zx::re_initialize_particle(300.0f, 0.3f, 1.5f, 1500.0f, 0.8f, wp, nrand, -50.0f,
                                   m->rannumb.data(), 1.0f);
        EXPECT_LE(wp, 0.0f);
        EXPECT_GE(nrand, 1);
        EXPECT_LE(nrand, zx::maxrand);
    }
}
