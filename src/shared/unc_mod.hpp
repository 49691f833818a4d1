// Concentration and deposition accumulators.
#pragma once

#include <vector>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

// One particle of the wet scavenging: what it deposits.
struct ScavengedParticle {
    int j = 0;         // slot
    int nage = 0;      // age class
    bool any = false;  // whether it deposits anything
    float wetdeposit[maxspec + 1] = {};  // deposit per species, index 1..nspec, kg
};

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
    // the wet scavenging's block of scavenged particles, laid out at its first call
    std::vector<ScavengedParticle> scavenged;
};

}  // namespace zx
