// Removal of particle mass: exponential decay, the dry-deposition probability of the particle
// step and the loss of a well-mixed layer, the mass budget of air, deposit and decay, the
// deposition kernel at the output-grid edges, settling, the terminations and splitting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "boundary_layer_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

// An output grid equal to the meteorological grid, with its dry-deposition accumulator.
void output_grid(Model& m) {
    auto& c = m.com;
    c.numxgrid = c.nx;
    c.numygrid = c.ny;
    c.dxout = c.dx;
    c.dyout = c.dy;
    c.outlon0 = c.xlon0;
    c.outlat0 = c.ylat0;
    c.xoutshift = c.xlon0 - c.outlon0;
    c.youtshift = c.ylat0 - c.outlat0;
    c.maxpointspec_act = 1;
    m.unc.drygridunc.allocate(Bounds{0, c.numxgrid - 1}, Bounds{0, c.numygrid - 1},
                              Bounds{1, zx::maxspec}, Bounds{1, 1}, Bounds{1, zx::nclassunc},
                              Bounds{1, c.nageclass});
}

double grid_total(const Model& m) {
    double s = 0;
    const auto& c = m.com;
    for (int j = 0; j < c.numygrid; ++j)
        for (int i = 0; i < c.numxgrid; ++i) s += m.unc.drygridunc(i, j, 1, 1, 1, 1);
    return s;
}

// One live particle in slot j of the store, released from point 1 with mass xm.
void place(Model& m, int j, double x, double y, float z, float xm, int itime = 0) {
    auto& c = m.com;
    c.itra1(j) = itime;
    c.itramem(j) = itime;
    c.itrasplit(j) = zx::no_time;
    c.npoint(j) = 1;
    c.nclass(j) = 1;
    c.idt(j) = c.mintime;
    c.xtra1(j) = x;
    c.ytra1(j) = y;
    c.ztra1(j) = z;
    c.xmass1(j, 1) = xm;
    c.cbt(j) = 1;
    c.numpart = std::max(c.numpart, j);
}

void with_deposition(Model& m, float vdep) {
    auto& c = m.com;
    c.drydep = true;
    c.dep = true;
    c.drydepspec[1] = true;
    for (int n = 1; n <= 2; ++n)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) c.vdep(ix, jy, 1, n) = vdep;
}

// The particle loop of the time loop for the particles of the store, with the decay of the
// deposition field at each nominal output time (every loutstep from loutstep/2); calls
// at_decay(itime) right after each such decay, before the particles of that step move.
template <class F>
void run_loop(Model& m, int nsteps, F at_decay) {
    auto& c = m.com;
    int loutnext = c.loutstep_dir / 2;
    float prob[zx::maxspec + 1] = {};
    for (int s = 0; s <= nsteps; ++s) {
        const int itime = s * c.lsynctime_dir;
        if (c.dep && itime == loutnext) {
            for (int k = 1; k <= c.nspec; ++k) {
                if (c.decay[k] <= 0.0f) continue;
                const float f = std::exp(-static_cast<float>(c.loutstep) * c.decay[k]);
                for (int j = 0; j < c.numygrid; ++j)
                    for (int i = 0; i < c.numxgrid; ++i) m.unc.drygridunc(i, j, k, 1, 1, 1) *= f;
            }
            at_decay(itime);
        }
        if (itime == loutnext + c.loutaver_dir / 2) loutnext += c.loutstep_dir;
        if (s == nsteps) break;
        const int ldeltat =
            itime < loutnext ? itime - (loutnext - c.loutstep_dir) : itime - loutnext;
        for (int j = 1; j <= c.numpart; ++j) {
            if (c.itra1(j) != itime) continue;
            if (c.itramem(j) == itime)
                zx::initialize(zx::move_inputs(m), m.interpol, m.hanna, m.rnd, itime, c.idt(j),
                               c.uap(j), c.ucp(j), c.uzp(j), c.us(j), c.vs(j), c.ws(j), c.xtra1(j),
                               c.ytra1(j), c.ztra1(j), c.cbt(j));
            zx::AdvanceStep st;
            st.itime = itime;
            st.prob = prob;
            zx::load_particle(c, j, st);
            zx::advance(zx::move_inputs(m), m.interpol, m.hanna, m.rnd, c, st);
            zx::store_particle(st, c, j);
            ASSERT_LE(st.nstop, 1);
            c.itra1(j) = itime + c.lsynctime_dir;
            zx::update_particle_mass(zx::output_view(m.com), m.com.report(), m.com.slots(), m.point,
                                     m.outg, m.unc, itime, j, 1, 1, ldeltat, prob);
        }
    }
}

