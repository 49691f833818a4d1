// Release points: boxes (grid units after the conversion at start-up), heights, masses.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/farray.hpp"

namespace zx {

struct point_mod {
    // index 1..numpoint
    FArray<int32_t, 1> ireleasestart, ireleaseend, npart;
    FArray<int16_t, 1> kindz;
    FArray<double, 1> xpoint1, xpoint2, ypoint1, ypoint2;
    FArray<float, 1> zpoint1, zpoint2;
    FArray<float, 2> xmass;  // (1:numpoint, 1:maxspec)
    FArray<float, 1> rho_rel;
};

}  // namespace zx
