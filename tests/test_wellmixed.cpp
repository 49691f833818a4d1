// The well-mixed criterion of the boundary-layer schemes: particles started in proportion to
// the air density inside a steady, horizontally uniform mixed layer stay so, under each
// turbulence scheme and stability; and with no settling they never leave [0, h]. The guard
// runs the program's own path: its random pool, its step control, and the turbulence settings
// that a run derives from COMMAND, at the settings docs/wellmixed.md recommends; a whole run
// of the program, domain filling in a generated steady layer, joins it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "boundary_layer_fixture.hpp"
#include "driver/driver.hpp"
#include "run_case.hpp"
#include "testutil.hpp"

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
// too many in the lowest twentieth, decaying over the lowest three (held only to the overall
// bound), and the layers above carry
// correspondingly 2 to 4 % too few. The top stays mixed; it gathers about 10 % too many when the
// drift changes its sign with the velocity at a reflection.
TEST(WellMixed, GaussianSchemesAtRunSteps) {
    Scheme neutral_case{"neutral", neutral(), true, 0, 5.0f, 0.13f, 0.05f};
    neutral_case.ground_layers = 3;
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
    skewed.top_tolerance = 0.04f;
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

// ------------------------------------------------------------------------------------------
// The guard at the recommended settings.

namespace {

// The turbulence items of COMMAND.
struct CommandTurbulence {
    float ctl;
    int ifine;
    int cblflag;
};

// The settings of the boundary-layer scheme as a run derives them from these COMMAND items
// (turbswitch, the effective ifine and ctl, the step method and minimum step), copied into m.
void settings_from_command(Model& m, const CommandTurbulence& t) {
    RunDirs dirs;
    auto run = std::make_unique<Model>();
    dirs.set_paths(*run);
    char text[256];
    std::snprintf(text, sizeof text,
                  "&command\n ldirect=1, lsynctime=900, ctl=%.2f, ifine=%d, cblflag=%d,\n/\n",
                  static_cast<double>(t.ctl), t.ifine, t.cblflag);
    write_file(dirs.opt + "COMMAND", text);
    testing::internal::CaptureStdout();
    zx::readcommand(run->com, run->com, run->com, run->com);
    testing::internal::GetCapturedStdout();
    const auto& r = run->com;
    auto& c = m.com;
    ASSERT_EQ(r.lsynctime_eff, c.lsynctime_eff);
    c.cblflag = r.cblflag;
    c.turbswitch = r.turbswitch;
    c.ctl_inv = r.ctl_inv;
    c.ifine_eff = r.ifine_eff;
    c.fine = r.fine;
    c.method = r.method;
    c.mintime = r.mintime;
}

// The three regimes of a steady layer: neutral(), a stable layer of h = 450 m with L = 71 m,
// and a convective one of h = 1700 m with L = -14 m.
BoundaryLayer stable_layer() {
    BoundaryLayer b = stable();
    b.h = 450.0f;
    b.oli = 1.0f / 71.0f;
    return b;
}
BoundaryLayer convective_layer() { return unstable(1700.0f, -14.0f, 1.8f); }

struct GuardCase {
    const char* name;
    BoundaryLayer b;
    CommandTurbulence t;
    int particles;
    int hours;
    // the departure a slab may keep where docs/wellmixed.md gives a remaining error of the
    // scheme at these settings (3 % elsewhere); two standard errors when they are larger
    double allow = 0.03;
};

// The settings docs/wellmixed.md recommends: CTL = 30 with IFINE = 4 for the Gaussian scheme,
// CTL = 20 for the skewed scheme (CBLFLAG = 1; the run derives IFINE = 3 from it).
constexpr CommandTurbulence kGaussian{30.0f, 4, 0};
constexpr CommandTurbulence kSkewed{20.0f, 4, 1};

constexpr int kGroups = 16;     // independent groups of particles, for the standard errors
constexpr float kVdep = 0.01f;   // deposition velocity, m/s
constexpr float kDepoLayer = 30.0f;
constexpr int kSlabs = 12;       // the lowest and highest twentieth, and the ten tenths

// Slab k of the mixed layer as fractions of h.
void slab(int k, double& z1, double& z2) {
    if (k == 0) z1 = 0.0, z2 = 0.05;
    else if (k == kSlabs - 1) z1 = 0.95, z2 = 1.0;
    else z1 = 0.1 * (k - 1), z2 = 0.1 * k;
}

struct Mixing {
    std::vector<double> ratio, se;  // per slab: particles per unit air mass against the mean
    double depo = 0, depo_se = 0;   // deposition against the well-mixed rate
};

// Mean over the groups and its standard error.
void group_mean(const std::vector<double>& v, double& mean, double& se) {
    double s = 0, s2 = 0;
    for (double x : v) {
        s += x;
        s2 += x * x;
    }
    const double n = static_cast<double>(v.size());
    mean = s / n;
    se = std::sqrt(std::max(0.0, s2 / n - mean * mean) / (n - 1));
}

// Moves the particles for the given hours and, at every synchronisation step after the
// first half hour, counts them in the slabs of the mixed layer, per group of particles;
// accumulates the deposition the steps give a species of deposition velocity kVdep.
Mixing guard_run(const GuardCase& k) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b = k.b;
    b.vdep = kVdep;
    boundary_layer_model(*m, b, 900);
    settings_from_command(*m, k.t);
    random_pool(*m);
    auto& c = m->com;
    c.drydep = c.dep = true;
    c.drydepspec[1] = true;
    one_release_point(*m, k.particles);
    const int n = k.particles;
    const float h = b.h;
    std::vector<Parcel> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        p[static_cast<std::size_t>(i)].z = density_weighted_height(i, n, h);
        init_parcel(*m, p[static_cast<std::size_t>(i)], 0);
    }
    std::vector<double> count(static_cast<std::size_t>(kGroups * kSlabs), 0.0);
    std::vector<double> depo(kGroups, 0.0);
    float prob[zx::maxspec + 1] = {};
    int samples = 0;
    for (int itime = 0; itime < k.hours * 3600; itime += 900) {
        const bool counted = itime + 900 >= 1800;
        for (int i = 0; i < n; ++i) {
            Parcel& q = p[static_cast<std::size_t>(i)];
            prob[1] = 0.0f;
            step_parcel(*m, q, itime, prob);
            if (!counted) continue;
            const std::size_t g = static_cast<std::size_t>(i % kGroups);
            // -ln(1 - prob) is vd / 30 m times the time spent in the deposition layer
            depo[g] += -std::log(1.0 - prob[1]);
            const double zeta = q.z / h;
            for (int s = 0; s < kSlabs; ++s) {
                double z1, z2;
                slab(s, z1, z2);
                if (zeta >= z1 && (zeta < z2 || (z2 == 1.0 && zeta <= 1.0)))
                    count[g * kSlabs + static_cast<std::size_t>(s)] += 1.0;
            }
        }
        if (counted) ++samples;
    }
    const double f = 1.0 - std::exp(-static_cast<double>(h) / kScaleH);
    auto mass_share = [&](double z1, double z2) {
        return (std::exp(-z1 / kScaleH) - std::exp(-z2 / kScaleH)) / f;
    };
    Mixing o;
    const double per_group = static_cast<double>(n) / kGroups * samples;
    std::vector<double> r(kGroups);
    for (int s = 0; s < kSlabs; ++s) {
        double z1, z2;
        slab(s, z1, z2);
        const double expected = mass_share(h * z1, h * z2);
        for (int g = 0; g < kGroups; ++g)
            r[static_cast<std::size_t>(g)] =
                count[static_cast<std::size_t>(g * kSlabs + s)] / per_group / expected;
        double mean, se;
        group_mean(r, mean, se);
        o.ratio.push_back(mean);
        o.se.push_back(se);
    }
    // well mixed: the share of the air mass in the deposition layer, all the time
    const double want = kVdep / kDepoLayer * 900.0 * mass_share(0.0, kDepoLayer);
    for (int g = 0; g < kGroups; ++g)
        r[static_cast<std::size_t>(g)] = depo[static_cast<std::size_t>(g)] / per_group / want;
    group_mean(r, o.depo, o.depo_se);
    return o;
}

