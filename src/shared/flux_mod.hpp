// Mass fluxes through the output-grid cell faces.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct flux_mod {
    // particle mass carried through the cell faces, summed: 1 eastward, 2 westward,
    // 3 northward, 4 southward, 5 upward, 6 downward, kg
    // (1:6, 0:numxgrid-1, 0:numygrid-1, 1:numzgrid, 1:nspec, 1:maxpointspec_act, 1:nageclass)
    FArray<float, 7> flux;
};

}  // namespace zx