double airborne(const Model& m) {
    double s = 0;
    for (int j = 1; j <= m.com.numpart; ++j)
        if (m.com.itra1(j) != zx::free_slot) s += m.com.xmass1(j, 1);
    return s;
}

// A neutral layer with nparticles well mixed in it, in the store, with an output grid.
std::unique_ptr<Model> mixed_layer_run(int nparticles, float h, float vdep, float half_life) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    b.h = h;
    b.ust = 0.4f;
    boundary_layer_model(*m, b, 900);
    particle_store(*m);
    random_pool(*m);
    one_release_point(*m, nparticles);
    auto& c = m->com;
    c.loutstep = c.loutaver = 3600;
    c.loutstep_dir = c.loutaver_dir = 3600;
    if (half_life > 0) c.decay[1] = std::log(2.0f) / half_life;
    with_deposition(*m, vdep);
    output_grid(*m);
    for (int i = 0; i < nparticles; ++i)
        place(*m, i + 1, 10.0 + 0.37 * (i % 7 - 3), 10.0 + 0.41 * (i % 5 - 2),
              density_weighted_height(i, nparticles, h), 1.0f);
    return m;
}

}  // namespace

// Half-life decay: after n steps the mass is m0 exp(-n |lsynctime| ln 2 / T) to rounding, in
// forward and backward runs; a species without decay or deposition keeps its mass exactly.
TEST(Removal, DecayByHalfLife) {
    for (int ld : {1, -1}) {
        auto m = std::make_unique<Model>();
        regional_grid(*m, 21, 21, 0.5f, 0.5f, 0.0f, 40.0f);
        particle_store(*m);
        plain_settings(*m, ld, 900, ld * 86400);
        one_release_point(*m, 1);
        auto& c = m->com;
        const float half_life = 3.0f * 3600.0f;
        const float m0 = 2.5f;
        float prob[zx::maxspec + 1] = {};
        for (float decay : {std::log(2.0f) / half_life, 0.0f}) {
            c.decay[1] = decay;
            c.xmass1(1, 1) = m0;
            c.itramem(1) = 0;
            c.npoint(1) = 1;
            const int n = 96;
            for (int s = 0; s < n; ++s) {
                c.itra1(1) = (s + 1) * c.lsynctime_dir;
                zx::update_particle_mass(zx::output_view(m->com), m->com.report(), m->com.slots(),
                                         m->point, m->outg, m->unc, s * c.lsynctime_dir, 1, 1, 1, 0,
                                         prob);
            }
            const double expected = m0 * std::exp(-n * 900.0 * decay);
            if (decay > 0) {
                EXPECT_NEAR(c.xmass1(1, 1) / expected, 1.0, n * 2e-7) << ld;
            } else {
                EXPECT_EQ(c.xmass1(1, 1), m0);
            }
        }
        // twelve steps of 900 s are one half-life
        c.decay[1] = std::log(2.0f) / half_life;
        c.xmass1(1, 1) = 1.0f;
        for (int s = 0; s < 12; ++s)
            zx::update_particle_mass(zx::output_view(m->com), m->com.report(), m->com.slots(),
                                     m->point, m->outg, m->unc, 0, 1, 1, 1, 0, prob);
        EXPECT_NEAR(c.xmass1(1, 1), 0.5f, 1e-5f);
    }
}

// One interval of a particle that stays in the lowest 30 m gives the probability
// 1 - exp(-vd |lsynctime| / 30), with one sub-step (method 0) or many (method 1); above 30 m
// the probability stays 0.
TEST(Removal, DepositionProbabilityOfOneStep) {
    const float vd = 0.02f;
    for (int method : {0, 1}) {
        auto m = std::make_unique<Model>();
        BoundaryLayer b;
        b.h = 25.0f;  // the particle cannot leave the deposition layer
        b.ust = 0.3f;
        b.vdep = vd;
        boundary_layer_model(*m, b, 900);
        random_pool(*m);
        one_release_point(*m, 1);
        with_deposition(*m, vd);
        auto& c = m->com;
        c.method = method;
        if (method == 0) c.mintime = 900;
        Parcel p;
        p.z = 10.0f;
        init_parcel(*m, p, 0);
        float prob[zx::maxspec + 1] = {};
        step_parcel(*m, p, 0, prob);
        EXPECT_LT(p.z, 25.0f);
        EXPECT_NEAR(prob[1], 1.0f - std::exp(-vd * 900.0f / 30.0f), 2e-5f) << method;

        Parcel high;
        high.z = 400.0f;  // above the mixing height
        init_parcel(*m, high, 0);
        step_parcel(*m, high, 0, prob);
        EXPECT_EQ(prob[1], 0.0f);
    }
}

