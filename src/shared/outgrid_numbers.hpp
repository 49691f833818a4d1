// Output-grid numbers: origin, spacing and extent of the mother and the nested output grid.
#pragma once

namespace zx {

struct outgrid_numbers {
    float outlon0 = 0.0f, outlat0 = 0.0f, dxout = 0.0f, dyout = 0.0f;
    int numxgrid = 0, numygrid = 0, numzgrid = 0;
    float xoutshift = 0.0f, youtshift = 0.0f;
    float outlon0n = 0.0f, outlat0n = 0.0f, dxoutn = 0.0f, dyoutn = 0.0f;
    int numxgridn = 0, numygridn = 0;
    float xoutshiftn = 0.0f, youtshiftn = 0.0f;
};

}  // namespace zx
