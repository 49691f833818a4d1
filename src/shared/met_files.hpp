// The meteorological file list and the window of the two fields in memory.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shared/par_mod.hpp"

namespace zx {

struct met_files {
    std::vector<std::string> wfname;  // file names, index 1..numbwf (entry 0 unused), text
    std::vector<int> wftime;          // valid time of each file from bdate, run direction, s
    int numbwf = 0;                   // number of files in the list, 1
    std::array<int, numwfmem + 1> memind{};   // storage slot of each window end, index 1..2
    std::array<int, numwfmem + 1> memtime{};  // valid time of each slot, s (999999999 empty)
    int lwindinterv = 0;  // interval between the two fields in memory, s
    // valid time (s from bdate) of the file read into each storage slot 1..2, set by the field
    // readers from wftime of the list entry they read; selects the season of the deposition
    // velocities (0 before any file: the run start)
    std::array<int, numwfmem + 1> memwftime{};
    bool lwarntd = true;  // the warning about a large gap between files may still be printed
    int indmin = 1;       // list entry from which the window search goes on, index
};

}  // namespace zx
