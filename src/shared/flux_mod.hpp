// Mass fluxes through the output-grid cell faces.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct flux_mod {
    // (1:6, 0:numxgrid-1, 0:numygrid-1, 1:numzgrid, 1:nspec, 1:maxpointspec_act, 1:nageclass)
    FArray<float, 7> flux;
};

}  // namespace zx
