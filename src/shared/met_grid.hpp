// The meteorological grid: extent, spacing, poles, vertical coordinates and heights.
#pragma once

#include <array>

#include "shared/par_mod.hpp"

namespace zx {

struct met_grid {
    int nx = 0, ny = 0, nxmin1 = 0, nymin1 = 0, nxfield = 0;
    float dx = 0.0f, dy = 0.0f, xlon0 = 0.0f, ylat0 = 0.0f;
    bool xglobal = false, sglobal = false, nglobal = false;
    float switchnorthg = 0.0f, switchsouthg = 0.0f;
    std::array<float, 9> northpolemap{}, southpolemap{};
    int nuvz = 0, nwz = 0, nz = 0, nlev_ec = 0;
    int nconvlev = 0;
    std::array<float, nwzmax + 1> akm{}, bkm{};    // 1..nwzmax
    std::array<float, nuvzmax + 1> akz{}, bkz{};   // 1..nuvzmax
    std::array<float, nwzmax + 1> aknew{}, bknew{};
    std::array<float, nzmax + 1> height{};         // 1..nzmax, model-level heights (m)
    int nmixz = 0;
    bool init_height = true;  // until the first vertical transformation fixes height, nmixz
    float dxconst = 0.0f, dyconst = 0.0f;
    // resolution factors of the nested meteorological grids against the mother grid, 0..maxnests
    std::array<float, maxnests + 1> xresoln{}, yresoln{};
};

}  // namespace zx
