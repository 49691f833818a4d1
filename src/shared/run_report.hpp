// Run reporting: verbosity and modes, command-line arguments, version texts, clock counts and
// the numerical-health counters of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shared/par_mod.hpp"

namespace zx {

struct run_report {
    int verbosity = 0;
    int info_flag = 0;
    bool debug_mode = false;
    std::string arg1, arg2;
    std::string zephversion_major;
    std::string zephversion;
    int32_t count_clock0 = 0, count_rate = 1, count_clock = 0;
    std::array<int64_t, maxspec + 1> tot_blc_count{};  // index 1..maxspec
    std::array<int64_t, maxspec + 1> tot_inc_count{};
    // numerical-health counters of the vertical schemes and the time loop's ring of them
    int32_t nan_count = 0, nan_count2 = 0;
    std::array<int32_t, 3601> sum_nan_count{};  // index 1..3600
};

}  // namespace zx
