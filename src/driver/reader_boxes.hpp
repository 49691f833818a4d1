// Message boxes shared by the start-up readers.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "shared/errors.hpp"
#include "shared/textformat.hpp"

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

}  // namespace zx
