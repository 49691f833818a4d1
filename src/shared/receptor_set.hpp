// Receptors: names, positions, areas and the concentrations at them.
#pragma once

#include <array>
#include <string>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct receptor_set {
    int numreceptor = 0;  // number of receptors, 1
    std::array<std::string, maxreceptor + 1> receptorname{};  // names, 1..maxreceptor, text
    std::array<float, maxreceptor + 1> xreceptor{};     // receptor position in x, grid units
    std::array<float, maxreceptor + 1> yreceptor{};     // receptor position in y, grid units
    std::array<float, maxreceptor + 1> receptorarea{};  // area of the receptor's grid cell, m2
    // concentration at each receptor summed over the samples of one output time, before the
    // output scaling (1:maxreceptor, 1:maxspec)
    FArray<float, 2> creceptor;
};

}  // namespace zx
