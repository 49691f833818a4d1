// Land surface: the land-use inventory, roughness lengths and surface resistances.
#pragma once

#include <array>
#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct land_surface {
    // land-use inventory as read (1:1200, 1:600, 1:6): three class numbers and their shares (%)
    FArray<int16_t, 3> landinvent;
    std::array<float, numclass + 1> z0{};  // roughness length per class 1..numclass, m
    // surface resistances per seasonal category 1..5 and land-use class 1..numclass, s/m
    FArray<float, 2> ri;   // minimum stomatal resistance (1:5, 1:numclass), s/m
    FArray<float, 2> rac;  // in-canopy aerodynamic resistance (1:5, 1:numclass), s/m
    // resistances of each gas (1:maxspec, 1:5, 1:numclass), s/m
    FArray<float, 3> rlu;  // cuticle resistance, s/m
    FArray<float, 3> rgs;  // ground resistance, s/m
    FArray<float, 3> rcl;  // lower-canopy resistance, s/m
};

}  // namespace zx
