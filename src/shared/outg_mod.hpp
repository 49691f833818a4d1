// Output-grid arrays and work grids.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct outg_mod {
    FArray<float, 1> outheight, outheighthalf;  // 1..numzgrid
    FArray<float, 2> oroout, area, areaeast, areanorth;  // (0:numxgrid-1, 0:numygrid-1)
    FArray<float, 3> volume;                             // (0:numxgrid-1, 0:numygrid-1, 1:numzgrid)
    FArray<float, 2> orooutn, arean;
    FArray<float, 3> volumen;
    // work grids of the writers
    FArray<float, 3> densityoutgrid, factor3d, grid;
    FArray<float, 2> wetgrid, drygrid;
    FArray<float, 3> factor_drygrid;
};

}  // namespace zx
