// Moist convection: the sort by grid column, the column scheme on unstable and stable
// soundings, the matrix of mass moved between levels, and the redistribution of particles.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dynamics/convect.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "convection_fixture.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

constexpr int nlev = 30;  // native model levels
// Levels handed to the scheme in these columns: the grid check finds no level above 50 hPa among
// the first 29 (level 30 lies at 84 hPa), so nconvlev is all 30 levels above the 2 m level; the
// scheme reads one level above its top and the redistribution's half levels one more, so the
// column goes to it without the top three levels (above 170 hPa): 27.
constexpr int kLevelsHanded = 27;

// The same below 500 hPa with a strong inversion above it: shallow convection.
float t_capped(float p) {
    const float t = 303.0f * std::pow(std::max(p, 50000.0f) / 100000.0f, 0.19f);
    return p >= 50000.0f ? t : t + 60.0f * std::log(50000.0f / p);
}
// Stable: isothermal and nearly dry.
float t_stable(float) {
    return 280.0f;
}
float q_stable(float) {
    return 0.001f;
}

// A regional grid with hybrid (here sigma) levels of the ECMWF kind and one sounding in
// every column and both slots.
void ecmwf_column_grid(Model& m, const Sounding& snd) {
    regional_grid(m, 6, 6, 1.0f, 1.0f, 0.0f, 0.0f);
    particle_store(m);
    random_pool(m);
    plain_settings(m, 1, 900, 0);
    sigma_columns(m, snd, nlev);
}

// Fills the column work space of conv_mod from grid column (ix, jy) and builds its matrix.
bool build_column(Model& m, float& cbmf, float delt = 900.0f) {
    auto& c = m.com;
    auto& cv = m.conv;
    cv.psconv = c.ps(2, 2, 1, 1);
    cv.tt2conv = c.tt2(2, 2, 1, 1);
    cv.td2conv = c.td2(2, 2, 1, 1);
    for (int k = 1; k <= c.nuvz - 1; ++k) {
        cv.tconv[k] = c.tth(2, 2, k + 1, 1);
        cv.qconv[k] = c.qvh(2, 2, k + 1, 1);
    }
    bool lconv = false;
    zx::calcmatrix(m.com, m.conv, lconv, delt, cbmf, zx::ecmwf_source);
    return lconv;
}

// Undiluted parcel of the lowest level lifted conserving moist static energy (no condensate
// loading). neutral: the highest level where it is still warmer (virtual temperature) than
// the air; overshoot: the first level above that where its buoyancy summed over ln p from the
// ground is used up (the parcel's kinetic energy gone).
struct ParcelLevels {
    int neutral = 1, overshoot = 0;
};
ParcelLevels parcel_levels(const zx::conv_mod& cv, int nl) {
    const float cp = 1005.7f, lv = 2.501e6f, g = 9.81f, rd = 287.04f;
    std::vector<float> z(nl + 2, 0.0f), buoy(nl + 2, 0.0f);
    for (int i = 2; i <= nl; ++i) {
        const float tvm = 0.5f * (cv.tconv[i - 1] * (1 + 0.608f * cv.qconv[i - 1]) +
                                  cv.tconv[i] * (1 + 0.608f * cv.qconv[i]));
        z[i] = z[i - 1] + rd * tvm / g * std::log(cv.pconv[i - 1] / cv.pconv[i]);
    }
    const float q0 = cv.qconv[1];
    const float h0 = cp * cv.tconv[1] + lv * q0;
    ParcelLevels r;
    for (int i = 2; i <= nl; ++i) {
        // dry adiabat first; saturated when the dry parcel would be supersaturated
        float tp = (h0 - lv * q0 - g * z[i]) / cp;
        float qp = q0;
        if (zx::f_qvsat(cv.pconv[i], tp) < q0) {
            float lo = 150.0f, hi = 350.0f;
            for (int it = 0; it < 60; ++it) {
                const float mid = 0.5f * (lo + hi);
                const float hmid = cp * mid + g * z[i] + lv * zx::f_qvsat(cv.pconv[i], mid);
                (hmid > h0 ? hi : lo) = mid;
            }
            tp = 0.5f * (lo + hi);
            qp = zx::f_qvsat(cv.pconv[i], tp);
        }
        buoy[i] = tp * (1 + 0.608f * qp) - cv.tconv[i] * (1 + 0.608f * cv.qconv[i]);
        if (buoy[i] > 0.0f) r.neutral = i;
    }
    double sum = 0;
    r.overshoot = nl;
    for (int i = 2; i <= nl; ++i) {
        sum += buoy[i] * std::log(cv.phconv[i] / cv.phconv[i + 1]);
        if (i > r.neutral && sum <= 0.0) {
            r.overshoot = i;
            break;
        }
    }
    return r;
}

