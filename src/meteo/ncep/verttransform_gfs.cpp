// Transformation of one storage slot of the NCEP kind from the isobaric levels to the
// terrain-following model levels. In each column the first isobaric level above the ground is
// taken as the ground itself (height 0); the heights of the levels above it follow from the
// hypsometric equation; winds, temperature, humidity, cloud water, potential vorticity,
// density and pressure are interpolated linearly in height; omega becomes a vertical velocity
// in m/s, corrected for the slope of the isobaric surfaces.
#include <array>
#include <cmath>

#include "meteo/ncep/ncep.hpp"

namespace zx {

namespace {

// First isobaric level above the ground of a column with surface pressure ps (at most
// nuvz - 2, so that two levels lie above it).
inline int first_level_above_ground(const met_grid& grid, float ps) {
    int llev = 0;
    for (int i = 1; i <= grid.nuvz; ++i)
        if (grid.akz[i] > ps) llev = i;
    llev += 1;
    if (llev > grid.nuvz - 2) llev = grid.nuvz - 2;
    return llev;
}

}  // namespace

void verttransform_gfs(met_grid& grid, met_fields& met, int n, MetWork& w) {
    const int nx = grid.nx, ny = grid.ny, nuvz = grid.nuvz, nwz = grid.nwz, nz = grid.nz;
    const bool clouds_in = met.readclouds;

    if (grid.init_height) fix_model_heights(grid, met, n);

    // Every column on its own: the rows are shared out between the cores.
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy < ny; ++jy) {
        // per column of one row: the level taken as the ground
        std::array<int, nxmax> llev{};
        // native columns of one point: density and dz/dp
        std::array<float, nuvzmax + 1> rhoh{}, pinmconv{};
        for (int ix = 0; ix < nx; ++ix) {
            const float ps = met.ps(ix, jy, 1, n);
            const int ll = first_level_above_ground(grid, ps);
            llev[ix] = ll;

            // ---- heights and density of the levels above the ground ----------------------
            // Levels below the ground coincide with it.
            for (int kz = 1; kz < ll; ++kz) w.uvzlev(ix, jy, kz) = 0.0f;
            float tvold = met.tth(ix, jy, ll, n) * (1.0f + 0.608f * met.qvh(ix, jy, ll, n));
            float pold = grid.akz[ll];
            w.uvzlev(ix, jy, ll) = 0.0f;
            rhoh[ll] = pold / (r_air * tvold);
            for (int kz = ll + 1; kz <= nuvz; ++kz) {
                const float pint = grid.akz[kz] + grid.bkz[kz] * ps;
                const float tv = met.tth(ix, jy, kz, n) * (1.0f + 0.608f * met.qvh(ix, jy, kz, n));
                rhoh[kz] = pint / (r_air * tv);
                w.uvzlev(ix, jy, kz) =
                    hypsometric_height(w.uvzlev(ix, jy, kz - 1), pold, pint, tvold, tv);
                tvold = tv;
                pold = pint;
            }
            // omega is given on the same levels
            auto zl = [&](int k) { return w.uvzlev(ix, jy, k); };

            // ---- dz/dp, turning omega into m/s ------------------------------------------
            auto p = [&](int k) { return grid.aknew[k] + grid.bknew[k] * ps; };
            pinmconv[ll] = (zl(ll + 1) - zl(ll)) / (p(ll + 1) - p(ll));
            for (int kz = ll + 1; kz <= nz - 1; ++kz)
                pinmconv[kz] = (zl(kz + 1) - zl(kz - 1)) / (p(kz + 1) - p(kz - 1));
            pinmconv[nz] = (zl(nz) - zl(nz - 1)) / (p(nz) - p(nz - 1));

            // ---- fields on the model levels ---------------------------------------------
            auto set_level = [&](int iz, int kz) {
                met.uu(ix, jy, iz, n) = w.uuh(ix, jy, kz);
                met.vv(ix, jy, iz, n) = w.vvh(ix, jy, kz);
                met.tt(ix, jy, iz, n) = met.tth(ix, jy, kz, n);
                met.qv(ix, jy, iz, n) = met.qvh(ix, jy, kz, n);
                if (clouds_in) met.clwc(ix, jy, iz, n) = met.clwch(ix, jy, kz, n);
                met.pv(ix, jy, iz, n) = w.pvh(ix, jy, kz);
                met.rho(ix, jy, iz, n) = rhoh[kz];
                met.pplev(ix, jy, iz, n) = grid.akz[kz];
            };
            set_level(1, ll);
            set_level(nz, nuvz);
            const float ztop = zl(nuvz);
            for (int iz = 2; iz <= nz - 1; ++iz) {
                const float h = grid.height[iz];
                if (h > ztop) {  // above the column's top level
                    set_level(iz, nuvz);
                    continue;
                }
                for (int kz = ll + 1; kz <= nuvz; ++kz) {
                    if (!(h > zl(kz - 1) && h <= zl(kz))) continue;
                    const float dz1 = h - zl(kz - 1);
                    const float dz2 = zl(kz) - h;
                    const float dz = dz1 + dz2;
                    auto lin = [&](float a, float b) { return (a * dz2 + b * dz1) / dz; };
                    met.uu(ix, jy, iz, n) = lin(w.uuh(ix, jy, kz - 1), w.uuh(ix, jy, kz));
                    met.vv(ix, jy, iz, n) = lin(w.vvh(ix, jy, kz - 1), w.vvh(ix, jy, kz));
                    met.tt(ix, jy, iz, n) = lin(met.tth(ix, jy, kz - 1, n), met.tth(ix, jy, kz, n));
                    met.qv(ix, jy, iz, n) = lin(met.qvh(ix, jy, kz - 1, n), met.qvh(ix, jy, kz, n));
                    if (clouds_in)
                        met.clwc(ix, jy, iz, n) =
                            lin(met.clwch(ix, jy, kz - 1, n), met.clwch(ix, jy, kz, n));
                    met.pv(ix, jy, iz, n) = lin(w.pvh(ix, jy, kz - 1), w.pvh(ix, jy, kz));
                    met.rho(ix, jy, iz, n) = lin(rhoh[kz - 1], rhoh[kz]);
                    met.pplev(ix, jy, iz, n) = lin(grid.akz[kz - 1], grid.akz[kz]);
                    break;
                }
            }

            // ---- vertical velocity (m/s) --------------------------------------------------
            // Above the column's highest omega level the top level's value holds.
            const float wtop = w.wwh(ix, jy, nwz) * pinmconv[nz];
            met.ww(ix, jy, 1, n) = w.wwh(ix, jy, ll) * pinmconv[ll];
            for (int iz = 2; iz <= nz; ++iz) {
                const float h = grid.height[iz];
                float v = wtop;
                for (int kz = ll + 1; kz <= nwz; ++kz) {
                    if (!(h > zl(kz - 1) && h <= zl(kz))) continue;
                    const float dz1 = h - zl(kz - 1);
                    const float dz2 = zl(kz) - h;
                    const float dz = dz1 + dz2;
                    v = (w.wwh(ix, jy, kz - 1) * pinmconv[kz - 1] * dz2 +
                         w.wwh(ix, jy, kz) * pinmconv[kz] * dz1) /
                        dz;
                    break;
                }
                met.ww(ix, jy, iz, n) = v;
            }
        }

        // ---- density gradient ------------------------------------------------------------
        density_gradient(grid, met, jy, n);
    }

