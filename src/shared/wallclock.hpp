// The wall clock of the timing reports: a 4-byte millisecond count that wraps, its rate, and the
// time elapsed since the reference count_clock0 of the run.
#pragma once

#include <cstdint>

#include "shared/run_report.hpp"

namespace zx {

constexpr int32_t wallclock_rate = 1000;  // counts per second

// Current count (milliseconds modulo 2^31 - 1).
int32_t wallclock_count();
// Takes a new count into count_clock and refreshes count_rate.
void read_clock(run_report& c);
// Counts from count_clock0 to count_clock, across a wrap of the count.
int64_t clock_ticks(const run_report& c);

}  // namespace zx