struct Placed {
    int slot;
    float z;
};

// Particles spread over the lowest 15 km of column (2, 2) and a few in a neighbouring column.
std::vector<Placed> place_particles(Model& m, int n) {
    auto& c = m.com;
    std::vector<Placed> out;
    for (int i = 1; i <= n; ++i) {
        c.itra1(i) = 0;
        c.itramem(i) = 0;
        c.npoint(i) = 1;
        c.nclass(i) = 1;
        c.xtra1(i) = i % 5 == 0 ? 3.2 : 2.1;
        c.ytra1(i) = 1.9;
        c.ztra1(i) = 15000.0f * (static_cast<float>(i) - 0.5f) / static_cast<float>(n);
        c.xmass1(i, 1) = 1.0f;
        out.push_back({i, c.ztra1(i)});
    }
    c.numpart = n;
    return out;
}

}  // namespace

// ---- sorting by column -----------------------------------------------------------------

TEST(Sort2, SortsKeysAndCarriesThePartner) {
    std::mt19937 gen(5);
    for (int n : {1, 2, 6, 7, 8, 50, 1000, 100000}) {
        std::vector<int32_t> a(n), b(n);
        std::uniform_int_distribution<int> d(-1, n / 3 + 1);  // many equal keys and -1 marks
        for (int i = 0; i < n; ++i) {
            a[i] = d(gen);
            b[i] = i;
        }
        const std::vector<int32_t> a0 = a;
        zx::sort2(n, a.data(), b.data());
        EXPECT_TRUE(std::is_sorted(a.begin(), a.end())) << n;
        std::vector<int32_t> seen(n, 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_GE(b[i], 0);
            ASSERT_LT(b[i], n);
            EXPECT_EQ(a[i], a0[b[i]]);  // the partner still names its key's original place
            seen[b[i]] += 1;
        }
        EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 1) << "a permutation";
    }
    // already sorted and reversed input (the worst cases of a plain quicksort)
    std::vector<int32_t> up(200000), down(200000), b(200000);
    for (int i = 0; i < 200000; ++i) up[i] = i, down[i] = 200000 - i, b[i] = i;
    zx::sort2(200000, up.data(), b.data());
    zx::sort2(200000, down.data(), b.data());
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
}

// The order of equal keys decides the order in which the particles of a column draw their
// random numbers: the sort on several threads leaves every partner where one thread does.
TEST(Sort2, SameOrderOnAnyNumberOfThreads) {
    std::mt19937 gen(17);
    for (int n : {70000, 400000}) {
        std::vector<int32_t> a(n), b(n);
        std::uniform_int_distribution<int> d(-1, 700);  // columns of a regional grid
        for (int i = 0; i < n; ++i) {
            a[i] = d(gen);
            b[i] = i + 1;
        }
        std::vector<int32_t> a1 = a, b1 = b;
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        zx::sort2(n, a1.data(), b1.data());
        for (int t : {2, 4, 7}) {
            omp_set_num_threads(t);
            std::vector<int32_t> at = a, bt = b;
            zx::sort2(n, at.data(), bt.data());
            EXPECT_TRUE(at == a1 && bt == b1) << n << " keys on " << t << " threads";
        }
        omp_set_num_threads(threads);
    }
}

// ---- the column scheme -----------------------------------------------------------------

