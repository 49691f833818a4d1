// Work arrays of the plume-trajectory output.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct traj_work {
    // work arrays over the particles of one release, laid out at the first output time:
    // longitude, latitude (degrees), height above sea level (m), cluster number; and the
    // particle slots sorted by release point with the start of each point's run
    FArray<float, 1> traj_xl, traj_yl, traj_zl;
    FArray<int32_t, 1> traj_nclust, traj_order, traj_first;
};

}  // namespace zx
