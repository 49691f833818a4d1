// Mass fluxes: the particle mass carried across the middle of the output cells (east-west and
// north-south lines through the cell centres, the middle height of each layer) in one
// displacement of a particle.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "output/output.hpp"
#include "output/particle_output.hpp"

namespace zx {

void calcfluxes(const run_settings& set, const met_grid& grid, const species_table& spec,
                const release_dims& rel, const outgrid_numbers& outn, const particle_slots& store,
                const outg_mod& og, flux_mod& fl, int nage, int jpart, float xold, float yold,
                float zold) {
    FArray<float, 7>& flux = fl.flux;
    // A crossing is booked only where the field has a cell for it: an age class beyond the
    // last one (a particle older than every class) or a release point outside the release
    // slots of the field adds nothing.
    if (!flux.allocated() || nage < 1 || nage > rel.nageclass) return;
    const int kp = release_slot(set, store, jpart);
    if (kp < 1 || kp > rel.maxpointspec_act) return;

    const int nxg = outn.numxgrid, nyg = outn.numygrid, nzg = outn.numzgrid;
    const double xnew = store.xtra1(jpart), ynew = store.ytra1(jpart);
    const float znew = store.ztra1(jpart);

    const float xmean = static_cast<float>((static_cast<double>(xold) + xnew) * 0.5);
    const float ymean = static_cast<float>((static_cast<double>(yold) + ynew) * 0.5);
    const int ixave = static_cast<int>((xmean * grid.dx + outn.xoutshift) / outn.dxout);
    const int jyave = static_cast<int>((ymean * grid.dy + outn.youtshift) / outn.dyout);

    const int kzave = output_level_above(og.outheight, nzg, znew);

    const bool col_on = ixave >= 0 && ixave < nxg;
    const bool row_on = jyave >= 0 && jyave < nyg;

    // Vertical crossings of the middle heights, in the column of the mean position.
    if (col_on && row_on) {
        const int k1 = std::min(output_level_above(og.outheighthalf, nzg, zold), nzg);
        const int k2 = std::min(output_level_above(og.outheighthalf, nzg, znew), nzg);
        if (k1 < k2) {
            for (int ks = 1; ks <= spec.nspec; ++ks) {
                const float xm = store.xmass1(jpart, ks);
                for (int kz = k1; kz < k2; ++kz) flux(5, ixave, jyave, kz, ks, kp, nage) += xm;
            }
        } else if (k2 < k1) {
            for (int ks = 1; ks <= spec.nspec; ++ks) {
                const float xm = store.xmass1(jpart, ks);
                for (int kz = k2; kz < k1; ++kz) flux(6, ixave, jyave, kz, ks, kp, nage) += xm;
            }
        }
    }

    if (kzave > nzg) return;  // above the output grid: no horizontal crossing is booked

    // The cell middles crossed are counted between the positions as the particle steps see
    // them: the old one is the single-precision position that the last step ended at, so the
    // new one is rounded alike and both indices are worked out in the same arithmetic. (With
    // the new position unrounded, a step that ends within rounding of a middle counts it on
    // neither side: the next step starts on the other side of it.)
    const double xnew_f = static_cast<float>(xnew), ynew_f = static_cast<float>(ynew);
    auto middle_x = [&](double x) {
        return static_cast<int>(std::floor((x * grid.dx + outn.xoutshift) / outn.dxout + 0.5));
    };
    auto middle_y = [&](double y) {
        return static_cast<int>((y * grid.dy + outn.youtshift) / outn.dyout + 0.5);
    };

    // East-west crossings of the cell middles, at the row of the mean position. A step over
    // the periodic boundary of a global grid is first unwrapped by the grid's period (nxmin1
    // columns), so that it crosses the same cell middles as any other step of its length;
    // the columns it passes are then taken back onto the globe.
    if (row_on) {
        double xto = xnew_f;
        long period_out = 0;  // columns of the output grid around the globe, 0 when not whole
        if (std::fabs(static_cast<double>(xold) - xnew) >= static_cast<double>(grid.nx) * 0.5) {
            const double period = static_cast<double>(grid.nxmin1);
            xto = xnew_f + (static_cast<double>(xold) > xnew ? period : -period);
            const double pout = period * grid.dx / outn.dxout;
            if (std::fabs(pout - std::round(pout)) < 1e-3) period_out = std::lround(pout);
        }
        const int ix1 = middle_x(xold);
        const int ix2 = middle_x(xto);
        const int comp = ix1 < ix2 ? 1 : 2;
        const int lo = std::min(ix1, ix2), hi = std::max(ix1, ix2) - 1;
        for (int i = lo; i <= hi; ++i) {
            long ix = i;
            if (period_out > 0) ix = ((ix % period_out) + period_out) % period_out;
            if (ix < 0 || ix >= nxg) continue;
            for (int ks = 1; ks <= spec.nspec; ++ks)
                flux(comp, static_cast<int>(ix), jyave, kzave, ks, kp, nage) +=
                    store.xmass1(jpart, ks);
        }
    }

    // North-south crossings of the cell middles, at the column of the mean position.
    if (col_on) {
        const int jy1 = middle_y(yold);
        const int jy2 = middle_y(ynew_f);
        if (jy1 < jy2) {
            const int lo = std::max(jy1, 0), hi = std::min(jy2 - 1, nyg - 1);
            for (int ks = 1; ks <= spec.nspec; ++ks) {
                const float xm = store.xmass1(jpart, ks);
                for (int jy = lo; jy <= hi; ++jy) flux(3, ixave, jy, kzave, ks, kp, nage) += xm;
            }
        } else if (jy2 < jy1) {
            const int lo = std::max(jy2, 0), hi = std::min(jy1 - 1, nyg - 1);
            for (int ks = 1; ks <= spec.nspec; ++ks) {
                const float xm = store.xmass1(jpart, ks);
                for (int jy = lo; jy <= hi; ++jy) flux(4, ixave, jy, kzave, ks, kp, nage) += xm;
            }
        }
    }
}

}  // namespace zx