    // ---- vertical velocity relative to the sloping isobaric surfaces, interior points -------
    // Before the first bracketing pair is found nothing is corrected.
    bool matched = false;
    int kl = 1, klp = 2;
    float dz1 = 0.0f, dz2 = 0.0f, dz = 1.0f;
    for (int jy = 1; jy <= ny - 2; ++jy) {
        const float cosf = std::cos((static_cast<float>(jy) * grid.dy + grid.ylat0) * 0.017453292f);
        for (int ix = 1; ix <= nx - 2; ++ix) {
            const int ll = first_level_above_ground(grid, met.ps(ix, jy, 1, n));
            for (int iz = 2; iz <= nz - 1; ++iz) {
                const float h = grid.height[iz];
                const float ui = met.uu(ix, jy, iz, n) * grid.dxconst / cosf;
                const float vi = met.vv(ix, jy, iz, n) * grid.dyconst;
                for (int kz = ll + 1; kz <= nz; ++kz)
                    if (h > w.uvzlev(ix, jy, kz - 1) && h <= w.uvzlev(ix, jy, kz)) {
                        kl = kz - 1;
                        klp = kz;
                        dz1 = h - w.uvzlev(ix, jy, kl);
                        dz2 = w.uvzlev(ix, jy, klp) - h;
                        dz = dz1 + dz2;
                        matched = true;
                        break;
                    }
                if (!matched) continue;
                const float dzdx1 = (w.uvzlev(ix + 1, jy, kl) - w.uvzlev(ix - 1, jy, kl)) / 2.0f;
                const float dzdx2 = (w.uvzlev(ix + 1, jy, klp) - w.uvzlev(ix - 1, jy, klp)) / 2.0f;
                const float dzdx = (dzdx1 * dz2 + dzdx2 * dz1) / dz;
                const float dzdy1 = (w.uvzlev(ix, jy + 1, kl) - w.uvzlev(ix, jy - 1, kl)) / 2.0f;
                const float dzdy2 = (w.uvzlev(ix, jy + 1, klp) - w.uvzlev(ix, jy - 1, klp)) / 2.0f;
                const float dzdy = (dzdy1 * dz2 + dzdy2 * dz1) / dz;
                met.ww(ix, jy, iz, n) = met.ww(ix, jy, iz, n) + (dzdx * ui + dzdy * vi);
            }
        }
    }

    polarwinds_clouds_gfs(grid, met, n);
}

}  // namespace zx
