// Land-use fractions of every meteorological grid cell, sampled from the 0.3-degree global
// inventory at 10 x 10 points per cell; cells without inventory data take one class from the
// land-sea mask.
#include <string>

#include "meteo/meteo.hpp"
#include "meteo/parallel_rows.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {
constexpr float dxlu = 0.3f;
constexpr int lumaxx = 1200, lumaxy = 600;
constexpr float xlon0lu = -180.0f, ylat0lu = -90.0f;
constexpr int nrefine = 10;
constexpr int class_water = 7;   // open water, salt and fresh
constexpr int class_range = 3;   // range land
}  // namespace

void assignland(const met_grid& grid, met_fields& met, const land_surface& land) {
    if (!land.landinvent.allocated()) return;

    // The fraction of each class in one inventory cell (a class named twice takes the later
    // share); entries of class 0 carry no data.
    auto cell_fractions = [&](int ix, int jy, float* frac) {
        for (int k = 1; k <= numclass; ++k) frac[k] = 0.0f;
        const float sumperc = static_cast<float>(
            land.landinvent(ix, jy, 4) + land.landinvent(ix, jy, 5) + land.landinvent(ix, jy, 6));
        for (int li = 1; li <= 3; ++li) {
            const int k = land.landinvent(ix, jy, li);
            if (k < 1 || k > numclass) continue;
            frac[k] = sumperc > 0.0f ? static_cast<float>(land.landinvent(ix, jy, li + 3)) / sumperc
                                     : 0.0f;
        }
    };

    // each column of cells on its own core: a cell's fractions are its own
    rows_on_every_core(0, grid.nxmin1, [&](int ix) {
        float frac[numclass + 1];
        for (int jy = 0; jy <= grid.nymin1; ++jy) {
            for (int k = 1; k <= numclass; ++k) met.xlanduse(ix, jy, k) = 0.0f;
            float sumperc = 0.0f;
            for (int iix = 1; iix <= nrefine; ++iix) {
                float xlon = (static_cast<float>(ix) +
                              (static_cast<float>(iix) - 1.0f) / static_cast<float>(nrefine)) *
                                 grid.dx +
                             grid.xlon0;
                if (xlon >= 180.0f) xlon = xlon - 360.0f;
                int xi = static_cast<int>((xlon - xlon0lu) / dxlu) + 1;
                for (int jjy = 1; jjy <= nrefine; ++jjy) {
                    const float ylat = (static_cast<float>(jy) + (static_cast<float>(jjy) - 1.0f) /
                                                                     static_cast<float>(nrefine)) *
                                           grid.dy +
                                       grid.ylat0;
                    int yj = static_cast<int>((ylat - ylat0lu) / dxlu) + 1;
                    if (xi > lumaxx) xi = xi - lumaxx;
                    if (yj > lumaxy) yj = yj - lumaxy;
                    if (xi < 0) {
                        fatal_box({free_line("problem with landuseinv sampling: ", xlon, xlon0lu,
                                             ix, iix, grid.xlon0, grid.dx, nxmax)});
                    }
                    // a sample just west of the inventory's first column lies in its last one
                    if (xi == 0) xi = lumaxx;
                    if (yj < 1) yj = 1;
                    cell_fractions(xi, yj, frac);
                    for (int k = 1; k <= numclass; ++k) {
                        met.xlanduse(ix, jy, k) = met.xlanduse(ix, jy, k) + frac[k];
                        sumperc = sumperc + met.xlanduse(ix, jy, k);
                    }
                }
            }
            if (sumperc > 0.0f) {
                float sum = 0.0f;
                for (int k = 1; k <= numclass; ++k) {
                    met.xlanduse(ix, jy, k) =
                        met.xlanduse(ix, jy, k) / static_cast<float>(nrefine * nrefine);
                    sum += met.xlanduse(ix, jy, k);
                }
                if (sum < 0.99999f)
                    for (int k = 1; k <= numclass; ++k)
                        met.xlanduse(ix, jy, k) = met.xlanduse(ix, jy, k) / sum;
            } else {
                // no inventory data under the cell: water where the land-sea mask says sea,
                // range land otherwise
                if (met.lsm(ix, jy) < 0.1f)
                    met.xlanduse(ix, jy, class_water) = 1.0f;
                else
                    met.xlanduse(ix, jy, class_range) = 1.0f;
            }
        }
    });
}

}  // namespace zx
