// Transformation of one storage slot from the native hybrid levels to the terrain-following
// model levels: heights of the native levels by the hypsometric equation, linear
// interpolation in height, vertical velocity in m/s with the slope correction, density and
// its vertical gradient.
#include <array>
#include <cmath>

#include "meteo/meteo.hpp"

namespace zx {

namespace {

constexpr float r_over_g = 29.260956f;  // r_air / ga

// Height of the next level from the one below (pressure pold, virtual temperature tvold).
inline float hypsometric(float zold, float pold, float pint, float tvold, float tv) {
    if (std::fabs(tv - tvold) > 0.2f)
        return zold + r_over_g * std::log(pold / pint) * (tv - tvold) / std::log(tv / tvold);
    return zold + r_over_g * std::log(pold / pint) * tv;
}

inline float tv_surface(float tt2, float td2, float ps) {
    return tt2 * (1.0f + 0.378f * ew(td2) / ps);
}

}  // namespace

void verttransform_ecmwf(Model& m, int n, MetWork& w) {
    com_mod& c = m.com;
    const int nx = c.nx, ny = c.ny, nuvz = c.nuvz, nwz = c.nwz, nz = c.nz;
    const bool clouds_in = c.readclouds, ice_sep = c.readclouds && !c.sumclouds;

    // ---- model-level heights, once per run, from a reference column ----------------------
    if (c.init_height) {
        int ixr = 0, jyr = 0;
        bool found = false;
        for (int jy = 0; jy < ny && !found; ++jy)
            for (int ix = 0; ix < nx; ++ix)
                if (c.ps(ix, jy, 1, n) > 100000.0f) {
                    ixr = ix;
                    jyr = jy;
                    found = true;
                    break;
                }
        const float psr = c.ps(ixr, jyr, 1, n);
        float tvold = tv_surface(c.tt2(ixr, jyr, 1, n), c.td2(ixr, jyr, 1, n), psr);
        float pold = psr;
        c.height[1] = 0.0f;
        for (int kz = 2; kz <= nuvz; ++kz) {
            const float pint = c.akz[kz] + c.bkz[kz] * psr;
            const float tv = c.tth(ixr, jyr, kz, n) * (1.0f + 0.608f * c.qvh(ixr, jyr, kz, n));
            c.height[kz] = hypsometric(c.height[kz - 1], pold, pint, tvold, tv);
            tvold = tv;
            pold = pint;
        }
        for (int kz = 1; kz <= nz; ++kz)
            if (c.height[kz] > hmixmax) {
                c.nmixz = kz;
                break;
            }
        c.init_height = false;
    }

    std::array<float, nxmax> tvold{}, pold{};
    std::array<int, nxmax> idx{};

    for (int jy = 0; jy < ny; ++jy) {
        // ---- heights, density and pressure of the native levels -------------------------
        for (int ix = 0; ix < nx; ++ix) {
            const float ps = c.ps(ix, jy, 1, n);
            tvold[ix] = tv_surface(c.tt2(ix, jy, 1, n), c.td2(ix, jy, 1, n), ps);
            pold[ix] = ps;
            w.uvzlev(ix, jy, 1) = 0.0f;
            w.wzlev(ix, jy, 1) = 0.0f;
            w.rhoh(ix, jy, 1) = pold[ix] / (r_air * tvold[ix]);
            w.prsh(ix, jy, 1) = ps;
        }
        for (int kz = 2; kz <= nuvz; ++kz) {
            for (int ix = 0; ix < nx; ++ix) {
                const float ps = c.ps(ix, jy, 1, n);
                const float pint = c.akz[kz] + c.bkz[kz] * ps;
                w.prsh(ix, jy, kz) = pint;
                const float tv = c.tth(ix, jy, kz, n) * (1.0f + 0.608f * c.qvh(ix, jy, kz, n));
                w.rhoh(ix, jy, kz) = pint / (r_air * tv);
                w.uvzlev(ix, jy, kz) =
                    hypsometric(w.uvzlev(ix, jy, kz - 1), pold[ix], pint, tvold[ix], tv);
                tvold[ix] = tv;
                pold[ix] = pint;
            }
        }
        for (int ix = 0; ix < nx; ++ix) {
            for (int kz = 2; kz <= nwz - 1; ++kz)
                w.wzlev(ix, jy, kz) = (w.uvzlev(ix, jy, kz + 1) + w.uvzlev(ix, jy, kz)) / 2.0f;
            if (nwz >= 2 && nuvz >= 2)
                w.wzlev(ix, jy, nwz) = w.wzlev(ix, jy, nwz - 1) + w.uvzlev(ix, jy, nuvz) -
                                       w.uvzlev(ix, jy, nuvz - 1);
        }

        // ---- dz/dp, turning the native vertical velocity into m/s -----------------------
        for (int ix = 0; ix < nx && nz >= 2; ++ix) {
            const float ps = c.ps(ix, jy, 1, n);
            auto p = [&](int k) { return c.aknew[k] + c.bknew[k] * ps; };
            w.pinmconv(ix, jy, 1) = w.uvzlev(ix, jy, 2) / (p(2) - p(1));
            for (int kz = 2; kz <= nz - 1; ++kz)
                w.pinmconv(ix, jy, kz) =
                    (w.uvzlev(ix, jy, kz + 1) - w.uvzlev(ix, jy, kz - 1)) / (p(kz + 1) - p(kz - 1));
            w.pinmconv(ix, jy, nz) =
                (w.uvzlev(ix, jy, nz) - w.uvzlev(ix, jy, nz - 1)) / (p(nz) - p(nz - 1));
        }

        // ---- fields on the model levels ------------------------------------------------
        auto copy_level = [&](int ix, int iz, int kz) {
            c.uu(ix, jy, iz, n) = w.uuh(ix, jy, kz);
            c.vv(ix, jy, iz, n) = w.vvh(ix, jy, kz);
            c.tt(ix, jy, iz, n) = c.tth(ix, jy, kz, n);
            c.qv(ix, jy, iz, n) = c.qvh(ix, jy, kz, n);
            if (clouds_in) {
                c.clwc(ix, jy, iz, n) = c.clwch(ix, jy, kz, n);
                if (ice_sep) c.ciwc(ix, jy, iz, n) = c.ciwch(ix, jy, kz, n);
            }
            c.pv(ix, jy, iz, n) = w.pvh(ix, jy, kz);
            c.rho(ix, jy, iz, n) = w.rhoh(ix, jy, kz);
            c.prs(ix, jy, iz, n) = w.prsh(ix, jy, kz);
        };
        for (int ix = 0; ix < nx; ++ix) {
            copy_level(ix, 1, 1);
            copy_level(ix, nz, nuvz);
            idx[ix] = 2;
        }
        for (int iz = 2; iz <= nz - 1; ++iz) {
            const float h = c.height[iz];
            for (int ix = 0; ix < nx; ++ix) {
                if (h > w.uvzlev(ix, jy, nuvz)) {  // above this column's top native level
                    copy_level(ix, iz, nuvz);
                    continue;
                }
                for (int kz = idx[ix]; kz <= nuvz; ++kz)
                    if (h > w.uvzlev(ix, jy, kz - 1) && h <= w.uvzlev(ix, jy, kz)) {
                        idx[ix] = kz;
                        break;
                    }
                const int kz = idx[ix];
                const float dz1 = h - w.uvzlev(ix, jy, kz - 1);
                const float dz2 = w.uvzlev(ix, jy, kz) - h;
                const float dz = dz1 + dz2;
                auto lin = [&](float lo, float hi) { return (lo * dz2 + hi * dz1) / dz; };
                c.uu(ix, jy, iz, n) = lin(w.uuh(ix, jy, kz - 1), w.uuh(ix, jy, kz));
                c.vv(ix, jy, iz, n) = lin(w.vvh(ix, jy, kz - 1), w.vvh(ix, jy, kz));
                c.tt(ix, jy, iz, n) = lin(c.tth(ix, jy, kz - 1, n), c.tth(ix, jy, kz, n));
                c.qv(ix, jy, iz, n) = lin(c.qvh(ix, jy, kz - 1, n), c.qvh(ix, jy, kz, n));
                if (clouds_in) {
                    c.clwc(ix, jy, iz, n) =
                        lin(c.clwch(ix, jy, kz - 1, n), c.clwch(ix, jy, kz, n));
                    if (ice_sep)
                        c.ciwc(ix, jy, iz, n) =
                            lin(c.ciwch(ix, jy, kz - 1, n), c.ciwch(ix, jy, kz, n));
                }
                c.pv(ix, jy, iz, n) = lin(w.pvh(ix, jy, kz - 1), w.pvh(ix, jy, kz));
                c.rho(ix, jy, iz, n) = lin(w.rhoh(ix, jy, kz - 1), w.rhoh(ix, jy, kz));
                c.prs(ix, jy, iz, n) = lin(w.prsh(ix, jy, kz - 1), w.prsh(ix, jy, kz));
            }
        }

        // ---- vertical velocity (m/s); above the last bracket it is extrapolated ----------
        for (int ix = 0; ix < nx; ++ix) {
            c.ww(ix, jy, 1, n) = w.wwh(ix, jy, 1) * w.pinmconv(ix, jy, 1);
            idx[ix] = 2;
        }
        for (int iz = 2; iz <= nz && nwz >= 2; ++iz) {
            const float h = c.height[iz];
            for (int ix = 0; ix < nx; ++ix) {
                for (int kz = idx[ix]; kz <= nwz; ++kz)
                    if (h > w.wzlev(ix, jy, kz - 1) && h <= w.wzlev(ix, jy, kz)) {
                        idx[ix] = kz;
                        break;
                    }
                const int kz = idx[ix];
                const float dz1 = h - w.wzlev(ix, jy, kz - 1);
                const float dz2 = w.wzlev(ix, jy, kz) - h;
                const float dz = dz1 + dz2;
                c.ww(ix, jy, iz, n) =
                    (w.wwh(ix, jy, kz - 1) * w.pinmconv(ix, jy, kz - 1) * dz2 +
                     w.wwh(ix, jy, kz) * w.pinmconv(ix, jy, kz) * dz1) /
                    dz;
            }
        }

        // ---- density gradient ----------------------------------------------------------
        if (nz >= 2) {
            for (int ix = 0; ix < nx; ++ix) {
                c.drhodz(ix, jy, 1, n) =
                    (c.rho(ix, jy, 2, n) - c.rho(ix, jy, 1, n)) / (c.height[2] - c.height[1]);
                for (int kz = 2; kz <= nz - 1; ++kz)
                    c.drhodz(ix, jy, kz, n) = (c.rho(ix, jy, kz + 1, n) - c.rho(ix, jy, kz - 1, n)) /
                                              (c.height[kz + 1] - c.height[kz - 1]);
                c.drhodz(ix, jy, nz, n) = c.drhodz(ix, jy, nz - 1, n);
            }
        }
    }

    // ---- vertical velocity relative to the sloping native levels, interior points -------
    for (int jy = 1; jy <= ny - 2; ++jy) {
        const float cosf = 1.0f / std::cos((static_cast<float>(jy) * c.dy + c.ylat0) * 0.017453292f);
        for (int ix = 1; ix <= nx - 2; ++ix) idx[ix] = 2;
        for (int iz = 2; iz <= nz - 1; ++iz) {
            const float h = c.height[iz];
            for (int ix = 1; ix <= nx - 2; ++ix) {
                for (int kz = idx[ix]; kz <= nz; ++kz)
                    if (h > w.uvzlev(ix, jy, kz - 1) && h <= w.uvzlev(ix, jy, kz)) {
                        idx[ix] = kz;
                        break;
                    }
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
                c.ww(ix, jy, iz, n) = c.ww(ix, jy, iz, n) +
                                      (dzdx * c.uu(ix, jy, iz, n) * c.dxconst * cosf +
                                       dzdy * c.vv(ix, jy, iz, n) * c.dyconst);
            }
        }
    }

    polarwinds_clouds_ecmwf(m, n);
}

}  // namespace zx
