// OH climatology and the two hourly OH fields.
#pragma once

#include <array>

#include "shared/farray.hpp"

namespace zx {

struct oh_mod {
    // monthly mean OH concentration (lon, lat, level, month), molecules/cm3
    FArray<float, 4> OH_field;
    FArray<float, 4> OH_hourly;  // OH concentration at the two hours in memory, molecules/cm3
    std::array<int, 3> memOHtime{};  // time of the two hourly fields 1..2, s
    int nxOH = 0, nyOH = 0, nzOH = 0;  // extent of the OH grid, 1
    // OH grid: longitudes, latitudes (degrees), level heights (m above ground), 1..n each
    FArray<float, 1> lonOH, latOH, altOH;
    bool lonOH_ascending = false, latOH_ascending = false;  // allow a bisection search, switch
    // upper edges of the OH levels (1..nzOH), refilled by every OH reaction step, m
    FArray<float, 1> altOHtop;
    // photolysis-rate grid (1..360, 1..180), degrees, and its monthly mean J(O1D)
    // (360, 180, 12), 1/s
    std::array<float, 361> lonjr{};
    std::array<float, 181> latjr{};
    FArray<float, 3> jrate_average;
};

}  // namespace zx
