// The well-mixed criterion of the boundary-layer schemes: particles started in proportion to
// the air density inside a steady, horizontally uniform mixed layer stay so, under each
// turbulence scheme and stability; and with no settling they never leave [0, h].
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boundary_layer_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

constexpr int kLayers = 20;

struct Scheme {
    std::string name;
    BoundaryLayer b;
    bool turbswitch = true;
    int cblflag = 0;
    float ctl_read = 5.0f;  // the value as read from COMMAND; the model holds its inverse
    float tolerance = 0.03f;
};

struct Outcome {
    double worst = 0.0;  // largest |particle density / air density - 1| over the layers
    int worst_layer = 0;
    float zmin = 1e30f, zmax = -1e30f;
    std::vector<double> ratio;
};

// Moves n particles for the given hours and histograms them at every step after the first
// hour, in kLayers layers of the mixed layer, against the air mass of each layer.
Outcome run_scheme(const Scheme& s, int n, int hours, int lsync) {
    if (getenv("WM_N")) n = atoi(getenv("WM_N"));
    auto m = std::make_unique<Model>();
    boundary_layer_model(*m, s.b, lsync);
    random_pool(*m);
    auto& c = m->com;
    if (s.cblflag == 1) convective_settings(*m);
    c.turbswitch = s.turbswitch;
    c.ctl = 1.0f / s.ctl_read;
    if (getenv("WM_CTL")) c.ctl = 1.0f / atof(getenv("WM_CTL"));
    if (!s.turbswitch) {
        c.ifine = 1;
        c.fine = 1.0f;
    }
    one_release_point(*m, n);

    const float h = s.b.h;
    std::vector<Parcel> p(n);
    for (int i = 0; i < n; ++i) {
        p[i].z = density_weighted_height(i, n, h);
        init_parcel(*m, p[i], 0);
    }
    std::vector<double> count(kLayers, 0.0);
    double total = 0.0;
    Outcome o;
    float prob[zx::maxspec + 1] = {};
    for (int itime = 0; itime < hours * 3600; itime += lsync) {
        for (auto& q : p) {
            step_parcel(*m, q, itime, prob);
            o.zmin = std::min(o.zmin, q.z);
            o.zmax = std::max(o.zmax, q.z);
        }
        if (itime + lsync < 3600) continue;
        for (const auto& q : p) {
            int l = static_cast<int>(q.z / h * kLayers);
            l = std::max(0, std::min(kLayers - 1, l));
            count[l] += 1.0;
            total += 1.0;
        }
    }
    const double f = 1.0 - std::exp(-static_cast<double>(h) / kScaleH);
    for (int l = 0; l < kLayers; ++l) {
        const double z1 = h * l / double(kLayers), z2 = h * (l + 1) / double(kLayers);
        const double expected = (std::exp(-z1 / kScaleH) - std::exp(-z2 / kScaleH)) / f;
        const double r = count[l] / total / expected;
        o.ratio.push_back(r);
        if (std::abs(r - 1.0) > o.worst) {
            o.worst = std::abs(r - 1.0);
            o.worst_layer = l;
        }
    }
    return o;
}

std::string profile(const Outcome& o) {
    std::string s;
    char buf[16];
    for (double r : o.ratio) {
        std::snprintf(buf, sizeof buf, " %.3f", r);
        s += buf;
    }
    return s;
}

BoundaryLayer neutral() {
    BoundaryLayer b;
    b.h = 1000.0f;
    b.ust = 0.4f;
    b.oli = 0.0f;
    return b;
}
BoundaryLayer stable() {
    BoundaryLayer b;
    b.h = 400.0f;
    b.ust = 0.25f;
    b.oli = 1.0f / 200.0f;
    return b;
}
BoundaryLayer unstable(float h, float ol, float wst) {
    BoundaryLayer b;
    b.h = h;
    b.ust = 0.3f;
    b.wst = wst;
    b.oli = 1.0f / ol;
    return b;
}

void check(const Scheme& s, int n, int hours, int lsync) {
    const Outcome o = run_scheme(s, n, hours, lsync);
    EXPECT_LT(o.worst, s.tolerance) << s.name << ": worst layer " << o.worst_layer
                                    << ", ratios" << profile(o);
    EXPECT_GE(o.zmin, 0.0f) << s.name;
    EXPECT_LE(o.zmax, s.b.h) << s.name;
}

}  // namespace

// The Gaussian schemes with the vertical velocity in units of sigw (turbswitch on): neutral,
// stable and unstable layers. The neutral case fails with the gradient of sigw scaled by u*.
TEST(WellMixed, GaussianSchemesInEachStability) {
    const Scheme cases[] = {
        {"neutral", neutral(), true, 0, 5.0f, 0.03f},
        {"stable", stable(), true, 0, 5.0f, 0.03f},
        {"unstable", unstable(1500.0f, -50.0f, 1.5f), true, 0, 5.0f, 0.03f},
    };
    for (const auto& s : cases) check(s, 4000, 5, 900);
}

// Velocities in m/s with the drift from the gradient of the variance (turbswitch off), at the
// long steps that such a run takes (ctl below 0.1).
TEST(WellMixed, VarianceGradientScheme) {
    const Scheme cases[] = {
        {"neutral", neutral(), false, 0, 0.05f, 0.03f},
        {"stable", stable(), false, 0, 0.05f, 0.03f},
        {"unstable", unstable(1500.0f, -50.0f, 1.5f), false, 0, 0.05f, 0.03f},
    };
    for (const auto& s : cases) check(s, 4000, 5, 900);
}

// The convective-layer settings: Gaussian in m/s where h/ol >= -5, the skewed two-branch
// scheme below, partly skewed in the transition at h/ol = -10 and fully at -30.
TEST(WellMixed, ConvectiveScheme) {
    const Scheme cases[] = {
        {"cbl gaussian h/ol=-3", unstable(1500.0f, -500.0f, 1.0f), true, 1, 5.0f, 0.03f},
        {"cbl transition h/ol=-10", unstable(1500.0f, -150.0f, 1.5f), true, 1, 5.0f, 0.05f},
        {"cbl skewed h/ol=-30", unstable(1500.0f, -50.0f, 1.5f), true, 1, 5.0f, 0.05f},
    };
    for (const auto& s : cases) check(s, 2000, 4, 900);
}
TEST(WellMixedDebug, Trace) {
    if (!getenv("WM_TRACE")) return;
    auto m = std::make_unique<Model>();
    boundary_layer_model(*m, neutral(), 900);
    random_pool(*m);
    one_release_point(*m, 1);
    const int n = 20000;
    std::vector<Parcel> p(n);
    for (int i = 0; i < n; ++i) { p[i].z = 500.0f; init_parcel(*m, p[i], 0); }
    float prob[2] = {};
    for (int itime = 0; itime < 4 * 3600; itime += 900) {
        double sz = 0, sw = 0, sw2 = 0;
        for (auto& q : p) { step_parcel(*m, q, itime, prob); sz += q.z; sw += q.wp * q.cbt; sw2 += q.wp * q.wp; }
        printf("t=%d meanz=%.2f meanwp*cbt=%.4f var=%.4f ldt=%d\n", itime + 900, sz / n, sw / n, sw2 / n, p[0].ldt);
    }
}
