// Cost of the particle step above the mixed layer on the global grid (the resolved wind, the
// free-troposphere diffusion, the mesoscale fluctuations, the corrector), per particle.
#include <benchmark/benchmark.h>

#include <memory>

#include "dynamics/dynamics.hpp"
#include "timeloop_fixture.hpp"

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
    std::vector<double> x(n), y(n);
    std::vector<float> z(n), up(n), vp(n), wp(n), us(n), vs(n), ws(n);
    std::vector<int> ldt(n, 900);
    std::vector<int16_t> cbt(n, 1);
    for (int i = 0; i < n; ++i) {
        if (plume) {
            x[i] = 40.0 + (i % 1000) * 0.01;
            y[i] = 50.0 + (i / 1000 % 100) * 0.1;
        } else {
            x[i] = (i * 0.37) - 180.0 * static_cast<int>((i * 0.37) / 180.0);
            y[i] = 5.0 + (i % 80);
        }
        z[i] = 2000.0f + (i % 7) * 1000.0f;
    }
    float prob[zx::maxspec + 1] = {};
    int itime = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            int nstop = 0;
            zx::advance(*m, itime, 1, ldt[i], up[i], vp[i], wp[i], us[i], vs[i], ws[i], nstop,
                        x[i], y[i], z[i], prob, cbt[i]);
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
