// Convective column work arrays and the cloud-base mass flux kept from step to step.
#pragma once

#include <array>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct conv_mod {
    FArray<float, 2> cbaseflux;  // (0:nxmax-1, 0:nymax-1)
    FArray<float, 3> cbasefluxn; // nests: none in this build

    // The column handed to the moist convection scheme (level 1 at the ground; the extent
    // leaves room above the top level the scheme may look at).
    static constexpr int ncol = nuvzmax + 3;
    float psconv = 0.0f, tt2conv = 0.0f, td2conv = 0.0f;
    std::array<float, ncol + 2> tconv{}, qconv{}, qsconv{};
    std::array<float, ncol + 2> pconv{}, pconv_hpa{}, phconv{}, phconv_hpa{}, dpr{};
    std::array<float, ncol + 2> sub{}, uvzlev{};
    int nconvtop = 0;
    // fmass(k, kk): mass flux from level k to level kk (kg m-2 s-1); fmassfrac(k, kk): mass
    // moved in one step (kg m-2). (1:ncol, 1:ncol), laid out on first use.
    FArray<float, 2> fmass, fmassfrac;
    // column key and particle index of the sort by grid column (1:maxpart), laid out on first use
    FArray<int32_t, 1> igrid, ipoint;
};

}  // namespace zx
