// The time loop: steps the model time over the run in synchronisation intervals, keeps the
// meteorological window, releases particles, samples and writes output on the output schedule,
// moves every particle that is due and updates its mass, and closes the run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <omp.h>

#include <vector>

#include "driver/timemanager.hpp"
#include "dynamics/advance.hpp"
#include "output/output.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/ordered_blocks.hpp"
#include "shared/random.hpp"
#include "shared/wallclock.hpp"

namespace zx {

// The lower bound of 1 keeps the scratch storage from being empty, and with it the thread count
// that particle_loop derives from its size.
int loop_threads() { return std::max(1, omp_get_max_threads()); }

LoopRecords::LoopRecords()
    : listed(std::make_unique_for_overwrite<int[]>(maxpart)),
      nrand(std::make_unique_for_overwrite<int[]>(maxpart)),
      init_nrand(std::make_unique_for_overwrite<int[]>(maxpart)),
      list_counts(maxpart / list_block + 2),
      due(ordered_ring * loop_block),
      counts(ordered_ring * (loop_block / advance_group_max)),
      scratch(static_cast<size_t>(loop_threads() * advance_group_max)) {}

// Centres the first averaging window on half an output step. With a step and an averaging time of
// 3600 s, loutnext is 1800 and the window runs from 0 to 3600; with both at -3600 it runs from 0
// to -3600.
void OutputSchedule::start(const run_settings& c) {
    loutnext = c.loutstep_dir / 2;
    outnum = 0.0f;
    loutstart = loutnext - c.loutaver_dir / 2;
    loutend = loutnext + c.loutaver_dir / 2;
}

// Gives the weight of a sample at itime, or 0 when none is due. Multiplying by the direction lets
// one comparison serve forward and backward runs. The two ends of the window count half, as in the
// trapezoidal rule: sampling each 900 s from 0 to 3600 gives 0.5, 1, 1, 1 and 0.5, in total 4.
float OutputSchedule::sample_weight(const run_settings& c, int itime) const {
    const int ld = c.ldirect;
    if (ld * itime < ld * loutstart || ld * itime > ld * loutend) return 0.0f;
    // The test for zero comes first because the remainder by zero is undefined.
    if (c.loutsample_dir == 0 || (itime - loutstart) % c.loutsample_dir != 0) return 0.0f;
    return (itime == loutstart || itime == loutend) ? 0.5f : 1.0f;
}

// Shifts the window by one output step and tells whether itime already opens the new one. That
// happens when windows touch: with step and averaging time of 3600 s, the window ending at 3600 is
// followed by one starting at 3600.
bool OutputSchedule::move_on(const run_settings& c, int itime) {
    loutnext += c.loutstep_dir;
    loutstart = loutnext - c.loutaver_dir / 2;
    loutend = loutnext + c.loutaver_dir / 2;
    return itime == loutstart;
}

namespace {

void clock_line(com_mod& c) {
    if (c.verbosity < 2) return;
    read_clock(c);
    // A clock rate of 0 is replaced by 1 so that the division below stays defined.
    const int rate = c.count_rate != 0 ? c.count_rate : 1;
    say("timemanager> SYSTEM CLOCK", static_cast<float>(clock_ticks(c)) / static_cast<float>(rate));
}

void verbose(const com_mod& c, const char* text) {
    if (c.verbosity >= 1) say(text);
}

// Decay of the accumulated deposition over one output interval.
void decay_deposition(Model& m) {
    com_mod& c = m.com;
    // Scales one species in one deposition grid, over all age classes and release points in use. A
    // grid that was not allocated is passed over, so the caller need not know which deposition
    // fields the run has.
    auto decay_grid = [&](FArray<float, 6>& g, int nxg, int nyg, int k, float f) {
        if (!g.allocated()) return;
        for (int nage = 1; nage <= c.nageclass; ++nage)
            for (int kp = 1; kp <= c.maxpointspec_act; ++kp)
                for (int jy = 0; jy < nyg; ++jy)
                    for (int ix = 0; ix < nxg; ++ix) g(ix, jy, k, kp, 1, nage) *= f;
    };
    for (int k = 1; k <= c.nspec; ++k) {
        // A rate of zero or less means the species does not decay. Without this test a negative
        // value would make the deposit grow.
        if (c.decay[k] <= 0.0f) continue;
        // The rate is per second and loutstep is in seconds. For a half-life of 3600 s the rate is
        // about 1.925e-4, and an output step of 3600 s gives exp(-0.693), so half of the deposit
        // remains.
        const float f = std::exp(-static_cast<float>(c.loutstep) * c.decay[k]);
        decay_grid(m.unc.wetgridunc, c.numxgrid, c.numygrid, k, f);
        decay_grid(m.unc.drygridunc, c.numxgrid, c.numygrid, k, f);
        if (c.nested_output == 1) {
            decay_grid(m.unc.wetgriduncn, c.numxgridn, c.numygridn, k, f);
            decay_grid(m.unc.drygriduncn, c.numxgridn, c.numygridn, k, f);
        }
    }
}

// What the moves of a step share besides the move inputs: whether the work after a move that
// writes only the particle's own slot runs with the move, and what it needs.
struct MoveAfter {
    bool with_move = false;
    bool each = true;       // some work after the move in slot order for each particle
    bool averages = false;  // averaged particle dumps
    MassFactors mass;
    int itime = 0, next = 0;  // the time of the step and the time the particles are due next
};

// The particle's own values before its move: release index, age class, position.
void own_before(const com_mod& c, DueParticle& d) {
    const int j = d.j;
    d.kp = release_slot(c.settings(), c.slots(), j);
    d.nage = age_class(c.releases(), c.slots(), j);
    // A particle older than the last age class (read from an earlier run) or of a release
    // point beyond the accumulators' release extent has no cell of the output fields to
    // add to: its fluxes and deposits are not counted on the grid.
    d.on_grid = d.nage <= c.nageclass && d.kp >= 1 && d.kp <= c.maxpointspec_act;
    d.xold = static_cast<float>(c.xtra1(j));
    d.yold = static_cast<float>(c.ytra1(j));
    d.zold = c.ztra1(j);
}

// The particle's own work after its move, which writes nothing but its slot and d: the
// averaged dump record, removal when it left the domain, the mass update (the deposit is put
// onto the grid afterwards, in slot order).
void own_after(const Model& m, com_mod& c, const MoveAfter& ma, DueParticle& d) {
    const int j = d.j;
    if (ma.averages) partpos_average(c.grid(), c.files(), c.fields(), c.slots(), ma.itime, j);
    if (d.nstop > 1) {
        c.itra1(j) = free_slot;
        return;
    }
    c.itra1(j) = ma.next;
    particle_mass_step(c.settings(), c.spec(), c.releases(), c.slots(), m.point, ma.mass, j, d.prob,
                       d.mass);
    if (d.mass.too_old) c.itra1(j) = free_slot;
}

// The due particles of a step from some rank on: listed slots (negative where new) and the
// start indices drawn for them, at their ranks.
struct Ranked {
    const int* listed;
    int* nrand;
    int* init_nrand;
    Ranked from(int rank) const { return {listed + rank, nrand + rank, init_nrand + rank}; }
};

// Moves the due particles of ranks 0..n-1 of `due` side by side, each in its own records s[p],
// and leaves what the work after the move needs in d[0..n-1]; the store is written only at the
// particles' own slots.
void move_particles(const Model& m, const MoveInputs& in, com_mod& c, const MoveAfter& ma,
                    ParticleScratch* s, const Ranked& due, DueParticle* d, int n, int itime) {
    AdvanceStep st[advance_group_max];
    AdvanceStep* group[advance_group_max] = {};
    for (int p = 0; p < n; ++p) {
        const int v = due.listed[p];
        d[p].j = v < 0 ? -v : v;
        if (ma.each) own_before(c, d[p]);  // read only by the work in slot order
        const int j = d[p].j;
        const int init_nrand = v < 0 ? due.init_nrand[p] : 0;
        if (init_nrand > 0)
            initialize_from(in, s[p].interpol, s[p].hanna, nullptr, init_nrand, itime,
                            c.idt(j), c.uap(j), c.ucp(j), c.uzp(j), c.us(j), c.vs(j), c.ws(j),
                            c.xtra1(j), c.ytra1(j), c.ztra1(j), c.cbt(j));
        AdvanceStep& a = st[p];
        a.ip = &s[p].interpol;
        a.hm = &s[p].hanna;
        a.itime = itime;
        load_particle(c, j, a);
        a.prob = d[p].prob;
        a.nrand = due.nrand[p];
        group[p] = &a;
    }
    advance_group(in, group, n);
    for (int p = 0; p < n; ++p) {
        const int j = d[p].j;
        const AdvanceStep& a = st[p];
        store_particle(a, c, j);
        d[p].nstop = a.nstop;
        d[p].substeps = std::max(a.loop, 1);
        d[p].nan_count = a.nan_count;
        d[p].nan_count2 = a.nan_count2;
        if (ma.with_move) own_after(m, c, ma, d[p]);
    }
}

// Before the move of particle j, what needs the slot order: the initialisation of a new
// particle and the backward deposition weights (both draw from the shared generators or use
// the shared interpolation records), and the start index of the move in the random pool.
void before_move(Model& m, const MoveInputs& in, int j, bool fresh, int itime, int& nrand,
                 int& init_nrand) {
    com_mod& c = m.com;
    if (fresh) {
        init_nrand = 0;
        // Only the skewed convective scheme draws from the generator in the initialisation
        // after its start index, and the backward deposition weights read the interpolation
        // that it leaves: otherwise the initialisation runs with the move.
        if (c.cblflag != 1 && !c.drybkdep && !c.wetbkdep)
            init_nrand = initialize_start_index(m.rnd);
        else
            initialize(in, m.interpol, m.hanna, m.rnd, itime, c.idt(j), c.uap(j), c.ucp(j),
                       c.uzp(j), c.us(j), c.vs(j), c.ws(j), c.xtra1(j), c.ytra1(j), c.ztra1(j),
                       c.cbt(j));
    }

    if (c.drybkdep)
        backward_drydep_weight(c.grid(), c.files(), c.fields(), c.spec(), m.interpol, c.slots(), j);
    if (c.wetbkdep) {
        float grfraction[3] = {};
        int64_t inc_count[maxspec + 1] = {}, blc_count[maxspec + 1] = {};
        for (int k = 1; k <= c.nspec; ++k) {
            if (c.xscav_frac1(j, k) >= 0.0f) continue;
            float wetscav = 0.0f;
            get_wetscav(c.settings(), c.grid(), c.files(), c.fields(), c.spec(), c.slots(), itime,
                        j, k, grfraction, inc_count, blc_count, wetscav);
            if (wetscav > 0.0f) {
                const int ip = c.npoint(j);
                c.xscav_frac1(j, k) =
                    wetscav * (m.point.zpoint2(ip) - m.point.zpoint1(ip)) * grfraction[0];
            } else {
                c.xmass1(j, k) = 0.0f;
                c.xscav_frac1(j, k) = 0.0f;
            }
        }
    }
    if (j == 1) verbose(c, "timemanager> call advance");
    nrand = advance_start_index(m.rnd);
}

// After the move, in slot order: the counts of the move, the fluxes, and either the whole
// work after the move (removal, mass update with its deposit) or, when the particle's own part
// of it ran with the move, the deposit and the messages of the terminations.
void after_move(Model& m, const OutputView& v, const MoveAfter& ma, const DueParticle& d, int itime,
                int ldeltat) {
    com_mod& c = m.com;
    const int j = d.j;
    if (ma.with_move) {
        if (d.nstop > 1) return;
        if (d.mass.small_mass && c.verbosity > 0) say("terminated particle ", j, " for small mass");
        deposit_mass_step(v, m.unc, c, j, d.on_grid ? d.nage : 0, d.mass, d.on_grid ? d.kp : 1);
        if (d.mass.too_old && c.verbosity > 0) say("terminated particle ", j, " for age");
        return;
    }
    if (ma.averages)
        partpos_average(m.com.grid(), m.com.files(), m.com.fields(), m.com.slots(), itime, j);
    if (c.iflux == 1 && d.on_grid)
        calcfluxes(m.com.settings(), m.com.grid(), m.com.spec(), m.com.releases(), m.com.outnums(),
                   m.com.slots(), m.outg, m.flux, d.nage, j, d.xold, d.yold, d.zold);
    if (d.nstop > 1) {
        if (c.linit_cond_eff >= 1) initial_cond_calc(v, m.com, m.outg, m.unc, itime, j);
        c.itra1(j) = free_slot;
        return;
    }
    c.itra1(j) = ma.next;
    // an age class of 0 keeps the deposit of a particle without a grid cell off the grid
    update_particle_mass(v, m.com.report(), m.com.slots(), m.point, m.outg, m.unc, itime, j,
                         d.on_grid ? d.nage : 0, d.on_grid ? d.kp : 1, ldeltat, d.prob);
}

// Whether the particle of slot j is due at itime, and whether it is new: released at the step,
// or every particle at time 0 (its initialisation comes before its move). The listing of the
// due particles (a DueList) keeps the slot, negative for a new particle.
bool is_due(const com_mod& c, int j, int itime) { return c.itra1(j) == itime; }
int listed_slot(const com_mod& c, int j, int itime) {
    return c.itramem(j) == itime || itime == 0 ? -j : j;
}

// The work before the move of the due particles of ranks 0..n-1 that needs the slot order:
// the draws of their start indices, one after the other.
void gather_block(Model& m, const MoveInputs& in, const Ranked& due, int n, int itime) {
    const com_mod& c = m.com;
    if (c.cblflag != 1 && !c.drybkdep && !c.wetbkdep) {
        // the draws alone
        for (int i = 0; i < n; ++i) {
            const int v = due.listed[i];
            if (v < 0) due.init_nrand[i] = initialize_start_index(m.rnd);
            if (v == 1 || v == -1) verbose(c, "timemanager> call advance");
            due.nrand[i] = advance_start_index(m.rnd);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int v = due.listed[i];
        before_move(m, in, v < 0 ? -v : v, v < 0, itime, due.nrand[i], due.init_nrand[i]);
    }
}

// The counts of the moves of one chunk, summed by the thread that moved it.
void count_chunk(const DueParticle* d, int n, MoveCounts& k) {
    k = MoveCounts{};
    for (int i = 0; i < n; ++i) {
        k.substeps += d[i].substeps;
        k.nan_count += d[i].nan_count;
        k.nan_count2 += d[i].nan_count2;
    }
}

// The block's counts from those of its nchunks chunks, and the work after the move of each
// particle in slot order where there is any.
long finish_block(Model& m, const MoveAfter& ma, const DueParticle* due, int n,
                  const MoveCounts* counts, int nchunks, int itime, int ldeltat) {
    long substeps = 0;
    int32_t nan_count = 0, nan_count2 = 0;
    for (int q = 0; q < nchunks; ++q) {
        substeps += counts[q].substeps;
        nan_count += counts[q].nan_count;
        nan_count2 += counts[q].nan_count2;
    }
    // the counts of the convective scheme, kept by the run (which the moves read) once a block
    m.com.nan_count += nan_count;
    m.com.nan_count2 += nan_count2;
    if (ma.each) {
        const OutputView v = output_view(m.com);
        for (int i = 0; i < n; ++i) after_move(m, v, ma, due[i], itime, ldeltat);
    }
    return substeps;
}

}  // namespace

long particle_loop(Model& m, LoopRecords& lr, int itime, int ldeltat) {
    constexpr int K = advance_group_max;

    ParticleScratch* scratch = lr.scratch.data();
    const int nthreads = static_cast<int>(lr.scratch.size()) / K;
    alignas(64) const MoveInputs in = move_inputs(m);
    const com_mod& c = m.com;
    alignas(64) MoveAfter ma;
    // The fluxes and the initial conditions read the particle as its move left it, before its
    // mass update and removal: with them the whole work after the move keeps the slot order.
    ma.with_move = c.iflux != 1 && c.linit_cond_eff < 1;
    // Otherwise what stays in slot order is the deposit (forward dry deposition) and the
    // messages of the terminations.
    ma.each = !ma.with_move || (c.drydep && c.ldirect == 1) || c.verbosity > 0;
    ma.averages = c.ipout == 3;
    ma.mass = mass_factors(c.settings(), c.spec(), ldeltat);
    ma.itime = itime;
    ma.next = itime + c.lsynctime_dir;
    DueParticle* const due_ring = lr.due.data();
    MoveCounts* const count_ring = lr.counts.data();
    auto buf = [&](int r) { return due_ring + r * loop_block; };
    // Every thread first lists the due particles of its blocks of slots at their ranks. Then the
    // blocks of due particles pass between the threads: the first gathers each from the list
    // (the work before the move that needs the slot order), every thread moves groups of K of them side
    // by side in its own records, with the work after the move that writes only the particle's
    // slot, and the first finishes each block once all its groups are moved (the sums into the
    // accumulators, in slot order).
    // What only the first thread writes, on a cache line of its own: the moves read `in` and
    // `ma` all the time.
    struct alignas(64) Ordered {
        long substeps = 0;
        int next = 0;                      // rank of the next due particle to gather
        int ndue = 0;                      // due particles of the step
        double before_s = 0, after_s = 0;  // time in the work in slot order
        double list_s = 0;                 // time in the listing of the due particles
    } ord;
    // The moves are claimed in chunks of up to 64 groups: a thread then reads and writes long
    // runs of each array of the store, which the processor fetches ahead, and seldom the
    // cache line of another thread; smaller ones when there are few particles a thread.
    int chunk = K;
    while (chunk < 64 * K && static_cast<long>(chunk) * 2 * 32 * nthreads <= c.numpart) chunk *= 2;
    const int block = c.numpart >= 64 * loop_block ? loop_block : loop_block / 4;
    const int chunks_per_block = block / chunk;
    auto counts = [&](int r) { return count_ring + r * (loop_block / K); };
    const Ranked ranked{lr.listed.get(), lr.nrand.get(), lr.init_nrand.get()};
    int rank0[ordered_ring] = {};  // rank of the first due particle of each block of the ring
    int* const list_counts = lr.list_counts.data();
    const int numpart = c.numpart;
    DueList due_list;
    ordered_blocks(
        nthreads > 1 && c.numpart > 4 * K ? nthreads : 1, block, chunk,
        [&] {
            const double t0 = omp_get_wtime();
            // every thread lists the due particles of its blocks of slots at their ranks
            const int n = due_list.list(
                omp_get_thread_num() == 0, numpart, list_block, list_counts,
                [&](int i) { return is_due(c, i + 1, itime); },
                [&](int i) { return listed_slot(c, i + 1, itime); }, lr.listed.get());
            if (omp_get_thread_num() == 0) {
                ord.ndue = n;
                ord.list_s = omp_get_wtime() - t0;
            }
        },
        [&](int r) {
            const double t0 = omp_get_wtime();
            const int n = std::min(block, ord.ndue - ord.next);
            rank0[r] = ord.next;
            gather_block(m, in, ranked.from(ord.next), n, itime);
            ord.next += n;
            ord.before_s += omp_get_wtime() - t0;
            return n;
        },
        [&](int r, int first, int n, int t) {
            // What every move reads comes from copies on the mover's own stack: the originals
            // lie on the first thread's stack, beside what that thread writes as it gathers and
            // finishes the blocks, and a cache line shared with those writes would have to be
            // fetched back from its core over and over (about 5 % of the moves' time on 15
            // cores).
            alignas(64) const MoveInputs own_in = in;
            alignas(64) const MoveAfter own_ma = ma;
            const Ranked chunk_due = ranked.from(rank0[r] + first);
            DueParticle* const d = buf(r) + first;
            // The lines that the moves of the fourth group ahead write (of the store and of the
            // block's record) are asked for now, for writing: at the last step other cores
            // moved these particles, and a line that came in shared would have to be taken
            // over from them at the first write, holding up the moves behind it (with the
            // run's records on the heap, 5 % off a run on 15 cores). The start indices, which
            // the first thread has just drawn, are fetched ahead as well (3 % more), and the
            // values the moves only read, as lines not to be kept (2-3 % more).
            constexpr int ahead = 4 * K;
            auto claim = [&](int q) {
                const int v = chunk_due.listed[q];
                const int j = v < 0 ? -v : v;
                claim_particle(m.com, j);
                fetch_particle_once(m.com, j);
                prefetch_for_write(d + q);
                __builtin_prefetch(&chunk_due.nrand[q]);
                if (v < 0) __builtin_prefetch(&chunk_due.init_nrand[q]);
            };
            for (int q = 0; q < std::min(n, ahead); ++q) claim(q);
            for (int g = 0; g < n; g += K) {
                for (int q = g + ahead; q < std::min(n, g + ahead + K); ++q) claim(q);
                move_particles(m, own_in, m.com, own_ma, scratch + t * K, chunk_due.from(g), d + g,
                               std::min(K, n - g), itime);
            }
            count_chunk(d, n, counts(r)[first / chunk]);
        },
        [&](int r, int n) {
            const double t0 = omp_get_wtime();
            ord.substeps +=
                finish_block(m, ma, buf(r), n, counts(r),
                             std::min(chunks_per_block, (n + chunk - 1) / chunk), itime, ldeltat);
            ord.after_s += omp_get_wtime() - t0;
        });
    lr.ordered_before_s += ord.before_s;
    lr.ordered_after_s += ord.after_s;
    lr.list_s += ord.list_s;
    return ord.substeps;
}

void timemanager(Model& m, const MetSource& src) {
    timemanager(m, src, readwind_and_process);
}

namespace {

// Wet deposition, OH reaction, associated species: what acts on the particles since the last
// step.
void removal_and_chemistry(Model& m, int itime, const OutputSchedule& os) {
    com_mod& c = m.com;
    if (itime == 0 || c.numpart <= 0) return;
    if (c.wetdep) {
        verbose(c, "timemanager> call wetdepo");
        wetdepo(output_view(m.com), m.com.report(), m.com.slots(), m.unc, itime, os.loutnext);
    }
    if (c.ohrea)
        ohreaction(c.settings(), c.grid(), c.fields(), c.files(), c.spec(), m.oh, c.slots(), itime);
    if (c.assspec) stop_text("associated species not yet implemented!");
}

void convective_mixing(Model& m, int itime, const MetSource& src) {
    convmix(output_view(m.com), m.com, m.conv, m.rnd, m.outg, m.flux, itime, src);
}

// The window of meteorological fields around itime, and the OH fields of the hour.
void meteo_window(Model& m, int itime, const MetSource& src, MetWork& work, MetReader reader) {
    com_mod& c = m.com;
    verbose(c, "timemanager> call getfields");
    int nstop1 = 0;
    getfields(met_read_records(c), c, m.point, itime, nstop1, src, work, reader);
    clock_line(c);
    if (nstop1 > 1) stop_text("NO METEO FIELDS AVAILABLE");
    if (c.ohrea) {
        verbose(c, "timemanager> call gethourlyOH");
        gethourlyoh(c, m.oh, itime);
        clock_line(c);
    }
}

// New particles: the release points, or the domain filling and its inflow.
void release(Model& m, int itime, const OutputSchedule& os) {
    com_mod& c = m.com;
    verbose(c, "timemanager>  Release particles");
    if (c.mdomainfill >= 1) {
        if (itime == 0) {
            verbose(c, "timemanager>  call init_domainfill");
            init_domainfill(c.settings(), c.paths(), c.grid(), c.fields(), m.point, c.releases(),
                            c.fill(), c.slots(), m.rnd);
        } else {
            verbose(c, "timemanager>  call boundcond_domainfill");
            boundcond_domainfill(c.settings(), c.paths(), c.grid(), c.fields(), c.files(),
                                 c.releases(), c.fill(), c.slots(), m.rnd, itime, os.loutend);
        }
    } else {
        verbose(c, "call releaseparticles");
        releaseparticles(c.settings(), c.grid(), c.fields(), c.spec(), c.releases(), m.point,
                         m.xmass, c.slots(), m.rnd, itime);
        clock_line(c);
    }
}

// The decay of the deposits at the nominal output time, the sample of the particles and the
// short dump of a quasi-Lagrangian run.
void sample(Model& m, int itime, OutputSchedule& os) {
    com_mod& c = m.com;
    if (c.dep && itime == os.loutnext && c.ldirect > 0) decay_deposition(m);
    const float weight = os.sample_weight(c, itime);
    if (weight > 0.0f) {
        os.outnum += weight;
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, itime,
                 weight);
    }
    if (c.mquasilag == 1 && itime == (os.loutstart + os.loutend) / 2)
        partoutput_short(m.com.settings(), m.com.paths(), m.com.grid(), m.com.fields(),
                         m.com.slots(), itime);
}

// Everything written at the end of an averaging interval, then the move to the next one.
void output_time(Model& m, const OutputWriters& w, int itime, OutputSchedule& os,
                 OutputUncertainty& unc) {
    com_mod& c = m.com;
    if (w.grid) {
        w.grid(m, itime, os.outnum, unc);
        if (w.grid_nest) w.grid_nest(m, itime, os.outnum, unc);
        os.outnum = 0.0f;
    }
    if (c.iout_kind == 4 || c.iout_kind == 5)
        plumetraj(m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(), m.com.releases(),
                  m.com.slots(), m.com.traj(), m.com.open(), m.point, itime);
    if (c.iflux == 1)
        fluxoutput(m.com.settings(), m.com.paths(), m.com.spec(), m.com.releases(), m.com.outnums(),
                   m.outg, m.flux, itime);
    {
        char line[128];
        std::snprintf(line, sizeof line,
                      "%13d Seconds simulated: %13d Particles:    Uncertainty: %7.3f%7.3f%7.3f",
                      itime, c.numpart, unc.grid, unc.wet, unc.dry);
        say_line(line);
    }
    const int dumpstep = c.ipoutfac * c.loutstep_dir;
    if (c.ipout >= 1) {
        if (dumpstep != 0 && itime % dumpstep == 0)
            partoutput(m.com.settings(), m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(),
                       m.com.spec(), m.com.slots(), itime);
        if (c.ipout == 3)
            partoutput_average(m.com.settings(), m.com.paths(), m.com.grid(), m.com.slots(), itime);
    }
    if (os.move_on(c, itime)) {
        os.outnum += 0.5f;
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, itime, 0.5f);
    }
    if (c.ldirect * itime >= c.ldirect * c.itsplit)
        split_particles(c.settings(), c.spec(), c.slots(), itime);
}

// The numerical-health counters of the convective scheme over the last 1200 s.
struct NanCounters {
    int i_nan = 0;
    void after_step(com_mod& c, int itime) {
        int total_nan_intl = 0;
        i_nan += 1;
        if (i_nan >= 1 && i_nan <= 3600) c.sum_nan_count[i_nan] = c.nan_count;
        const int nring = c.lsynctime_dir != 0 ? 1200 / c.lsynctime_dir : 0;
        if (i_nan > nring) i_nan = 1;
        for (int k = 1; k <= std::min(nring, 3600); ++k) total_nan_intl += c.sum_nan_count[k];
        if (c.cblflag == 1)
            say(c.numpart + 1, itime, "nan_synctime", c.nan_count, "nan_tl", total_nan_intl);
    }
};

// The end of the run: the initial-condition fields and the last particle dump.
void finish_run(Model& m, const OutputWriters& w, int itime) {
    com_mod& c = m.com;
    if (c.linit_cond_eff >= 1) {
        const OutputView v = output_view(m.com);
        for (int j = 1; j <= c.numpart; ++j) initial_cond_calc(v, m.com, m.outg, m.unc, itime, j);
    }
    if (c.ipout == 2)
        partoutput(m.com.settings(), m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(),
                   m.com.spec(), m.com.slots(), itime);
    if (w.initial_cond) w.initial_cond(m, itime);
}

}  // namespace

