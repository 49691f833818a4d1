// The meteorological file list and the window of the two fields in memory.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shared/par_mod.hpp"

namespace zx {

struct met_files {
    std::vector<std::string> wfname;  // index 1..numbwf (entry 0 unused)
    std::vector<int> wftime;          // s from bdate, run direction
    int numbwf = 0;
    std::array<int, numwfmem + 1> memind{};   // 1..2
    std::array<int, numwfmem + 1> memtime{};  // 1..2, 999999999 marks an empty slot
    int lwindinterv = 0;
    // valid time (s from bdate) of the file read into each storage slot 1..2, set by the field
    // readers from wftime of the list entry they read; selects the season of the deposition
    // velocities (0 before any file: the run start)
    std::array<int, numwfmem + 1> memwftime{};
    bool lwarntd = true;  // the warning about a large gap between files may still be printed
    int indmin = 1;  // list entry from which the window search goes on
};

}  // namespace zx
