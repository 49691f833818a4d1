// The meteorological grid: extent, spacing, poles, vertical coordinates and heights.
#pragma once

#include <array>

#include "shared/par_mod.hpp"

namespace zx {

struct met_grid {
    int nx = 0;       // grid columns in longitude, 1
    int ny = 0;       // grid rows in latitude, 1
    int nxmin1 = 0;   // nx - 1, index of the last column
    int nymin1 = 0;   // ny - 1, index of the last row
    int nxfield = 0;  // columns in the input fields (without the added cyclic column), 1
    float dx = 0.0f;     // grid spacing in longitude, degrees
    float dy = 0.0f;     // grid spacing in latitude, degrees
    float xlon0 = 0.0f;  // longitude of the first column, degrees
    float ylat0 = 0.0f;  // latitude of the first row, degrees
    bool xglobal = false;  // grid spans all longitudes, switch
    bool sglobal = false;  // grid reaches the south pole, switch
    bool nglobal = false;  // grid reaches the north pole, switch
    float switchnorthg = 0.0f;  // row north of which the polar map serves, grid units
    float switchsouthg = 0.0f;  // row south of which the polar map serves, grid units
    // parameters of the polar stereographic maps of the north and south caps (mixed units)
    std::array<float, 9> northpolemap{}, southpolemap{};
    int nuvz = 0;     // levels of the horizontal wind (and scalars) as read, 1
    int nwz = 0;      // levels of the vertical wind as read, 1
    int nz = 0;       // levels of the transformed fields, 1
    int nlev_ec = 0;  // model levels of the input, 1
    int nconvlev = 0;  // levels the convection scheme works on, 1
    std::array<float, nwzmax + 1> akm{};    // coefficient a at the interfaces 1..nwzmax, Pa
    std::array<float, nwzmax + 1> bkm{};    // coefficient b at the interfaces 1..nwzmax, 1
    std::array<float, nuvzmax + 1> akz{};   // coefficient a at the levels 1..nuvzmax, Pa
    std::array<float, nuvzmax + 1> bkz{};   // coefficient b at the levels 1..nuvzmax, 1
    std::array<float, nwzmax + 1> aknew{};  // coefficient a of the transformed levels, Pa
    std::array<float, nwzmax + 1> bknew{};  // coefficient b of the transformed levels, 1
    std::array<float, nzmax + 1> height{};  // heights of the transformed levels, 1..nzmax, m
    int nmixz = 0;  // first level above the highest mixing height allowed, index
    bool init_height = true;  // until the first vertical transformation fixes height, nmixz
    float dxconst = 0.0f;  // grid units in x per m along a parallel at the equator, 1/m
    float dyconst = 0.0f;  // grid units in y per m along a meridian, 1/m
    // resolution factors of the nested meteorological grids against the mother grid, 0..maxnests, 1
    std::array<float, maxnests + 1> xresoln{}, yresoln{};
};

}  // namespace zx
