// Meteorological values at a particle for the particle dumps, the averaged dumps and the
// plume statistics: bilinear in the grid cell, linear in time between the two levels of the
// meteorological window, linear in height between the two model levels around the particle.
// All arithmetic in single precision; nothing of the model state is changed.
#pragma once

#include <algorithm>
#include <string>

#include "meteo/interpol.hpp"
#include "shared/farray.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/par_mod.hpp"

namespace zx::partio {

// The grid cell of a position and its bilinear weights.
struct Cell {
    int ix = 0, jy = 0, ixp = 0, jyp = 0;
    float p1 = 0, p2 = 0, p3 = 0, p4 = 0;
};

// ix, jy are the integer parts of the position; the row above is the row itself where it would
// lie beyond the store's last row (a pole row has no row above it, and its weight is 0 there).
inline Cell cell_at(double xt, double yt) {
    Cell c;
    c.ix = std::clamp(static_cast<int>(xt), 0, nxmax - 1);
    c.jy = std::clamp(static_cast<int>(yt), 0, nymax - 1);
    c.ixp = std::min(c.ix + 1, nxmax - 1);
    c.jyp = c.jy + 1 < nymax ? c.jy + 1 : c.jy;
    const float ddx = static_cast<float>(xt - c.ix);
    const float ddy = static_cast<float>(yt - c.jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    c.p1 = rddx * rddy;
    c.p2 = ddx * rddy;
    c.p3 = rddx * ddy;
    c.p4 = ddx * ddy;
    return c;
}

inline float bilinear(const FArray<float, 2>& f, const Cell& c) {
    return c.p1 * f(c.ix, c.jy) + c.p2 * f(c.ixp, c.jy) + c.p3 * f(c.ix, c.jyp) +
           c.p4 * f(c.ixp, c.jyp);
}

inline float bilinear(const FArray<float, 4>& f, const Cell& c, int k, int slot) {
    return c.p1 * f(c.ix, c.jy, k, slot) + c.p2 * f(c.ixp, c.jy, k, slot) +
           c.p3 * f(c.ix, c.jyp, k, slot) + c.p4 * f(c.ixp, c.jyp, k, slot);
}

// The two model levels around a height and the weights between them. A height at or above the
// top model level takes the values of the top level.
struct Levels {
    int indz = 1, indzp = 1;
    float dz1 = 1, dz2 = 0, dz = 1;
};

inline Levels levels_at(const met_grid& c, float z) {
    Levels l;
    if (c.nz < 2) return l;
    const int k = level_above(c, z);
    if (k <= c.nz) {
        l.indz = k - 1;
        l.indzp = k;
        l.dz1 = z - c.height[l.indz];
        l.dz2 = c.height[l.indzp] - z;
        l.dz = 1.0f / (l.dz1 + l.dz2);
        return l;
    }
    l.indz = c.nz - 1;
    l.indzp = c.nz;
    return l;  // dz1 = 1, dz2 = 0: the top level's value
}

// Time weights of the window and the storage slots of its earlier and later level.
struct Times {
    float dt1 = 0, dt2 = 1, dtt = 1;
    int m1 = 1, m2 = 2;
};

inline Times times_at(const met_files& c, int itime) {
    Times t;
    window_time_weights(c, itime, t.dt1, t.dt2, t.dtt);
    t.m1 = c.memind[1];
    t.m2 = c.memind[2];
    return t;
}

// A 3-D field at the particle: bilinear at both levels and both slots, then in time, then in
// height.
inline float at_particle(const FArray<float, 4>& f, const Cell& c, const Levels& l,
                         const Times& t) {
    const float lo = (bilinear(f, c, l.indz, t.m1) * t.dt2 + bilinear(f, c, l.indz, t.m2) * t.dt1) *
                     t.dtt;
    const float hi =
        (bilinear(f, c, l.indzp, t.m1) * t.dt2 + bilinear(f, c, l.indzp, t.m2) * t.dt1) * t.dtt;
    return (lo * l.dz2 + hi * l.dz1) * l.dz;
}

// A surface field (one value per column and slot) at the particle: bilinear, then in time.
inline float at_particle_2d(const FArray<float, 4>& f, const Cell& c, const Times& t) {
    return (bilinear(f, c, 1, t.m1) * t.dt2 + bilinear(f, c, 1, t.m2) * t.dt1) * t.dtt;
}

// Longitude and latitude of a grid position, formed in double precision and rounded to single.
inline float lon_of(const met_grid& c, double x) {
    return static_cast<float>(x * static_cast<double>(c.dx) + static_cast<double>(c.xlon0));
}
inline float lat_of(const met_grid& c, double y) {
    return static_cast<float>(y * static_cast<double>(c.dy) + static_cast<double>(c.ylat0));
}

}  // namespace zx::partio
