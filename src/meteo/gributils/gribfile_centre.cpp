#include "meteo/gributils/gribfile_centre.hpp"

#include <eccodes.h>

#include <cstdio>
#include <filesystem>

#include "shared/fortio.hpp"

namespace zx {

MetKind gribfile_centre(const std::string& fname) {
    std::error_code ec;
    // A directory would open here and then fail on the first read.
    std::FILE* f = std::filesystem::is_directory(fname, ec) ? nullptr : std::fopen(fname.c_str(), "rb");
    if (!f) {
        say("WARNING: problem opening GRIB file: " + fname);
        return MetKind::unknown;
    }
    int err = 0;
    codes_handle* h = codes_handle_new_from_file(nullptr, f, PRODUCT_GRIB, &err);
    long centre = -1;
    bool have = false;
    if (h) {
        have = codes_get_long(h, "centre", &centre) == CODES_SUCCESS;
        codes_handle_delete(h);
    }
    std::fclose(f);
    if (!have) return MetKind::unknown;  // no message, or no readable centre
    if (centre == centre_ncep) return MetKind::ncep;
    if (centre == centre_ecmwf) return MetKind::ecmwf;
    return MetKind::unknown;
}

}  // namespace zx
