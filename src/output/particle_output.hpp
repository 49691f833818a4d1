// Particle output: dumps and their restart reader, fluxes and plume trajectories.
#pragma once

#include "shared/model.hpp"

namespace zx {

// Restores the particles of an earlier run from its end dump.
void readpartpositions(com_mod& c, random_state& rnd);
// Opens the plume trajectory file and writes its header.
void openouttraj(com_mod& c, const point_mod& p);
// The particle dump of one output time.
void partoutput(const com_mod& c, int itime);
// Adds the position and the meteorology at particle j to its running averages.
void partpos_average(com_mod& c, int itime, int j);
// The dump of the averaged particle positions; starts the averages afresh.
void partoutput_average(com_mod& c, int itime);
// The mass that particle ipart carried across the middles of the output cells into flux.
void calcfluxes(const com_mod& c, const outg_mod& og, flux_mod& fl, int nage, int ipart,
                float xold, float yold, float zold);
// The flux file of one output time; clears the flux accumulator.
void fluxoutput(const com_mod& c, const outg_mod& og, flux_mod& fl, int itime);
// The plume trajectory records of one output time (clusters of each release point).
void plumetraj(com_mod& c, const point_mod& p, int itime);
// The short-format particle dump (positions in compact integers).
void partoutput_short(const com_mod& c, int itime);

}  // namespace zx
