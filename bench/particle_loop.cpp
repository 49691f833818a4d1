// An interval of the forward time loop on 1, 2, 4, 8 and all cores, in two cases:
// - convective: particles released in a convective daytime boundary layer (mixing height
//   1800 m, w* = 2.5 m/s, u* = 0.4 m/s, Obukhov length -50 m; turbulence in units of sigw with
//   ctl = 5 and four vertical sub-steps, as the example COMMAND derives them) under a
//   conditionally unstable moist column (deep convection) on a 1-degree grid: an interval is
//   the convective mixing, then the particle loop; 1e4, 3e4, 1e5 and 1e6 particles;
// - free troposphere: particles between 3 and 10 km, far above a 300 m mixing height, in a
//   uniform 10 m/s westerly, an inert tracer without turbulence in the mixed layer (ctl -5:
//   one internal step of 900 s per interval): an interval is the particle loop; 1e5 and 1e6
//   particles.
// Each runs over many synchronisation intervals of 900 s after the first one (which
// initialises the particles). Reported per case: ns per particle and interval (conv_ns of them
// in the convective mixing), ns per internal time step, the speed-up over one thread and the
// parallel efficiency, the peak resident memory of the process, and each time as a ratio to a
// reference kernel timed in the same run on the same threads: trilinear winds in the two time
// slots of the largest grid (181 x 91 x 92), three draws from the random pool and a move, per
// particle and interval.
//
//   build/bench/bench_particle_loop                      # every case
//   build/bench/bench_particle_loop --benchmark_filter='/1000000/'
//   build/bench/bench_particle_loop --benchmark_filter='FreeTroposphere'
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>
#include <memory>
#include <vector>

#include "bench_main.hpp"
#include "boundary_layer_fixture.hpp"
#include "convection_fixture.hpp"
#include "driver/timemanager.hpp"
#include "dynamics/dynamics.hpp"
#include "timeloop_fixture.hpp"

namespace {

using namespace zxtest;
using zx::Model;

constexpr int kSync = 900;

double peak_rss_mb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Free-troposphere diffusivities, and n particles of mass 1 from one release point spread over
// a 20 x 20 degree area, at heights in proportion to the air density below h.
void spread_over_area(Model& m, int n, float h) {
    m.com.d_trop = 50.0f;
    m.com.d_strat = 0.1f;
    zxtest::particle_store(m);
    random_pool(m);
    one_release_point(m, n);
    spread_particles(m, n, 10.0, 5.0, 20.0, h);
}

// The realistic case: n particles spread over a 20 x 20 degree area of a 1-degree grid, at
// heights in proportion to the air density in the mixed layer, all released at time 0.
std::unique_ptr<Model> realistic_case(int n) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    b.h = 1800.0f;
    b.ust = 0.4f;
    b.wst = 2.5f;
    b.oli = -1.0f / 50.0f;
    b.u = 3.0f;
    b.v = 1.0f;
    boundary_layer_model(*m, b, kSync, 41, 31, 1.0f, -10.0f, 35.0f);
    // a conditionally unstable moist column over every grid point: deep convection
    sigma_columns(*m, {t_unstable, q_unstable}, 30);
    auto& c = m->com;
    c.ifine_eff = 4;
    c.fine = 0.25f;
    spread_over_area(*m, n, b.h);
    return m;
}

// The free-troposphere case: n particles over the same area, at heights spread evenly
// between 3 and 10 km, far above the mixed layer, moved by a uniform westerly of 10 m/s with
// fixed internal steps of a whole interval (ctl -5).
std::unique_ptr<Model> free_troposphere_case(int n) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    b.h = 300.0f;
    b.ust = 0.3f;
    b.u = 10.0f;
    boundary_layer_model(*m, b, kSync, 41, 31, 1.0f, -10.0f, 35.0f);
    auto& c = m->com;
    // ctl -5 as the COMMAND reader derives it: no turbulence in the mixed layer, one internal
    // step a synchronisation interval
    c.ctl = -5.0f;
    c.ctl_inv = -0.2f;
    c.turbswitch = false;
    c.method = 0;
    c.mintime = kSync;
    c.ifine_eff = 1;
    c.fine = 1.0f;
    spread_over_area(*m, n, b.h);
    for (int j = 1; j <= n; ++j) c.ztra1(j) = 3000.0f + 7000.0f * static_cast<float>(j % 1009) / 1009.0f;
    return m;
}

