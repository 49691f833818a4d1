// netCDF output: the status check of the library calls, the units of the field variables and
// the global attributes of an output file.
#pragma once

#include <string>

#include "output/output.hpp"
#include "shared/netcdf_output_mod.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"

namespace zx {

// Returns when `status` is the library's success code; otherwise prints the library's error
// text and stops the run ("Stopped").
void nf90_err(int status);

// Units of the concentration-kind variables (15 characters, blank-padded).
std::string output_units(const run_settings& set);

// The creation line of the "history" attribute: local date, time and zone, login and host.
std::string netcdf_history();

// The global attributes of the file `ncid` (in define mode); `lnest` for the nested file.
void writemetadata(const OutputView& v, const run_report& report, int ncid, bool lnest);

}  // namespace zx
