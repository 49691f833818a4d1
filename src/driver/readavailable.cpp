// The list of meteorological input files with their valid times (AVAILABLE): the files inside
// the run window, in run direction, with warnings about large gaps between them; and the check
// at start-up that the list covers every time step of the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Reads the list line by line, validates date, time and name, and keeps the entries inside the run
// window in two local vectors. Once the list is complete it checks that times strictly increase,
// then copies the entries to files, reversed for a backward run, and warns about gaps. Times are
// stored as seconds relative to the run start bdate. Bad input, an empty selection or too many
// files stop the run.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void readavailable(met_files& files, const run_settings& set, const run_paths& paths) {
    // Run window: one day beyond the start against the run direction, six hours beyond the
    // end in the run direction.
    const double span = static_cast<double>(set.ideltas) / 86400.0;
    double beg, end;
    if (set.ideltas > 0) {
        beg = set.bdate - 1.0;
        end = set.bdate + span + 0.25;
    } else {
        beg = set.bdate + span - 0.25;
        end = set.bdate + 1.0;
    }

    const std::string listname = paths.path[4].substr(0, paths.length[4]);
    TextFile f;
    if (!f.open(listname))
        fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! AVAILABLE FILE #### "), "     " + listname,
                   free_line(" #### CANNOT BE OPENED           #### ")});
    skplin(3, f);

    static const FortranFormat layout("(i8,1x,i6,6x,a255,6x,a255)");
    std::vector<std::string> wfname1;
    std::vector<int> wftime1;
    std::string line;
    while (f.getline(line)) {
        if (blank(line)) continue;
        int ldat = 0, ltim = 0;
        std::string fname, spec;
        layout.read(line, {&ldat, &ltim, &fname, &spec}, f.name(), f.line_no(),
                    "date, time and file name");
        // The name is the field up to its first blank or tab; a note after it is dropped.
        fname = pad_to(fname, 255);
        const std::size_t cut = name_end(fname, 0);
        if (cut == 0)
            input_error(f.name(), f.line_no(),
                        "no file name: the name must begin in column 22");
        if (cut == fname.size() && line.size() > 276 && name_end(line, 276) != 276)
            input_error(f.name(), f.line_no(), "file name longer than 255 characters");
        if (!valid_date(ldat))
            input_error(f.name(), f.line_no(),
                        "the date " + std::to_string(ldat) +
                            " does not exist: columns 1-8 must hold YYYYMMDD (year 1 to 9999, "
                            "month 01-12, a day of the month)");
        if (!valid_time(ltim))
            input_error(f.name(), f.line_no(),
                        "the time " + std::to_string(ltim) +
                            " does not exist: columns 10-15 must hold HHMISS (hour 00-23, minutes "
                            "and seconds 00-59)");
        double jul;
        try {
            jul = juldate(ldat, ltim);
        } catch (const StopRun& s) {
            // not a calendar date: say which line holds it
            std::string why = s.text();
            why = why.substr(std::min(why.size(), why.find_first_not_of(' ')));
            if (why.rfind("STOP ", 0) == 0) why = why.substr(5);
            input_error(f.name(), f.line_no(),
                        "date " + std::to_string(ldat) + " " + std::to_string(ltim) + ": " + why);
        }
        if (jul < beg || jul > end) continue;
        if (static_cast<int>(wfname1.size()) >= maxwf)
            fatal_box({free_line("Number of wind fields needed is too great."),
                       free_line("Reduce modelling period (file \"COMMAND\") or"),
                       free_line("reduce number of wind fields (file \"AVAILABLE\").")});
        wfname1.push_back(fname.substr(0, cut));
        wftime1.push_back(static_cast<int>(std::lround((jul - set.bdate) * 86400.0)));
    }
    f.close();

    const int n = static_cast<int>(wfname1.size());
    if (n == 0)
        fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! NO WIND FIELDS    #### "),
                   free_line(" #### AVAILABLE FOR SELECTED TIME PERIOD.     #### ")});
    for (int i = 1; i < n; ++i)
        if (wftime1[i] <= wftime1[i - 1])
            fatal_box({free_line("ZEPHYRAX ERROR: FILE AVAILABLE IS CORRUPT."),
                       free_line("THE WIND FIELDS ARE NOT IN TEMPORAL ORDER."),
                       " PLEASE CHECK FIELD " + pad_to(wfname1[i], 255)});

    // In run direction: a backward run starts with the latest file.
    files.numbwf = n;
    files.wfname.assign(n + 1, std::string());
    files.wftime.assign(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        const int k = set.ideltas < 0 ? n + 1 - i : i;
        files.wfname[k] = wfname1[i - 1];
        files.wftime[k] = wftime1[i - 1];
    }

    for (int i = 1; i < n; ++i) {
        const int idiff = std::abs(files.wftime[i + 1] - files.wftime[i]);
        if (idiff > idiffmax) {
            say("ZEPHYRAX WARNING: TIME DIFFERENCE BETWEEN TWO");
            say("WIND FIELDS IS TOO BIG FOR TRANSPORT CALCULATION.");
            say("THEREFORE, TRAJECTORIES HAVE TO BE SKIPPED.");
        } else if (idiff > idiffnorm && files.lwarntd) {
            say("ZEPHYRAX WARNING: TIME DIFFERENCE BETWEEN TWO");
            say("WIND FIELDS IS BIG. THIS MAY CAUSE A DEGRADATION");
            say("OF SIMULATION QUALITY.");
            files.lwarntd = false;
        }
    }

    files.memind[1] = 1;
    files.memind[2] = 2;
    files.memtime[1] = no_time;
    files.memtime[2] = no_time;
}

