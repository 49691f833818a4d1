// Mass fluxes: the particle mass carried across the middle of the output cells (east-west and
// north-south lines through the cell centres, the middle height of each layer) in one
// displacement of a particle.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "output/output.hpp"
#include "output/particle_output.hpp"

namespace zx {

void calcfluxes(const com_mod& c, const outg_mod& og, flux_mod& fl, int nage, int jpart,
                float xold, float yold, float zold) {
    FArray<float, 7>& flux = fl.flux;
    // A crossing is booked only where the field has a cell for it: an age class beyond the
    // last one (a particle older than every class) or a release point outside the release
    // slots of the field adds nothing.
    if (!flux.allocated() || nage < 1 || nage > c.nageclass) return;
    const int kp = release_slot(c, jpart);
    if (kp < 1 || kp > c.maxpointspec_act) return;

    const int nxg = c.numxgrid, nyg = c.numygrid, nzg = c.numzgrid;
    const double xnew = c.xtra1(jpart), ynew = c.ytra1(jpart);
    const float znew = c.ztra1(jpart);

    const float xmean = static_cast<float>((static_cast<double>(xold) + xnew) * 0.5);
    const float ymean = static_cast<float>((static_cast<double>(yold) + ynew) * 0.5);
    const int ixave = static_cast<int>((xmean * c.dx + c.xoutshift) / c.dxout);
    const int jyave = static_cast<int>((ymean * c.dy + c.youtshift) / c.dyout);

    const int kzave = output_level_above(og.outheight, nzg, znew);

    const bool col_on = ixave >= 0 && ixave < nxg;
    const bool row_on = jyave >= 0 && jyave < nyg;

    // Vertical crossings of the middle heights, in the column of the mean position.
    if (col_on && row_on) {
        const int k1 = std::min(output_level_above(og.outheighthalf, nzg, zold), nzg);
        const int k2 = std::min(output_level_above(og.outheighthalf, nzg, znew), nzg);
        if (k1 < k2) {
            for (int ks = 1; ks <= c.nspec; ++ks) {
                const float xm = c.xmass1(jpart, ks);
                for (int kz = k1; kz < k2; ++kz) flux(5, ixave, jyave, kz, ks, kp, nage) += xm;
            }
        } else if (k2 < k1) {
            for (int ks = 1; ks <= c.nspec; ++ks) {
                const float xm = c.xmass1(jpart, ks);
                for (int kz = k2; kz < k1; ++kz) flux(6, ixave, jyave, kz, ks, kp, nage) += xm;
            }
        }
    }

    if (kzave > nzg) return;  // above the output grid: no horizontal crossing is booked

    // East-west crossings of the cell middles, at the row of the mean position. A step over
    // the periodic boundary of a global grid is first unwrapped by the grid's period (nxmin1
    // columns), so that it crosses the same cell middles as any other step of its length;
    // the columns it passes are then taken back onto the globe.
    if (row_on) {
        double xto = xnew;
        long period_out = 0;  // columns of the output grid around the globe, 0 when not whole
        if (std::fabs(static_cast<double>(xold) - xnew) >= static_cast<double>(c.nx) * 0.5) {
            const double period = static_cast<double>(c.nxmin1);
            xto = xnew + (static_cast<double>(xold) > xnew ? period : -period);
            const double pout = period * c.dx / c.dxout;
            if (std::fabs(pout - std::round(pout)) < 1e-3) period_out = std::lround(pout);
        }
        const int ix1 = static_cast<int>(std::floor((xold * c.dx + c.xoutshift) / c.dxout + 0.5f));
        const int ix2 = static_cast<int>(std::floor((xto * c.dx + c.xoutshift) / c.dxout + 0.5));
        const int comp = ix1 < ix2 ? 1 : 2;
        const int lo = std::min(ix1, ix2), hi = std::max(ix1, ix2) - 1;
        for (int i = lo; i <= hi; ++i) {
            long ix = i;
            if (period_out > 0) ix = ((ix % period_out) + period_out) % period_out;
            if (ix < 0 || ix >= nxg) continue;
            for (int ks = 1; ks <= c.nspec; ++ks)
                flux(comp, static_cast<int>(ix), jyave, kzave, ks, kp, nage) += c.xmass1(jpart, ks);
        }
    }

    // North-south crossings of the cell middles, at the column of the mean position.
    if (col_on) {
        const int jy1 = static_cast<int>((yold * c.dy + c.youtshift) / c.dyout + 0.5f);
        const int jy2 = static_cast<int>((ynew * c.dy + c.youtshift) / c.dyout + 0.5);
        if (jy1 < jy2) {
            const int lo = std::max(jy1, 0), hi = std::min(jy2 - 1, nyg - 1);
            for (int ks = 1; ks <= c.nspec; ++ks) {
                const float xm = c.xmass1(jpart, ks);
                for (int jy = lo; jy <= hi; ++jy) flux(3, ixave, jy, kzave, ks, kp, nage) += xm;
            }
        } else if (jy2 < jy1) {
            const int lo = std::max(jy2, 0), hi = std::min(jy1 - 1, nyg - 1);
            for (int ks = 1; ks <= c.nspec; ++ks) {
                const float xm = c.xmass1(jpart, ks);
                for (int jy = lo; jy <= hi; ++jy) flux(4, ixave, jy, kzave, ks, kp, nage) += xm;
            }
        }
    }
}

}  // namespace zx
