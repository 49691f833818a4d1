// Run driver and configuration: the start-up readers and set-up steps.
#pragma once

#include <string>
#include <vector>

#include "meteo/met_source.hpp"
#include "shared/land_surface.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/open_files.hpp"
#include "shared/outg_mod.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/particle_slots.hpp"
#include "shared/point_mod.hpp"
#include "shared/receptor_set.hpp"
#include "shared/release_dims.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"
#include "shared/xmass_mod.hpp"

namespace zx {

void readpaths(run_paths& paths);
// The run settings file COMMAND into the settings as read, its echo COMMAND.namelist, then
// readcommand_checks.
void readcommand(run_settings& set, particle_slots& store, const run_paths& paths,
                 const run_report& report);
// The checks of the run settings and the values derived from them (the second half of
// readcommand, after the echo COMMAND.namelist); lays out the scavenging fractions of the
// particle store for backward deposition runs.
void readcommand_checks(run_settings& set, particle_slots& store, const run_report& report);
void com_mod_allocate_part(particle_slots& store, const run_settings& set, int nmpart);
void com_mod_allocate_nests(met_fields& fields, const run_paths& paths);
void readageclasses(release_dims& rel, const run_settings& set, const run_paths& paths);
void readavailable(met_files& files, const run_settings& set, const run_paths& paths);
// Stops the run at start-up, naming the AVAILABLE file, when the files read from it leave a
// time step of the run without a field at or before it and one after it, or when two of them
// between which the run passes are further apart than the transport interpolates (idiffmax).
void check_met_coverage(const met_files& files, const run_settings& set, const run_paths& paths);
// The source of the kind of the first meteorological file (its GRIB centre), said on stdout.
const MetSource& detectformat(const met_files& files, const run_paths& paths);
void readoutgrid(outgrid_numbers& outn, outg_mod& o, const met_grid& grid, const run_paths& paths);
void readoutgrid_nest(outgrid_numbers& outn, outg_mod& o, const met_grid& grid,
                      const run_paths& paths);
void readreceptors(receptor_set& rec, const met_grid& grid, const run_settings& set,
                   const run_paths& paths);
void readlanduse(land_surface& land, const run_paths& paths);
// The release-point file RELEASES into the release points p (xm: their carried-over fractions
// laid out), the release dimensions and the species it names; echoes RELEASES.namelist.
void readreleases(point_mod& p, xmass_mod& xm, release_dims& rel, species_table& spec,
                  const run_settings& set, const met_grid& grid, const run_paths& paths);
void coordtrafo(point_mod& p, release_dims& rel, const met_grid& grid, const species_table& spec);
void openreceptors(open_files& units, const receptor_set& rec, const met_grid& grid,
                   const run_settings& set, const run_paths& paths);

// One species file SPECIES/SPECIES_<id_spec> into species slot pos_spec, with its summary,
// checks and namelist echo.
void readspecies(species_table& spec, const run_paths& paths, int id_spec, int pos_spec);
// Species slot ks: reads its file (species number specnum_rel) and derives the constants the
// model works with (decay rate, units, aerosol size classes, removal switches).
void derive_species(species_table& spec, const run_settings& set, const run_paths& paths, int ks,
                    int specnum_rel);
// Log-normal size distribution (mean diameter dquer in um, geometric standard deviation
// dsigma, density kg/m3) split into ni classes: mass fraction, Schmidt number^(-2/3) and
// settling velocity (m/s) per class (arrays of ni values, class i at index i-1), and the slip
// correction of the last class.
void part0(float dquer, float dsigma, float density, float* fract, float* schmi, float* vsh,
           float& cun);

// Program entry helpers.
// The version texts zephversion_major and zephversion (blank-padded to 256 characters).
void setversion(run_report& report);
// Command-line arguments (without the program name): sets arg1, arg2 and pathfile and returns
// the option string ("none" when there is none). More than two arguments: usage, exit 1.
std::string commandline(run_report& report, run_paths& paths,
                        const std::vector<std::string>& args);
// Applies an option string that begins with "-": verbosity, debug and information mode.
void applyoptions(run_report& report, const std::string& inline_options);
// End of a file or directory name that begins at `from` in a line of an input list: its first
// blank, tab or carriage return, or the end of the line.
std::size_t name_end(const std::string& line, std::size_t from);
// One pathnames line as its entry i (1..4): the text before the first blank.
std::string pathnames_entry(const std::string& line, const std::string& file, int i);
// A release time t (s) rounded to the nearest multiple of lsynctime (halves away from zero).
int discretize_release_time(int t, int lsynctime);

}  // namespace zx
