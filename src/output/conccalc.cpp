// Sampling of the particle cloud onto the output grids and the receptors.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "output/output.hpp"

namespace zx {

namespace {

// One output grid as the sampling sees it.
struct SampleGrid {
    double xshift, yshift, dxo, dyo;  // meteorological origin minus output origin; spacings
    int nxg, nyg;
    FArray<float, 7>* acc;
};

// Adds one particle to one output grid: whole into its cell near the grid edge and while the
// particle is young, otherwise spread by a uniform kernel one cell wide over the four cells it
// overlaps. `base` is the accumulator offset of cell (0, 0) at the particle's level, release,
// class and age; `addend` the quantity per species for a weight of 1.
inline void add_to_grid(const SampleGrid& g, double xtra, double ytra, double dx, double dy,
                        bool young, long base, long sspec, int nspec, const float* addend) {
    const float xl = static_cast<float>((xtra * dx + g.xshift) / g.dxo);
    const float yl = static_cast<float>((ytra * dy + g.yshift) / g.dyo);
    int ix = static_cast<int>(xl);
    if (xl < 0.0f) --ix;
    int jy = static_cast<int>(yl);
    if (yl < 0.0f) --jy;
    float* acc = g.acc->data();
    const long sy = g.acc->stride(1);

    if (young || xl < 0.5f || yl < 0.5f || xl > static_cast<float>(g.nxg - 1) - 0.5f ||
        yl > static_cast<float>(g.nyg - 1) - 0.5f) {
        if (ix >= 0 && jy >= 0 && ix <= g.nxg - 1 && jy <= g.nyg - 1) {
            float* p = acc + base + ix + jy * sy;
            for (int ks = 0; ks < nspec; ++ks) p[ks * sspec] += addend[ks];
        }
        return;
    }

    const float ddx = xl - static_cast<float>(ix);
    const float ddy = yl - static_cast<float>(jy);
    int ixp, jyp;
    float wx, wy;
    if (ddx > 0.5f) {
        ixp = ix + 1;
        wx = 1.5f - ddx;
    } else {
        ixp = ix - 1;
        wx = 0.5f + ddx;
    }
    if (ddy > 0.5f) {
        jyp = jy + 1;
        wy = 1.5f - ddy;
    } else {
        jyp = jy - 1;
        wy = 0.5f + ddy;
    }
    const int cx[4] = {ix, ix, ixp, ixp};
    const int cy[4] = {jy, jyp, jyp, jy};
    const float w[4] = {wx * wy, wx * (1.0f - wy), (1.0f - wx) * (1.0f - wy), (1.0f - wx) * wy};
    for (int k = 0; k < 4; ++k) {
        if (cx[k] < 0 || cx[k] > g.nxg - 1 || cy[k] < 0 || cy[k] > g.nyg - 1) continue;
        float* p = acc + base + cx[k] + cy[k] * sy;
        for (int ks = 0; ks < nspec; ++ks) p[ks * sspec] += addend[ks] * w[k];
    }
}

// Air density at the particle: bilinear in the horizontal and linear between the two model
// levels around it, from the later of the two time levels in memory.
inline float density_at(const com_mod& c, double xtra, double ytra, float ztra, int mind) {
    const int ix = static_cast<int>(xtra);
    const int jy = static_cast<int>(ytra);
    const int ixp = ix + 1;
    const int jyp = jy + 1 < nymax ? jy + 1 : jy;
    const float ddx = static_cast<float>(xtra - ix);
    const float ddy = static_cast<float>(ytra - jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    int indzp = c.nz;
    for (int k = 2; k <= c.nz; ++k) {
        if (c.height[k] > ztra) {
            indzp = k;
            break;
        }
    }
    const int indz = indzp - 1;
    // the four columns at level indz; the next level lies one level stride further
    const float* r = &c.rho(ix, jy, indz, mind);
    const long sx = ixp - ix, sy = (jyp - jy) * c.rho.stride(1), sz = c.rho.stride(2);
    float rhoprof[2];
    for (int n = 0; n < 2; ++n) {
        const float* q = r + n * sz;
        rhoprof[n] = p1 * q[0] + p2 * q[sx] + p3 * q[sy] + p4 * q[sx + sy];
    }
    const float dz1 = ztra - c.height[indz];
    const float dz2 = c.height[indzp] - ztra;
    return (dz1 * rhoprof[1] + dz2 * rhoprof[0]) / (dz1 + dz2);
}

}  // namespace

void conccalc(Model& m, int itime, float weight) {
    com_mod& c = m.com;
    const outg_mod& og = m.outg;
    const int nspec = c.nspec;
    const int nzg = c.numzgrid;
    const bool bkdep = c.drybkdep || c.wetbkdep;
    const int mind = c.memind[2];
    const double dx = c.dx, dy = c.dy;

    SampleGrid mother{c.xoutshift, c.youtshift, c.dxout, c.dyout, c.numxgrid, c.numygrid,
                      &m.unc.gridunc};
    SampleGrid nest{c.xoutshiftn, c.youtshiftn, c.dxoutn, c.dyoutn, c.numxgridn, c.numygridn,
                    &m.unc.griduncn};
    const bool with_nest = c.nested_output == 1 && m.unc.griduncn.allocated();
    const bool with_grid = m.unc.gridunc.allocated();
    const long sspec = with_grid ? m.unc.gridunc.stride(3) : 0;
    const long sspecn = with_nest ? m.unc.griduncn.stride(3) : 0;
    // Offsets into the accumulators: cell (0, 0) of level kz, release kp, class and age class
    // lies at origin + kz*s[2] + kp*s[4] + class*s[5] + age*s[6] (species 1).
    long gs[7] = {}, ns[7] = {}, gorigin = 0, norigin = 0;
    if (with_grid) {
        for (int d = 0; d < 7; ++d) gs[d] = m.unc.gridunc.stride(d);
        gorigin = static_cast<long>(m.unc.gridunc.index(0, 0, 1, 1, 1, 1, 1)) - gs[2] - gs[4] -
                  gs[5] - gs[6];
    }
    if (with_nest) {
        for (int d = 0; d < 7; ++d) ns[d] = m.unc.griduncn.stride(d);
        norigin = static_cast<long>(m.unc.griduncn.index(0, 0, 1, 1, 1, 1, 1)) - ns[2] - ns[4] -
                  ns[5] - ns[6];
    }

    // Receptor kernel.
    constexpr float factor = 0.596831f;  // 15 / (8 pi)
    constexpr float hxmax = 6.0f, hymax = 4.0f, hzmax = 150.0f;
    const int nrec = c.numreceptor;
    float crec[maxreceptor + 1][maxspec + 1] = {};

    const int32_t* itra1 = c.itra1.data() - c.itra1.lbound(0);
    float addend[maxspec];

    for (int i = 1; i <= c.numpart; ++i) {
        if (itra1[i] != itime) continue;
        const int itage = std::abs(itime - c.itramem(i));
        const double xtra = c.xtra1(i), ytra = c.ytra1(i);
        const float ztra = c.ztra1(i);

        // ---- output grids
        if (with_grid) {
            int nage = 0;
            for (int n = 1; n <= c.nageclass; ++n) {
                if (itage < c.lage[n]) {
                    nage = n;
                    break;
                }
            }
            int kz = 0;
            for (int k = 1; k <= nzg; ++k) {
                if (ztra < og.outheight(k)) {
                    kz = k;
                    break;
                }
            }
            const int kp = release_slot(c, i);
            // A particle older than the last age class, above the output grid or of a
            // release point beyond the accumulators' release extent adds nothing to the grids.
            if (nage > 0 && kz > 0 && kp >= 1 && kp <= c.maxpointspec_act) {
                const float rhoi = c.ind_samp == -1 ? density_at(c, xtra, ytra, ztra, mind) : 1.0f;
                bool any = false;
                for (int ks = 1; ks <= nspec; ++ks) {
                    float a = c.xmass1(i, ks) / rhoi * weight;
                    if (bkdep) {
                        const float s = c.xscav_frac1(i, ks);
                        a = s >= 0.0f ? a * s : 0.0f;
                    }
                    addend[ks - 1] = a;
                    any = any || a != 0.0f;
                }
                if (any) {
                    const bool young = itage < 10800;
                    const int ncl = c.nclass(i);
                    const long base = gorigin + kz * gs[2] + kp * gs[4] + ncl * gs[5] +
                                      nage * gs[6];
                    add_to_grid(mother, xtra, ytra, dx, dy, young, base, sspec, nspec, addend);
                    if (with_nest) {
                        const long basen = norigin + kz * ns[2] + kp * ns[4] + ncl * ns[5] +
                                           nage * ns[6];
                        add_to_grid(nest, xtra, ytra, dx, dy, young, basen, sspecn, nspec,
                                    addend);
                    }
                }
            }
        }

        // ---- receptors: every sampled particle, whatever its level or position
        if (nrec > 0) {
            const float t = static_cast<float>(itage);
            const float st = std::sqrt(t);
            const float hz = std::min(50.0f + 0.3f * st, hzmax);
            const float zd = ztra / hz;
            if (zd > 1.0f) continue;
            const float hx = std::min((0.29f + 0.002222f * st) * c.dx + 1.2e-5f * t, hxmax);
            const float hy = std::min((0.18f + 0.001389f * st) * c.dy + 7.5e-6f * t, hymax);
            const float h = hx * hy * hz;
            for (int n = 1; n <= nrec; ++n) {
                const float xd = static_cast<float>((xtra - c.xreceptor[n]) / hx);
                if (xd * xd > 1.0f) continue;
                const float yd = static_cast<float>((ytra - c.yreceptor[n]) / hy);
                if (yd * yd > 1.0f) continue;
                const float r2 = xd * xd + yd * yd + zd * zd;
                if (r2 >= 1.0f) continue;
                const float xkern = factor * (1.0f - r2);
                for (int ks = 1; ks <= nspec; ++ks) crec[n][ks] += c.xmass1(i, ks) * xkern / h;
            }
        }
    }

    for (int n = 1; n <= nrec; ++n)
        for (int ks = 1; ks <= nspec; ++ks)
            c.creceptor(n, ks) += 2.0f * weight * crec[n][ks] / c.receptorarea[n];
}

}  // namespace zx
