// Cost of the particle step alone. On the global grid above the mixed layer (resolved wind,
// free-troposphere diffusion, mesoscale fluctuations, corrector) for scattered particles and
// one plume; and one synchronisation interval (900 s) of advance() for every
// particle of the store, for particles above the mixed layer, in a neutral mixed layer and in
// a convective mixed layer with the skewed scheme, with 100,000 and 1,000,000 particles.
// Reports nanoseconds per particle and interval, the number of heap allocations made during
// the steps (operator new is counted) and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "boundary_layer_fixture.hpp"
#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "timeloop_fixture.hpp"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// The replacements pair operator new with malloc and operator delete with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace zxtest;
using zx::Model;

enum class Case { above, neutral, convective };

std::unique_ptr<Model> make_model(Case k, int n) {
    auto m = std::make_unique<Model>();
    BoundaryLayer b;
    b.h = 1500.0f;
    b.u = 5.0f;
    b.v = 2.0f;
    if (k == Case::convective) {
        b.ust = 0.3f;
        b.wst = 1.5f;
        b.oli = -1.0f / 50.0f;
    } else {
        b.ust = 0.4f;
    }
    boundary_layer_model(*m, b, 900);
    if (k == Case::convective) convective_settings(*m);
    zxtest::particle_store(*m);
    random_pool(*m);
    one_release_point(*m, n);
    auto& c = m->com;
    c.d_trop = 50.0f;
    c.d_strat = 0.1f;
    spread_particles(*m, n, 5.0, 5.0, 10.0, b.h);
    const zx::MoveInputs in = zx::move_inputs(*m);
    for (int j = 1; j <= n; ++j) {
        if (k == Case::above) c.ztra1(j) = 3000.0f + (j % 101) * 10.0f;
        zx::initialize(in, m->interpol, m->hanna, m->rnd, 0, c.idt(j), c.uap(j),
                       c.ucp(j), c.uzp(j), c.us(j), c.vs(j), c.ws(j), c.xtra1(j), c.ytra1(j),
                       c.ztra1(j), c.cbt(j));
    }
    return m;
}

double peak_rss_mb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_ParticleStep(benchmark::State& state) {
    const Case k = static_cast<Case>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    auto m = make_model(k, n);
    auto& c = m->com;
    float prob[zx::maxspec + 1] = {};
    int itime = 0;
    long allocations = 0;
    const zx::MoveInputs in = zx::move_inputs(*m);
    for (auto _ : state) {
        const long before = g_allocations.load();
        for (int j = 1; j <= n; ++j) {
            zx::AdvanceStep st;
            st.itime = itime;
            st.prob = prob;
            zx::load_particle(c, j, st);
            zx::advance(in, m->interpol, m->hanna, m->rnd, c, st);
            zx::store_particle(st, c, j);
        }
        allocations += g_allocations.load() - before;
        benchmark::ClobberMemory();
    }
    // seconds per particle and interval (printed with an SI prefix, e.g. 300n = 300 ns)
    state.counters["per_particle"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    benchmark::DoNotOptimize(c.ztra1(1));
}

}  // namespace

BENCHMARK(BM_ParticleStep)
    ->ArgNames({"case", "particles"})
    ->Args({static_cast<int>(Case::above), 100000})
    ->Args({static_cast<int>(Case::neutral), 100000})
    ->Args({static_cast<int>(Case::convective), 100000})
    ->Args({static_cast<int>(Case::above), 1000000})
    ->Args({static_cast<int>(Case::neutral), 1000000})
    ->Args({static_cast<int>(Case::convective), 1000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

namespace {

// Particles spread over the globe (scattered: every step touches far-apart cells) or in one
// plume of 10 x 10 cells.
void run(benchmark::State& state, bool plume) {
    auto m = std::make_unique<zx::Model>();
    zxtest::global_grid(*m);
    zxtest::random_pool(*m);
    zxtest::fill_wind(*m, [](double lat, double lon, double& u, double& v) {
        u = 10.0 * std::cos(lat * zxtest::kPi / 180) + std::sin(lon * zxtest::kPi / 90);
        v = 3.0 * std::sin(lon * zxtest::kPi / 180);
    });
    zxtest::plain_settings(*m, 1, 900, 0);
    m->com.d_trop = 50.0f;
    const int n = static_cast<int>(state.range(0));
    float prob[zx::maxspec + 1] = {};
    std::vector<zx::AdvanceStep> st(n);
    for (int i = 0; i < n; ++i) {
        zx::AdvanceStep& a = st[i];
        if (plume) {
            a.xt = 40.0 + (i % 1000) * 0.01;
            a.yt = 50.0 + (i / 1000 % 100) * 0.1;
        } else {
            a.xt = (i * 0.37) - 180.0 * static_cast<int>((i * 0.37) / 180.0);
            a.yt = 5.0 + (i % 80);
        }
        a.zt = 2000.0f + (i % 7) * 1000.0f;
        a.ldt = 900;
        a.nrelpoint = 1;
        a.prob = prob;
    }
    int itime = 0;
    const zx::MoveInputs in = zx::move_inputs(*m);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            st[i].itime = itime;
            zx::advance(in, m->interpol, m->hanna, m->rnd, m->com, st[i]);
        }
        itime += 900;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_AdvanceScattered(benchmark::State& state) { run(state, false); }
void BM_AdvancePlume(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_AdvanceScattered)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvancePlume)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
