// Concentration and deposition accumulators.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct unc_mod {
    // summed mass in the output cells per uncertainty class, kg
    // (0:numxgrid-1, 0:numygrid-1, 1:numzgrid, 1:maxspec, 1:maxpointspec_act, 1:nclassunc,
    //  1:nageclass)
    FArray<float, 7> gridunc;
    // deposited mass, wet and dry, kg
    // (0:numxgrid-1, 0:numygrid-1, 1:maxspec, 1:maxpointspec_act, 1:nclassunc, 1:nageclass)
    FArray<float, 6> wetgridunc, drygridunc;
    FArray<float, 7> griduncn;                 // the same for the nested output grid, kg
    FArray<float, 6> wetgriduncn, drygriduncn;  // kg
    // initial-condition field of backward runs, summed particle mass in the output cells
    // (0:numxgrid-1, 0:numygrid-1, 1:numzgrid, 1:maxspec, 1:numpoint)
    FArray<float, 5> init_cond;
};

}  // namespace zx
