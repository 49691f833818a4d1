// Cost of reading and processing one meteorological file of the largest grid of the build
// (181 x 91 points with the wrap column, 92 levels): the reader, the boundary-layer
// parameters with potential vorticity, the vertical transformation, and the whole chain; then
// the whole chain on 1, 2, 4, 8 and all cores, for this file and for the real 2.5-degree GFS
// file of python-grib-doc (NCEP kind), each with the speed-up over one thread and as a ratio to
// a reference kernel timed in the same run on the same threads: one pass over every point and
// level of both time slots of the largest grid, the dry-air density from pressure, humidity
// and temperature.
//
//   build/bench/bench_meteo_read
//   build/bench/bench_meteo_read --benchmark_filter=Chain
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../tools/metgen/metgen.hpp"
#include "bench_main.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/ncep/ncep.hpp"
#include "meteo/meteo.hpp"
#include "shared/model.hpp"

namespace {

struct Setup {
    std::string dir;
    std::unique_ptr<zx::Model> m = std::make_unique<zx::Model>();
    std::unique_ptr<zx::MetWork> w = std::make_unique<zx::MetWork>();
    Setup() {
        char tmpl[] = "/tmp/zx_bench_meteo_XXXXXX";
        dir = mkdtemp(tmpl);
        metgen::Config c;
        c.out = dir;
        c.nx = 180;
        c.ny = 91;
        c.lon0 = 0.0;
        c.lat0 = -90.0;
        c.dx = c.dy = 2.0;
        c.nlev = 91;
        c.count = 1;
        c.edition = 1;
        c.wind = metgen::Wind::rotation;
        c.p.urot = 30.0;
        c.p.alpha = 30.0;
        c.p.rh = 70.0;
        c.p.w = 0.01;
        c.p.sshf = -50.0;
        c.p.taux = 0.2;
        c.p.ls = 0.5;
        c.p.hill_h = 1500.0;
        c.p.hill_lon = 40.0;
        c.p.hill_lat = 30.0;
        c.p.hill_r = 10.0;
        auto names = metgen::generate(c);
        zx::com_mod& cm = m->com;
        cm.path[3] = dir + "/";
        cm.length[3] = static_cast<int>(cm.path[3].size());
        cm.wfname = {"", names[0]};
        cm.numbwf = 1;
        cm.ideltas = 3600;
        quiet([&] { zx::gridcheck_ecmwf(m->com.settings(), m->com.paths(), m->com.files(),
                                        m->com.grid(), m->com.fields()); });
    }
    ~Setup() { std::filesystem::remove_all(dir); }
    // Runs f with standard output sent to /dev/null (the reader and the cloud section print).
    template <class F>
    static void quiet(F f) {
        std::fflush(stdout);
        const int saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        f();
        std::fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
    }
};

// Built on the first call and destroyed at program exit, which is when the directory is removed.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_readwind_ecmwf(benchmark::State& st) {
    Setup& s = setup();
    Setup::quiet([&] {
        for (auto _ : st)
            zx::readwind_ecmwf(s.m->com.paths(), s.m->com.files(), s.m->com.grid(),
                               s.m->com.fields(), 1, 1, *s.w);
    });
}

void BM_calcpar(benchmark::State& st) {
    Setup& s = setup();
    Setup::quiet([&] {
        zx::readwind_ecmwf(s.m->com.paths(), s.m->com.files(), s.m->com.grid(), s.m->com.fields(),
                           1, 1, *s.w);
        for (auto _ : st)
            zx::calcpar(s.m->com.settings(), s.m->com.files(), s.m->com.grid(), s.m->com.fields(),
                        s.m->com.spec(), s.m->com.land(), 1, *s.w, zx::ecmwf_source);
    });
}

void BM_verttransform_ecmwf(benchmark::State& st) {
    Setup& s = setup();
    Setup::quiet([&] {
        zx::readwind_ecmwf(s.m->com.paths(), s.m->com.files(), s.m->com.grid(), s.m->com.fields(),
                           1, 1, *s.w);
        zx::calcpar(s.m->com.settings(), s.m->com.files(), s.m->com.grid(), s.m->com.fields(),
                    s.m->com.spec(), s.m->com.land(), 1, *s.w, zx::ecmwf_source);
        for (auto _ : st) zx::verttransform_ecmwf(s.m->com.grid(), s.m->com.fields(), 1, *s.w);
    });
}

void BM_readwind_and_process(benchmark::State& st) {
    Setup& s = setup();
    Setup::quiet([&] {
        for (auto _ : st) {
            auto& c = s.m->com;
            zx::readwind_and_process(zx::met_read_records(c), 1, 1,
                                     zx::ecmwf_source, *s.w);
        }
    });
}

