// The writers of a run's gridded output and of its headers, chosen once from the settings:
// binary (all levels, surface only, per release for inversions) or netCDF, on the mother grid
// and the nested grid. The time loop and the start-up call what is chosen here.
#pragma once

#include "output/output.hpp"
#include "shared/model.hpp"

namespace zx {

// Relative uncertainties of the concentration, wet- and dry-deposition fields of the last
// output time.
struct OutputUncertainty {
    float grid = 0.0f, wet = 0.0f, dry = 0.0f;
};

// Writes the gridded fields of one output time (outnum: sum of the sampling weights).
using GridWriter = void (*)(Model& m, int itime, float outnum, OutputUncertainty& u);
// Writes the initial-condition fields at the end of a backward run.
using InitialCondWriter = void (*)(Model& m, int itime);
// Writes one header file of the gridded output.
using HeaderWriter = void (*)(Model& m, const OutputView& v);

struct OutputWriters {
    static constexpr int max_headers = 4;
    GridWriter grid = nullptr;       // mother grid; none without gridded output (IOUT 4)
    GridWriter grid_nest = nullptr;  // nested grid; none without nested output
    InitialCondWriter initial_cond = nullptr;  // none unless a backward run asks for them
    // The header of the chosen format (mother, then nest), then the headers written in every
    // run: the binary header, the text header and the binary header of the surface or nest.
    HeaderWriter format_headers[2] = {};
    HeaderWriter run_headers[max_headers] = {};
};

// The writers for the settings as checked and derived by the COMMAND reader.
OutputWriters choose_output_writers(const run_settings& c);

// Every header of the run, in the order of the choice; "call writeheader" between the two
// groups in verbose mode.
void write_headers(Model& m, const OutputWriters& w);

}  // namespace zx
