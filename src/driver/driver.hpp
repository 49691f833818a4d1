// Run driver and configuration: the start-up readers and set-up steps.
#pragma once

#include <string>
#include <vector>

#include "shared/model.hpp"

namespace zx {

void readpaths(Model& m);
void readcommand(Model& m);
// The checks of the run settings and the values derived from them (the second half of
// readcommand, after the echo COMMAND.namelist).
void readcommand_checks(Model& m);
void com_mod_allocate_part(Model& m, int nmpart);
void com_mod_allocate_nests(Model& m);
void readageclasses(Model& m);
void readavailable(Model& m);
MetKind detectformat(Model& m);
void readoutgrid(Model& m);
void readoutgrid_nest(Model& m);
void readreceptors(Model& m);
void readlanduse(Model& m);
void readreleases(Model& m);
void coordtrafo(Model& m);
void openreceptors(Model& m);

// One species file SPECIES/SPECIES_<id_spec> into species slot pos_spec, with its summary,
// checks and namelist echo.
void readspecies(Model& m, int id_spec, int pos_spec);
// Species slot ks: reads its file (species number specnum_rel) and derives the constants the
// model works with (decay rate, units, aerosol size classes, removal switches).
void derive_species(Model& m, int ks, int specnum_rel);
// Log-normal size distribution (mean diameter dquer in um, geometric standard deviation
// dsigma, density kg/m3) split into ni classes: mass fraction, Schmidt number^(-2/3) and
// settling velocity (m/s) per class (arrays of ni values, class i at index i-1), and the slip
// correction of the last class.
void part0(float dquer, float dsigma, float density, float* fract, float* schmi, float* vsh,
           float& cun);

// Program entry helpers.
// The version texts zephversion_major and zephversion (blank-padded to 256 characters).
void setversion(Model& m);
// Command-line arguments (without the program name): sets arg1, arg2 and pathfile and returns
// the option string ("none" when there is none). More than two arguments: usage, exit 1.
std::string commandline(Model& m, const std::vector<std::string>& args);
// Applies an option string that begins with "-": verbosity, debug and information mode.
void applyoptions(Model& m, const std::string& inline_options);
// One pathnames line as its entry i (1..4): the text before the first blank.
std::string pathnames_entry(const std::string& line, const std::string& file, int i);
// A release time t (s) rounded to the nearest multiple of lsynctime (halves away from zero).
int discretize_release_time(int t, int lsynctime);

}  // namespace zx
