// Domain filling: the fill box and the state of the boundary inflow.
#pragma once

#include <array>
#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct domain_fill {
    // fill box in grid indices (1 west/south, 2 east/north), index
    std::array<int, 3> nx_we{}, ny_sn{};
    bool gdomainfill = false;  // the box is the whole globe, switch
    // boundary columns of the box, (1:2, 0:nymax-1 or 0:nxmax-1, 1:maxcolumn) for the
    // west/east sides (per row) and the south/north sides (per column), laid out at the fill:
    FArray<int32_t, 2> numcolumn_we, numcolumn_sn;  // particle levels of the column, 1
    FArray<float, 3> zcolumn_we, zcolumn_sn;        // heights of the levels, m
    FArray<float, 3> acc_mass_we, acc_mass_sn;      // inflowing air mass not yet released, kg
    float xmassperparticle = 0.0f;  // air mass of every particle fed in at the boundaries, kg
};

}  // namespace zx