// A well-mixed layer of depth h with deposition velocity vd loses its airborne mass as
// exp(-vd t / h), and nothing is lost: airborne plus deposited equals released to rounding.
TEST(Removal, MixedLayerLossAndBudget) {
    const int n = 3000;
    const float h = 500.0f, vd = 0.01f;
    auto m = mixed_layer_run(n, h, vd, 0.0f);
    const int nsteps = 24;  // 6 h
    run_loop(*m, nsteps, [](int) {});
    const double t = nsteps * 900.0;
    const double air = airborne(*m), dep = grid_total(*m);
    // slightly more air mass near the ground than on average: the rate is vd/h times
    // rho(0)/mean rho (about 1.03 here)
    const double expected = n * std::exp(-vd * t / h * 1.03);
    EXPECT_NEAR(air / expected, 1.0, 0.04) << air << " " << expected;
    EXPECT_NEAR((air + dep) / n, 1.0, 1e-4);
}

// With decay as well: at every nominal output time, when the deposition field has just been
// decayed, airborne plus deposited mass is the released mass decayed over the run time; the
// deposit of each step decays only from the moment it was made.
TEST(Removal, BudgetWithDecayAndDeposition) {
    const int n = 2000;
    const float half_life = 4.0f * 3600.0f;
    auto m = mixed_layer_run(n, 300.0f, 0.02f, half_life);
    const float decay = m->com.decay[1];
    int checks = 0;
    run_loop(*m, 40, [&](int itime) {
        if (itime == 0) return;
        const double air = airborne(*m), dep = grid_total(*m);
        const double expected = n * std::exp(-static_cast<double>(decay) * itime);
        EXPECT_GT(dep, 0.05 * expected);
        EXPECT_NEAR((air + dep) / expected, 1.0, 2e-4) << itime << " air " << air << " dep " << dep;
        ++checks;
    });
    EXPECT_GE(checks, 9);
}

// The deposit kernel: a uniform square of one output cell centred on the particle, cut at the
// grid edges; the shares of the cells inside the grid add up to the covered part.
TEST(Removal, DepositionKernelAtTheGridEdge) {
    auto m = std::make_unique<Model>();
    regional_grid(*m, 21, 21, 0.5f, 0.5f, 0.0f, 40.0f);
    auto& c = m->com;
    c.nspec = 1;
    c.nageclass = 1;
    c.drydepspec[1] = true;
    output_grid(*m);
    // output grid of 10 x 10 cells of 1 degree from 2 E, 42 N
    c.numxgrid = c.numygrid = 10;
    c.dxout = c.dyout = 1.0f;
    c.xoutshift = c.xlon0 - 2.0f;
    c.youtshift = c.ylat0 - 42.0f;
    m->unc.drygridunc.allocate(Bounds{0, 9}, Bounds{0, 9}, Bounds{1, 1}, Bounds{1, 1},
                               Bounds{1, 1}, Bounds{1, 1});
    struct Case {
        float xl, yl;       // position in output-cell units
        double total;       // share landing inside the grid
        int i, j;           // a cell and its expected share
        double share;
    } cases[] = {
        {5.5f, 5.5f, 1.0, 5, 5, 1.0},      // cell centre: all in one cell
        {5.8f, 5.5f, 1.0, 6, 5, 0.3},      // 0.3 to the eastern neighbour
        {5.5f, 5.2f, 1.0, 5, 4, 0.3},      // 0.3 to the southern neighbour
        {-0.3f, 5.5f, 0.2, 0, 5, 0.2},     // 0.3 cells west of the grid: 0.2 inside
        {-0.8f, 5.5f, 0.0, 0, 5, 0.0},     // 0.8 cells west: nothing
        {9.9f, 9.9f, 0.36, 9, 9, 0.36},    // north-east corner: 0.6 x 0.6 inside
        {5.0f, 5.5f, 1.0, 4, 5, 0.5},      // on a cell edge
    };
    for (const auto& k : cases) {
        m->unc.drygridunc.fill(0.0f);
        const float deposit[2] = {0.0f, 1.0f};
        const float x = (k.xl * c.dxout - c.xoutshift) / c.dx;
        const float y = (k.yl * c.dyout - c.youtshift) / c.dy;
        zx::drydepokernel(zx::deposit_grid(m->com), m->unc, 1, deposit, x, y, 1, 1);
        double total = 0, minimum = 0;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                total += m->unc.drygridunc(i, j, 1, 1, 1, 1);
                minimum = std::min<double>(minimum, m->unc.drygridunc(i, j, 1, 1, 1, 1));
            }
        EXPECT_NEAR(total, k.total, 1e-5) << k.xl << " " << k.yl;
        EXPECT_NEAR(m->unc.drygridunc(k.i, k.j, 1, 1, 1, 1), k.share, 1e-5) << k.xl << " " << k.yl;
        EXPECT_GE(minimum, 0.0);
    }
}

