// Originating centre of the first message of a GRIB file, as the kind of meteorological source.
#pragma once

#include <string>

namespace zx {

// GRIB originating centres.
inline constexpr int centre_ncep = 7;
inline constexpr int centre_ecmwf = 98;
// Kinds of meteorological source.
inline constexpr int gribfile_centre_ncep = 1;
inline constexpr int gribfile_centre_ecmwf = 2;
inline constexpr int gribfile_centre_unknown = -9999;

// Opens the file, reads the integer key "centre" of its first message and closes it again.
// Returns gribfile_centre_ncep for centre 7, gribfile_centre_ecmwf for centre 98 and
// gribfile_centre_unknown for any other centre, for a file without a readable GRIB message
// and for a file that cannot be opened (which also prints a warning). Keeps no state.
int gribfile_centre(const std::string& fname);

}  // namespace zx
