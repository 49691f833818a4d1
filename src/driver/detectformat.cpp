// The kind of meteorological source, decided once from the originating centre of the first
// file of the list as stored for the run (a backward run looks at its latest file).
#include <algorithm>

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
        fatal_box({free_line("Unknown metdata format")});
    }
    return kind;
}

}  // namespace zx
