// Cost of the OH reaction step over a store of 100,000 and 1,000,000 reacting particles
// scattered over a global grid, with an OH grid of 72 x 46 x 7 points. Reports nanoseconds per
// particle and the heap allocations made inside the step.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "alloc_counter.hpp"
#include "dynamics/dynamics.hpp"
#include "timeloop_fixture.hpp"

namespace {

using zxbench::g_allocations;

// Builds a synthetic store of particles inside a uniform OH field and times repeated calls of
// ohreaction on it. The constructor prepares the grid, the OH axes and the particles; the
// benchmark then steps the same store without resetting it, so an iteration starts from the masses
// the one before it left. The particle times, the two OH times and the time passed to the step
// have to agree, and the allocation count is the difference of a global counter around the call.
struct Store {
    std::unique_ptr<zx::Model> m = std::make_unique<zx::Model>();
    explicit Store(int n) {
        zx::Model& mm = *m;
        zxtest::global_grid(mm);
        zxtest::fill_wind(mm, [](double, double, double& u, double& v) { u = v = 0.0; });
        zxtest::particle_store(mm);
        zxtest::plain_settings(mm, 1, 900, 86400);
        auto& c = mm.com;
        c.ohcconst[1] = 2.45e-12f;
        c.ohdconst[1] = 1775.0f;
        c.ohnconst[1] = 0.0f;
        auto& oh = mm.oh;
        oh.nxOH = 72;
        oh.nyOH = 46;
        oh.nzOH = 7;
        oh.lonOH.allocate(zx::Bounds{1, 72});
        oh.latOH.allocate(zx::Bounds{1, 46});
        oh.altOH.allocate(zx::Bounds{1, 7});
        oh.altOHtop.allocate(zx::Bounds{1, 7});
        // With 5 and 4 degree spacing the axes run from -180 to 175 and from -90 to 90.
        for (int i = 1; i <= 72; ++i) oh.lonOH(i) = -180.0f + 5.0f * (i - 1);
        for (int j = 1; j <= 46; ++j) oh.latOH(j) = -90.0f + 4.0f * (j - 1);
        const float alt[7] = {500, 1500, 2500, 4000, 6000, 9000, 13000};
        for (int k = 1; k <= 7; ++k) oh.altOH(k) = alt[k - 1];
        oh.lonOH_ascending = oh.latOH_ascending = true;
        oh.OH_hourly.allocate(zx::Bounds{1, 72}, zx::Bounds{1, 46}, zx::Bounds{1, 7}, zx::Bounds{1, 2});
        // Both time slots hold the same value, so the field does not vary between them.
        oh.OH_hourly.fill(1.0e6f);
        oh.memOHtime[1] = 0;
        // The step at 900 s lies between the two slots, a quarter of the way from 0 to 3600.
        oh.memOHtime[2] = 3600;
        // The fixed seed gives the same particles in each run, which keeps timings comparable.
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> ux(0.0, 179.99), uy(0.0, 89.99), uz(0.0, 20000.0);
        for (int i = 1; i <= n; ++i) {
            // Equal to the time that the benchmark passes to ohreaction.
            c.itra1(i) = 900;
            c.xtra1(i) = ux(gen);
            c.ytra1(i) = uy(gen);
            c.ztra1(i) = static_cast<float>(uz(gen));
            c.xmass1(i, 1) = 1.0f;
        }
        c.numpart = n;
    }
};

void BM_ohreaction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Store s(n);
    long allocs = 0;
    for (auto _ : state) {
        const long a0 = g_allocations.load();
        zx::ohreaction(s.m->com.settings(), s.m->com.grid(), s.m->com.fields(), s.m->com.files(),
                       s.m->com.spec(), s.m->oh, s.m->com.slots(), 900);
        allocs += g_allocations.load() - a0;
        benchmark::DoNotOptimize(s.m->com.xmass1.data());
    }
    state.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_step"] = static_cast<double>(allocs) / state.iterations();
}
BENCHMARK(BM_ohreaction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
