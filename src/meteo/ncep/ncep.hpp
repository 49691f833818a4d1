// The NCEP kind of meteorological input: fields on isobaric levels from centre 7 (GFS and the
// like). Grid check, field reader and vertical transformation, and the source that holds them.
#pragma once

#include "meteo/met_source.hpp"

namespace zx {

void gridcheck_gfs(const run_settings& set, const run_paths& paths, const met_files& files,
                   met_grid& grid, met_fields& met);
void readwind_gfs(const run_paths& paths, const met_files& files, const met_grid& grid,
                  met_fields& met, int indj, int n, MetWork& w);
void verttransform_gfs(met_grid& grid, met_fields& met, int n, MetWork& w);

// Columns of a grid of the NCEP kind. A global grid that starts at 0 degrees and ends at 359
// degrees or later is relabelled so that model column 0 lies at 179 W: GRIB column k goes to
// model column i179 + k for k <= i180, else to k - i180 - 1. This is done only where the map is
// one to one and 179 W is a column of the grid; every other grid keeps its columns.
struct GfsColumns {
    bool relabel = false;
    int i179 = 0, i180 = 0;
    int column(int k) const { return !relabel ? k : (k <= i180 ? i179 + k : k - i180 - 1); }
};
// From the first and last longitude of a message (degrees as coded) and its number of columns.
GfsColumns gfs_columns(double xfirst, double xlast, int nxfield);

// Fields that the NCEP-kind reader needs on every isobaric level of the run (temperature, the
// two wind components, omega, relative humidity): their parameter codes and their names in
// messages.
inline constexpr int ncep_level_params[5] = {11, 33, 34, 39, 52};
const char* ncep_level_field_name(int param);

extern const MetSource ncep_source;

}  // namespace zx