// The reference kernel: each particle takes the winds of the largest grid (181 x 91 points,
// 92 levels) trilinearly in both time slots, reads three pool entries from a start index of its
// own and moves.
struct Reference {
    std::vector<float> x, y, z;
    explicit Reference(int n) : x(n), y(n), z(n) {
        for (int i = 0; i < n; ++i) {
            x[i] = static_cast<float>(179.0 * ((i * 7919L) % 1000003) / 1000003.0);
            y[i] = static_cast<float>(89.0 * ((i * 104729L) % 999983) / 999983.0);
            z[i] = static_cast<float>(15000.0 * ((i * 31L) % 997) / 997.0);
        }
    }
    void step(const Model& m, int threads) {
        const auto& c = m.com;
        const float* pool = m.rannumb.data();
        const int n = static_cast<int>(x.size());
        const float dt = static_cast<float>(kSync);
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int i = 0; i < n; ++i) {
            const int ix = std::min(static_cast<int>(x[i]), zx::nxmax - 2);
            const int jy = std::min(static_cast<int>(y[i]), zx::nymax - 2);
            int k = 1;
            while (k < zx::nzmax - 1 && c.height[k + 1] <= z[i] && c.height[k + 1] > 0.0f) ++k;
            const float ddx = x[i] - static_cast<float>(ix), ddy = y[i] - static_cast<float>(jy);
            const float dz = std::clamp((z[i] - c.height[k]) / std::max(c.height[k + 1] - c.height[k], 1.0f),
                                        0.0f, 1.0f);
            float w3[3];
            const zx::FArray<float, 4>* f[3] = {&c.uu, &c.vv, &c.ww};
            for (int q = 0; q < 3; ++q) {
                float sum = 0.0f;
                for (int s = 1; s <= 2; ++s)
                    for (int kk = 0; kk < 2; ++kk) {
                        const auto& a = *f[q];
                        const float lev = (1 - ddx) * (1 - ddy) * a(ix, jy, k + kk, s) +
                                          ddx * (1 - ddy) * a(ix + 1, jy, k + kk, s) +
                                          (1 - ddx) * ddy * a(ix, jy + 1, k + kk, s) +
                                          ddx * ddy * a(ix + 1, jy + 1, k + kk, s);
                        sum += 0.5f * (kk == 0 ? 1.0f - dz : dz) * lev;
                    }
                w3[q] = sum;
            }
            const int r = static_cast<int>((i * 2654435761UL) % (zx::maxrand - 3));
            x[i] += (w3[0] + pool[r]) * dt * 1e-5f;
            y[i] += (w3[1] + pool[r + 1]) * dt * 1e-5f;
            z[i] = std::abs(z[i] + (w3[2] + pool[r + 2]) * dt);
            if (x[i] >= 179.0f) x[i] -= 179.0f;
            if (y[i] >= 89.0f) y[i] = 178.0f - y[i];
            if (z[i] > 15000.0f) z[i] = 30000.0f - z[i];
        }
    }
};

struct Timing {
    double loop_ns = 0, ref_ns = 0;  // per particle and interval
};
std::map<std::pair<bool, long>, Timing> one_thread;  // by case and particle number