TEST(Convect, UnstableSoundingConvectsUpToWhereItsBuoyancyIsUsedUp) {
    struct Case {
        const char* name;
        Sounding s;
        float pmin, pmax;  // range of the pressure (Pa) of the highest level reached
    };
    const std::vector<Case> cases = {
        {"deep, tropopause at 200 hPa", {t_unstable, q_unstable}, 10000.0f, 40000.0f},
        {"capped at 500 hPa", {t_capped, q_unstable}, 30000.0f, 80000.0f},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto m = std::make_unique<Model>();
        ecmwf_column_grid(*m, cs.s);
        auto& cv = m->conv;
        float cbmf = 0.0f;
        ASSERT_TRUE(build_column(*m, cbmf));
        EXPECT_GT(cbmf, 0.0f) << "cloud-base mass flux from an unstable sounding";

        // the scheme itself, again from no closure memory: convection, iflag 1 or 4
        float cb2 = 0.0f;
        int iflag = -1;
        float precip, wd, tprime, qprime;
        zx::convect(cv, zx::nconvlevmax, kLevelsHanded, 900.0f, iflag,
                    precip, wd, tprime, qprime, cb2);
        EXPECT_TRUE(iflag == 1 || iflag == 4) << iflag;
        EXPECT_FLOAT_EQ(cb2, cbmf);

        int topflux = 0;
        for (int k = 1; k <= cv.nconvtop; ++k)
            for (int kk = 1; kk <= cv.nconvtop; ++kk) {
                EXPECT_GE(cv.fmass(k, kk), 0.0f);
                if (cv.fmass(k, kk) > 1e-20f) topflux = std::max(topflux, std::max(k, kk));
            }
        EXPECT_EQ(cv.nconvtop, topflux + 1);
        const ParcelLevels lev = parcel_levels(cv, m->com.nuvz - 2);
        EXPECT_GE(topflux, lev.neutral - 1) << "the cloud reaches its neutral level";
        EXPECT_LE(topflux, lev.overshoot)
            << "and overshoots it no further than its buoyancy allows";
        EXPECT_GT(cv.pconv[topflux], cs.pmin);
        EXPECT_LT(cv.pconv[topflux], cs.pmax);

        // every row of the one-step matrix holds its level's mass
        for (int k = 1; k <= cv.nconvtop; ++k) {
            double sum = 0;
            for (int kk = 1; kk <= cv.nconvtop; ++kk) sum += cv.fmassfrac(k, kk);
            EXPECT_NEAR(sum, cv.dpr[k] / 9.81f, 1e-4 * cv.dpr[k] / 9.81f) << k;
        }

        // the closure memory relaxes: a second step keeps convecting with a finite flux
        float cb3 = cbmf;
        EXPECT_TRUE(build_column(*m, cb3));
        EXPECT_GT(cb3, 0.0f);
        EXPECT_TRUE(std::isfinite(cb3));
    }
}

TEST(Convect, StableOrDryColumnsDoNotConvect) {
    struct Case {
        const char* name;
        Sounding s;
        float cbmf_in;
    };
    const std::vector<Case> cases = {
        {"stable isothermal", {t_stable, q_stable}, 0.0f},
        {"stable isothermal with memory", {t_stable, q_stable}, 0.01f},
        {"dry", {t_unstable, [](float) { return 0.0f; }}, 0.01f},
        {"cold origin", {[](float) { return 245.0f; }, q_stable}, 0.01f},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto m = std::make_unique<Model>();
        ecmwf_column_grid(*m, cs.s);
        float cbmf = cs.cbmf_in;
        EXPECT_FALSE(build_column(*m, cbmf));
        EXPECT_EQ(cbmf, cs.cbmf_in) << "the column's memory is left as it was";
        float cb2 = cs.cbmf_in;
        int iflag = -1;
        float precip, wd, tprime, qprime;
        zx::convect(m->conv, zx::nconvlevmax, kLevelsHanded, 900.0f,
                    iflag, precip, wd, tprime, qprime, cb2);
        EXPECT_EQ(iflag, 0);
        EXPECT_EQ(cb2, 0.0f);
    }
}

// The closure: the new cloud-base mass flux is 0.7 of the column's memory plus 0.0025 times
// the column's own buoyancy excess, whatever the step; it never goes below 0.
TEST(Convect, CloudBaseMassFluxRelaxesTowardsTheColumnsClosureValue) {
    auto m = std::make_unique<Model>();
    ecmwf_column_grid(*m, {t_unstable, q_unstable});
    EXPECT_EQ(m->com.nconvlev, 30);
    // the scheme on the column that build_column laid out, from a given memory
    auto flux_after = [&](float memory, float delt) {
        float cb = memory;
        int iflag = -1;
        float precip, wd, tprime, qprime;
        zx::convect(m->conv, zx::nconvlevmax, kLevelsHanded, delt, iflag, precip, wd, tprime,
                    qprime, cb);
        EXPECT_TRUE(iflag == 1 || iflag == 4) << iflag;
        return cb;
    };
    float cbmf = 0.0f;
    ASSERT_TRUE(build_column(*m, cbmf));
    const float forcing = flux_after(0.0f, 900.0f);  // 0.0025 * dtma
    ASSERT_GT(forcing, 0.0f);
    // dtma: the parcel's virtual-temperature excess at cloud base (no less than -0.9 K for a
    // column without memory to convect) plus 0.9 K: positive, a few kelvin at most
    EXPECT_GT(forcing / 0.0025f, 0.0f);
    EXPECT_LT(forcing / 0.0025f, 10.0f);
    for (float delt : {300.0f, 900.0f, 3600.0f})
        for (float memory : {0.0f, 0.004f, 0.02f, 0.1f})
            EXPECT_NEAR(flux_after(memory, delt), 0.7f * memory + forcing, 1e-6f + 1e-5f * memory)
                << delt << " " << memory;
}

