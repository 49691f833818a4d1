#include "meteo/gributils/gribfile_centre.hpp"

#include <filesystem>

#include "meteo/gributils/gribreader.hpp"
#include "shared/fortio.hpp"

namespace zx {

MetKind gribfile_centre(const std::string& fname) {
    std::error_code ec;
    // A directory would open here and then fail on the first read.
    GribReader g;
    if (std::filesystem::is_directory(fname, ec) || !g.open(fname, "gribfile_centre")) {
        say("WARNING: problem opening GRIB file: " + fname);
        return MetKind::unknown;
    }
    g.next();
    long centre = -1;
    const bool have = g.handle() && g.try_get_long("centre", centre);
    g.close();
    if (!have) return MetKind::unknown;  // no message, or no readable centre
    if (centre == centre_ncep) return MetKind::ncep;
    if (centre == centre_ecmwf) return MetKind::ecmwf;
    return MetKind::unknown;
}

}  // namespace zx
