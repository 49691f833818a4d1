// Meteorological quantities at one particle position and time: bilinear in the horizontal cell,
// linear in height between two model levels, linear in time between the two levels of the
// meteorological window, with the sub-grid spread of the grid values as the standard deviation
// of the wind. The caller sets the cell (ix, jy, ixp, jyp) and the grid selector ngrid in the
// interpolation record; the routines leave their weights there for the routines that follow in
// the same particle step.
#pragma once

#include <algorithm>

#include "shared/hanna_mod.hpp"
#include "shared/interpol_mod.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/par_mod.hpp"

namespace zx {

// The first model level above z: the least k in 2..nz with height[k] > z, or nz + 1 when no
// level lies above z. The heights rise with the level.
// The highest height a particle put at a height (released, filled in, mixed) may take, m.
inline float particle_ceiling(const met_grid& g) { return g.height[g.nz] - 0.5f; }

inline int level_above(const met_grid& g, float z) {
    int k = 2;
    while (k <= g.nz && !(g.height[k] > z)) ++k;
    return k;
}

// The same level, walked to from the level `from` (a level near z, such as the one found for
// the previous sub-step): equal to level_above(g, z) because the heights rise with the level.
inline int level_above_from(const met_grid& g, float z, int from) {
    int k = std::min(std::max(from, 2), g.nz);
    while (k > 2 && g.height[k - 1] > z) --k;
    while (k <= g.nz && !(g.height[k] > z)) ++k;
    return k;
}

// The level at or below z, counted from the ground: the greatest k in 1..nz-1 with
// z >= height[j] for every j in 2..k; 1 when z lies below height[2] or is not a number. For a
// number z this is min(level_above(g, z), nz) - 1.
inline int layer_below(const met_grid& g, float z) {
    int k = 1;
    while (k < g.nz - 1 && z >= g.height[k + 1]) ++k;
    return k;
}

// Time weights of the window at itime: dt1 = itime - memtime(1), dt2 = memtime(2) - itime,
// dtt = 1/(dt1 + dt2). When both window levels hold the same time (a run that ends on its last
// listed file) the earlier slot, which holds that time, is taken alone (weights 1 and 0).
inline void window_time_weights(const met_files& mf, int itime, float& dt1, float& dt2, float& dtt) {
    dt1 = static_cast<float>(itime - mf.memtime[1]);
    dt2 = static_cast<float>(mf.memtime[2] - itime);
    const float sum = dt1 + dt2;
    if (sum == 0.0f) {
        dt1 = 0.0f;
        dt2 = 1.0f;
        dtt = 1.0f;
    } else {
        dtt = 1.0f / sum;
    }
}

// Bilinear weights of the cell stored in the record for the position (xt, yt).
inline void cell_weights(interpol_mod& ip, float xt, float yt) {
    ip.ddx = xt - static_cast<float>(ip.ix);
    ip.ddy = yt - static_cast<float>(ip.jy);
    ip.rddx = 1.0f - ip.ddx;
    ip.rddy = 1.0f - ip.ddy;
    ip.p1 = ip.rddx * ip.rddy;
    ip.p2 = ip.ddx * ip.rddy;
    ip.p3 = ip.rddx * ip.ddy;
    ip.p4 = ip.ddx * ip.ddy;
}

// Sets ix, jy, ixp, jyp from a position in grid units; the row above keeps to the store's
// last row (nymax - 1), where a pole row has no row above it.
inline void set_cell(interpol_mod& ip, double xt, double yt) {
    ip.ix = static_cast<int>(xt);
    ip.jy = static_cast<int>(yt);
    ip.ixp = ip.ix + 1;
    ip.jyp = ip.jy + 1;
    if (ip.jyp > nymax - 1) ip.jyp = ip.jy;
}

// The routines read the level heights of the grid g, the two storage slots and times of the
// window w and the meteorological fields met, and keep their weights and results in the
// interpolation record ip (and the surface scales in hm) of the particle being moved, so that
// particles moved at the same time each use a record of their own.

// Wind u, v, w and its standard deviations usig, vsig, wsig (above the boundary layer).
void interpol_wind(const met_grid& g, const met_files& w, const met_fields& met, interpol_mod& ip,
                   int itime, float xt, float yt, float zt);
// Wind u, v, w only (the corrector of the particle step).
void interpol_wind_short(const met_grid& g, const met_files& w, const met_fields& met,
                         interpol_mod& ip, int itime, float xt, float yt, float zt);
// Surface scales ust, wst, ol (hm) and the profile values at indz and indzp.
void interpol_all(const met_grid& g, const met_files& w, const met_fields& met, interpol_mod& ip,
                  hanna_mod& hm, int itime, float xt, float yt, float zt);
// Profile values at level n with the weights of the last interpol_all (the window's slots).
void interpol_misslev(const met_files& w, const met_fields& met, interpol_mod& ip, int n);
// Deposition velocity of species `level` with the weights of the last call above.
void interpol_vdep(const met_files& w, const met_fields& met, interpol_mod& ip, int level,
                   float& vdepo);

}  // namespace zx