// ---- redistribution of particles -------------------------------------------------------

TEST(Convmix, UnstableColumnsMixConservingParticlesAndMass) {
    for (int ld : {1, -1}) {
        SCOPED_TRACE(ld);
        auto m = std::make_unique<Model>();
        ecmwf_column_grid(*m, {t_unstable, q_unstable});
        plain_settings(*m, ld, 900, 0);
        auto& c = m->com;
        const int n = 2000;
        auto placed = place_particles(*m, n);
        c.ztra1(7) = 29000.0f;  // above the convective top: stays where it is
        for (int i = 1; i <= n; ++i) c.itra1(i) = ld * 900;
        c.itra1(3) = zx::free_slot;
        const float z3 = c.ztra1(3);
        const int itime = ld * 900;
        c.memtime[1] = 0;
        c.memtime[2] = ld * 10800;
        zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                    itime, zx::ecmwf_source);

        int moved = 0;
        double mass = 0;
        for (int i = 1; i <= n; ++i) {
            mass += c.xmass1(i, 1);
            EXPECT_GE(c.ztra1(i), 0.0f);
            EXPECT_LE(c.ztra1(i), c.height[c.nz] - 0.5f);
            if (c.ztra1(i) != placed[i - 1].z && i != 7) ++moved;
        }
        EXPECT_EQ(c.numpart, n);
        EXPECT_DOUBLE_EQ(mass, n * 1.0);
        EXPECT_EQ(c.ztra1(3), z3) << "a free slot is not mixed";
        EXPECT_EQ(c.ztra1(7), 29000.0f);
        EXPECT_GT(moved, n / 2) << "jumps and subsidence move the column's particles";
        EXPECT_GT(m->conv.cbaseflux(2, 2), 0.0f);
        EXPECT_GT(m->conv.cbaseflux(3, 2), 0.0f);
        EXPECT_EQ(m->conv.cbaseflux(0, 0), 0.0f) << "empty columns cost nothing";
    }
}

TEST(Convmix, StableColumnMovesNothing) {
    auto m = std::make_unique<Model>();
    ecmwf_column_grid(*m, {t_stable, q_stable});
    auto placed = place_particles(*m, 500);
    zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                0, zx::ecmwf_source);
    for (const auto& p : placed) EXPECT_EQ(m->com.ztra1(p.slot), p.z);
    EXPECT_EQ(m->conv.cbaseflux(2, 2), 0.0f);
}

TEST(Convmix, NoLiveParticleComputesNothing) {
    auto m = std::make_unique<Model>();
    ecmwf_column_grid(*m, {t_unstable, q_unstable});
    place_particles(*m, 10);
    for (int i = 1; i <= 10; ++i) m->com.itra1(i) = 900;  // due later, not now
    zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                0, zx::ecmwf_source);
    EXPECT_EQ(m->conv.cbaseflux(2, 2), 0.0f);
    m->com.numpart = 0;
    zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                0, zx::ecmwf_source);
    EXPECT_EQ(m->conv.cbaseflux(2, 2), 0.0f);
}

