/*
 * Names and opens output files for the writers and keeps the list of output times. A path is the
 * text from output_dir with the file name joined straight on, so that text has to end in its
 * separator. A failed open or write ends in stop_text or fatal_box, not in a return code. While
 * dates_init is set, write_dates_line backs up an old list through keep_dates; it then writes
 * through put_text_line and notes in the shared outg_mod that later calls append.
 */
#include "output/output_files.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "shared/dates.hpp"
#include "shared/errors.hpp"

namespace zx::outio {

std::string output_dir(const run_paths& paths) { return path_entry(paths, 2); }

std::string date_stamp(const run_settings& set, int itime) {
    int jjjjmmdd = 0, ihmmss = 0;
    // Dividing by a double keeps the part of a day: an itime of 43200 adds 0.5 day, where an
    // integer division would add 0.
    caldate(set.bdate + static_cast<double>(itime) / 86400.0, jjjjmmdd, ihmmss);
    return i8_8(jjjjmmdd) + i6_6(ihmmss);
}

void open_output(RecordWriter& f, const std::string& name, bool append) {
    if (!f.open(name, append)) stop_text("cannot create or write the output file " + name);
}

void cannot_open_box(const run_paths& paths, const std::string& filename) {
    fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR!   THE FILE         #### "),
               free_line(" #### " + output_dir(paths) + filename + " #### "),
               free_line(" #### CANNOT BE OPENED. IF A FILE WITH THIS    #### "),
               free_line(" #### NAME ALREADY EXISTS, DELETE IT AND START #### "),
               free_line(" #### THE PROGRAM AGAIN.                       #### ")});
}

bool file_exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

void write_date_records(RecordWriter& f, int yyyymmdd, int hhmiss) {
    Record a, b;
    a.i4(yyyymmdd);
    b.i4(hhmiss);
    f.write(a);
    f.write(b);
}

std::string flags_line(const std::string& label, const std::vector<bool>& flags, int n) {
    std::string line = free_line(label);
    // Flags are counted from 1, so the vector needs at least n + 1 elements; element 0 is not
    // read.
    for (int k = 1; k <= n; ++k) {
        line += ' ';
        line += fmt_item(static_cast<bool>(flags[k]));
    }
    return line;
}

namespace {

// Copies the list of output times line by line (each line as a text of at most 100 characters
// without its trailing blanks). True when every line read was written and the copy is closed.
bool copy_dates(const std::string& from, const std::string& to) {
    std::ifstream in(from);
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "w");
    if (!out) return false;
    bool ok = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 100) line.resize(100);
        line = rtrim(line);
        if (std::fputs(line.c_str(), out) < 0 || std::fputc('\n', out) == EOF) {
            ok = false;
            break;
        }
    }
    // Running into the end of the file also stops getline but does not set bad(), so this picks
    // out a real read error that would otherwise pass for a complete copy.
    if (in.bad()) ok = false;
    // Buffered text may be written out only at the close, so a full disk can first show up here.
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace

void put_text_line(const std::string& name, const std::string& text, bool append) {
    std::FILE* f = std::fopen(name.c_str(), append ? "a" : "w");
    if (!f) stop_text("cannot create or write the output file " + name);
    const bool ok = text.empty() || std::fputs((text + "\n").c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !ok) stop_text("cannot write the output file " + name);
}

void keep_dates(const std::string& dir, const std::string& backup) {
    // The old list is restarted only once its copy stands.
    if (!copy_dates(dir + "dates", dir + backup))
        fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR!   THE FILE         #### "),
                   free_line(" #### " + dir + backup + " #### "),
                   free_line(" #### CANNOT BE WRITTEN. THE EARLIER LIST OF   #### "),
                   free_line(" #### OUTPUT TIMES IS KEPT IN dates.           #### ")});
}

void write_dates_line(const run_paths& paths, outg_mod& og, const std::string& stamp) {
    const std::string dir = output_dir(paths);
    const std::string dates = dir + "dates";
    // Has to come before put_text_line, which empties the old list on opening when it replaces.
    if (og.dates_init && file_exists(dates)) keep_dates(dir, "dates.bak");
    const bool replace = og.dates_file_stat.rfind("REPLACE", 0) == 0;
    put_text_line(dates, stamp, !replace);
    if (og.dates_init) {
        og.dates_file_stat = "OLD";
        og.dates_init = false;
    }
}

}  // namespace zx::outio
