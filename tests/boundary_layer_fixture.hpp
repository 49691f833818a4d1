// A horizontally uniform boundary layer made in memory for the tests and the benchmark of the
// particle step: a regional grid with levels every 50 m up to 3 km, given mixing height,
// friction and convective velocities and Obukhov length in both storage slots, air density
// falling exponentially with height, and particles moved with advance() one by one.
#pragma once

#include <cmath>
#include <vector>

#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "timeloop_fixture.hpp"

namespace zxtest {

struct BoundaryLayer {
    float h = 1000.0f;     // mixing height, m
    float ust = 0.3f;      // friction velocity, m/s
    float wst = 0.0f;      // convective velocity scale, m/s
    float oli = 0.0f;      // inverse Obukhov length, 1/m (0: neutral)
    float u = 0.0f, v = 0.0f;  // mean wind, m/s
    float vdep = 0.0f;     // dry-deposition velocity of species 1, m/s
    float tropopause = 11000.0f;  // m
};

constexpr float kRho0 = 1.225f;     // air density at the ground, kg/m3
constexpr float kScaleH = 8000.0f;  // density scale height, m

inline float air_density(float z) { return kRho0 * std::exp(-z / kScaleH); }

// Levels every 50 m up to 3000 m, then coarser to 20 km.
inline void boundary_layer_levels(Model& m) {
    auto& c = m.com;
    int k = 0;
    for (int i = 0; i <= 60; ++i) c.height[++k] = 50.0f * static_cast<float>(i);
    for (float z : {3500.f, 4000.f, 4500.f, 5000.f, 6000.f, 8000.f, 10000.f, 12000.f, 15000.f,
                    20000.f})
        c.height[++k] = z;
    c.nz = c.nuvz = c.nwz = k;
    // levels up to the first one above the highest mixing height
    c.nmixz = k;
    for (int i = 1; i <= k; ++i)
        if (c.height[i] > zx::hmixmax) {
            c.nmixz = i;
            break;
        }
}

// Grid, fields of both slots and run settings of a forward run with the given synchronisation
// interval; turbulence settings as a run derives them: turbswitch on with ctl = 1/5. The grid:
// nx by ny points every d degrees from (lon0, lat0).
inline void boundary_layer_model(Model& m, const BoundaryLayer& b, int lsynctime = 900,
                                 int nx = 21, int ny = 21, float d = 0.5f, float lon0 = 0.0f,
                                 float lat0 = 40.0f) {
    auto& c = m.com;
    regional_grid(m, nx, ny, d, d, lon0, lat0);
    boundary_layer_levels(m);
    plain_settings(m, 1, lsynctime, 100 * 86400);
    c.method = 1;
    c.mintime = 1;
    c.ctl_inv = 1.0f / 5.0f;
    c.ifine_eff = 1;
    c.fine = 1.0f;
    c.turbswitch = true;
    c.cblflag = 0;
    for (int n = 1; n <= 2; ++n)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                for (int k = 1; k <= c.nz; ++k) {
                    const float z = c.height[k];
                    c.uu(ix, jy, k, n) = b.u;
                    c.vv(ix, jy, k, n) = b.v;
                    c.ww(ix, jy, k, n) = 0.0f;
                    c.tt(ix, jy, k, n) = 288.0f - 0.0065f * std::min(z, 11000.0f);
                    c.rho(ix, jy, k, n) = air_density(z);
                    c.drhodz(ix, jy, k, n) = -air_density(z) / kScaleH;
                }
                c.hmix(ix, jy, 1, n) = b.h;
                c.ustar(ix, jy, 1, n) = b.ust;
                c.wstar(ix, jy, 1, n) = b.wst;
                c.oli(ix, jy, 1, n) = b.oli;
                c.tropopause(ix, jy, 1, n) = b.tropopause;
                c.vdep(ix, jy, 1, n) = b.vdep;
            }
}

// Convective-scheme settings as a run with cblflag = 1 derives them from ctl = 5.
inline void convective_settings(Model& m) {
    auto& c = m.com;
    c.cblflag = 1;
    c.turbswitch = true;
    c.ctl_inv = 1.0f / 5.0f;
    c.ifine_eff = 11;
    c.fine = 1.0f / 11.0f;
}

