// The time loop of the run.
#pragma once

#include "dynamics/dynamics.hpp"
#include "shared/model.hpp"

namespace zx {

// The time loop, reading the listed files with readwind_and_process.
void timemanager(Model& m, int metdata_format);
// The time loop with another reader of the listed files.
void timemanager(Model& m, int metdata_format, MetReader reader);

// Threads of the particle loop: OMP_NUM_THREADS when set, else the cores available.
int loop_threads();

// The output schedule of the time loop: the nominal time of the next output (loutnext), the
// first and last time of its averaging interval (loutstart, loutend) and the sum of the sampling
// weights collected in the interval (outnum).
struct OutputSchedule {
    int loutnext = 0, loutstart = 0, loutend = 0;
    float outnum = 0.0f;
    // The first interval: nominal time loutstep/2.
    void start(const com_mod& c);
    // The weight of a sample at itime: 0.5 at either end of the averaging interval, 1 inside
    // it at multiples of loutsample from its start, 0 when itime is no sampling time.
    float sample_weight(const com_mod& c, int itime) const;
    // Moves to the next output time (after the output at loutend); true when itime is the
    // start of the new averaging interval, which then takes a half-weighted sample at once.
    bool move_on(const com_mod& c, int itime);
};

}  // namespace zx
