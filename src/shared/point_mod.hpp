// Release points: boxes (grid units after the conversion at start-up), heights, masses.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/farray.hpp"

namespace zx {

struct point_mod {
    // index 1..numpoint
    FArray<int32_t, 1> ireleasestart;  // start of the release from bdate, s
    FArray<int32_t, 1> ireleaseend;    // end of the release from bdate, s
    FArray<int32_t, 1> npart;          // particles to release, 1
    FArray<int16_t, 1> kindz;          // height kind: 1 above ground, 2 above sea, 3 pressure
    FArray<double, 1> xpoint1, xpoint2;  // west and east edge of the box, grid units
    FArray<double, 1> ypoint1, ypoint2;  // south and north edge of the box, grid units
    FArray<float, 1> zpoint1, zpoint2;   // lower and upper height of the box, m (hPa for kindz 3)
    FArray<float, 2> xmass;    // released mass (1:numpoint, 1:maxspec), kg
    FArray<float, 1> rho_rel;  // air density at the release, kg/m3
};

}  // namespace zx