// Small mass and age: a particle below 1e-4 of its share of the release is ended, also after
// depositing; one whose age reaches the last age class is ended (>=); with domain filling no
// particle is ended for small mass.
TEST(Removal, Terminations) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    boundary_layer_model(*m, b, 900);
    particle_store(*m);
    one_release_point(*m, 100);  // 100 particles of mass 1 each
    auto& c = m->com;
    with_deposition(*m, 0.0f);
    output_grid(*m);
    c.lage[1] = 7200;
    float prob[zx::maxspec + 1] = {0.0f, 0.5f};
    struct Case {
        float mass;
        int age_after;  // age at the end of the step
        int mdomainfill;
        bool ended;
    } cases[] = {
        {1.0f, 900, 0, false},   {1.9e-4f, 900, 0, true}, {2.1e-4f, 900, 0, false},
        {1e-6f, 900, 1, false},  {1.0f, 7200, 0, true},   {1.0f, 6300, 0, false},
    };
    for (const auto& k : cases) {
        m->unc.drygridunc.fill(0.0f);
        c.mdomainfill = k.mdomainfill;
        place(*m, 1, 10.0, 10.0, 5.0f, k.mass);
        c.itramem(1) = 0;
        c.itra1(1) = k.age_after;
        zx::update_particle_mass(zx::output_view(m->com), m->com.report(), m->com.slots(), m->point,
                                 m->outg, m->unc, k.age_after - 900, 1, 1, 1, 0, prob);
        EXPECT_EQ(c.itra1(1) == zx::free_slot, k.ended) << k.mass << " " << k.age_after;
        // half of the mass went into the deposit, also for a particle ended for small mass
        EXPECT_NEAR(grid_total(*m), 0.5 * k.mass, 1e-6 * k.mass);
    }
}

