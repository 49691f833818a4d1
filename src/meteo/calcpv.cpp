// Ertel's potential vorticity on the native levels of the file just read. Horizontal wind
// derivatives are taken along isentropic surfaces: each neighbour's wind is interpolated to
// the potential temperature of the centre point.
#include <cmath>
#include <algorithm>

#include "meteo/meteo.hpp"

namespace zx {

namespace {

// Wind of column (ii, jj) interpolated to potential temperature thetap, searching pairs of
// levels upward and downward from kl. Returns false when no pair within nlck encloses it.
bool isentropic_value(const FArray<float, 3>& theta, const FArray<float, 3>& wind, int ii, int jj,
                      int kl, int nuvz, int nlck, float thetap, float& out) {
    int kup = kl, kdn = kl - 1, kch = 0;
    auto try_pair = [&](int k) {
        const float t1 = theta(ii, jj, k), t2 = theta(ii, jj, k + 1);
        if ((t1 <= thetap && thetap <= t2) || (t2 <= thetap && thetap <= t1)) {
            const float d1 = std::fabs(thetap - t1), d2 = std::fabs(thetap - t2);
            const float sum = d1 + d2;
            if (sum < 1e-5f)
                out = 0.5f * wind(ii, jj, k) + 0.5f * wind(ii, jj, k + 1);
            else
                out = (d2 * wind(ii, jj, k) + d1 * wind(ii, jj, k + 1)) / sum;
            return true;
        }
        return false;
    };
    while (kch < nlck) {
        if (kup < nuvz) {
            ++kch;
            if (try_pair(kup)) return true;
            ++kup;
        }
        if (kdn >= 1) {
            ++kch;
            if (try_pair(kdn)) return true;
            --kdn;
        }
        if (kup >= nuvz && kdn < 1) break;
    }
    return false;
}

// Difference of the wind between the neighbours (ixm, jym) and (ixp, jyp) of column (ix, jy),
// each taken on the isentrope thetap, per grid step; jump steps lie between the neighbours. A
// neighbour without the isentrope within reach gives the wind of the centre and shortens the
// distance by one step; when neither has it, the plain difference on level kl is taken.
float isentropic_difference(const FArray<float, 3>& theta, const FArray<float, 3>& wind, int ix,
                            int jy, int ixm, int jym, int ixp, int jyp, int kl, int nuvz, int nlck,
                            float thetap, int jump) {
    int steps = jump;
    float vm, vp;
    if (!isentropic_value(theta, wind, ixm, jym, kl, nuvz, nlck, thetap, vm)) {
        vm = wind(ix, jy, kl);
        --steps;
    }
    if (!isentropic_value(theta, wind, ixp, jyp, kl, nuvz, nlck, thetap, vp)) {
        vp = wind(ix, jy, kl);
        --steps;
    }
    return steps > 0 ? (vp - vm) / static_cast<float>(steps)
                     : (wind(ixp, jyp, kl) - wind(ixm, jym, kl)) / static_cast<float>(jump);
}

}  // namespace

void calcpv(const met_grid& grid, const met_fields& met, int n, MetWork& w) {
    const int nuvz = grid.nuvz, nlck = nuvz / 3;
    constexpr float p0 = 100000.0f, pi_ = 3.1415927f;
    FArray<float, 3>& ppml = w.ppml;
    FArray<float, 3>& theta = w.ppmk;  // holds the potential temperature itself

    // Every point on its own: the levels, and then the rows, are shared out between the cores.
#pragma omp parallel for schedule(static)
    for (int kl = 1; kl <= nuvz; ++kl)
        for (int jy = 0; jy <= grid.nymin1; ++jy)
            for (int ix = 0; ix <= grid.nxmin1; ++ix) {
                const float p = grid.akz[kl] + grid.bkz[kl] * met.ps(ix, jy, 1, n);
                ppml(ix, jy, kl) = p;
                theta(ix, jy, kl) = met.tth(ix, jy, kl, n) * std::pow(p0 / p, 0.286f);
            }

    const float dxr = grid.dx * pi_ / 180.0f, dyr = grid.dy * pi_ / 180.0f;
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy <= grid.nymin1; ++jy) {
        if (grid.sglobal && jy == 0) continue;
        if (grid.nglobal && jy == grid.nymin1) continue;
        const float phi = (grid.ylat0 + static_cast<float>(jy) * grid.dy) * pi_ / 180.0f;
        const float f = 0.00014585f * std::sin(phi);
        const float cosphi = std::cos(phi), tanphi = std::tan(phi);
        int jyvm, jyvp, jumpy;
        if (jy == 0) {
            jyvm = 0;
            jyvp = grid.nymin1 == 0 ? 0 : 1;
            jumpy = 1;
        } else {
            jyvm = jy - 1;
            jyvp = jy + 1;
            jumpy = 2;
            if (jy == grid.nymin1) {
                jyvp = jy;
                jumpy = 1;
            }
            if (jy == 1 && grid.sglobal) {
                jyvm = 1;
                jumpy = 1;
            }
            if (grid.nglobal && jy == grid.ny - 2) {
                jyvp = jy;
                jumpy = 1;
            }
        }
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            int ixvm, ixvp, jumpx;
            if (grid.xglobal) {
                ixvm = ix - 1;
                ixvp = ix + 1;
                jumpx = 2;
                if (ixvm < 0) ixvm += grid.nxmin1;
                if (ixvp >= grid.nx) ixvp = ixvp - grid.nx + 1;
            } else if (ix == 0) {
                ixvm = 0;
                ixvp = 1;
                jumpx = 1;
            } else if (ix == grid.nxmin1) {
                ixvm = ix - 1;
                ixvp = ix;
                jumpx = 1;
            } else {
                ixvm = ix - 1;
                ixvp = ix + 1;
                jumpx = 2;
            }
            if (grid.nxmin1 == 0) ixvp = ixvm = 0;
            for (int kl = 1; kl <= nuvz; ++kl) {
                const float thetap = theta(ix, jy, kl);
                const int klvrp = std::min(kl + 1, nuvz), klvrm = std::max(kl - 1, 1);
                const float dthetadp = (theta(ix, jy, klvrp) - theta(ix, jy, klvrm)) /
                                       (ppml(ix, jy, klvrp) - ppml(ix, jy, klvrm));

                // d v / d x and d u / d y along the isentrope
                const float dvdx = isentropic_difference(theta, w.vvh, ix, jy, ixvm, jy, ixvp, jy,
                                                         kl, nuvz, nlck, thetap, jumpx) /
                                   dxr;
                const float dudy = isentropic_difference(theta, w.uuh, ix, jy, ix, jyvm, ix, jyvp,
                                                         kl, nuvz, nlck, thetap, jumpy) /
                                   dyr;

                w.pvh(ix, jy, kl) =
                    dthetadp * (f + (dvdx / cosphi - dudy + w.uuh(ix, jy, kl) * tanphi) / 6.371e6f) *
                    (-1.0e6f) * 9.81f;
            }
        }
    }

    // Pole rows: the zonal mean of the adjacent row.
    for (int kl = 1; kl <= nuvz; ++kl) {
        if (grid.sglobal) {
            float s = 0.0f;
            for (int ix = 0; ix <= grid.nxmin1; ++ix) s += w.pvh(ix, 1, kl);
            for (int ix = 0; ix <= grid.nxmin1; ++ix)
                w.pvh(ix, 0, kl) = s / static_cast<float>(grid.nx);
        }
        if (grid.nglobal) {
            float s = 0.0f;
            for (int ix = 0; ix <= grid.nxmin1; ++ix) s += w.pvh(ix, grid.ny - 2, kl);
            for (int ix = 0; ix <= grid.nxmin1; ++ix)
                w.pvh(ix, grid.nymin1, kl) = s / static_cast<float>(grid.nx);
        }
    }
}

}  // namespace zx
