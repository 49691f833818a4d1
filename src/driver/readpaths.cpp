// The pathnames file: options directory, output directory, meteorological-data directory and
// the full name of the AVAILABLE list, one per line. Each entry ends at its first blank, so a
// line may carry a comment after the path. As in the other option files, a tab or a carriage
// return counts as a blank and a UTF-8 byte-order mark before the first line is no part of it.
#include <filesystem>
#include <string_view>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";  // written first by some editors
constexpr std::size_t entry_width = 120;  // characters of an entry, with the blank that ends it

// Slot 0 is a filler so that an entry number 1 to 4 indexes its own name, matching the 1-based use
// of paths.path[i].
const char* const entry_name[5] = {"", "options directory", "output directory",
                                   "meteorological-data directory", "AVAILABLE file"};

[[noreturn]] void cannot_open() {
    fatal_box({free_line(" #### TRAJECTORY MODEL ERROR! FILE \"pathnames\"#### "),
               free_line(" #### CANNOT BE OPENED IN THE CURRENT WORKING #### "),
               free_line(" #### DIRECTORY.                              #### ")});
}

[[noreturn]] void cannot_read() {
    fatal_box({free_line(" #### TRAJECTORY MODEL ERROR! ERROR WHILE     #### "),
               free_line(" #### READING FILE PATHNAMES.                 #### ")});
}

}  // namespace

std::size_t name_end(const std::string& line, std::size_t from) {
    const std::size_t blank = line.find_first_of(" \t\r", from);
    return blank == std::string::npos ? line.size() : blank;
}

std::string pathnames_entry(const std::string& line, const std::string& file, int i) {
    const std::size_t used = name_end(line, 0);
    if (used == 0)
        input_error(file, i,
                    std::string("the ") + entry_name[i] + " is missing: the line is empty or "
                    "begins with a blank");
    if (used > entry_width - 1)
        input_error(file, i,
                    std::string("the ") + entry_name[i] + " \"" + line.substr(0, used) +
                        "\" is longer than " + std::to_string(entry_width - 1) + " characters");
    return line.substr(0, used);
}

void readpaths(run_paths& paths) {
    const std::string name = rtrim(paths.pathfile);
    std::error_code ec;
    if (name.empty() || std::filesystem::is_directory(name, ec)) cannot_open();
    TextFile f;
    if (!f.open(name)) cannot_open();

    for (int i = 1; i <= 4; ++i) {
        std::string line;
        if (!f.getline(line)) {
            if (f.stream().bad()) cannot_read();
            input_error(name, i,
                        "the file ends after " + std::to_string(i - 1) +
                            " line(s); four are needed: options directory, output directory, "
                            "meteorological-data directory, AVAILABLE file (the " +
                            entry_name[i] + " is missing)");
        }
        if (i == 1 && line.rfind(utf8_bom, 0) == 0) line.erase(0, utf8_bom.size());
        paths.path[i] = pathnames_entry(line, name, i);
        paths.length[i] = static_cast<int>(paths.path[i].size());

        if (i != 4 && paths.path[i].back() != '/') {
            say("WARNING: path not ending in /");
            say(paths.path[i]);
            paths.path[i] += '/';
            paths.length[i] += 1;
            say("fix: padded with /");
            say(paths.path[i]);
            say("length(i) increased 1");
        }
    }
    paths.numbnests = 0;
    f.close();
}

}  // namespace zx
