// Output-grid arrays and work grids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/farray.hpp"

namespace zx {

struct outg_mod {
    FArray<float, 1> outheight, outheighthalf;  // 1..numzgrid
    FArray<float, 2> oroout, area;  // (0:numxgrid-1, 0:numygrid-1)
    // cell-face areas for the mass fluxes: (0:numxgrid-1, 0:numygrid-1, 1:numzgrid)
    FArray<float, 3> areaeast, areanorth;
    FArray<float, 3> volume;                             // (0:numxgrid-1, 0:numygrid-1, 1:numzgrid)
    FArray<float, 2> orooutn, arean;
    FArray<float, 3> volumen;
    // work grids of the writers
    FArray<float, 3> densityoutgrid, factor3d, grid;
    FArray<float, 2> wetgrid, drygrid;
    FArray<float, 3> factor_drygrid;
    FArray<float, 3> gridsigma, densitydrygrid;
    FArray<float, 2> wetgridsigma, drygridsigma;
    // run-length encoding vectors, 1 .. X*Y*numzgrid of the larger output grid
    FArray<float, 1> sparse_dump_r, sparse_dump_u;
    FArray<int32_t, 1> sparse_dump_i;
    // "dates" of the binary writer: true until the end of its first output time, and the open
    // status of the file ("REPLACE" at the first output time, "OLD" afterwards)
    bool dates_init = true;
    std::string dates_file_stat = "REPLACE";
    // per-release writers (mother and nested grid): true until the end of their first call,
    // and per release slot (1 .. maxpointspec_act, laid out at the first call) true until the
    // release's file has been opened once in this run
    bool lstart = true, lnstart = true;
    std::vector<bool> lstartrel, lnstartrel;
    // the same for the per-release initial-condition files
    bool listart = true;
    std::vector<bool> listartrel;
};

}  // namespace zx