void check_met_coverage(const met_files& files, const run_settings& set, const run_paths& paths) {
    // The time steps of the run: 0, lsynctime, 2 lsynctime ... up to ideltas, in run direction.
    const int step = set.lsynctime_dir;
    if (step == 0 || set.ideltas / step < 0 || files.numbwf < 1) return;
    const int ld = set.ldirect;
    const int last = set.ideltas / step * step;
    const int n = files.numbwf;
    const std::string listname = paths.path[4].substr(0, paths.length[4]);

    auto when = [&](int t) {
        int d = 0, hms = 0;
        caldate(set.bdate + static_cast<double>(t) / 86400.0, d, hms);
        char b[32];
        std::snprintf(b, sizeof b, "%08d %06d", d, hms);
        return std::string(b);
    };
    auto file = [&](int i) {
        return files.wfname[static_cast<std::size_t>(i)] + ", valid at " +
               when(files.wftime[static_cast<std::size_t>(i)]);
    };
    const char* before = ld > 0 ? "at or before" : "at or after";
    const char* after = ld > 0 ? "at or after" : "at or before";

    // Each step interpolates between the last field at or before it and the next one after it.
    if (ld * files.wftime[1] > 0)
        input_error(listname, 0,
                    std::string("no meteorological file ") + before + " the start of the run, " +
                        when(0) + ": the first listed for the run is " + file(1));
    if (ld * files.wftime[static_cast<std::size_t>(n)] <= 0)
        input_error(listname, 0,
                    std::string("no meteorological file ") + (ld > 0 ? "after" : "before") +
                        " the start of the run, " + when(0) + ": the last listed for the run is " +
                        file(n));
    for (int i = 1; i < n; ++i) {
        const int t1 = files.wftime[static_cast<std::size_t>(i)];
        const int t2 = files.wftime[static_cast<std::size_t>(i + 1)];
        if (ld * t2 > 0 && ld * t1 <= ld * last && std::abs(t2 - t1) > idiffmax)
            input_error(listname, 0,
                        "the meteorological files " + file(i) + ", and " + file(i + 1) + ", are " +
                            std::to_string(std::abs(t2 - t1)) + " s apart, more than the " +
                            std::to_string(idiffmax) +
                            " s over which the transport interpolates between two fields");
    }
    const int tn = ld * files.wftime[static_cast<std::size_t>(n)];
    if (tn < ld * last) {
        const int first_out = ld * (tn / std::abs(step) + 1) * std::abs(step);
        input_error(listname, 0,
                    std::string("no meteorological file ") + after + " " + when(first_out) +
                        ", a time step of the run, which ends at " + when(set.ideltas) +
                        ": the last listed for the run is " + file(n));
    }
}

}  // namespace zx
