// Output-grid numbers: origin, spacing and extent of the mother and the nested output grid.
#pragma once

namespace zx {

struct outgrid_numbers {
    float outlon0 = 0.0f;    // longitude of the first output column, degrees
    float outlat0 = 0.0f;    // latitude of the first output row, degrees
    float dxout = 0.0f;      // output spacing in longitude, degrees
    float dyout = 0.0f;      // output spacing in latitude, degrees
    int numxgrid = 0;        // output columns, 1
    int numygrid = 0;        // output rows, 1
    int numzgrid = 0;        // output levels, 1
    float xoutshift = 0.0f;  // xlon0 - outlon0, degrees
    float youtshift = 0.0f;  // ylat0 - outlat0, degrees
    // the same for the nested output grid
    float outlon0n = 0.0f;    // degrees
    float outlat0n = 0.0f;    // degrees
    float dxoutn = 0.0f;      // degrees
    float dyoutn = 0.0f;      // degrees
    int numxgridn = 0;        // 1
    int numygridn = 0;        // 1
    float xoutshiftn = 0.0f;  // xlon0 - outlon0n, degrees
    float youtshiftn = 0.0f;  // ylat0 - outlat0n, degrees
};

}  // namespace zx
