// Work arrays of the plume-trajectory output.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct traj_work {
    // work arrays over the particles of one release, laid out at the first output time
    FArray<float, 1> traj_xl;        // longitude, degrees
    FArray<float, 1> traj_yl;        // latitude, degrees
    FArray<float, 1> traj_zl;        // height above sea level, m
    FArray<int32_t, 1> traj_nclust;  // cluster of the particle, index
    FArray<int32_t, 1> traj_order;   // particle slots sorted by release point, index
    FArray<int32_t, 1> traj_first;   // start of each release point's run in traj_order, index
};

}  // namespace zx
