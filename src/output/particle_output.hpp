// Particle output: dumps and their restart reader, fluxes and plume trajectories.
#pragma once

#include "shared/flux_mod.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/open_files.hpp"
#include "shared/outg_mod.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/particle_slots.hpp"
#include "shared/point_mod.hpp"
#include "shared/random_state.hpp"
#include "shared/release_dims.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"
#include "shared/traj_work.hpp"

namespace zx {

// Restores the particles of an earlier run from its end dump.
void readpartpositions(const run_settings& set, const run_paths& paths, const met_grid& grid,
                       const species_table& spec, const outgrid_numbers& outn, release_dims& rel,
                       particle_slots& store, random_state& rnd);
// Opens the plume trajectory file and writes its header.
void openouttraj(const run_settings& set, const run_report& report, const run_paths& paths,
                 const met_grid& grid, const release_dims& rel, open_files& units,
                 const point_mod& p);
// The particle dump of one output time.
void partoutput(const run_settings& set, const run_paths& paths, const met_grid& grid,
                const met_files& files, const met_fields& met, const species_table& spec,
                const particle_slots& store, int itime);
// Adds the position and the meteorology at particle j to its running averages.
void partpos_average(const met_grid& grid, const met_files& files, const met_fields& met,
                     particle_slots& store, int itime, int j);
// The dump of the averaged particle positions; starts the averages afresh.
void partoutput_average(const run_settings& set, const run_paths& paths, const met_grid& grid,
                        particle_slots& store, int itime);
// The mass that particle ipart carried across the middles of the output cells into flux.
void calcfluxes(const run_settings& set, const met_grid& grid, const species_table& spec,
                const release_dims& rel, const outgrid_numbers& outn, const particle_slots& store,
                const outg_mod& og, flux_mod& fl, int nage, int ipart, float xold, float yold,
                float zold);
// The flux file of one output time; clears the flux accumulator.
void fluxoutput(const run_settings& set, const run_paths& paths, const species_table& spec,
                const release_dims& rel, const outgrid_numbers& outn, const outg_mod& og,
                flux_mod& fl, int itime);
// The plume trajectory records of one output time (clusters of each release point).
void plumetraj(const run_paths& paths, const met_grid& grid, const met_files& files,
               const met_fields& met, const release_dims& rel, const particle_slots& store,
               traj_work& traj, open_files& units, const point_mod& p, int itime);
// The short-format particle dump (positions in compact integers).
void partoutput_short(const run_settings& set, const run_paths& paths, const met_grid& grid,
                      const met_fields& met, const particle_slots& store, int itime);

}  // namespace zx
