// File helpers of the gridded output writers.
#pragma once

#include <string>
#include <vector>

#include "shared/fortio.hpp"
#include "shared/open_files.hpp"
#include "shared/outg_mod.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_settings.hpp"

namespace zx::outio {

// The output directory as the run names it (its used length), to which file names are added.
std::string output_dir(const run_paths& paths);

// Dated file-name stamp YYYYMMDDhhmmss of model time itime.
std::string date_stamp(const run_settings& set, int itime);

// Opens a record file for writing (replacing it, or appending to it with `append`); a file
// that cannot be opened ends the run with a message naming it.
void open_output(RecordWriter& f, const std::string& name, bool append);

// The framed box of a file that a start-up writer cannot create (exit status 1).
[[noreturn]] void cannot_open_box(const run_paths& paths, const std::string& filename);

bool file_exists(const std::string& name);

// The two records of an output time in the per-release files: its date, then its time.
void write_date_records(RecordWriter& f, int yyyymmdd, int hhmiss);

// The log line of the per-release start flags 1 .. n after its label.
std::string flags_line(const std::string& label, const std::vector<bool>& flags, int n);

// Writes a text line to a file (appending, or replacing the file); an empty text leaves the
// file empty. A file that cannot be written ends the run with a message naming it.
void put_text_line(const std::string& name, const std::string& text, bool append);

// Copies the list of output times "dates" of directory dir to dir + backup before the list is
// restarted; when the copy cannot be made the run stops with a box naming it, and "dates" is
// left as it was.
void keep_dates(const std::string& dir, const std::string& backup);

// Appends the line of an output time to "dates". At the first output time of the run (the
// binary writer's `dates_init`) the list is started afresh, after an existing one has been
// copied to "dates.bak"; when that copy cannot be made the run stops and "dates" is left as
// it was.
void write_dates_line(const run_paths& paths, outg_mod& og, const std::string& stamp);

}  // namespace zx::outio
