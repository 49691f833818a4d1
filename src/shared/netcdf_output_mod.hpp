// netCDF output file names, variable identifiers and the record counter.
#pragma once

#include <array>
#include <string>

#include "shared/par_mod.hpp"

namespace zx {

struct netcdf_output_mod {
    std::string ncfname;   // netCDF file of the mother output grid, text
    std::string ncfnamen;  // netCDF file of the nested output grid, text
    int tpointer = 0;      // time records written so far, 1
    int timeid = 0;  // the time variable (the same identifier in the nested file), identifier
    int timebndsid = 0;  // its interval bounds time_bnds (the same in the nested file), identifier
    // field variables per species (1 .. maxspec) of the mother and the nested file, identifier
    std::array<int, maxspec + 1> specid{}, specidppt{}, wdspecid{}, ddspecid{};
    std::array<int, maxspec + 1> specidn{}, specidnppt{}, wdspecidn{}, ddspecidn{};
};

}  // namespace zx
