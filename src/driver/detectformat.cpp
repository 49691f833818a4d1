// The kind of meteorological source, decided once from the originating centre of the first
// file of the list as stored for the run (a backward run looks at its latest file).
#include <algorithm>
#include <filesystem>

#include "driver/driver.hpp"
#include "meteo/gributils/gribfile_centre.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

MetKind detectformat(const met_files& files, const run_paths& paths) {
    std::string fname =
        paths.path[3].substr(0, static_cast<std::size_t>(std::max(paths.length[3], 0)));
    if (files.wfname.size() > 1) fname += rtrim(files.wfname[1]);
    fname = rtrim(fname);

    const MetKind kind = gribfile_centre(fname);
    if (kind == MetKind::ncep) {
        say("NCEP metdata detected");
    } else if (kind == MetKind::ecmwf) {
        say("ECMWF metdata detected");
    } else {
        // The model's own stop text, after a line that says which file it looked at.
        std::error_code ec;
        const auto size = std::filesystem::file_size(fname, ec);
        const std::string why = ec          ? "cannot be read"
                                : size == 0 ? "is empty"
                                            : "has a first GRIB message that cannot be read or "
                                              "comes from a centre other than ECMWF (98) and "
                                              "NCEP (7)";
        fatal_box({free_line("first meteorological file " + fname + " " + why),
                   free_line("Unknown metdata format")});
    }
    return kind;
}

}  // namespace zx
