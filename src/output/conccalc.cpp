// Sampling of the particle cloud onto the output grids and the receptors.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "output/output.hpp"
#include "output/sampling.hpp"

namespace zx {

void conccalc(Model& m, int itime, float weight) {
    com_mod& c = m.com;
    const outg_mod& og = m.outg;
    const int nspec = c.nspec;
    const int nzg = c.numzgrid;
    const bool bkdep = c.drybkdep || c.wetbkdep;
    const int mind = c.memind[2];
    const double dx = c.dx, dy = c.dy;

    SampleGrid mother{c.xoutshift, c.youtshift, c.dxout, c.dyout, c.numxgrid, c.numygrid,
                      m.unc.gridunc.data(),
                      m.unc.gridunc.allocated() ? m.unc.gridunc.stride(1) : 0};
    SampleGrid nest{c.xoutshiftn, c.youtshiftn, c.dxoutn, c.dyoutn, c.numxgridn, c.numygridn,
                    m.unc.griduncn.data(),
                    m.unc.griduncn.allocated() ? m.unc.griduncn.stride(1) : 0};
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
