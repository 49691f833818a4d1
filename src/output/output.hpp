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

// Sampling of the particles due at itime onto the output grids and receptors.
void conccalc(Model& m, int itime, float weight);
// Writes the fields of one output time and clears the concentration accumulator; returns the
// relative uncertainties of the concentration, wet- and dry-deposition fields.
void concoutput(Model& m, int itime, float outnum, float& gridtotalunc, float& wetgridtotalunc,
                float& drygridtotalunc);
void concoutput_netcdf(Model& m, int itime, float outnum, float& gridtotalunc,
                       float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_surf(Model& m, int itime, float outnum, float& gridtotalunc,
                     float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_inversion(Model& m, int itime, float outnum, float& gridtotalunc,
                          float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_nest(Model& m, int itime, float outnum);
void concoutput_nest_netcdf(Model& m, int itime, float outnum);
void concoutput_surf_nest(Model& m, int itime, float outnum);
void concoutput_inversion_nest(Model& m, int itime, float outnum);
void initial_cond_calc(Model& m, int itime, int i);
void initial_cond_output(Model& m, int itime);
void initial_cond_output_inversion(Model& m, int itime);

}  // namespace zx
