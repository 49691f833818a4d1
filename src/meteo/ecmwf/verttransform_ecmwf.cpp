// Transformation of one storage slot from the native hybrid levels to the terrain-following
// model levels: heights of the native levels by the hypsometric equation, linear
// interpolation in height, vertical velocity in m/s with the slope correction, density and
// its vertical gradient.
#include <array>
#include <cmath>

#include "meteo/ecmwf/ecmwf.hpp"

namespace zx {

namespace {

// The level search of the transformation: from level `from` up to kmax, the first level kz
// whose layer holds height h (above level kz - 1, at most level kz, heights z(k)); `from`
// when no layer up to kmax holds it.
template <class Heights>
int level_above(const Heights& z, float h, int from, int kmax) {
    for (int kz = from; kz <= kmax; ++kz)
        if (h > z(kz - 1) && h <= z(kz)) return kz;
    return from;
}

}  // namespace

void fix_model_heights(met_grid& grid, const met_fields& met, int n) {
    const int nx = grid.nx, ny = grid.ny, nuvz = grid.nuvz, nz = grid.nz;
    int ixr = 0, jyr = 0;
    bool found = false;
    for (int jy = 0; jy < ny && !found; ++jy)
        for (int ix = 0; ix < nx; ++ix)
            if (met.ps(ix, jy, 1, n) > 100000.0f) {
                ixr = ix;
                jyr = jy;
                found = true;
                break;
            }
    const float psr = met.ps(ixr, jyr, 1, n);
    float tvold = tv_surface(met.tt2(ixr, jyr, 1, n), met.td2(ixr, jyr, 1, n), psr);
    float pold = psr;
    grid.height[1] = 0.0f;
    for (int kz = 2; kz <= nuvz; ++kz) {
        const float pint = grid.akz[kz] + grid.bkz[kz] * psr;
        const float tv = met.tth(ixr, jyr, kz, n) * (1.0f + 0.608f * met.qvh(ixr, jyr, kz, n));
        grid.height[kz] = hypsometric_height(grid.height[kz - 1], pold, pint, tvold, tv);
        tvold = tv;
        pold = pint;
    }
    // The levels the mixed-layer step interpolates lazily: up to the first one above the
    // highest mixing height, or all of them when the model top lies below it (otherwise no
    // profile would be interpolated there and the particles would see air of density 0).
    grid.nmixz = nz;
    for (int kz = 1; kz <= nz; ++kz)
        if (grid.height[kz] > hmixmax) {
            grid.nmixz = kz;
            break;
        }
    grid.init_height = false;
}

namespace {

// Row jy of the native levels: heights by the hypsometric equation (of the wind levels, and
// the vertical-velocity levels half-way between them), density and pressure.
void native_levels(const met_grid& grid, const met_fields& met, int n, MetWork& w, int jy) {
    const int nx = grid.nx, nuvz = grid.nuvz, nwz = grid.nwz;
    std::array<float, nxmax> tvold{}, pold{};
    for (int ix = 0; ix < nx; ++ix) {
        const float ps = met.ps(ix, jy, 1, n);
        tvold[ix] = tv_surface(met.tt2(ix, jy, 1, n), met.td2(ix, jy, 1, n), ps);
        pold[ix] = ps;
        w.uvzlev(ix, jy, 1) = 0.0f;
        w.wzlev(ix, jy, 1) = 0.0f;
        w.rhoh(ix, jy, 1) = pold[ix] / (r_air * tvold[ix]);
        w.prsh(ix, jy, 1) = ps;
    }
    for (int kz = 2; kz <= nuvz; ++kz) {
        for (int ix = 0; ix < nx; ++ix) {
            const float ps = met.ps(ix, jy, 1, n);
            const float pint = grid.akz[kz] + grid.bkz[kz] * ps;
            w.prsh(ix, jy, kz) = pint;
            const float tv = met.tth(ix, jy, kz, n) * (1.0f + 0.608f * met.qvh(ix, jy, kz, n));
            w.rhoh(ix, jy, kz) = pint / (r_air * tv);
            w.uvzlev(ix, jy, kz) =
                hypsometric_height(w.uvzlev(ix, jy, kz - 1), pold[ix], pint, tvold[ix], tv);
            tvold[ix] = tv;
            pold[ix] = pint;
        }
    }
    for (int kz = 2; kz <= nwz - 1; ++kz)
        for (int ix = 0; ix < nx; ++ix)
            w.wzlev(ix, jy, kz) = (w.uvzlev(ix, jy, kz + 1) + w.uvzlev(ix, jy, kz)) / 2.0f;
    if (nwz >= 2 && nuvz >= 2)
        for (int ix = 0; ix < nx; ++ix)
            w.wzlev(ix, jy, nwz) = w.wzlev(ix, jy, nwz - 1) + w.uvzlev(ix, jy, nuvz) -
                                   w.uvzlev(ix, jy, nuvz - 1);
}

// Row jy of dz/dp, which turns the native vertical velocity into m/s.
void dz_dp(const met_grid& grid, const met_fields& met, int n, MetWork& w, int jy) {
    const int nx = grid.nx, nz = grid.nz;
    auto p = [&](int ix, int k) { return grid.aknew[k] + grid.bknew[k] * met.ps(ix, jy, 1, n); };
    for (int ix = 0; ix < nx; ++ix)
        w.pinmconv(ix, jy, 1) = w.uvzlev(ix, jy, 2) / (p(ix, 2) - p(ix, 1));
    for (int kz = 2; kz <= nz - 1; ++kz)
        for (int ix = 0; ix < nx; ++ix)
            w.pinmconv(ix, jy, kz) = (w.uvzlev(ix, jy, kz + 1) - w.uvzlev(ix, jy, kz - 1)) /
                                     (p(ix, kz + 1) - p(ix, kz - 1));
    for (int ix = 0; ix < nx; ++ix)
        w.pinmconv(ix, jy, nz) =
            (w.uvzlev(ix, jy, nz) - w.uvzlev(ix, jy, nz - 1)) / (p(ix, nz) - p(ix, nz - 1));
}

// Row jy of the fields on the model levels, linear in height between the native levels
// around each: the first nfld of wind, temperature, humidity, potential vorticity, density,
// pressure, cloud water and cloud ice.
void model_level_fields(const met_grid& grid, met_fields& met, int n, const MetWork& w, int jy,
                        int nfld) {
    const int nx = grid.nx, nuvz = grid.nuvz, nz = grid.nz;
    std::array<int, nxmax> idx{};
    // Row pointers of the fields interpolated together.
    std::array<std::array<const float*, nuvzmax + 1>, 9> nat{};
    std::array<const float*, nuvzmax + 1> zl{};
    for (int k = 1; k <= nuvz; ++k) {
        nat[0][k] = &w.uuh(0, jy, k);
        nat[1][k] = &w.vvh(0, jy, k);
        nat[2][k] = &met.tth(0, jy, k, n);
        nat[3][k] = &met.qvh(0, jy, k, n);
        nat[4][k] = &w.pvh(0, jy, k);
        nat[5][k] = &w.rhoh(0, jy, k);
        nat[6][k] = &w.prsh(0, jy, k);
        nat[7][k] = &met.clwch(0, jy, k, n);
        nat[8][k] = &met.ciwch(0, jy, k, n);
        zl[k] = &w.uvzlev(0, jy, k);
    }
    std::array<float*, 9> mod{};
    auto model_rows = [&](int iz) {
        mod = {&met.uu(0, jy, iz, n),  &met.vv(0, jy, iz, n),   &met.tt(0, jy, iz, n),
               &met.qv(0, jy, iz, n),  &met.pv(0, jy, iz, n),   &met.rho(0, jy, iz, n),
               &met.prs(0, jy, iz, n), &met.clwc(0, jy, iz, n), &met.ciwc(0, jy, iz, n)};
    };
    // Model level 1 is native level 1, model level nz the top native level.
    for (int iz : {1, nz}) {
        model_rows(iz);
        const int kz = iz == 1 ? 1 : nuvz;
        for (int f = 0; f < nfld; ++f)
            for (int ix = 0; ix < nx; ++ix) mod[f][ix] = nat[f][kz][ix];
    }
    for (int ix = 0; ix < nx; ++ix) idx[ix] = 2;
    for (int iz = 2; iz <= nz - 1; ++iz) {
        const float h = grid.height[iz];
        model_rows(iz);
        for (int ix = 0; ix < nx; ++ix) {
            if (h > zl[nuvz][ix]) {  // above this column's top native level
                for (int f = 0; f < nfld; ++f) mod[f][ix] = nat[f][nuvz][ix];
                continue;
            }
            idx[ix] = level_above([&](int k) { return zl[k][ix]; }, h, idx[ix], nuvz);
            const int kz = idx[ix];
            const float dz1 = h - zl[kz - 1][ix];
            const float dz2 = zl[kz][ix] - h;
            const float dz = dz1 + dz2;
            for (int f = 0; f < nfld; ++f)
                mod[f][ix] = (nat[f][kz - 1][ix] * dz2 + nat[f][kz][ix] * dz1) / dz;
        }
    }
}

// Row jy of the vertical velocity (m/s) on the model levels; above the last bracket it is
// extrapolated.
void vertical_velocity(const met_grid& grid, met_fields& met, int n, const MetWork& w, int jy) {
    const int nx = grid.nx, nwz = grid.nwz, nz = grid.nz;
    std::array<int, nxmax> idx{};
    for (int ix = 0; ix < nx; ++ix) {
        met.ww(ix, jy, 1, n) = w.wwh(ix, jy, 1) * w.pinmconv(ix, jy, 1);
        idx[ix] = 2;
    }
    for (int iz = 2; iz <= nz && nwz >= 2; ++iz) {
        const float h = grid.height[iz];
        for (int ix = 0; ix < nx; ++ix) {
            idx[ix] = level_above([&](int k) { return w.wzlev(ix, jy, k); }, h, idx[ix], nwz);
            const int kz = idx[ix];
            const float dz1 = h - w.wzlev(ix, jy, kz - 1);
            const float dz2 = w.wzlev(ix, jy, kz) - h;
            const float dz = dz1 + dz2;
            met.ww(ix, jy, iz, n) = (w.wwh(ix, jy, kz - 1) * w.pinmconv(ix, jy, kz - 1) * dz2 +
                                     w.wwh(ix, jy, kz) * w.pinmconv(ix, jy, kz) * dz1) /
                                    dz;
        }
    }
}

// Interior row jy: the vertical velocity relative to the sloping native levels, from the
// slopes of their heights along x and y.
void slope_correction(const met_grid& grid, met_fields& met, int n, const MetWork& w, int jy) {
    const int nx = grid.nx, nz = grid.nz;
    std::array<int, nxmax> idx{};
    const float cosf =
        1.0f / std::cos((static_cast<float>(jy) * grid.dy + grid.ylat0) * 0.017453292f);
    for (int ix = 1; ix <= nx - 2; ++ix) idx[ix] = 2;
    for (int iz = 2; iz <= nz - 1; ++iz) {
        const float h = grid.height[iz];
        for (int ix = 1; ix <= nx - 2; ++ix) {
            idx[ix] = level_above([&](int k) { return w.uvzlev(ix, jy, k); }, h, idx[ix], nz);
            const int kz = idx[ix];
            const float dz1 = h - w.uvzlev(ix, jy, kz - 1);
            const float dz2 = w.uvzlev(ix, jy, kz) - h;
            const float dz = dz1 + dz2;
            const float dzdx1 = (w.uvzlev(ix + 1, jy, kz - 1) - w.uvzlev(ix - 1, jy, kz - 1)) / 2.0f;
            const float dzdx2 = (w.uvzlev(ix + 1, jy, kz) - w.uvzlev(ix - 1, jy, kz)) / 2.0f;
            const float dzdx = (dzdx1 * dz2 + dzdx2 * dz1) / dz;
            const float dzdy1 = (w.uvzlev(ix, jy + 1, kz - 1) - w.uvzlev(ix, jy - 1, kz - 1)) / 2.0f;
            const float dzdy2 = (w.uvzlev(ix, jy + 1, kz) - w.uvzlev(ix, jy - 1, kz)) / 2.0f;
            const float dzdy = (dzdy1 * dz2 + dzdy2 * dz1) / dz;
            met.ww(ix, jy, iz, n) =
                met.ww(ix, jy, iz, n) + (dzdx * met.uu(ix, jy, iz, n) * grid.dxconst * cosf +
                                         dzdy * met.vv(ix, jy, iz, n) * grid.dyconst);
        }
    }
}

}  // namespace

void verttransform_ecmwf(met_grid& grid, met_fields& met, int n, MetWork& w) {
    const int ny = grid.ny, nz = grid.nz;
    const bool clouds_in = met.readclouds, ice_sep = met.readclouds && !met.sumclouds;
    // the fields interpolated together: cloud water and ice only when read
    const int nfld = clouds_in ? (ice_sep ? 9 : 8) : 7;

    // ---- model-level heights, once per run, from a reference column ----------------------
    if (grid.init_height) fix_model_heights(grid, met, n);

    // Each row is transformed on its own (every column by itself, the slope correction from
    // the heights of the neighbours, which are done by then): the rows are shared out between
    // the cores, each with its own scratch.
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy < ny; ++jy) {
        native_levels(grid, met, n, w, jy);
        if (nz >= 2) dz_dp(grid, met, n, w, jy);
        model_level_fields(grid, met, n, w, jy, nfld);
        vertical_velocity(grid, met, n, w, jy);
        if (nz >= 2) density_gradient(grid, met, jy, n);
    }

    // ---- vertical velocity relative to the sloping native levels, interior points -------
#pragma omp parallel for schedule(static)
    for (int jy = 1; jy <= ny - 2; ++jy) slope_correction(grid, met, n, w, jy);

    polarwinds_clouds_ecmwf(grid, met, n);
}

}  // namespace zx
