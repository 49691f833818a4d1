// What the vertical transformations of both kinds of input do alike.
#include "meteo/meteo.hpp"

namespace zx {

// Fills the vertical density gradient of row jy in slot n from the density already on the model
// levels, so rho of that row must be complete; inside, differences span both neighbouring layers.
void density_gradient(const met_grid& g, met_fields& f, int jy, int n) {
    const int nx = g.nx, nz = g.nz;
    for (int ix = 0; ix < nx; ++ix)
        f.drhodz(ix, jy, 1, n) =
            (f.rho(ix, jy, 2, n) - f.rho(ix, jy, 1, n)) / (g.height[2] - g.height[1]);
    for (int kz = 2; kz <= nz - 1; ++kz)
        for (int ix = 0; ix < nx; ++ix)
            f.drhodz(ix, jy, kz, n) = (f.rho(ix, jy, kz + 1, n) - f.rho(ix, jy, kz - 1, n)) /
                                      (g.height[kz + 1] - g.height[kz - 1]);
    // Must follow the loop above, because the top level copies its finished neighbour.
    for (int ix = 0; ix < nx; ++ix) f.drhodz(ix, jy, nz, n) = f.drhodz(ix, jy, nz - 1, n);
}

}  // namespace zx
