// Sampling of the particle cloud onto the output grids and the receptors.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <omp.h>

#include "output/output.hpp"
#include "output/sampling.hpp"

namespace zx {

namespace {

// The mother and nested accumulators as the sampling addresses them: cell (0, 0) of level kz,
// release kp, class and age class lies at origin + kz*s[2] + kp*s[4] + class*s[5] + age*s[6]
// (species 1), and species follow each other at sspec.
struct SampleLayout {
    SampleGrid mother, nest;
    bool with_grid = false, with_nest = false;
    long sspec = 0, sspecn = 0;
    long gs[7] = {}, ns[7] = {};
    long gorigin = 0, norigin = 0;
};

SampleLayout sample_layout(const OutputView& v, unc_mod& u) {
    SampleLayout L;
    L.mother = {v.outn.xoutshift, v.outn.youtshift,
                v.outn.dxout,     v.outn.dyout,
                v.outn.numxgrid,  v.outn.numygrid,
                u.gridunc.data(), u.gridunc.allocated() ? u.gridunc.stride(1) : 0};
    L.nest = {v.outn.xoutshiftn, v.outn.youtshiftn,
              v.outn.dxoutn,     v.outn.dyoutn,
              v.outn.numxgridn,  v.outn.numygridn,
              u.griduncn.data(), u.griduncn.allocated() ? u.griduncn.stride(1) : 0};
    L.with_nest = v.set.nested_output == 1 && u.griduncn.allocated();
    L.with_grid = u.gridunc.allocated();
    L.sspec = L.with_grid ? u.gridunc.stride(3) : 0;
    L.sspecn = L.with_nest ? u.griduncn.stride(3) : 0;
    if (L.with_grid) {
        for (int d = 0; d < 7; ++d) L.gs[d] = u.gridunc.stride(d);
        L.gorigin = static_cast<long>(u.gridunc.index(0, 0, 1, 1, 1, 1, 1)) - L.gs[2] - L.gs[4] -
                    L.gs[5] - L.gs[6];
    }
    if (L.with_nest) {
        for (int d = 0; d < 7; ++d) L.ns[d] = u.griduncn.stride(d);
        L.norigin = static_cast<long>(u.griduncn.index(0, 0, 1, 1, 1, 1, 1)) - L.ns[2] -
                    L.ns[4] - L.ns[5] - L.ns[6];
    }
    return L;
}

// The next block of at most `block` slots sampled at itime, from slot i on; i is left at the
// first slot not looked at. Returns the number of samples.
int next_block(const particle_slots& store, const int32_t* itra1, int itime, int& i,
               ParticleSample* samples, int block) {
    int n = 0;
    for (; i <= store.numpart && n < block; ++i)
        if (itra1[i] == itime) samples[n++].i = i;
    return n;
}

// What each of the n samples adds to the grids and where: its age class, level, release slot,
// addend per species and the cells it covers on the mother and nested grids.
void place_samples(const OutputView& v, const particle_slots& store, const outg_mod& og,
                   const SampleLayout& L, ParticleSample* samples, int n, int itime,
                   float weight) {
    const int nspec = v.spec.nspec;
    const int nzg = v.outn.numzgrid;
    const bool bkdep = v.set.drybkdep || v.set.wetbkdep;
    const int mind = v.files.memind[2];
    const double dx = v.grid.dx, dy = v.grid.dy;
    const bool with_nest = L.with_nest;
    const long* gs = L.gs;
    const long* ns = L.ns;
    const long gorigin = L.gorigin, norigin = L.norigin;
    const SampleGrid& mother = L.mother;
    const SampleGrid& nest = L.nest;
#pragma omp parallel for schedule(static) if (n > 64)
    for (int q = 0; q < n; ++q) {
        ParticleSample& sm = samples[q];
        const int ip = sm.i;
        sm.adds = false;
        const int itage = std::abs(itime - store.itramem(ip));
        const double xtra = store.xtra1(ip), ytra = store.ytra1(ip);
        const float ztra = store.ztra1(ip);
        int nage = 0;
        for (int na = 1; na <= v.rel.nageclass; ++na) {
            if (itage < v.rel.lage[na]) {
                nage = na;
                break;
            }
        }
        const int above = output_level_above(og.outheight, nzg, ztra);
        const int kz = above <= nzg ? above : 0;
        const int kp = release_slot(v.set, store, ip);
        // A particle older than the last age class, above the output grid or of a release
        // point beyond the accumulators' release extent adds nothing to the grids.
        if (!(nage > 0 && kz > 0 && kp >= 1 && kp <= v.rel.maxpointspec_act)) continue;
        const float rhoi =
            v.set.ind_samp == -1 ? density_at(v.grid, v.met, xtra, ytra, ztra, mind) : 1.0f;
        bool any = false;
        for (int ks = 1; ks <= nspec; ++ks) {
            float a = store.xmass1(ip, ks) / rhoi * weight;
            if (bkdep) {
                const float sc = store.xscav_frac1(ip, ks);
                a = sc >= 0.0f ? a * sc : 0.0f;
            }
            sm.addend[ks - 1] = a;
            any = any || a != 0.0f;
        }
        if (!any) continue;
        sm.adds = true;
        const bool young = itage < 10800;
        const int ncl = store.nclass(ip);
        sm.base = gorigin + kz * gs[2] + kp * gs[4] + ncl * gs[5] + nage * gs[6];
        sm.cells = grid_cells(mother, xtra, ytra, dx, dy, young);
        if (with_nest) {
            sm.basen = norigin + kz * ns[2] + kp * ns[4] + ncl * ns[5] + nage * ns[6];
            sm.cellsn = grid_cells(nest, xtra, ytra, dx, dy, young);
        }
    }
}

// Adds the placed samples to the grids: each thread adds to the cells of its own band of rows,
// taking the samples in slot order, so that every cell gets its sums in the order of one
// thread, whatever the number of threads.
void add_samples(const SampleLayout& L, const ParticleSample* samples, int n, int nspec) {
    const SampleGrid& mother = L.mother;
    const SampleGrid& nest = L.nest;
    const bool with_nest = L.with_nest;
    const long sspec = L.sspec, sspecn = L.sspecn;
#pragma omp parallel if (n > 64)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const int r0 = static_cast<int>(static_cast<long>(mother.nyg) * t / nt);
        const int r1 = static_cast<int>(static_cast<long>(mother.nyg) * (t + 1) / nt);
        const int r0n = static_cast<int>(static_cast<long>(nest.nyg) * t / nt);
        const int r1n = static_cast<int>(static_cast<long>(nest.nyg) * (t + 1) / nt);
        for (int q = 0; q < n; ++q) {
            const ParticleSample& sm = samples[q];
            if (!sm.adds) continue;
            add_to_cells(mother, sm.cells, sm.base, sspec, nspec, sm.addend, r0, r1);
            if (with_nest)
                add_to_cells(nest, sm.cellsn, sm.basen, sspecn, nspec, sm.addend, r0n, r1n);
        }
    }
}

// Receptor kernel.
constexpr float factor = 0.596831f;  // 15 / (8 pi)
constexpr float hxmax = 6.0f, hymax = 4.0f, hzmax = 150.0f;

using ReceptorSums = float[maxreceptor + 1][maxspec + 1];

// Every sampled particle, whatever its level or position, adds to the receptors within its
// kernel, whose widths grow with the particle's age.
void sample_receptors(const OutputView& v, const particle_slots& store, const receptor_set& rec,
                      const ParticleSample* samples, int n, int itime, ReceptorSums& crec) {
    const int nspec = v.spec.nspec;
    const int nrec = rec.numreceptor;
    for (int q = 0; q < n; ++q) {
        const int ip = samples[q].i;
        const int itage = std::abs(itime - store.itramem(ip));
        const double xtra = store.xtra1(ip), ytra = store.ytra1(ip);
        const float ztra = store.ztra1(ip);
        const float t = static_cast<float>(itage);
        const float st = std::sqrt(t);
        const float hz = std::min(50.0f + 0.3f * st, hzmax);
        const float zd = ztra / hz;
        if (zd > 1.0f) continue;
        const float hx = std::min((0.29f + 0.002222f * st) * v.grid.dx + 1.2e-5f * t, hxmax);
        const float hy = std::min((0.18f + 0.001389f * st) * v.grid.dy + 7.5e-6f * t, hymax);
        const float h = hx * hy * hz;
        for (int nr = 1; nr <= nrec; ++nr) {
            const float xd = static_cast<float>((xtra - rec.xreceptor[nr]) / hx);
            if (xd * xd > 1.0f) continue;
            const float yd = static_cast<float>((ytra - rec.yreceptor[nr]) / hy);
            if (yd * yd > 1.0f) continue;
            const float r2 = xd * xd + yd * yd + zd * zd;
            if (r2 >= 1.0f) continue;
            const float xkern = factor * (1.0f - r2);
            for (int ks = 1; ks <= nspec; ++ks) crec[nr][ks] += store.xmass1(ip, ks) * xkern / h;
        }
    }
}

}  // namespace

