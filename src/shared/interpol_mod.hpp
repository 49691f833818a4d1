// Interpolation state of the particle being moved: cell, weights, time weights, profiles.
// Valid within one particle step; later routines of the step use what earlier ones left.
#pragma once

#include <array>

#include "shared/par_mod.hpp"

namespace zx {

struct interpol_mod {
    int ngrid = 0;  // grid of the particle: 0 the mother grid, n a nest, index
    int ix = 0, jy = 0;    // cell corner west/south of the particle, index
    int ixp = 0, jyp = 0;  // cell corner east/north of the particle, index
    int indz = 0;    // level below the particle, index
    int indzp = 0;   // level above the particle, index
    float ddx = 0, ddy = 0;    // position within the cell from its west/south side, 1
    float rddx = 0, rddy = 0;  // 1 - ddx, 1 - ddy, 1
    float p1 = 0, p2 = 0, p3 = 0, p4 = 0;  // bilinear weights of the four corners, 1
    float dt1 = 0;  // time since the earlier field, s
    float dt2 = 0;  // time to the later field, s
    float dtt = 0;  // 1 / (dt1 + dt2), 1/s
    bool depoindicator[maxspec + 1] = {};  // deposition velocity still to interpolate, switch
    bool indzindicator[nzmax + 1] = {};    // level profile still to interpolate, switch
    float uprof[nzmax + 1] = {};  // u at the levels, m/s
    float vprof[nzmax + 1] = {};  // v at the levels, m/s
    float wprof[nzmax + 1] = {};  // w at the levels, m/s
    float usigprof[nzmax + 1] = {};  // standard deviation of u over the cell at the levels, m/s
    float vsigprof[nzmax + 1] = {};  // the same of v, m/s
    float wsigprof[nzmax + 1] = {};  // the same of w, m/s
    float rhoprof[nzmax + 1] = {};      // air density at the levels, kg/m3
    float rhogradprof[nzmax + 1] = {};  // vertical gradient of the air density, kg/m4
    float u = 0, v = 0, w = 0;           // wind at the particle, m/s
    float usig = 0, vsig = 0, wsig = 0;  // standard deviation of the wind over the cell, m/s
};

}  // namespace zx
