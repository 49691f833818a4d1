// netCDF output file names, variable identifiers and the record counter.
#pragma once

#include <string>

namespace zx {

struct netcdf_output_mod {
    std::string ncfname, ncfnamen;
    int tpointer = 0;
};

}  // namespace zx