void conccalc(const OutputView& v, const particle_slots& store, receptor_set& rec,
              outg_mod& og, unc_mod& u, int itime, float weight) {
    const int nspec = v.spec.nspec;
    const SampleLayout layout = sample_layout(v, u);
    const int nrec = rec.numreceptor;
    float crec[maxreceptor + 1][maxspec + 1] = {};
    const int32_t* itra1 = store.itra1.data() - store.itra1.lbound(0);

    // The particles sampled at itime, in blocks of slots: what each adds and where is worked out
    // for all of them at the same time, then added to the grids in slot order.
    constexpr int block = 65536;
    if (og.samples.size() < static_cast<size_t>(block)) og.samples.resize(block);
    ParticleSample* samples = og.samples.data();

    int i = 1;
    while (i <= store.numpart) {
        const int n = next_block(store, itra1, itime, i, samples, block);
        if (layout.with_grid) {
            place_samples(v, store, og, layout, samples, n, itime, weight);
            add_samples(layout, samples, n, nspec);
        }
        if (nrec > 0) sample_receptors(v, store, rec, samples, n, itime, crec);
    }

    for (int n = 1; n <= nrec; ++n)
        for (int ks = 1; ks <= nspec; ++ks)
            rec.creceptor(n, ks) += 2.0f * weight * crec[n][ks] / rec.receptorarea[n];
}

}  // namespace zx