// Splitting at an output time: every live particle due is halved into a copy in a free slot
// (first the free slots already passed, then past the slots in use); total mass is kept
// exactly, the count doubles, free slots are not split, copies are not split again in the same
// pass (their next split time is still due here) and carry every per-particle value.
TEST(Removal, SplittingKeepsMassAndDoublesTheCount) {
    auto m = std::make_unique<Model>();
    regional_grid(*m, 21, 21, 0.5f, 0.5f, 0.0f, 40.0f);
    particle_store(*m);
    plain_settings(*m, 1, 900, 86400);
    auto& c = m->com;
    c.xscav_frac1.allocate(Bounds{1, zx::maxpart}, Bounds{1, zx::maxspec});
    const int n = 50;
    double mass = 0;
    for (int j = 1; j <= n; ++j) {
        place(*m, j, 5.0 + 0.1 * j, 6.0, 100.0f + j, 0.1f * j + 1.0f / 3.0f);
        c.itra1(j) = 3600;
        c.itramem(j) = 0;
        c.itrasplit(j) = 900;
        c.uzp(j) = 0.01f * j;
        c.cbt(j) = j % 2 ? 1 : -1;
        c.xscav_frac1(j, 1) = 0.001f * j;
        mass += c.xmass1(j, 1);
    }
    for (int j : {10, 20, 30}) {  // free slots, one of them with a due split time
        c.itra1(j) = zx::free_slot;
        mass -= c.xmass1(j, 1);
    }
    c.itrasplit(20) = 0;
    const int live = n - 3;
    zx::split_particles(m->com.settings(), m->com.spec(), m->com.slots(), 3600);
    int count = 0;
    double after = 0;
    for (int j = 1; j <= c.numpart; ++j)
        if (c.itra1(j) != zx::free_slot) {
            ++count;
            after += c.xmass1(j, 1);
            EXPECT_EQ(c.itrasplit(j), 1800) << j;  // the interval to the next split doubled
        }
    EXPECT_EQ(count, 2 * live);
    EXPECT_EQ(after, mass);  // halving is exact
    EXPECT_EQ(c.numpart, n + live - 3);  // the three free slots were refilled
    // copies of particles 11, 21, 31 in the free slots passed just before them
    for (int k : {10, 20, 30}) {
        EXPECT_EQ(c.itra1(k), 3600);
        EXPECT_EQ(c.xtra1(k), c.xtra1(k + 1));
        EXPECT_EQ(c.ztra1(k), c.ztra1(k + 1));
        EXPECT_EQ(c.uzp(k), c.uzp(k + 1));
        EXPECT_EQ(c.cbt(k), c.cbt(k + 1));
        EXPECT_EQ(c.itramem(k), c.itramem(k + 1));
        EXPECT_EQ(c.xscav_frac1(k, 1), c.xscav_frac1(k + 1, 1));
        EXPECT_EQ(c.xmass1(k, 1), c.xmass1(k + 1, 1));
    }
    // a copy past the slots in use: particle 1's
    EXPECT_EQ(c.ztra1(n + 1), c.ztra1(1));
    EXPECT_EQ(c.xmass1(n + 1, 1), c.xmass1(1, 1));
}

// A full store: the copies that find no free slot are skipped, the mass stays the same.
TEST(Removal, SplittingInAFullStore) {
    auto m = std::make_unique<Model>();
    regional_grid(*m, 21, 21, 0.5f, 0.5f, 0.0f, 40.0f);
    particle_store(*m);
    plain_settings(*m, 1, 900, 86400);
    auto& c = m->com;
    double mass = 0;
    for (int j = 1; j < zx::maxpart; ++j) {
        place(*m, j, 5.0, 6.0, 100.0f, 1.0f);
        c.itrasplit(j) = 0;
        mass += 1.0;
    }
    zx::split_particles(m->com.settings(), m->com.spec(), m->com.slots(), 3600);
    EXPECT_EQ(c.numpart, zx::maxpart);
    double after = 0;
    for (int j = 1; j <= c.numpart; ++j) after += c.xmass1(j, 1);
    EXPECT_EQ(after, mass);
    EXPECT_EQ(c.xmass1(1, 1), 0.5f);
    EXPECT_EQ(c.xmass1(zx::maxpart, 1), 0.5f);
    EXPECT_EQ(c.xmass1(2, 1), 1.0f);
}

namespace {

// Dynamic viscosity of air (Sutherland's law), kg/(m s).
double sutherland(double t) { return 1.458e-6 * std::pow(t, 1.5) / (t + 110.4); }

void aerosol(Model& m, float dquer_um, float density, float cunningham, float vguess) {
    auto& c = m.com;
    c.lsettling = 1;
    c.mdomainfill = 0;
    c.density[1] = density;
    c.dquer[1] = dquer_um;
    c.cunningham[1] = cunningham;
    c.vsetaver[1] = vguess;
}

}  // namespace

