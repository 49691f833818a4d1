// The shared run record: the composition of the records that hold the run settings, paths,
// the meteorological file list and window, grid and fields, land surface, species constants,
// release and age dimensions, domain filling, receptors, output-grid numbers, the particle
// store, the open files and the run reporting. Every member stays reachable as c.member; a
// procedure that needs only some of them takes just those records, and a caller names each
// record it passes (c.settings(), c.grid(), ...).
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
                 traj_work {
    // Each record by name, so that a call says which one it passes.
    run_report& report() { return *this; }
    const run_report& report() const { return *this; }
    run_paths& paths() { return *this; }
    const run_paths& paths() const { return *this; }
    run_settings& settings() { return *this; }
    const run_settings& settings() const { return *this; }
    met_files& files() { return *this; }
    const met_files& files() const { return *this; }
    met_grid& grid() { return *this; }
    const met_grid& grid() const { return *this; }
    met_fields& fields() { return *this; }
    const met_fields& fields() const { return *this; }
    land_surface& land() { return *this; }
    const land_surface& land() const { return *this; }
    species_table& spec() { return *this; }
    const species_table& spec() const { return *this; }
    release_dims& releases() { return *this; }
    const release_dims& releases() const { return *this; }
    domain_fill& fill() { return *this; }
    const domain_fill& fill() const { return *this; }
    receptor_set& receptors() { return *this; }
    const receptor_set& receptors() const { return *this; }
    outgrid_numbers& outnums() { return *this; }
    const outgrid_numbers& outnums() const { return *this; }
    particle_slots& slots() { return *this; }
    const particle_slots& slots() const { return *this; }
    open_files& open() { return *this; }
    const open_files& open() const { return *this; }
    traj_work& traj() { return *this; }
    const traj_work& traj() const { return *this; }
};

// Lays out the meteorological field store at the build maxima, zero-filled, with the aerosol
// size-class tables of the species and the receptor concentrations.
void com_mod_allocate_met(met_fields& c, species_table& spec, receptor_set& rec);

}  // namespace zx
