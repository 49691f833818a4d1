// The ECMWF kind of meteorological input: fields on hybrid model levels from centre 98. Grid
// check, field reader and vertical transformation, and the source that holds them.
#pragma once

#include "meteo/met_source.hpp"

namespace zx {

void gridcheck_ecmwf(const run_settings& set, const run_paths& paths, const met_files& files,
                     met_grid& grid, met_fields& met);
void readwind_ecmwf(const run_paths& paths, const met_files& files, const met_grid& grid,
                    met_fields& met, int indj, int n, MetWork& w);
void verttransform_ecmwf(met_grid& grid, met_fields& met, int n, MetWork& w);

extern const MetSource ecmwf_source;

}  // namespace zx
