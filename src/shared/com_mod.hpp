// The shared run record: the composition of the records that hold the run settings, paths,
// the meteorological file list and window, grid and fields, land surface, species constants,
// release and age dimensions, domain filling, receptors, output-grid numbers, the particle
// store, the open files and the run reporting. Every member stays reachable as c.member; a
// procedure that needs only some of them takes just those records (a com_mod converts to each).
//
// Members carry the names the physics and file formats use. Arrays keep their natural index
// ranges (see farray.hpp). Add members to the record they belong to; no two records may share
// a member name.
#pragma once

#include "shared/run_report.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_settings.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/met_fields.hpp"
#include "shared/land_surface.hpp"
#include "shared/species_table.hpp"
#include "shared/release_dims.hpp"
#include "shared/domain_fill.hpp"
#include "shared/receptor_set.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/particle_slots.hpp"
#include "shared/open_files.hpp"
#include "shared/traj_work.hpp"

namespace zx {

struct com_mod : run_report,
                 run_paths,
                 run_settings,
                 met_files,
                 met_grid,
                 met_fields,
                 land_surface,
                 species_table,
                 release_dims,
                 domain_fill,
                 receptor_set,
                 outgrid_numbers,
                 particle_slots,
                 open_files,
                 traj_work {};

// Lays out the meteorological field store at the build maxima, zero-filled, with the aerosol
// size-class tables of the species and the receptor concentrations.
void com_mod_allocate_met(met_fields& c, species_table& spec, receptor_set& rec);

}  // namespace zx
