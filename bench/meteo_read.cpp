// Cost of reading and processing one meteorological file of the largest grid of the build
// (181 x 91 points with the wrap column, 92 levels): the reader, the boundary-layer
// parameters with potential vorticity, the vertical transformation, and the whole chain.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../tools/metgen/metgen.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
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

}  // namespace

BENCHMARK(BM_readwind_ecmwf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_calcpar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_verttransform_ecmwf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readwind_and_process)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
