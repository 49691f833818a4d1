// Output-grid arrays and work grids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/farray.hpp"
#include "shared/sample_work.hpp"

namespace zx {

struct outg_mod {
    FArray<float, 1> outheight;      // upper edges of the output levels 1..numzgrid, m
    FArray<float, 1> outheighthalf;  // middles of the output levels 1..numzgrid, m
    FArray<float, 2> oroout;  // orography of the output cells (0:numxgrid-1, 0:numygrid-1), m
    FArray<float, 2> area;    // area of the output cells (0:numxgrid-1, 0:numygrid-1), m2
    // cell-face areas for the mass fluxes: (0:numxgrid-1, 0:numygrid-1, 1:numzgrid), m2
    FArray<float, 3> areaeast, areanorth;
    FArray<float, 3> volume;  // cell volumes (0:numxgrid-1, 0:numygrid-1, 1:numzgrid), m3
    FArray<float, 2> orooutn;  // the same for the nested output grid, m
    FArray<float, 2> arean;    // m2
    FArray<float, 3> volumen;  // m3
    // work grids of the writers, of the larger output grid
    FArray<float, 3> densityoutgrid;  // air density of the output cells, kg/m3
    FArray<float, 3> factor3d;        // factor from summed mass to the written field
    FArray<float, 3> grid;            // field of one species, release and age class
    FArray<float, 2> wetgrid;         // wet deposition of one species, release and age class
    FArray<float, 2> drygrid;         // dry deposition of one species, release and age class
    FArray<float, 3> factor_drygrid;  // air density over dry-air density, 1
    FArray<float, 3> gridsigma;       // spread of grid over the uncertainty classes
    FArray<float, 3> densitydrygrid;  // dry-air density of the output cells, kg/m3
    FArray<float, 2> wetgridsigma;    // spread of wetgrid over the uncertainty classes
    FArray<float, 2> drygridsigma;    // spread of drygrid over the uncertainty classes
    // run-length encoding vectors, 1 .. X*Y*numzgrid of the larger output grid
    FArray<float, 1> sparse_dump_r;    // values of the non-zero cells
    FArray<float, 1> sparse_dump_u;    // uncertainties of the non-zero cells
    FArray<int32_t, 1> sparse_dump_i;  // cell numbers that start a run, index
    // the sampling's block of sampled particles, laid out at its first call
    std::vector<ParticleSample> samples;
    std::vector<NestSample> nest_samples;
    // the sharing of the adding between the threads, mother and nested grid
    SampleBalance balance, balancen;
    // the additions of a block's samples onto the grid cells, listed by band (each thread's own
    // cells), and per thread of the placing and band the count and first entry in that list;
    // the block's samples that may add to a receptor
    std::vector<SampleAdd> sample_adds;
    std::vector<int> sample_band_count, sample_band_first;
    std::vector<uint8_t> sample_at_receptor;
    // the sampling onto small grids by blocks of slots: the sums of each block after the first
    // (mother grid, then nested grid; zero between samplings), and each block's slots that may
    // add to a receptor
    std::vector<float> sample_block_sums;
    std::vector<std::vector<int>> sample_block_receptor_slots;
    // "dates" of the binary writer: true until the end of its first output time, and the open
    // status of the file ("REPLACE" at the first output time, "OLD" afterwards)
    bool dates_init = true;                   // switch
    std::string dates_file_stat = "REPLACE";  // text
    // per-release writers (mother and nested grid): true until the end of their first call,
    // and per release slot (1 .. maxpointspec_act, laid out at the first call) true until the
    // release's file has been opened once in this run
    bool lstart = true, lnstart = true;        // switch
    std::vector<bool> lstartrel, lnstartrel;  // switch per release
    // the same for the per-release initial-condition files
    bool listart = true;             // switch
    std::vector<bool> listartrel;   // switch per release
};

}  // namespace zx
