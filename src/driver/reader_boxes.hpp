// Message boxes shared by the start-up readers.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "shared/errors.hpp"
#include "shared/namelist.hpp"
#include "shared/textformat.hpp"
#include "shared/textread.hpp"

namespace zx {

// Message lines as printed in free format: one leading blank before each text.
inline std::vector<std::string> free_lines(std::initializer_list<std::string> texts) {
    std::vector<std::string> v;
    for (const auto& t : texts) v.push_back(free_line(t));
    return v;
}

// A file that cannot be opened: the box line naming it, the fixed second line, then the
// directory as it is.
[[noreturn]] inline void cannot_open_box(const std::string& file_line, const std::string& dir) {
    fatal_box({free_line(file_line), free_line(" #### CANNOT BE OPENED IN THE DIRECTORY       #### "),
               dir});
}

// One namelist group read from the start of a file: the status of Namelist::read, the line
// after the last one read, and what is wrong with the group.
struct GroupRead {
    int status = 0;
    int errline = 0;
    std::string message;
};
// Reads group nl from the file `name` into r; false when the file cannot be opened.
inline bool read_group(Namelist& nl, const std::string& name, GroupRead& r) {
    TextFile f;
    if (!f.open(name)) return false;
    r.status = nl.read(f);
    r.errline = f.line_no() + 1;
    r.message = nl.message();
    f.close();
    return true;
}
// A file meant as a namelist whose group `group` cannot be read: the error naming the file,
// the line (none at the end of the file) and what is wrong.
[[noreturn]] inline void group_read_error(const std::string& name, const std::string& group,
                                          const GroupRead& r) {
    std::string what = r.message;
    if (what.empty()) what = "the group &" + group + " ... / cannot be read";
    input_error(name, r.status > 0 ? r.errline : 0, what);
}

}  // namespace zx