void expect_well_mixed(const GuardCase& k, const Mixing& o) {
    std::string prof;
    char buf[40];
    for (int s = 0; s < kSlabs; ++s) {
        std::snprintf(buf, sizeof buf, " %.3f(%.3f)", o.ratio[static_cast<std::size_t>(s)],
                      o.se[static_cast<std::size_t>(s)]);
        prof += buf;
    }
    std::printf("%s: deposition %.3f (%.3f); lowest twentieth, tenths, highest twentieth:%s\n",
                k.name, o.depo, o.depo_se, prof.c_str());
    for (int s = 0; s < kSlabs; ++s) {
        const double tol = std::max(k.allow, 2.0 * o.se[static_cast<std::size_t>(s)]);
        EXPECT_NEAR(o.ratio[static_cast<std::size_t>(s)], 1.0, tol)
            << k.name << ": slab " << s << " (lowest twentieth, tenths, highest twentieth);"
            << prof;
    }
    EXPECT_NEAR(o.depo, 1.0, std::max(k.allow, 2.0 * o.depo_se))
        << k.name << ": deposition against the well-mixed rate";
}

void PrintTo(const GuardCase& k, std::ostream* os) { *os << k.name; }

class WellMixedGuard : public ::testing::TestWithParam<GuardCase> {};

}  // namespace

