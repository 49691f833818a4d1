// Paths of the run: the pathnames file, its entries and the number of nested inputs it lists.
#pragma once

#include <array>
#include <string>

namespace zx {

struct run_paths {
    std::string pathfile;  // name of the pathnames file, text
    // Index 1..4: options directory, output directory, meteorological directory, AVAILABLE file.
    std::array<std::string, 5> path{};  // path entries as read, text
    std::array<int, 5> length{};        // used length of each path entry, characters
    int numbnests = 0;                  // nested meteorological inputs listed, 1
};

// The used part of path entry i (1 options, 2 output, 3 meteorological directory, 4 AVAILABLE):
// its first length(i) characters, to which every file name of the run is appended.
inline std::string path_entry(const run_paths& c, int i) {
    const std::string& p = c.path[static_cast<std::size_t>(i)];
    const int n = c.length[static_cast<std::size_t>(i)];
    if (n > 0 && n <= static_cast<int>(p.size())) return p.substr(0, static_cast<std::size_t>(n));
    std::size_t e = p.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : p.substr(0, e + 1);
}

}  // namespace zx
