// Interpolation state of the particle being moved: cell, weights, time weights, profiles.
// Valid within one particle step; later routines of the step use what earlier ones left.
#pragma once

#include <array>

#include "shared/par_mod.hpp"

namespace zx {

struct interpol_mod {
    int ngrid = 0;
    int ix = 0, jy = 0, ixp = 0, jyp = 0;
    int induv = 0, indpot = 0, indz = 0, indzp = 0;
    std::array<int, 3> memind{};
    float ddx = 0, ddy = 0, rddx = 0, rddy = 0;
    float p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    float dt1 = 0, dt2 = 0, dtt = 0;
    bool depoindicator[maxspec + 1] = {};
    bool indzindicator[nzmax + 1] = {};
    float uprof[nzmax + 1] = {}, vprof[nzmax + 1] = {}, wprof[nzmax + 1] = {};
    float usigprof[nzmax + 1] = {}, vsigprof[nzmax + 1] = {}, wsigprof[nzmax + 1] = {};
    float rhoprof[nzmax + 1] = {}, rhogradprof[nzmax + 1] = {};
    float u = 0, v = 0, w = 0, usig = 0, vsig = 0, wsig = 0;
};

}  // namespace zx
