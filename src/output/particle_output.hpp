// Particle output: dumps and their restart reader, fluxes and plume trajectories.
#pragma once

#include "shared/model.hpp"

namespace zx {

void readpartpositions(Model& m);
void openouttraj(Model& m);
void partoutput(Model& m, int itime);
void partpos_average(Model& m, int itime, int j);
void partoutput_average(Model& m, int itime);
void calcfluxes(Model& m, int nage, int ipart, float xold, float yold, float zold);
void fluxoutput(Model& m, int itime);
void plumetraj(Model& m, int itime);
// The short-format particle dump (positions in compact integers).
void partoutput_short(Model& m, int itime);

}  // namespace zx
