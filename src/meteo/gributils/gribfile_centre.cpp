#include "meteo/gributils/gribfile_centre.hpp"

#include <filesystem>

#include "meteo/gributils/gribreader.hpp"
#include "shared/fortio.hpp"

namespace zx {

long gribfile_centre(const std::string& fname) {
    std::error_code ec;
    // A directory would open here and then fail on the first read.
    GribReader g;
    if (std::filesystem::is_directory(fname, ec) || !g.open(fname, "gribfile_centre")) {
        say("WARNING: problem opening GRIB file: " + fname);
        return no_centre;
    }
    g.next();
    long centre = no_centre;
    const bool have = g.handle() && g.try_get_long("centre", centre);
    g.close();
    return have ? centre : no_centre;  // no message, or no readable centre
}

}  // namespace zx
