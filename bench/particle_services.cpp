// Cost of the per-particle services of the particle loop: the flux counting of one
// displacement and the sample of the averaged dump, for every particle of a store of 100,000
// and 1,000,000 particles scattered over an output grid; and the writing of a particle dump.
// Reports nanoseconds per particle and the heap allocations made inside the loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "output/particle_output.hpp"

namespace {

using zxbench::g_allocations;

struct TmpDir {
    std::string path;
    TmpDir() {
        std::string t = (std::filesystem::temp_directory_path() / "zxbench.XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : std::string(".");
    }
    ~TmpDir() {
        if (path != ".") std::filesystem::remove_all(path);
    }
};

struct Store {
    TmpDir dir;
    std::unique_ptr<zx::Model> m = std::make_unique<zx::Model>();
    std::vector<float> xold, yold, zold;

    explicit Store(int n) {
        zx::Model& mm = *m;
        zxtest::setup_met(mm);
        zxtest::setup_run(mm, dir.path);
        mm.com.iflux = 1;
        mm.com.ipout = 3;
        zxtest::OutGridSpec g;
        zxtest::setup_outgrid(mm, g);
        for (int k = 1; k <= mm.com.numzgrid; ++k) mm.outg.outheighthalf(k) = mm.outg.outheight(k) / 2;
        zx::com_mod_allocate_part(mm.com.slots(), mm.com.settings(), n);
        mm.com.memtime[1] = 0;
        mm.com.memtime[2] = 10800;
        std::streambuf* keep = std::cout.rdbuf(nullptr);
        zx::outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        std::cout.rdbuf(keep);
        uint64_t s = 1;
        auto rnd = [&] {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(s >> 11) / 9007199254740992.0;
        };
        xold.resize(static_cast<std::size_t>(n) + 1);
        yold.resize(xold.size());
        zold.resize(xold.size());
        for (int j = 1; j <= n; ++j) {
            const double lon = -20 + 40 * rnd(), lat = 30 + 20 * rnd();
            zxtest::put_particle(mm, j, lon, lat, static_cast<float>(3000 * rnd()), 1.0f, 0, 0);
            xold[static_cast<std::size_t>(j)] = static_cast<float>(mm.com.xtra1(j) - 0.5 * rnd());
            yold[static_cast<std::size_t>(j)] = static_cast<float>(mm.com.ytra1(j) - 0.5 * rnd());
            zold[static_cast<std::size_t>(j)] = static_cast<float>(mm.com.ztra1(j) * rnd());
        }
    }
};

// Reports the time per particle of one pass over n particles.
void per_particle(benchmark::State& st, int n) {
    st.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times `service(j)` for every particle j of the store, with the time per particle and the
// heap allocations made in the loop.
template <class F>
void every_particle(benchmark::State& st, int n, F service) {
    const long before = g_allocations.load();
    for (auto _ : st)
        for (int j = 1; j <= n; ++j) service(j);
    const long made = g_allocations.load() - before;
    per_particle(st, n);
    st.counters["allocations"] = static_cast<double>(made);
}

void BM_calcfluxes(benchmark::State& st) {
    Store s(static_cast<int>(st.range(0)));
    zx::Model& m = *s.m;
    every_particle(st, m.com.numpart, [&](int j) {
        zx::calcfluxes(m.com.settings(), m.com.grid(), m.com.spec(), m.com.releases(),
                       m.com.outnums(), m.com.slots(), m.outg, m.flux, 1, j,
                       s.xold[static_cast<std::size_t>(j)], s.yold[static_cast<std::size_t>(j)],
                       s.zold[static_cast<std::size_t>(j)]);
    });
}

void BM_partpos_average(benchmark::State& st) {
    Store s(static_cast<int>(st.range(0)));
    zx::Model& m = *s.m;
    every_particle(st, m.com.numpart,
                   [&](int j) { zx::partpos_average(m.com.grid(), m.com.files(), m.com.fields(),
                                                    m.com.slots(), 900, j); });
}

void BM_partoutput(benchmark::State& st) {
    Store s(static_cast<int>(st.range(0)));
    zx::Model& m = *s.m;
    m.com.ipout = 2;
    for (auto _ : st)
        zx::partoutput(m.com.settings(), m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(),
                       m.com.spec(), m.com.slots(), 0);
    per_particle(st, m.com.numpart);
}

}  // namespace

BENCHMARK(BM_calcfluxes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_partpos_average)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_partoutput)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
