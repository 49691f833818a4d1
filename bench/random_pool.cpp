// Start-up cost of the random pool: the program's fill (a million deviates drawn, whitened,
// clipped and centred) against the reference kernel of the same million draws, clipped and
// centred without whitening. The difference is what the whitening adds to every run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "shared/model.hpp"
#include "shared/par_mod.hpp"
#include "shared/random.hpp"

namespace {

void BM_DrawAndCentre(benchmark::State& state) {
    auto m = std::make_unique<zx::Model>();
    for (auto _ : state) {
        zx::random_state st;
        int32_t idum = -320;
        for (int i = 1; i < zx::maxrand; i += 2) zx::gasdev1(idum, m->rannumb(i), m->rannumb(i + 1), st);
        zx::gasdev1(idum, m->rannumb(zx::maxrand), m->rannumb(zx::maxrand - 1), st);
        zx::centre_random_pool(m->rannumb);
        benchmark::DoNotOptimize(m->rannumb(1));
    }
}
BENCHMARK(BM_DrawAndCentre)->Unit(benchmark::kMillisecond);

void BM_FillRandomPool(benchmark::State& state) {
    auto m = std::make_unique<zx::Model>();
    for (auto _ : state) {
        zx::random_state st;
        zx::fill_random_pool(m->rannumb, st);
        benchmark::DoNotOptimize(m->rannumb(1));
    }
}
BENCHMARK(BM_FillRandomPool)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
