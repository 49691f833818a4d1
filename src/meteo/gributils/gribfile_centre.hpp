// Originating centre of the first message of a GRIB file, which tells the kind of meteorological
// source.
#pragma once

#include <string>

namespace zx {

// Opens the file, reads the integer key "centre" of its first message and closes it again.
// Returns the centre, or no_centre for a file without a readable GRIB message and for a file
// that cannot be opened (which also prints a warning). Keeps no state.
inline constexpr long no_centre = -1;
long gribfile_centre(const std::string& fname);

}  // namespace zx
