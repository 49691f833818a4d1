// Convective column work arrays and the cloud-base mass flux kept from step to step.
#pragma once

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct conv_mod {
    FArray<float, 2> cbaseflux;  // (0:nxmax-1, 0:nymax-1)
    FArray<float, 3> cbasefluxn; // nests: none in this build
};

}  // namespace zx
