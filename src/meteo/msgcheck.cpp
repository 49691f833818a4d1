// What every message of a meteorological file must share with the file: its grid, and the time
// it is valid at, which the list of files (AVAILABLE) gives for the whole file. Also the stops
// of the grid checks and field readers that keep their own text and name the file before it.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "meteo/gributils/gribreader.hpp"
#include "meteo/meteo.hpp"
#include "shared/dates.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/textformat.hpp"

namespace zx {

namespace {

double key_or_nan(const GribReader& g, const char* key) {
    double v = 0.0;
    if (!g.handle() || codes_get_double(g.handle(), key, &v) != CODES_SUCCESS) return std::nan("");
    return v;
}

std::string degrees(double v) {
    if (std::isnan(v)) return "(none)";
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1.0e-6;
}
// Longitudes are the same meridian whichever turn of the circle codes them (edition 1 codes
// 5 W as -5, edition 2 as 355).
bool same_meridian(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    const double d = std::remainder(a - b, 360.0);
    return std::fabs(d) <= 1.0e-6;
}

// YYYYMMDD HHMISS of a time given in seconds from the start of the run.
std::string listed_text(const run_settings& set, int wftime) {
    int date = 0, time = 0;
    caldate(set.bdate + static_cast<double>(wftime) / 86400.0, date, time);
    char b[32];
    std::snprintf(b, sizeof b, "%08d %06d", date, time);
    return b;
}

std::string valid_text(long date, long hhmm) {
    char b[32];
    std::snprintf(b, sizeof b, "%08ld %06ld", date, hhmm * 100);
    return b;
}

// The seconds from the start of the run at which a message is valid, or false when its valid
// date and time are not a date and time of the calendar.
bool valid_seconds(const run_settings& set, long date, long hhmm, long& seconds) {
    const long hhmiss = hhmm * 100;
    if (date < 0 || date > 99991231 || !valid_date(static_cast<int>(date)) ||
        !valid_time(static_cast<int>(hhmiss)))
        return false;
    const double jul = juldate(static_cast<int>(date), static_cast<int>(hhmiss));
    seconds = std::lround((jul - set.bdate) * 86400.0);
    return true;
}

void warn_valid_time(const std::string& fname, int ifield, long date, long hhmm,
                     const std::string& listed) {
    const std::string which = ifield > 1 ? ", message " + std::to_string(ifield) + "," : "";
    say_line(" ZEPHYRAX WARNING: meteorological file " + fname + which + " is valid at " +
             valid_text(date, hhmm) + ", AVAILABLE lists it at " + listed);
}

}  // namespace

MessageGrid message_grid(const GribReader& g) {
    MessageGrid m;
    m.ni = key_or_nan(g, "Ni");
    m.nj = key_or_nan(g, "Nj");
    m.lon1 = key_or_nan(g, "longitudeOfFirstGridPointInDegrees");
    m.lat1 = key_or_nan(g, "latitudeOfFirstGridPointInDegrees");
    m.lon2 = key_or_nan(g, "longitudeOfLastGridPointInDegrees");
    m.lat2 = key_or_nan(g, "latitudeOfLastGridPointInDegrees");
    m.di = key_or_nan(g, "iDirectionIncrementInDegrees");
    m.dj = key_or_nan(g, "jDirectionIncrementInDegrees");
    return m;
}

bool MessageGrid::operator==(const MessageGrid& o) const {
    return same(ni, o.ni) && same(nj, o.nj) && same_meridian(lon1, o.lon1) &&
           same(lat1, o.lat1) && same_meridian(lon2, o.lon2) && same(lat2, o.lat2) &&
           same(di, o.di) && same(dj, o.dj);
}

std::string MessageGrid::text() const {
    return degrees(ni) + " x " + degrees(nj) + " points from " + degrees(lon1) + " E " +
           degrees(lat1) + " N to " + degrees(lon2) + " E " + degrees(lat2) + " N by " +
           degrees(di) + " x " + degrees(dj) + " degrees";
}

void check_message_grid(const GribReader& g, const MessageGrid& file_grid, int ifield,
                        const std::string& field) {
    const MessageGrid m = message_grid(g);
    if (m == file_grid) return;
    met_file_box(g.file(),
                 "message " + std::to_string(ifield) + " (" + field + ") lies on the grid " +
                     m.text() + ",",
                 "the first message of the file on the grid " + file_grid.text() + ".");
}

void FileValidity::message(const GribReader& g, int ifield) {
    long date = 0, hhmm = 0;
    if (!g.try_get_long("validityDate", date) || !g.try_get_long("validityTime", hhmm)) return;
    if (!known) {
        known = true;
        first = ifield;
        this->date = date;
        this->hhmm = hhmm;
    } else if (other == 0 && (date != this->date || hhmm != this->hhmm)) {
        other = ifield;
        other_date = date;
        other_hhmm = hhmm;
    }
}

void check_listed_times(const run_settings& set, const run_paths& paths, const met_files& files) {
    const int nlisted = static_cast<int>(std::min(files.wfname.size(), files.wftime.size()));
    for (int k = 1; k <= files.numbwf && k < nlisted; ++k) {
        const std::string fname = path_entry(paths, 3) + rtrim(files.wfname[k]);
        // A file that cannot be opened or read now is reported when the run needs it.
        GribReader g;
        if (!g.open(fname, "check_listed_times")) continue;
        g.next();
        if (!g.handle()) continue;
        FileValidity v;
        v.message(g, 1);
        long seconds = 0;
        if (!v.known || !valid_seconds(set, v.date, v.hhmm, seconds)) continue;
        if (seconds != files.wftime[static_cast<std::size_t>(k)])
            warn_valid_time(fname, 1, v.date, v.hhmm,
                            listed_text(set, files.wftime[static_cast<std::size_t>(k)]));
    }
}

void check_read_time(const run_settings& set, const run_paths& paths, const met_files& files,
                     int indj, const FileValidity& v) {
    if (!v.known || indj < 1 || indj >= static_cast<int>(files.wftime.size()) ||
        indj >= static_cast<int>(files.wfname.size()))
        return;
    const int listed = files.wftime[static_cast<std::size_t>(indj)];
    const std::string fname = path_entry(paths, 3) + rtrim(files.wfname[static_cast<std::size_t>(indj)]);
    long seconds = 0;
    // The first message was compared at start-up: a file valid at another time is reported
    // there, once. Here only a later message valid at a time of its own.
    if (!valid_seconds(set, v.date, v.hhmm, seconds) || seconds != listed) return;
    if (v.other == 0 || (valid_seconds(set, v.other_date, v.other_hhmm, seconds) && seconds == listed))
        return;
    warn_valid_time(fname, v.other, v.other_date, v.other_hhmm, listed_text(set, listed));
}

void check_run_points(const GribReader& g, int ifield, int nxfield, int ny) {
    const int ni = g.get_int("numberOfPointsAlongAParallel");
    const int nj = g.get_int("numberOfPointsAlongAMeridian");
    if (ni != nxfield)
        stop_in_file(g.file(), ifield,
                     std::to_string(ni) + " points along a parallel, the run's grid " +
                         std::to_string(nxfield),
                     "READWIND: NX NOT CONSISTENT");
    if (nj != ny)
        stop_in_file(g.file(), ifield,
                     std::to_string(nj) + " points along a meridian, the run's grid " +
                         std::to_string(ny),
                     "READWIND: NY NOT CONSISTENT");
}

void corner_stop(const std::string& fname, int ifield, bool longitude, float found, float run) {
    stop_in_file(fname, ifield,
                 std::string(longitude ? "first longitude " : "southern latitude ") +
                     fmt_item(found) + ", the run's grid " + fmt_item(run),
                 longitude ? "READWIND: LOWER LEFT LONGITUDE NOT CONSISTENT"
                           : "READWIND: LOWER LEFT LATITUDE NOT CONSISTENT");
}

void stop_in_file(const std::string& fname, int ifield, const std::string& what,
                  const std::string& text) {
    std::string line = " #### meteorological file " + fname;
    if (ifield > 0) line += ", message " + std::to_string(ifield);
    if (!what.empty()) line += ": " + what;
    throw StopRun({line, "STOP " + text}, true, 1);
}

}  // namespace zx