// The real GFS file listed alone, its grid checked.
struct GfsSetup {
    std::unique_ptr<zx::Model> m = std::make_unique<zx::Model>();
    std::unique_ptr<zx::MetWork> w = std::make_unique<zx::MetWork>();
    bool ok = false;
    GfsSetup() {
        const std::string dir = "/usr/share/doc/python-grib-doc/examples/";
        const std::string name = "gfs.t12z.pgrbf120.2p5deg.grib2";
        if (!std::filesystem::exists(dir + name)) return;
        zx::com_mod& cm = m->com;
        cm.path[3] = dir;
        cm.length[3] = static_cast<int>(cm.path[3].size());
        cm.wfname = {"", name};
        cm.wftime = {0, 0};
        cm.numbwf = 1;
        cm.ideltas = 3600;
        Setup::quiet([&] { zx::gridcheck_gfs(m->com, m->com, m->com, m->com, m->com); });
        ok = true;
    }
};

GfsSetup& gfs_setup() {
    static GfsSetup s;
    return s;
}

// The reference kernel: the dry-air density of every point and level of both slots of the
// largest grid, rows shared out between the threads.
void reference_pass(zx::Model& m) {
    auto& c = m.com;
    constexpr float ratio = 287.05f / 461.495f;
#pragma omp parallel for collapse(2) schedule(static)
    for (int n = 1; n <= zx::numwfmem; ++n)
        for (int k = 1; k <= zx::nzmax; ++k)
            for (int jy = 0; jy < zx::nymax; ++jy) {
                const std::size_t i0 = c.rho_dry.index(0, jy, k, n);
                const float* p = c.prs.data() + i0;
                const float* q = c.qv.data() + i0;
                const float* t = c.tt.data() + i0;
                float* rd = c.rho_dry.data() + i0;
                for (int ix = 0; ix < zx::nxmax; ++ix) {
                    const float pw = q[ix] * p[ix] / (q[ix] + ratio * (1.0f - q[ix]));
                    rd[ix] = (p[ix] - pw) / (287.05f * std::max(t[ix], 1.0f));
                }
            }
}

struct Timing {
    double chain_ms = 0, ref_ms = 0;
};
std::map<int, Timing> one_thread;  // by kind

// The whole chain of one file on state.range(1) threads (0: all), of the ECMWF kind
// (range(0) 0) or the NCEP kind (range(0) 1).
void BM_Chain(benchmark::State& st) {
    const int kind = static_cast<int>(st.range(0));
    const int threads = st.range(1) > 0 ? static_cast<int>(st.range(1)) : omp_get_num_procs();
    zx::Model* m = nullptr;
    zx::MetWork* w = nullptr;
    if (kind == 0) {
        m = setup().m.get();
        w = setup().w.get();
    } else {
        if (!gfs_setup().ok) {
            st.SkipWithError("no real GFS file (python-grib-doc)");
            return;
        }
        m = gfs_setup().m.get();
        w = gfs_setup().w.get();
    }
    const zx::MetSource& format = kind == 0 ? zx::ecmwf_source : zx::ncep_source;
    omp_set_num_threads(threads);
    double chain_s = 0, ref_s = 0;
    long reps = 0;
    Setup::quiet([&] {
        for (auto _ : st) {
            const auto t0 = std::chrono::steady_clock::now();
            zx::readwind_and_process(zx::met_read_records(m->com), 1, 1, format, *w);
            const auto t1 = std::chrono::steady_clock::now();
            reference_pass(*setup().m);
            const auto t2 = std::chrono::steady_clock::now();
            chain_s += std::chrono::duration<double>(t1 - t0).count();
            ref_s += std::chrono::duration<double>(t2 - t1).count();
            ++reps;
            st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }
    });
    const Timing t{chain_s * 1e3 / static_cast<double>(reps), ref_s * 1e3 / static_cast<double>(reps)};
    if (threads == 1) one_thread[kind] = t;
    st.counters["threads"] = threads;
    st.counters["chain_ms"] = t.chain_ms;
    st.counters["ref_ms"] = t.ref_ms;
    st.counters["ratio_to_ref"] = t.chain_ms / t.ref_ms;
    if (one_thread.count(kind)) {
        st.counters["speedup"] = one_thread[kind].chain_ms / t.chain_ms;
        st.counters["ref_speedup"] = one_thread[kind].ref_ms / t.ref_ms;
    }
}

void chain_cases(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int threads : {1, 2, 4, 8, 0}) b->Args({kind, threads});
}

}  // namespace

BENCHMARK(BM_readwind_ecmwf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_calcpar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_verttransform_ecmwf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readwind_and_process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain)
    ->ArgNames({"ncep", "threads"})
    ->Apply(chain_cases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char** argv) { return zxbench::run_as_the_program(argc, argv); }
