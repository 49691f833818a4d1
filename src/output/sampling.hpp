// The spreading of a particle onto an output grid and the air density at a particle, shared
// by the sampling of the output grids and the initial-condition fields.
#pragma once

#include <cmath>

#include "meteo/interpol.hpp"
#include "shared/farray.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_grid.hpp"
#include "shared/par_mod.hpp"
#include "shared/release_dims.hpp"
#include "shared/sample_work.hpp"
#include "shared/species_table.hpp"

namespace zx {

// The uniform kernel one output cell wide centred on a particle in cell (ix, jy) at fractional
// position (ddx, ddy) inside it: the neighbour column and row it overlaps and the share wx, wy
// that stays in the particle's own column and row.
struct KernelCells {
    int ixp, jyp;
    float wx, wy;
};
// Along one axis: the neighbour index on the side of the particle and the own cell's share.
inline void kernel_axis(int i, float d, int& ip, float& w) {
    if (d > 0.5f) {
        ip = i + 1;
        w = 1.5f - d;
    } else {
        ip = i - 1;
        w = 0.5f + d;
    }
}
inline KernelCells kernel_cells(int ix, int jy, float ddx, float ddy) {
    KernelCells k;
    kernel_axis(ix, ddx, k.ixp, k.wx);
    kernel_axis(jy, ddy, k.jyp, k.wy);
    return k;
}

// Spreads a deposit (deposit[1..nspec], made at (x, y) in meteorological grid units) onto a
// deposition accumulator (x, y, species, release, class, age) with the kernel over the four
// cells it covers; shares outside the grid are dropped, and so is a deposit whose age class or
// release slot lies outside the accumulator. With `only` given, species whose entry is false
// add nothing.
inline void deposit_on_grid(const met_grid& mgrid, const species_table& spec,
                            const release_dims& rel, FArray<float, 6>& grid, int nxg, int nyg,
                            float xshift, float yshift, float dxo, float dyo, int nunc,
                            const float* deposit, float x, float y, int nage, int kp,
                            const bool* only) {
    if (!grid.allocated()) return;
    if (nage < 1 || nage > rel.nageclass || kp < 1 || kp > rel.maxpointspec_act) return;
    const float xl = (x * mgrid.dx + xshift) / dxo;
    const float yl = (y * mgrid.dy + yshift) / dyo;
    const int ix = static_cast<int>(std::floor(xl));
    const int jy = static_cast<int>(std::floor(yl));
    const KernelCells kc =
        kernel_cells(ix, jy, xl - static_cast<float>(ix), yl - static_cast<float>(jy));
    const int ixp = kc.ixp, jyp = kc.jyp;
    const float wx = kc.wx, wy = kc.wy;
    const bool inx = ix >= 0 && ix < nxg, inxp = ixp >= 0 && ixp < nxg;
    const bool iny = jy >= 0 && jy < nyg, inyp = jyp >= 0 && jyp < nyg;
    for (int ks = 1; ks <= spec.nspec; ++ks) {
        const float d = deposit[ks];
        if (d == 0.0f || (only && !only[ks])) continue;
        if (inx && iny) grid(ix, jy, ks, kp, nunc, nage) += d * wx * wy;
        if (inxp && inyp) grid(ixp, jyp, ks, kp, nunc, nage) += d * (1.0f - wx) * (1.0f - wy);
        if (inxp && iny) grid(ixp, jy, ks, kp, nunc, nage) += d * (1.0f - wx) * wy;
        if (inx && inyp) grid(ix, jyp, ks, kp, nunc, nage) += d * wx * (1.0f - wy);
    }
}

// One output grid as the sampling sees it.
struct SampleGrid {
    double xshift, yshift, dxo, dyo;  // meteorological origin minus output origin; spacings
    int nxg, nyg;
    float* acc;  // the accumulator's data
    long sy;     // its row stride
};

// The cells of grid g that a particle at (xtra, ytra) adds to (see SampleCells).
inline SampleCells sample_cells(const SampleGrid& g, double xtra, double ytra, double dx,
                                double dy, bool young) {
    SampleCells k;
    const float xl = static_cast<float>((xtra * dx + g.xshift) / g.dxo);
    const float yl = static_cast<float>((ytra * dy + g.yshift) / g.dyo);
    int ix = static_cast<int>(xl);
    if (xl < 0.0f) --ix;
    int jy = static_cast<int>(yl);
    if (yl < 0.0f) --jy;
    k.ix = ix;
    k.jy = jy;
    if (young || xl < 0.5f || yl < 0.5f || xl > static_cast<float>(g.nxg - 1) - 0.5f ||
        yl > static_cast<float>(g.nyg - 1) - 0.5f) {
        if (ix >= 0 && jy >= 0 && ix <= g.nxg - 1 && jy <= g.nyg - 1) k.kind = SampleCells::whole;
        return k;
    }
    const KernelCells kc =
        kernel_cells(ix, jy, xl - static_cast<float>(ix), yl - static_cast<float>(jy));
    k.kind = SampleCells::kernel;
    k.sx = static_cast<int8_t>(kc.ixp - ix);
    k.sy = static_cast<int8_t>(kc.jyp - jy);
    k.wx = kc.wx;
    k.wy = kc.wy;
    return k;
}

// f(cx, cy, w) for each cell of k inside grid g, with its share w.
template <class F>
inline void for_each_cell(const SampleGrid& g, const SampleCells& k, F&& f) {
    if (k.kind == SampleCells::whole) {
        f(k.ix, k.jy, 1.0f);
        return;
    }
    if (k.kind != SampleCells::kernel) return;
    const int ix = k.ix, jy = k.jy, ixp = ix + k.sx, jyp = jy + k.sy;
    const float wx = k.wx, wy = k.wy;
    const int cx[4] = {ix, ix, ixp, ixp};
    const int cy[4] = {jy, jyp, jyp, jy};
    const float w[4] = {wx * wy, wx * (1.0f - wy), (1.0f - wx) * (1.0f - wy), (1.0f - wx) * wy};
    for (int q = 0; q < 4; ++q) {
        if (cx[q] < 0 || cx[q] > g.nxg - 1 || cy[q] < 0 || cy[q] > g.nyg - 1) continue;
        f(cx[q], cy[q], w[q]);
    }
}

// Adds a particle's addend (per species, for a weight of 1) to its cells k; `base` is the
// offset of cell (0, 0) at the particle's level, release, class and age.
inline void add_to_cells(const SampleGrid& g, const SampleCells& k, long base, long sspec,
                         int nspec, const float* addend) {
    for_each_cell(g, k, [&](int cx, int cy, float w) {
        float* p = g.acc + base + cx + cy * g.sy;
        // a share of 1 leaves the addend as it is
        for (int ks = 0; ks < nspec; ++ks) p[ks * sspec] += addend[ks] * w;
    });
}

// Adds one particle to one output grid (see sample_cells).
inline void add_to_grid(const SampleGrid& g, double xtra, double ytra, double dx, double dy,
                        bool young, long base, long sspec, int nspec, const float* addend) {
    add_to_cells(g, sample_cells(g, xtra, ytra, dx, dy, young), base, sspec, nspec, addend);
}

// Air density at the particle: bilinear in the horizontal and linear between the two model
// levels around it, from the later of the two time levels in memory.
inline float density_at(const met_grid& grid, const met_fields& met, double xtra, double ytra,
                        float ztra, int mind) {
    const int ix = static_cast<int>(xtra);
    const int jy = static_cast<int>(ytra);
    const int ixp = ix + 1;
    const int jyp = jy + 1 < nymax ? jy + 1 : jy;
    const float ddx = static_cast<float>(xtra - ix);
    const float ddy = static_cast<float>(ytra - jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    const int indzp = std::min(level_above(grid, ztra), grid.nz);
    const int indz = indzp - 1;
    // the four columns at level indz; the next level lies one level stride further
    const float* r = &met.rho(ix, jy, indz, mind);
    const long sx = ixp - ix, sy = (jyp - jy) * met.rho.stride(1), sz = met.rho.stride(2);
    float rhoprof[2];
    for (int n = 0; n < 2; ++n) {
        const float* q = r + n * sz;
        rhoprof[n] = p1 * q[0] + p2 * q[sx] + p3 * q[sy] + p4 * q[sx + sy];
    }
    const float dz1 = ztra - grid.height[indz];
    const float dz2 = grid.height[indzp] - ztra;
    return (dz1 * rhoprof[1] + dz2 * rhoprof[0]) / (dz1 + dz2);
}

}  // namespace zx
