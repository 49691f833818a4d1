// The well-mixed criterion of the boundary-layer schemes: particles started in proportion to
// the air density inside a steady, horizontally uniform mixed layer stay so, under each
// turbulence scheme and stability; and with no settling they never leave [0, h].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
    float tolerance = 0.03f;        // every layer
    float inner_tolerance = 0.03f;  // the layers above the lowest ground_layers and below the top
    int ground_layers = 1;          // layers next to the ground held only to the tolerance
    float top_tolerance = 1e9f;     // the highest layer
};

struct Outcome {
    double worst = 0.0;  // largest |particle density / air density - 1| over the layers
    int worst_layer = 0;
    double worst_inner = 0.0;
    double top = 0.0;  // |ratio - 1| of the highest layer
    float zmin = 1e30f, zmax = -1e30f;
    std::vector<double> ratio;
};

// Moves n particles for the given hours and histograms them at every step after the first
// hour, in kLayers layers of the mixed layer, against the air mass of each layer.
Outcome run_scheme(const Scheme& s, int n, int hours, int lsync) {
    const int ground = std::max(1, s.ground_layers);
    auto m = std::make_unique<Model>();
    boundary_layer_model(*m, s.b, lsync);
    random_pool(*m);
    auto& c = m->com;
    c.turbswitch = s.turbswitch;
    c.ctl_inv = 1.0f / s.ctl_read;
    if (s.cblflag == 1) {
        // as a run derives them: ifine such that ctl * ifine reaches 50
        c.cblflag = 1;
        c.ifine_eff = static_cast<int>(50.0f / s.ctl_read) + 1;
        c.fine = 1.0f / static_cast<float>(c.ifine_eff);
    }
    if (!s.turbswitch) {
        c.ifine_eff = 1;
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
        if (l >= ground && l < kLayers - 1) o.worst_inner = std::max(o.worst_inner, std::abs(r - 1.0));
        if (std::abs(r - 1.0) > o.worst) {
            o.worst = std::abs(r - 1.0);
            o.worst_layer = l;
        }
    }
    o.top = std::abs(o.ratio.back() - 1.0);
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
    std::printf("%-28s worst %.3f inner %.3f:%s\n", s.name.c_str(), o.worst, o.worst_inner,
                profile(o).c_str());
    EXPECT_LT(o.worst, s.tolerance) << s.name << ": worst layer " << o.worst_layer
                                    << ", ratios" << profile(o);
    EXPECT_LT(o.worst_inner, s.inner_tolerance) << s.name << ", ratios" << profile(o);
    EXPECT_LT(o.top, s.top_tolerance) << s.name << ": highest layer, ratios" << profile(o);
    EXPECT_GE(o.zmin, 0.0f) << s.name;
    EXPECT_LE(o.zmax, s.b.h) << s.name;
}

}  // namespace

// The Gaussian schemes with the vertical velocity in units of sigw (turbswitch on) in neutral,
// stable and unstable layers, at short steps (ctl = 25) where the discretisation error at the
// ground and at the top is small. The neutral case fails with the gradient of sigw scaled by u*.
TEST(WellMixed, GaussianSchemesInEachStability) {
    const Scheme cases[] = {
        {"neutral", neutral(), true, 0, 25.0f, 0.05f, 0.045f},
        {"stable", stable(), true, 0, 25.0f, 0.05f, 0.045f},
        {"unstable", unstable(1500.0f, -50.0f, 1.5f), true, 0, 25.0f, 0.05f, 0.045f},
    };
    for (const auto& s : cases) check(s, 10000, 4, 900);
}

// The same at the steps a run takes by default with turbulence (ctl = 5). The internal step
// follows the Lagrangian time scale, which grows from its 30 s floor near the ground, and the
// particles gather where the steps are short: up to about 10 % (neutral) and 17 % (unstable)
// too many in the lowest twentieth, decaying over the lowest three, and the layers above carry
// correspondingly 2 to 4 % too few. The top stays mixed; it gathers about 10 % too many when the
// drift changes its sign with the velocity at a reflection.
TEST(WellMixed, GaussianSchemesAtRunSteps) {
    Scheme neutral_case{"neutral", neutral(), true, 0, 5.0f, 0.13f, 0.05f};
    neutral_case.top_tolerance = 0.05f;
    Scheme unstable_case{"unstable", unstable(1500.0f, -50.0f, 1.5f), true, 0, 5.0f, 0.2f, 0.06f};
    unstable_case.ground_layers = 3;
    unstable_case.top_tolerance = 0.05f;
    for (const auto& s : {neutral_case, unstable_case}) check(s, 12000, 4, 900);
}

// The convective-layer settings (ctl = 5, ifine = 11): Gaussian in m/s where h/ol >= -5, the
// skewed two-branch scheme below, partly skewed in the transition at h/ol = -10 and fully at -30.
TEST(WellMixed, ConvectiveScheme) {
    const Scheme cases[] = {
        {"cbl gaussian h/ol=-3", unstable(1500.0f, -500.0f, 1.0f), true, 1, 5.0f, 0.1f, 0.08f},
        {"cbl transition h/ol=-10", unstable(1500.0f, -150.0f, 1.5f), true, 1, 5.0f, 0.1f, 0.08f},
    };
    for (const auto& s : cases) check(s, 2000, 4, 900);
    // the fully skewed scheme with more particles, against the closer bounds
    Scheme skewed{"cbl skewed h/ol=-30", unstable(1500.0f, -50.0f, 1.5f), true, 1, 5.0f, 0.07f, 0.06f};
    skewed.top_tolerance = 0.06f;
    check(skewed, 6000, 4, 900);
}

// Velocities in m/s with the mean drift from the gradient of the variance (turbswitch off, the
// long steps of ctl below 0.1, where one step crosses a good part of the layer): well mixed in
// the convective layer; in neutral and stable layers the scheme gathers particles where sigw
// is small, towards the top, by up to about a quarter (neutral) and a third (stable) of the air
// density; more when the drift changes its sign with the velocity at a reflection.
TEST(WellMixed, VarianceGradientScheme) {
    check({"unstable", unstable(1500.0f, -50.0f, 1.5f), false, 0, 0.05f, 0.07f, 0.06f}, 6000, 4,
          900);
    check({"neutral", neutral(), false, 0, 0.05f, 0.27f, 0.27f}, 2000, 3, 900);
    check({"stable", stable(), false, 0, 0.05f, 0.36f, 0.36f}, 2000, 3, 900);
}