void run_case(benchmark::State& state, bool convective) {
    const int n = static_cast<int>(state.range(0));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    const int intervals = static_cast<int>(state.range(2));
    const std::pair<bool, long> key{convective, n};
    omp_set_num_threads(threads);
    auto m = convective ? realistic_case(n) : free_troposphere_case(n);
    zx::LoopRecords lr;
    Reference ref(n);
    // the first interval initialises every particle
    zx::particle_loop(*m, lr, 0, 0);
    const double before0 = lr.ordered_before_s, after0 = lr.ordered_after_s, list0 = lr.list_s;
    int itime = kSync;
    double loop_s = 0, conv_s = 0, ref_s = 0;
    long substeps = 0, moves = 0;
    for (auto _ : state) {
        for (int k = 0; k < intervals; ++k) {
            // an interval of the forward time loop: convective mixing, then the moves
            const auto t0 = std::chrono::steady_clock::now();
            if (convective)
                zx::convmix(zx::output_view(m->com), m->com, m->conv, m->rnd, m->outg, m->flux,
                            itime, zx::ecmwf_source);
            const auto tc = std::chrono::steady_clock::now();
            substeps += zx::particle_loop(*m, lr, itime, 0);
            const auto t1 = std::chrono::steady_clock::now();
            ref.step(*m, threads);
            const auto t2 = std::chrono::steady_clock::now();
            loop_s += std::chrono::duration<double>(t1 - t0).count();
            conv_s += std::chrono::duration<double>(tc - t0).count();
            ref_s += std::chrono::duration<double>(t2 - t1).count();
            itime += kSync;
            moves += n;
        }
    }
    state.SetIterationTime(loop_s);
    Timing t{loop_s * 1e9 / static_cast<double>(moves), ref_s * 1e9 / static_cast<double>(moves)};
    if (threads == 1) one_thread[key] = t;
    state.counters["threads"] = threads;
    state.counters["ns_per_particle"] = t.loop_ns;
    state.counters["ns_per_substep"] = loop_s * 1e9 / static_cast<double>(substeps);
    state.counters["conv_ns"] = conv_s * 1e9 / static_cast<double>(moves);
    // the work in slot order of the particle loop, which only the first thread does: before
    // the moves (gathering the due particles, the draws) and after them (finishing the blocks)
    state.counters["gather_ns"] = (lr.ordered_before_s - before0) * 1e9 / static_cast<double>(moves);
    state.counters["finish_ns"] = (lr.ordered_after_s - after0) * 1e9 / static_cast<double>(moves);
    state.counters["ordered_ns"] = state.counters["gather_ns"] + state.counters["finish_ns"];
    // the listing of the due particles before the moves, on every core (the first thread's time)
    state.counters["list_ns"] = (lr.list_s - list0) * 1e9 / static_cast<double>(moves);
    state.counters["ref_ns"] = t.ref_ns;
    state.counters["ratio_to_ref"] = t.loop_ns / t.ref_ns;
    if (one_thread.count(key)) {
        const double speedup = one_thread[key].loop_ns / t.loop_ns;
        state.counters["speedup"] = speedup;
        state.counters["efficiency"] = speedup / threads;
        state.counters["ref_speedup"] = one_thread[key].ref_ns / t.ref_ns;
    }
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["left"] = static_cast<double>(m->com.numpart);
}

// The release of the free-troposphere case in its first step: n particles at once from one
// box of 20 x 20 degrees between 3 and 10 km, into an empty store.
void BM_Release(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    auto m = free_troposphere_case(n);
    auto& c = m->com;
    auto& p = m->point;
    p.ireleasestart(1) = p.ireleaseend(1) = 0;
    p.kindz(1) = 1;
    p.xpoint1(1) = 10.0;
    p.xpoint2(1) = 30.0;
    p.ypoint1(1) = 5.0;
    p.ypoint2(1) = 25.0;
    p.zpoint1(1) = 3000.0f;
    p.zpoint2(1) = 10000.0f;
    m->xmass.xmasssave.allocate(zx::Bounds{1, 1});
    double s = 0;
    for (auto _ : state) {
        c.itra1.fill(zx::free_slot);
        c.numpart = 0;
        const auto t0 = std::chrono::steady_clock::now();
        zx::releaseparticles(c, c, c, c, c, m->point, m->xmass, c, m->rnd, 0);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        s += dt;
        state.SetIterationTime(dt);
    }
    state.counters["threads"] = threads;
    state.counters["ns_per_particle"] = s * 1e9 / static_cast<double>(state.iterations()) / n;
}

void BM_ParticleLoop(benchmark::State& state) { run_case(state, true); }
void BM_FreeTroposphere(benchmark::State& state) { run_case(state, false); }

void convective_cases(benchmark::internal::Benchmark* b) {
    for (const auto& [n, intervals] :
         {std::pair{10000, 64}, {30000, 32}, {100000, 16}, {1000000, 4}})
        for (int threads : {1, 2, 4, 8, 0}) b->Args({n, threads, intervals});
}

void free_troposphere_cases(benchmark::internal::Benchmark* b) {
    for (const auto& [n, intervals] : {std::pair{100000, 32}, {1000000, 8}})
        for (int threads : {1, 2, 4, 8, 0}) b->Args({n, threads, intervals});
}

}  // namespace

BENCHMARK(BM_ParticleLoop)
    ->ArgNames({"particles", "threads", "intervals"})
    ->Apply(convective_cases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_Release)
    ->ArgNames({"particles", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 4})
    ->Args({1000000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_FreeTroposphere)
    ->ArgNames({"particles", "threads", "intervals"})
    ->Apply(free_troposphere_cases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) { return zxbench::run_as_the_program(argc, argv); }
