// Release and age dimensions: release points, release slots per field, age classes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shared/par_mod.hpp"

namespace zx {

struct release_dims {
    int numpoint = 0;
    std::vector<std::string> compoint;  // 1..1001 entries, 45 characters each
    int maxpointspec_act = 1;
    int nageclass = 1;
    std::array<int, maxageclass + 1> lage{};  // 1..maxageclass
    int numparticlecount = 0;
};

}  // namespace zx
