// Originating centre of the first message of a GRIB file, as the kind of meteorological source.
#pragma once

#include <string>

#include "shared/met_kind.hpp"

namespace zx {

// GRIB originating centres.
inline constexpr int centre_ncep = 7;
inline constexpr int centre_ecmwf = 98;

// Opens the file, reads the integer key "centre" of its first message and closes it again.
// Returns MetKind::ncep for centre 7, MetKind::ecmwf for centre 98 and
// MetKind::unknown for any other centre, for a file without a readable GRIB message
// and for a file that cannot be opened (which also prints a warning). Keeps no state.
MetKind gribfile_centre(const std::string& fname);

}  // namespace zx
