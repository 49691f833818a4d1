// Domain filling: the fill box and the state of the boundary inflow.
#pragma once

#include <array>
#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct domain_fill {
    // fill box in grid indices (1 west/south, 2 east/north) and whether it is the whole globe
    std::array<int, 3> nx_we{}, ny_sn{};
    bool gdomainfill = false;
    // boundary columns of the box: number of particle levels per row (west/east side) or
    // column (south/north side), their heights (m) and the inflowing air mass not yet turned
    // into particles (kg); (1:2, 0:nymax-1 or 0:nxmax-1, 1:maxcolumn), laid out at the fill
    FArray<int32_t, 2> numcolumn_we, numcolumn_sn;
    FArray<float, 3> zcolumn_we, zcolumn_sn, acc_mass_we, acc_mass_sn;
    int numcolumn = 0;              // most particles in one column of the initial fill
    float xmassperparticle = 0.0f;  // air mass of every particle fed in at the boundaries (kg)
};

}  // namespace zx
