/*
 * Derives a wrapping count from the steady clock, so changes of the system time do not disturb it.
 */
#include "shared/wallclock.hpp"

#include <chrono>

namespace zx {

namespace {
constexpr int64_t clock_max = 2147483647;
}

int32_t wallclock_count() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<int32_t>(ms % clock_max);
}

void read_clock(run_report& c) {
    c.count_clock = wallclock_count();
    c.count_rate = wallclock_rate;
}

int64_t clock_ticks(const run_report& c) {
    int64_t d = static_cast<int64_t>(c.count_clock) - c.count_clock0;
    // A negative difference means one wrap: from 2147483000 to 500 gives -2147482500 + 2147483647
    // = 1147.
    if (d < 0) d += clock_max;
    return d;
}

}  // namespace zx
