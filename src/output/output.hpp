// Gridded output: output-grid set-up, sampling, writers, headers.
#pragma once

#include "shared/model.hpp"

namespace zx {

void outgrid_init(Model& m);
void outgrid_init_nest(Model& m);
void writeheader(Model& m);
void writeheader_nest(Model& m);
void writeheader_surf(Model& m);
void writeheader_nest_surf(Model& m);
void writeheader_txt(Model& m);
void writeheader_netcdf(Model& m, bool lnest);

}  // namespace zx
