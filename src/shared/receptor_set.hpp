// Receptors: names, positions, areas and the concentrations at them.
#pragma once

#include <array>
#include <string>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct receptor_set {
    int numreceptor = 0;
    std::array<std::string, maxreceptor + 1> receptorname{};
    std::array<float, maxreceptor + 1> xreceptor{}, yreceptor{}, receptorarea{};
    FArray<float, 2> creceptor;  // (1:maxreceptor, 1:maxspec)
};

}  // namespace zx