// One particle release point with mass 1 per particle; nspec species.
inline void one_release_point(Model& m, int npart) {
    auto& p = m.point;
    const Bounds one{1, 1};
    for (auto* a : {&p.ireleasestart, &p.ireleaseend, &p.npart}) a->allocate(one);
    p.kindz.allocate(one);
    for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(one);
    p.zpoint1.allocate(one);
    p.zpoint2.allocate(one);
    p.xmass.allocate(one, Bounds{1, zx::maxspec});
    p.rho_rel.allocate(one);
    m.com.numpoint = 1;
    p.npart(1) = npart;
    p.xmass(1, 1) = static_cast<float>(npart);
}

// Heights distributed in proportion to the air density between 0 and h (stratified).
inline float density_weighted_height(int i, int n, float h) {
    const double u = (i + 0.5) / n;
    const double f = 1.0 - std::exp(-static_cast<double>(h) / kScaleH);
    return static_cast<float>(-kScaleH * std::log(1.0 - u * f));
}

// The particle state that the particle store carries between steps.
struct Parcel {
    double x = 10.0, y = 10.0;
    float z = 0.0f;
    int ldt = 0;
    float up = 0, vp = 0, wp = 0, us = 0, vs = 0, ws = 0;
    int16_t cbt = 1;
    int nstop = 0;
};

inline void init_parcel(Model& m, Parcel& p, int itime) {
    zx::initialize(zx::move_inputs(m), m.interpol, m.hanna, m.rnd, itime, p.ldt, p.up, p.vp, p.wp,
                   p.us, p.vs, p.ws, p.x, p.y, p.z, p.cbt);
}

// n particles of mass 1 from release point 1, all released at time 0, spread over the box of
// size x size grid units from (x0, y0), at heights in proportion to the air density below h.
inline void spread_particles(Model& m, int n, double x0, double y0, double size, float h) {
    auto& c = m.com;
    for (int j = 1; j <= n; ++j) {
        c.itra1(j) = 0;
        c.itramem(j) = 0;
        c.npoint(j) = 1;
        c.nclass(j) = 1;
        c.xtra1(j) = x0 + size * (j % 997) / 997.0;
        c.ytra1(j) = y0 + size * (j % 991) / 991.0;
        c.ztra1(j) = density_weighted_height(j % 1000, 1000, h);
        c.xmass1(j, 1) = 1.0f;
    }
    c.numpart = n;
}

// The step record of a particle kept in a record of its own (members x, y, z, ldt, up, vp, wp,
// us, vs, ws, cbt, nstop) at itime, release point 1, and the record of a step after the move.
template <class P>
void record_to_step(const P& p, int itime, zx::AdvanceStep& st) {
    st.itime = itime;
    st.nrelpoint = 1;
    st.ldt = p.ldt;
    st.up = p.up;
    st.vp = p.vp;
    st.wp = p.wp;
    st.usigold = p.us;
    st.vsigold = p.vs;
    st.wsigold = p.ws;
    st.xt = p.x;
    st.yt = p.y;
    st.zt = p.z;
    st.icbt = p.cbt;
}
template <class P>
P step_to_record(const zx::AdvanceStep& st) {
    return P{st.xt, st.yt, st.zt, st.ldt, st.up, st.vp, st.wp, st.usigold, st.vsigold,
             st.wsigold, st.icbt, st.nstop};
}

// Moves a particle kept in a record of its own over one interval with advance().
template <class P>
void advance_record(Model& m, P& p, int itime, float* prob) {
    zx::AdvanceStep st;
    record_to_step(p, itime, st);
    st.prob = prob;
    zx::advance(zx::move_inputs(m), m.interpol, m.hanna, m.rnd, m.com, st);
    p = step_to_record<P>(st);
}

inline void step_parcel(Model& m, Parcel& p, int itime, float* prob) {
    advance_record(m, p, itime, prob);
}

}  // namespace zxtest