// Without fluxes the matrix holds each level's mass on its diagonal: every particle subsides
// (here with zero subsidence) and none jumps.
TEST(Convmix, DiagonalMatrixOnlySubsides) {
    auto m = std::make_unique<Model>();
    ecmwf_column_grid(*m, {t_unstable, q_unstable});
    float cbmf = 0.0f;
    ASSERT_TRUE(build_column(*m, cbmf));
    auto& cv = m->conv;
    for (int k = 1; k <= cv.nconvtop; ++k) {
        for (int kk = 1; kk <= cv.nconvtop; ++kk) cv.fmassfrac(k, kk) = 0.0f;
        cv.fmassfrac(k, k) = cv.dpr[k] / 9.81f;
        cv.sub[k] = 0.0f;
    }
    place_particles(*m, 50);
    int ktop = 0;
    for (int i = 1; i <= 50; ++i) {
        const float z0 = m->com.ztra1(i);
        int ipconv = 0;
        zx::redist(m->com.settings(), m->com.grid(), m->conv, m->rnd, m->com.slots(), i, ktop,
                   ipconv);
        EXPECT_EQ(ipconv, 1);
        EXPECT_FLOAT_EQ(m->com.ztra1(i), z0);
    }
    EXPECT_EQ(ktop, 2);
    // the half-level heights rise with the levels and agree with the hypsometric equation
    for (int k = 1; k <= cv.nconvtop; ++k) EXPECT_GT(cv.uvzlev[k + 1], cv.uvzlev[k]);
    const float tv = 0.5f * (cv.tt2conv + cv.tconv[1]);
    EXPECT_NEAR(cv.uvzlev[2], 29.26f * tv * std::log(cv.phconv[1] / cv.phconv[2]), 5.0f);
}

// Air that is well mixed (particles in proportion to air mass) stays well mixed: what the
// updrafts and downdrafts take from a level, the compensating subsidence brings back.
TEST(Convmix, WellMixedColumnStaysWellMixed) {
    for (int ld : {1, -1}) {
        SCOPED_TRACE(ld);
        auto m = std::make_unique<Model>();
        ecmwf_column_grid(*m, {t_capped, q_unstable});
        auto& c = m->com;
        auto& cv = m->conv;
        float cbmf = 0.0f;
        ASSERT_TRUE(build_column(*m, cbmf));
        // half-level heights of the column
        c.numpart = 1;
        c.ztra1(1) = 1.0e5f;
        int ktop = 0, ipconv = 0;
        zx::redist(m->com.settings(), m->com.grid(), m->conv, m->rnd, m->com.slots(), 1, ktop,
                   ipconv);
        const int top = cv.nconvtop;
        const float ptop = cv.phconv[top];
        std::vector<float> uvz(cv.uvzlev.begin(), cv.uvzlev.end());
        std::vector<float> ph(cv.phconv.begin(), cv.phconv.end());

        const int n = 200000;
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> up(ptop, cv.psconv);
        for (int i = 1; i <= n; ++i) {
            const float p = up(gen);
            int k = 1;
            while (k < top - 1 && ph[k + 1] > p) ++k;
            const float f = std::log(ph[k] / p) / std::log(ph[k] / ph[k + 1]);
            c.itra1(i) = 0;
            c.itramem(i) = 0;
            c.xtra1(i) = 2.0;
            c.ytra1(i) = 2.0;
            c.ztra1(i) = uvz[k] + f * (uvz[k + 1] - uvz[k]);
            c.xmass1(i, 1) = 1.0f;
        }
        c.numpart = n;
        std::vector<float> z0(n + 1);
        for (int i = 1; i <= n; ++i) z0[i] = c.ztra1(i);
        // hour-long steps of a strongly convecting column (its closure memory held high)
        c.ldirect = ld;
        c.lsynctime = c.lsynctime_eff = 900;
        c.lsynctime_dir = ld * 900;
        for (int step = 0; step < 24; ++step) {
            const int itime = ld * step * 900;
            for (int i = 1; i <= n; ++i) c.itra1(i) = itime;
            cv.cbaseflux(2, 2) = 0.02f;
            zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                        itime, zx::ecmwf_source);
        }
        std::vector<int> count(top + 1, 0);
        int jumped = 0;
        for (int i = 1; i <= n; ++i) {
            if (std::abs(c.ztra1(i) - z0[i]) > 500.0f) ++jumped;
            int k = 1;
            while (k < top - 1 && c.ztra1(i) > uvz[k + 1]) ++k;
            count[k] += 1;
        }
        for (int k = 1; k <= top - 1; ++k) {
            const double expect = n * (ph[k] - ph[k + 1]) / (cv.psconv - ptop);
            if (expect < 2000) continue;
            // backward runs draw on the transposed matrix, whose columns hold a level's mass only
            // as far as the scheme's fluxes balance: a looser bound
            EXPECT_NEAR(count[k], expect, (ld == 1 ? 0.1 : 0.15) * expect) << "layer " << k;
        }
        EXPECT_GT(jumped, n / 20) << "the convection moved a good part of the column";
    }
}
