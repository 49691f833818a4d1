// The time loop of the run.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "driver/output_writers.hpp"
#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/model.hpp"

namespace zx {

// The time loop, reading the listed files with readwind_and_process.
void timemanager(Model& m, const MetSource& src);
// The time loop with another reader of the listed files, writing with the writers chosen for
// the run's settings.
void timemanager(Model& m, const MetSource& src, MetReader reader);
// The time loop with the writers chosen at start-up. before_moves, when given, is called once
// before the first particle moves (the random pool is read from then on).
void timemanager(Model& m, const MetSource& src, MetReader reader, const OutputWriters& w,
                 const std::function<void()>& before_moves = {});

// Threads of the particle loop: OMP_NUM_THREADS when set, else the cores available.
int loop_threads();

// The particles due at itime are listed in slot order on every thread (LoopRecords::listed) and
// handled in blocks of up to loop_block of them, by their rank in the list. What particles share is
// done in slot order: before the move, the draws from the shared generators (the start index of each
// move and of each initialisation in the random pool; the whole initialisation where the skewed
// convective scheme draws more, and the backward deposition weights); after it, every sum into
// the accumulators (deposits, fluxes, initial conditions) and the messages. The moves run at
// the same time, each in the working records of its thread, together with what writes only the
// particle's own slot (initialisation, averaged dump record, removal, mass update); a move reads
// the model and writes nothing but its own particle, so the run gives the same bits whatever
// the number of threads. While the other threads move the blocks in hand, the first thread does
// the ordered work after the move of the older ones and before the move of the newer ones.
// Many particles go in blocks of loop_block, few in blocks of a quarter of it, so that the
// ordered work of the last block of a step, which nothing else overlaps, stays short.
constexpr int loop_block = 4096;

// One particle of a block: what the move hands to the ordered work after it.
struct DueParticle {
    int j = 0;       // slot
    int kp = 1;      // release index of the accumulators
    int nage = 1;    // age class
    bool on_grid = false;
    int nstop = 0;
    int substeps = 0;  // internal time steps of the move (1 above the mixed layer)
    int32_t nan_count = 0, nan_count2 = 0;
    float xold = 0, yold = 0, zold = 0;  // position before the move, grid units and m
    float prob[maxspec + 1] = {};        // dry-deposition probability of the move
    MassStep mass;                       // the mass update after the move
};

// The counts of the moves of a chunk of a block, summed by the thread that moved it.
struct alignas(64) MoveCounts {
    long substeps = 0;
    int32_t nan_count = 0, nan_count2 = 0;
};

// Slots of the store looked at together in the listing of the due particles (counted on every
// core, one block after the other on each).
constexpr int list_block = 4096;

// The working records of the particle loop, made once per run: the list of the step's due
// particles, a ring of blocks of due particles with the counts of their chunks, and the
// interpolation and turbulence records of each particle moved side by side in each thread
// (advance_group_max for each of the loop_threads() when made).
struct LoopRecords {
    // by rank among the due particles of a step (slot order): the slot, negative where the
    // particle is new (released at the step, or every particle at time 0), and the start
    // indices in the random pool of its move and of its initialisation with the move (0 when
    // there is none); the counts of due particles of each block of list_block slots, then
    // their prefix sums
    std::unique_ptr<int[]> listed, nrand, init_nrand;
    std::vector<int> list_counts;
    std::vector<DueParticle> due;
    std::vector<MoveCounts> counts;  // of each chunk of each block of the ring
    std::vector<ParticleScratch> scratch;
    // seconds spent so far in the work in slot order, before and after the moves (what no
    // other thread can share), for the benchmark
    double ordered_before_s = 0, ordered_after_s = 0;
    // and in the listing of the due particles, shared out among the threads (the first
    // thread's part)
    double list_s = 0;
    LoopRecords();
};

// Every particle due at itime: initialisation of new particles, the move, the records of the
// particle services, removal when it leaves the domain, and the mass update (ldeltat: seconds
// since the deposition fields were last decayed). Returns the number of internal time steps
// made.
long particle_loop(Model& m, LoopRecords& lr, int itime, int ldeltat);

// The output schedule of the time loop: the nominal time of the next output (loutnext), the
// first and last time of its averaging interval (loutstart, loutend) and the sum of the sampling
// weights collected in the interval (outnum).
struct OutputSchedule {
    int loutnext = 0, loutstart = 0, loutend = 0;
    float outnum = 0.0f;
    // The first interval: nominal time loutstep/2.
    void start(const run_settings& c);
    // The weight of a sample at itime: 0.5 at either end of the averaging interval, 1 inside
    // it at multiples of loutsample from its start, 0 when itime is no sampling time.
    float sample_weight(const run_settings& c, int itime) const;
    // Moves to the next output time (after the output at loutend); true when itime is the
    // start of the new averaging interval, which then takes a half-weighted sample at once.
    bool move_on(const run_settings& c, int itime);
};

}  // namespace zx
