// Cost of the gridded output of one output time for 1,000,000 particles on a global
// 360 x 180 x 10 output grid: one sample of every particle (conccalc, with the air-density
// divisor and five receptors) and the writing of the fields and side files (concoutput).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "output/output.hpp"
#include "shared/model.hpp"

using namespace zx;

namespace {

struct Setup {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::string dir;
    // plume: the particles lie in one cloud of 10 x 10 degrees instead of all over the globe
    explicit Setup(bool plume) {
        dir = (std::filesystem::temp_directory_path() /
               (plume ? "zx_bench_output_plume" : "zx_bench_output"))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        com_mod& c = m->com;
        c.path[2] = dir + "/";
        c.length[2] = static_cast<int>(c.path[2].size());
        c.xlon0 = -180;
        c.ylat0 = -90;
        c.dx = c.dy = 2;
        c.nx = 181;
        c.ny = 91;
        c.nxmin1 = 180;
        c.nymin1 = 90;
        c.nz = 20;
        for (int k = 1; k <= c.nz; ++k) c.height[k] = 25.0f * (k - 1) * (k - 1) + 50.0f * (k - 1);
        c.memind[1] = 1;
        c.memind[2] = 2;
        for (int s = 1; s <= 2; ++s)
            for (int k = 1; k <= c.nz; ++k)
                for (int jy = 0; jy < nymax; ++jy)
                    for (int ix = 0; ix < nxmax; ++ix) {
                        c.rho(ix, jy, k, s) = 1.2f * std::exp(-c.height[k] / 8000.0f);
                        c.rho_dry(ix, jy, k, s) = 0.99f * c.rho(ix, jy, k, s);
                    }
        c.outlon0 = -180;
        c.outlat0 = -90;
        c.dxout = c.dyout = 1;
        c.numxgrid = 360;
        c.numygrid = 180;
        c.numzgrid = 10;
        c.xoutshift = c.xlon0 - c.outlon0;
        c.youtshift = c.ylat0 - c.outlat0;
        m->outg.outheight.allocate(Bounds{1, 10});
        for (int k = 1; k <= 10; ++k) m->outg.outheight(k) = 1000.0f * k;
        c.ldirect = 1;
        c.ibdate = 20120101;
        c.bdate = juldate(20120101, 0);
        c.loutstep = c.loutaver = c.loutstep_dir = c.loutaver_dir = 10800;
        c.iout_kind = 1;
        c.ind_samp = -1;
        c.nspec = 1;
        c.species[1] = "TRACER";
        c.weightmolar[1] = 29;
        c.wetdep = c.drydep = true;
        c.nageclass = 1;
        c.lage[1] = 999999999;
        c.numpoint = 1;
        c.maxpointspec_act = 1;
        c.numreceptor = 5;
        const char* names[] = {"", "R1", "R2", "R3", "R4", "R5"};
        for (int i = 1; i <= 5; ++i) {
            c.receptorname[i] = names[i];
            c.xreceptor[i] = 30.0f * i;
            c.yreceptor[i] = 10.0f + 15.0f * i;
            c.receptorarea[i] = 4e10f;
        }
        std::cout.setstate(std::ios::failbit);
        outgrid_init(m->com.settings(), m->com.grid(), m->com.fields(), m->com.spec(),
                     m->com.releases(), m->com.outnums(), m->com.receptors(), m->outg, m->unc,
                     m->flux);
        std::cout.clear();
        com_mod_allocate_part(m->com.slots(), m->com.settings(), maxpart);
        uint64_t s = 1;
        auto u = [&s] {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(s >> 11) / 9007199254740992.0;
        };
        for (int i = 1; i <= maxpart; ++i) {
            c.itra1(i) = 0;
            c.itramem(i) = -static_cast<int>(86400 * u());
            c.npoint(i) = 1;
            c.nclass(i) = 1;
            c.xtra1(i) = plume ? 95.0 + 5.0 * u() : 180.0 * u();
            c.ytra1(i) = plume ? 65.0 + 5.0 * u() : 90.0 * u();
            c.ztra1(i) = static_cast<float>(9900.0 * u());
            c.xmass1(i, 1) = 1e-6f;
        }
        c.numpart = maxpart;
        for (long k = 0; k < static_cast<long>(m->unc.wetgridunc.size()); k += 7)
            m->unc.wetgridunc.data()[k] = 1e-9f;
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

Setup& setup(bool plume = false) {
    // Separate statics keep a run filtered to one layout from building the other model.
    if (plume) {
        static Setup s(true);
        return s;
    }
    static Setup s(false);
    return s;
}

void BM_conccalc(benchmark::State& st) {
    Model& m = *setup(st.range(0) == 1).m;
    m.com.ind_samp = st.range(1) == 1 ? -1 : 0;
    for (auto _ : st) {
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
        benchmark::ClobberMemory();
    }
    st.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(maxpart), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}
// First argument 0: particles all over the globe; 1: in one plume. Second argument 1: the
// sampled mass is divided by the air density at the particle (mixing-ratio receptors).
BENCHMARK(BM_conccalc)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_concoutput(benchmark::State& st) {
    Model& m = *setup().m;
    m.com.ind_samp = -1;
    int itime = 0;
    for (auto _ : st) {
        st.PauseTiming();
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
        itime += 10800;
        st.ResumeTiming();
        float a, b, c;
        concoutput(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc,
                   itime, 1.0f, a, b, c);
    }
}
BENCHMARK(BM_concoutput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
