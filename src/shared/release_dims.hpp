// Release and age dimensions: release points, release slots per field, age classes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shared/par_mod.hpp"

namespace zx {

struct release_dims {
    int numpoint = 0;                   // number of release points, 1
    std::vector<std::string> compoint;  // release names, 1..1001 entries, 45 characters each
    int maxpointspec_act = 1;           // release slots of the output fields, 1
    int nageclass = 1;                  // number of age classes, 1
    std::array<int, maxageclass + 1> lage{};  // upper age of each class 1..maxageclass, s
    int numparticlecount = 0;  // particles created so far in the run (sequence number), 1
    int lsettling = 1;  // gravitational settling (off when a release mixes species), switch 0/1
};

}  // namespace zx
