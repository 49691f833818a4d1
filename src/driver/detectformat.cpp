// The kind of meteorological source, decided once from the originating centre of the first
// file of the list as stored for the run (a backward run looks at its latest file). This is
// the one place where the kinds are chosen: a new kind is one line of met_sources.
#include <algorithm>
#include <filesystem>

#include "driver/driver.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/gributils/gribfile_centre.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

const MetSource* const met_sources[] = {&ecmwf_source, &ncep_source};

// "ECMWF (98) and NCEP (7)": the centres the model reads.
std::string known_centres() {
    std::string s;
    const std::size_t n = std::size(met_sources);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s += i + 1 == n ? " and " : ", ";
        s += std::string(met_sources[i]->name) + " (" + std::to_string(met_sources[i]->centre) +
             ")";
    }
    return s;
}

}  // namespace

const MetSource& detectformat(const met_files& files, const run_paths& paths) {
    std::string fname =
        paths.path[3].substr(0, static_cast<std::size_t>(std::max(paths.length[3], 0)));
    if (files.wfname.size() > 1) fname += rtrim(files.wfname[1]);
    fname = rtrim(fname);

    const long centre = gribfile_centre(fname);
    for (const MetSource* src : met_sources)
        if (centre != no_centre && centre == src->centre) {
            say(std::string(src->name) + " metdata detected");
            return *src;
        }
    // The model's own stop text, after a line that says which file it looked at.
    std::error_code ec;
    const auto size = std::filesystem::file_size(fname, ec);
    const std::string why = ec          ? "cannot be read"
                            : size == 0 ? "is empty"
                                        : "has a first GRIB message that cannot be read or "
                                          "comes from a centre other than " +
                                              known_centres();
    fatal_box({free_line("first meteorological file " + fname + " " + why),
               free_line("Unknown metdata format")});
}

}  // namespace zx
