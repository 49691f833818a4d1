// Land surface: the land-use inventory, roughness lengths and surface resistances.
#pragma once

#include <array>
#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct land_surface {
    FArray<int16_t, 3> landinvent;  // (1:1200, 1:600, 1:6) classes and shares as read
    std::array<float, numclass + 1> z0{};  // roughness length per class, 1..numclass
    // surface resistances (s/m) per seasonal category 1..5 and land-use class 1..numclass:
    // minimum stomatal and in-canopy aerodynamic resistance
    FArray<float, 2> ri, rac;          // (1:5, 1:numclass)
    // cuticle, ground and lower-canopy resistance of each gas
    FArray<float, 3> rlu, rgs, rcl;    // (1:maxspec, 1:5, 1:numclass)
};

}  // namespace zx