void timemanager(Model& m, const MetSource& src, MetReader reader) {
    timemanager(m, src, reader, choose_output_writers(m.com));
}

void timemanager(Model& m, const MetSource& src, MetReader reader, const OutputWriters& w,
                 const std::function<void()>& before_moves) {
    com_mod& c = m.com;
    const int ld = c.ldirect;
    MetWork work;
    OutputSchedule os;
    os.start(c);
    OutputUncertainty unc;
    LoopRecords loop_records;
    NanCounters nans;

    int itime = 0;
    {
        char line[96];
        std::snprintf(line, sizeof line, " Simulated %7.1f hours (%13d s), %13d particles",
                      static_cast<float>(itime) / 3600.0f, itime, c.numpart);
        say_line(line);
    }
    verbose(c, "timemanager> starting simulation");
    clock_line(c);

    // Steps at 0, lsynctime, 2 lsynctime ... up to ideltas; none when the two differ in sign.
    const long ntrips =
        c.lsynctime_dir == 0 ? 0 : std::max(0L, (static_cast<long>(c.ideltas) + c.lsynctime_dir) / c.lsynctime_dir);
    long trip = 0;
    for (; trip < ntrips; ++trip) {
        itime = static_cast<int>(trip * c.lsynctime_dir);

        removal_and_chemistry(m, itime, os);
        if (ld == -1 && c.lconvection == 1 && itime < 0) {
            verbose(c, "timemanager> call convmix -- backward");
            convective_mixing(m, itime, src);
            clock_line(c);
        }
        meteo_window(m, itime, src, work, reader);
        release(m, itime, os);
        if (ld == 1 && c.lconvection == 1) {
            verbose(c, "timemanager> call convmix -- forward");
            convective_mixing(m, itime, src);
        }
        sample(m, itime, os);
        if (itime == os.loutend && os.outnum > 0.0f) output_time(m, w, itime, os, unc);

        if (itime == c.ideltas) break;

        const int ldeltat =
            itime < os.loutnext ? itime - (os.loutnext - c.loutstep_dir) : itime - os.loutnext;
        if (trip == 0 && before_moves) before_moves();
        particle_loop(m, loop_records, itime, ldeltat);
        nans.after_step(c, itime);
    }
    // Without a step at ideltas the end of the run comes one interval after the last step.
    if (trip == ntrips) itime = static_cast<int>(ntrips * c.lsynctime_dir);

    finish_run(m, w, itime);
}

}  // namespace zx