// An aerosol above the mixed layer falls at the Stokes velocity with the slip correction
// (small particles) and at the Newton drag law (large particles), within 2 %.
TEST(Removal, SettlingVelocity) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    b.h = 1000.0f;
    boundary_layer_model(*m, b, 900);
    random_pool(*m);
    one_release_point(*m, 1);
    const double g = 9.81;
    {
        // 10 micrometre mineral dust at 3 km: Stokes law with the slip correction
        const double d = 10e-6, rhop = 2500.0, lambda = 0.065e-6;
        const double cc = 1.0 + 2.0 * lambda / d * (1.257 + 0.4 * std::exp(-1.1 * d / (2 * lambda)));
        const double t = 288.0 - 0.0065 * 3000.0;
        const double stokes = rhop * d * d * g * cc / (18.0 * sutherland(t));
        aerosol(*m, 10.0f, 2500.0f, static_cast<float>(cc), static_cast<float>(-1.5 * stokes));
        Parcel p;
        p.z = 3000.0f;
        init_parcel(*m, p, 0);
        float prob[zx::maxspec + 1] = {};
        step_parcel(*m, p, 0, prob);
        const double fall = (3000.0 - p.z) / 900.0;
        EXPECT_NEAR(fall / stokes, 1.0, 0.02) << fall << " " << stokes;
    }
    {
        // 2 mm drops at 1 km: Newton regime, drag coefficient 0.44
        const double d = 2e-3, rhop = 1000.0;
        const double rhoa = air_density(1000.0f);
        const double newton = std::sqrt(4.0 * g * d * rhop / (3.0 * 0.44 * rhoa));
        const double t = 288.0 - 6.5;
        EXPECT_GT(d * newton / (sutherland(t) / rhoa), 500.0);  // Reynolds number
        aerosol(*m, 2000.0f, 1000.0f, 1.0f, -1.0f);
        const float vs = zx::get_settling(m->com.grid(), m->com.fields(), m->com.spec(), 10.0f,
                                          10.0f, 1000.0f, 1);
        EXPECT_NEAR(-vs / newton, 1.0, 0.02) << vs << " " << newton;
    }
}

// Backward dry-deposition runs fix the deposition weight at the first step: the deposition
// velocity at the particle below 30 m, 0 above; without dry deposition of the species the
// particle's mass and weight become 0.
TEST(Removal, BackwardDepositionWeight) {
    struct Case {
        float z;
        bool depositing;
        float weight, mass;
    } cases[] = {{10.0f, true, 0.005f, 1.0f}, {100.0f, true, 0.0f, 1.0f}, {10.0f, false, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        auto m = std::make_unique<Model>();
        BoundaryLayer b;
        b.vdep = 0.005f;
        boundary_layer_model(*m, b, 900);
        particle_store(*m);
        random_pool(*m);
        one_release_point(*m, 1);
        auto& c = m->com;
        with_deposition(*m, 0.005f);
        c.drydepspec[1] = k.depositing;
        c.drybkdep = true;
        c.xscav_frac1.allocate(Bounds{1, zx::maxpart}, Bounds{1, zx::maxspec});
        place(*m, 1, 10.3, 9.6, k.z, 1.0f);
        c.xscav_frac1(1, 1) = -1.0f;
        zx::initialize(zx::move_inputs(*m), m->interpol, m->hanna, m->rnd, 0, c.idt(1), c.uap(1),
                       c.ucp(1), c.uzp(1), c.us(1), c.vs(1), c.ws(1), c.xtra1(1), c.ytra1(1),
                       c.ztra1(1), c.cbt(1));
        zx::backward_drydep_weight(m->com.grid(), m->com.files(), m->com.fields(), m->com.spec(),
                                   m->interpol, m->com.slots(), 1);
        EXPECT_FLOAT_EQ(c.xscav_frac1(1, 1), k.weight) << k.z;
        EXPECT_EQ(c.xmass1(1, 1), k.mass) << k.z;
        // set once: a second call leaves it
        c.ztra1(1) = 500.0f;
        zx::backward_drydep_weight(m->com.grid(), m->com.files(), m->com.fields(), m->com.spec(),
                                   m->interpol, m->com.slots(), 1);
        EXPECT_FLOAT_EQ(c.xscav_frac1(1, 1), k.weight);
    }
}

// The age class of a particle, forward and backward: an age equal to the upper age of a class
// belongs to the next class, beyond the last class to nageclass + 1.
TEST(Removal, AgeClassOfAParticle) {
    auto m = std::make_unique<Model>();
    particle_store(*m);
    auto& c = m->com;
    // the build holds one age class: younger than its limit is class 1, older is past the last
    c.nageclass = 1;
    c.lage[1] = 3600;
    struct Case {
        int released, reached, expected;
    };
    const Case cases[] = {{0, 0, 1},       {0, 3599, 1},      {0, 3600, 2},
                          {1000, 4599, 1}, {1000, 4600, 2},   {0, -3599, 1},
                          {0, -3600, 2},   {-100, -3699, 1},  {-100, -3700, 2},
                          {0, 86400, 2}};
    for (const Case& k : cases) {
        c.itramem(1) = k.released;
        c.itra1(1) = k.reached;
        EXPECT_EQ(zx::age_class(c.releases(), c.slots(),
                                1), k.expected) << k.released << " -> " << k.reached;
    }
}
