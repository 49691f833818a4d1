// Run reporting: verbosity and modes, command-line arguments, version texts, clock counts and
// the numerical-health counters of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shared/par_mod.hpp"

namespace zx {

struct run_report {
    int verbosity = 0;        // level of the progress messages, 0 quiet
    int info_flag = 0;        // information mode: stop after start-up, switch 0/1
    bool debug_mode = false;  // debug output, switch
    std::string arg1, arg2;   // command-line arguments as given (empty when absent)
    std::string zephversion_major;  // release number, blank-padded text
    std::string zephversion;        // version line of the log, blank-padded text
    int32_t count_clock0 = 0;  // wall-clock count at the start of the run, counts
    int32_t count_rate = 1;    // wall-clock counts per second, 1/s
    int32_t count_clock = 0;   // last wall-clock count taken, counts
    // below-cloud and in-cloud scavenging events per species over the run, index 1..maxspec, 1
    std::array<int64_t, maxspec + 1> tot_blc_count{};
    std::array<int64_t, maxspec + 1> tot_inc_count{};
    // numerical-health counters of the vertical schemes and the time loop's ring of them
    int32_t nan_count = 0;   // non-finite velocities met in this synchronisation step, 1
    int32_t nan_count2 = 0;  // the same in the second vertical scheme, 1
    std::array<int32_t, 3601> sum_nan_count{};  // nan_count of the last steps, index 1..3600, 1
};

}  // namespace zx