// Each slab of the mixed layer holds its share of the air mass to 3 % (or two standard errors
// of the sample), and a species of fixed deposition velocity deposits at the well-mixed rate.
// Where docs/wellmixed.md gives a larger remaining error at these settings the case says so:
// the ground of the neutral layer under the skewed scheme's Gaussian branch (4 %). The cases
// whose slabs need it to tell 3 % from their departure take 24,000 particles.
// With the pool left uncentred every case fails by 8 to 16 %; with the pool centred but not
// whitened (its sample autocorrelations), the stable layer under both schemes and the
// convective layer under the skewed scheme fail by 3 to 4 %.
TEST_P(WellMixedGuard, LayersHoldTheirAirMassAndDepositionTheWellMixedRate) {
    const GuardCase& k = GetParam();
    expect_well_mixed(k, guard_run(k));
}

INSTANTIATE_TEST_SUITE_P(
    RecommendedSettings, WellMixedGuard,
    ::testing::Values(
        GuardCase{"neutral_gaussian", neutral(), kGaussian, 24000, 4},
        GuardCase{"stable_gaussian", stable_layer(), kGaussian, 12000, 4},
        GuardCase{"convective_gaussian", convective_layer(), kGaussian, 12000, 4},
        GuardCase{"neutral_skewed", neutral(), kSkewed, 12000, 4, 0.04},
        GuardCase{"stable_skewed", stable_layer(), kSkewed, 24000, 4},
        GuardCase{"convective_skewed", convective_layer(), kSkewed, 12000, 3}),
    [](const ::testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------------------------------
// A whole run of the program: domain filling in a windless, dry-adiabatic layer under an
// inversion (isothermal above 1000 m) with fixed surface fluxes, written by metgen; the
// particle dumps read back. Per unit air mass (each particle counts 1/rho at its height, the
// density of the dump) the lowest and the highest twentieth of the mixed layer hold as many
// particles as its middle (0.3 to 0.7 h), to 3 % or two standard errors.
TEST(WellMixedRun, DomainFilledSteadyLayerStaysWellMixed) {
    struct Case {
        const char* name;
        const char* fluxes;  // sshf, ssr, taux, tauy
        CommandTurbulence t;
        double allow_top;  // the remaining error docs/wellmixed.md gives for the top
        const char* d_strat = "0.0";
    };
    const Case cases[] = {
        {"neutral, Gaussian", "0,0,0.2,0", kGaussian, 0.03},
        {"convective, skewed", "-150,0,0.1,0", kSkewed, 0.03},
        // the isothermal air above the inversion diffusing vertically: it is reflected at the
        // mixing height like the turbulence below it, so the top of the layer does not fill up
        {"neutral, Gaussian, D_STRAT 1", "0,0,0.2,0", kGaussian, 0.03, "1.0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RunCase r;
        if (!r.available()) GTEST_SKIP() << "model or metgen not built";
        r.meteo = std::string("--kind ecmwf --nx 7 --ny 7 --lon0 2 --lat0 43 --dx 1 --dy 1 "
                              "--nlev 20 --ptop 60000 --count 3 --step-hours 3 "
                              "--start 2012010100 --wind uniform:0,0 --lapse 0.0098 "
                              "--ztrop 1000 --fluxes ") + k.fluxes;
        r.outgrid = " OUTLON0=3.5,\n OUTLAT0=44.5,\n NUMXGRID=3,\n NUMYGRID=3,\n DXOUT=1.0,\n"
                   " DYOUT=1.0,\n OUTHEIGHTS=100.0, 1000.0, 3000.0,\n";
        r.cmd["MDOMAINFILL"] = "1";
        r.cmd["IETIME"] = "050000";
        r.cmd["LOUTSTEP"] = r.cmd["LOUTAVER"] = "1800";
        // the isothermal air above 1000 m makes the tropopause, so D_STRAT is the vertical
        // diffusivity just above the mixed layer
        r.cmd["D_STRAT"] = k.d_strat;
        r.cmd["CTL"] = std::to_string(k.t.ctl);
        r.cmd["IFINE"] = std::to_string(k.t.ifine);
        r.cmd["CBLFLAG"] = std::to_string(k.t.cblflag);
        Release box{.lon1 = 3.0, .lon2 = 7.0, .lat1 = 44.0, .lat2 = 48.0};
        box.z1 = 0;
        box.z2 = 50000;
        box.mass = 1.0;
        box.parts = 40000;
        box.time2 = "050000";
        r.releases = {box};
        r.run();
        // per group of particles: air-mass weighted counts in the three slabs
        constexpr int G = 16;
        std::vector<double> low(G), high(G), mid(G);
        double hsum = 0, hn = 0;
        for (int t = 3600; t <= 5 * 3600; t += 1800) {
            const auto ps = r.dump(t);
            for (std::size_t i = 0; i < ps.size(); ++i) {
                const auto& q = ps[i];
                if (q.lon < 3.2f || q.lon > 6.8f || q.lat < 44.2f || q.lat > 47.8f) continue;
                const float zeta = q.z / q.hmix;
                if (zeta > 1.0f) continue;
                hsum += q.hmix;
                hn += 1;
                const double w = 1.0 / q.rho;
                const std::size_t g = i % G;
                if (zeta < 0.05f) low[g] += w / 0.05;
                else if (zeta >= 0.95f) high[g] += w / 0.05;
                else if (zeta >= 0.3f && zeta < 0.7f) mid[g] += w / 0.4;
            }
        }
        auto ratio = [&](const std::vector<double>& v, double& se) {
            double s = 0, s2 = 0, all = 0, allmid = 0;
            for (int g = 0; g < G; ++g) {
                const double x = v[static_cast<std::size_t>(g)] / mid[static_cast<std::size_t>(g)];
                s += x;
                s2 += x * x;
                all += v[static_cast<std::size_t>(g)];
                allmid += mid[static_cast<std::size_t>(g)];
            }
            se = std::sqrt(std::max(0.0, s2 / G - (s / G) * (s / G)) / (G - 1));
            return all / allmid;
        };
        double se_low, se_high;
        const double rl = ratio(low, se_low), rh = ratio(high, se_high);
        std::printf("%s: h %.0f m, lowest twentieth %.3f (%.3f), highest %.3f (%.3f), %g in the layer\n",
                    k.name, hsum / hn, rl, se_low, rh, se_high, hn);
        EXPECT_NEAR(rl, 1.0, std::max(0.03, 2 * se_low));
        EXPECT_NEAR(rh, 1.0, std::max(k.allow_top, 2 * se_high));
    }
}

// Vertical diffusion above the mixed layer (the tropopause below the mixing height, D_STRAT
// raised so that it acts within the run) and the reflection at the mixing height: particles
// above it diffuse but do not enter the mixed layer, as those in it never leave it, so the
// layer keeps exactly its particles (and its top does not fill up from above). No mean wind.
TEST(WellMixed, DiffusionAboveTheMixedLayerDoesNotFillIt) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b = neutral();
    b.tropopause = 500.0f;  // the free atmosphere above h diffuses with D_STRAT
    boundary_layer_model(*m, b, 900);
    settings_from_command(*m, kGaussian);
    random_pool(*m);
    m->com.d_strat = 1.0f;
    constexpr int n_in = 3000, n_above = 3000, n = n_in + n_above;
    one_release_point(*m, n);
    std::vector<Parcel> p(n);
    for (int i = 0; i < n; ++i) {
        p[static_cast<std::size_t>(i)].z =
            i < n_in ? density_weighted_height(i, n_in, b.h)
                     : b.h + 1.0f + 300.0f * static_cast<float>(i - n_in) / n_above;
        init_parcel(*m, p[static_cast<std::size_t>(i)], 0);
    }
    float prob[zx::maxspec + 1] = {};
    double spread0 = 0.0, spread = 0.0;
    for (int i = n_in; i < n; ++i) spread0 += std::abs(p[static_cast<std::size_t>(i)].z - b.h - 150.0f);
    for (int itime = 0; itime < 3 * 3600; itime += 900) {
        int inside = 0;
        for (auto& q : p) {
            step_parcel(*m, q, itime, prob);
            if (q.z <= b.h) ++inside;
        }
        ASSERT_EQ(inside, n_in) << "after " << itime + 900 << " s";
    }
    for (int i = n_in; i < n; ++i) spread += std::abs(p[static_cast<std::size_t>(i)].z - b.h - 150.0f);
    // the particles above do diffuse: their mean distance from the middle of their start range
    // grows (about 75 m at the start; the diffusion length of 3 h is 150 m)
    EXPECT_GT(spread / n_above, 1.3 * spread0 / n_above);
}
