// The opening of a listed file by the field readers, the hint that brings the next one into
// the file cache, and their stops when it cannot be opened or read: each names the file and
// says what is wrong with it.
#include <eccodes.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "meteo/gributils/gribreader.hpp"
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// File indj of the list: its name as listed and its path.
WindfieldName windfield_name(const run_paths& paths, const met_files& files, int indj) {
    // File numbers start at 1 and entry 0 is not accepted: a vector of size 4 allows 1 to 3.
    if (indj < 1 || indj >= static_cast<int>(files.wfname.size()))
        stop_text("READWIND: no meteorological file number " + std::to_string(indj) +
                  " in the list");
    // The listed name is kept untrimmed for the messages, while the path uses it without trailing
    // blanks.
    const std::string listed = files.wfname[static_cast<std::size_t>(indj)];
    return {listed, path_entry(paths, 3) + rtrim(listed)};
}

}  // namespace

// The error number is passed in by the caller, because errno itself may have changed by the time
// the message is written.
void say_open_problem(const std::string& fname, int errnum) {
    say(" #### " + fname + ": cannot be opened: " + std::string(std::strerror(errnum)));
}

void say_read_problem(const std::string& fname, int ifield, int err) {
    // ifield counts from 0, so 4 is reported as message 5. Only zero in both arguments means an
    // empty file; a first message that fails with an error code is reported as message 1.
    std::string why = ifield == 0 && err == 0
                          ? "it holds no GRIB message"
                          : "message " + std::to_string(ifield + 1) +
                                " cannot be read (the file is cut short or damaged)";
    if (err != 0) why += ": " + std::string(codes_get_error_message(err));
    say(" #### " + fname + ": " + why);
}

namespace {

[[noreturn]] void windfield_open_failure(const std::string& listed, const std::string& fname,
                                         int errnum) {
    say(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### ");
    say(" #### " + pad_to(listed, 255) + "                    #### ");
    say(" #### CANNOT BE OPENED IN THE DIRECTORY OF THE METEOROLOGICAL DATA");
    say_open_problem(fname, errnum);
    stop_text("Execution terminated");
}

}  // namespace

// Returns both names so that a reader can pass them to windfield_read_failure later.
WindfieldName open_windfield(GribReader& g, const run_paths& paths, const met_files& files,
                             int indj, const std::string& gribfunction, bool multi_field) {
    WindfieldName wf = windfield_name(paths, files, indj);
    if (!g.open(wf.fname, gribfunction, multi_field))
        windfield_open_failure(wf.listed, wf.fname, g.open_errno());
    // Reached only with an open file, since the failure branch does not return.
    return wf;
}

void read_windfield_ahead(const run_paths& paths, const met_files& files, int indj) {
    if (indj < 1 || indj > files.numbwf || indj >= static_cast<int>(files.wfname.size())) return;
    const std::string fname =
        path_entry(paths, 3) + rtrim(files.wfname[static_cast<std::size_t>(indj)]);
    const int fd = ::open(fname.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

// Ends the run as well; ifield and err go unchanged to say_read_problem.
void windfield_read_failure(const std::string& listed, const std::string& fname, int ifield,
                            int err) {
    say(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### ");
    say(" #### " + pad_to(listed, 255) + "                    #### ");
    say(" #### IS NOT GRIB FORMAT !!!                  #### ");
    say_read_problem(fname, ifield, err);
    stop_text("Execution terminated");
}

}  // namespace zx
