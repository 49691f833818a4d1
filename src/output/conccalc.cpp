// Sampling of the particle cloud onto the output grids and the receptors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <omp.h>

#include "output/output.hpp"
#include "output/sampling.hpp"
#include "shared/ordered_blocks.hpp"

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

// Receptor kernel.
constexpr float factor = 0.596831f;  // 15 / (8 pi)
constexpr float hxmax = 6.0f, hymax = 4.0f, hzmax = 150.0f;

// The receptors within the kernel of the particle in slot ip, sampled at itime: add(nr, xkern,
// h) for each, in receptor order. The kernel widens with the particle's age.
template <class Add>
void receptor_kernel(const OutputView& v, const particle_slots& store, const receptor_set& rec,
                     int ip, int itime, Add&& add) {
    const int nrec = rec.numreceptor;
    const int itage = std::abs(itime - store.itramem(ip));
    const double xtra = store.xtra1(ip), ytra = store.ytra1(ip);
    const float ztra = store.ztra1(ip);
    const float t = static_cast<float>(itage);
    const float st = std::sqrt(t);
    const float hz = std::min(50.0f + 0.3f * st, hzmax);
    const float zd = ztra / hz;
    if (zd > 1.0f) return;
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
        add(nr, factor * (1.0f - r2), h);
    }
}

// What sample sm adds to the grids and where: its age class, level, release slot, addend per
// species and the cells it covers on the mother and nested grids.
void place_sample(const OutputView& v, const particle_slots& store, const outg_mod& og,
                  const receptor_set* rec, const SampleLayout& L, ParticleSample& sm, int slot,
                  int itime, float weight) {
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
    sm.i = slot;
    sm.adds = sm.at_receptor = false;
    const int ip = slot;
    if (store.itra1(ip) != itime) return;  // not sampled at this time
    if (rec != nullptr)
        receptor_kernel(v, store, *rec, ip, itime,
                        [&](int, float, float) { sm.at_receptor = true; });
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
    if (!(nage > 0 && kz > 0 && kp >= 1 && kp <= v.rel.maxpointspec_act)) return;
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
    if (!any) return;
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

// Bands of output rows for the threads that add the samples to the grids: band b of nb holds
// rows nyg*b/nb .. nyg*(b+1)/nb - 1, and every cell is added to by the one thread of its band.
constexpr int max_bands = 64;

int band_of_row(int r, int nyg, int nb) {
    return static_cast<int>(((static_cast<long>(r) + 1) * nb + nyg - 1) / nyg) - 1;
}

// The bands that the cells of a placed sample fall in, one bit each.
uint64_t sample_bands(const SampleLayout& L, const ParticleSample& sm, int nb) {
    uint64_t m = 0;
    for (int c = 0; c < sm.cells.n; ++c) {
        const int r = sm.cells.cy[c];
        if (r >= 0 && r < L.mother.nyg) m |= uint64_t{1} << band_of_row(r, L.mother.nyg, nb);
    }
    if (L.with_nest)
        for (int c = 0; c < sm.cellsn.n; ++c) {
            const int r = sm.cellsn.cy[c];
            if (r >= 0 && r < L.nest.nyg) m |= uint64_t{1} << band_of_row(r, L.nest.nyg, nb);
        }
    return m;
}

// The samples of a block listed by band: thread t of the placing lists the samples of its part
// of the block (q = n*t/nb .. n*(t+1)/nb - 1, in slot order) that add to band b at
// list[first[t][b]], count[t][b] of them; a sample adds to at most eight bands.
struct SampleBandList {
    int* list;
    int* count;  // [t * max_bands + b]
    int* first;  // [t * max_bands + b]
};

// Thread t of nb: places its part of the block (q = n*t/nb .. n*(t+1)/nb - 1) and lists the
// samples of that part that add to each band.
void place_part(const OutputView& v, const particle_slots& store, const outg_mod& og,
                const receptor_set* rec, const SampleLayout& L, ParticleSample* samples, int i0,
                int n, int itime, float weight, SampleBandList& bands, int t, int nb) {
    const int q0 = static_cast<int>(static_cast<long>(n) * t / nb);
    const int q1 = static_cast<int>(static_cast<long>(n) * (t + 1) / nb);
    int* count = bands.count + t * max_bands;
    int* first = bands.first + t * max_bands;
    std::fill(count, count + nb, 0);
    for (int q = q0; q < q1; ++q) {
        place_sample(v, store, og, rec, L, samples[q], i0 + q, itime, weight);
        if (!samples[q].adds) continue;
        for (uint64_t m = sample_bands(L, samples[q], nb); m != 0; m &= m - 1)
            ++count[__builtin_ctzll(m)];
    }
    int at[max_bands];
    int pos = 8 * q0;
    for (int b = 0; b < nb; ++b) {
        first[b] = at[b] = pos;
        pos += count[b];
    }
    for (int q = q0; q < q1; ++q) {
        if (!samples[q].adds) continue;
        for (uint64_t m = sample_bands(L, samples[q], nb); m != 0; m &= m - 1)
            bands.list[at[__builtin_ctzll(m)]++] = q;
    }
}

// Adds the placed samples of a block that add to band b of nb (its rows of output cells) to the
// grids, in slot order (the parts of the placing in order, each in slot order): each band is
// added by one thread, so every cell gets its sums in slot order, at any number of threads.
void add_band(const SampleLayout& L, const ParticleSample* samples, int nspec,
              const SampleBandList& B, int b, int nb) {
    const SampleGrid& mother = L.mother;
    const SampleGrid& nest = L.nest;
    const int r0 = static_cast<int>(static_cast<long>(mother.nyg) * b / nb);
    const int r1 = static_cast<int>(static_cast<long>(mother.nyg) * (b + 1) / nb);
    const int r0n = static_cast<int>(static_cast<long>(nest.nyg) * b / nb);
    const int r1n = static_cast<int>(static_cast<long>(nest.nyg) * (b + 1) / nb);
    for (int tp = 0; tp < nb; ++tp) {
        const int* e = B.list + B.first[tp * max_bands + b];
        const int ne = B.count[tp * max_bands + b];
        for (int k = 0; k < ne; ++k) {
            const ParticleSample& sm = samples[e[k]];
            add_to_cells(mother, sm.cells, sm.base, L.sspec, nspec, sm.addend, r0, r1);
            if (L.with_nest)
                add_to_cells(nest, sm.cellsn, sm.basen, L.sspecn, nspec, sm.addend, r0n, r1n);
        }
    }
}

using ReceptorSums = float[maxreceptor + 1][maxspec + 1];

// Every sampled particle, whatever its level or position, adds to the receptors within its
// kernel, in slot order; the samples are marked beforehand (on every thread) when they may.
void sample_receptors(const OutputView& v, const particle_slots& store, const receptor_set& rec,
                      const ParticleSample* samples, int n, int itime, ReceptorSums& crec) {
    const int nspec = v.spec.nspec;
    for (int q = 0; q < n; ++q) {
        if (!samples[q].at_receptor) continue;
        const int ip = samples[q].i;
        receptor_kernel(v, store, rec, ip, itime, [&](int nr, float xkern, float h) {
            for (int ks = 1; ks <= nspec; ++ks) crec[nr][ks] += store.xmass1(ip, ks) * xkern / h;
        });
    }
}

}  // namespace

void conccalc(const OutputView& v, const particle_slots& store, receptor_set& rec,
              outg_mod& og, unc_mod& u, int itime, float weight) {
    const int nspec = v.spec.nspec;
    const SampleLayout layout = sample_layout(v, u);
    const int nrec = rec.numreceptor;
    float crec[maxreceptor + 1][maxspec + 1] = {};

    // The particles sampled at itime, in blocks of slots: what each adds and where is worked out
    // for all of them at the same time, then added to the grids in slot order.
    constexpr int block = 65536;
    if (og.samples.size() < static_cast<size_t>(block)) og.samples.resize(block);
    ParticleSample* samples = og.samples.data();

    // Each thread places its part of a block and lists it by band of output rows, then adds its
    // own band, while the first thread sums the receptors: one parallel region for all the
    // blocks (one thread for a few particles), the threads meeting at a barrier that polls
    // before it sleeps.
    if (og.sample_band_list.size() < static_cast<size_t>(8 * block))
        og.sample_band_list.resize(8 * block);
    og.sample_band_count.resize(max_bands * max_bands);
    og.sample_band_first.resize(max_bands * max_bands);
    SampleBandList bands{og.sample_band_list.data(), og.sample_band_count.data(),
                         og.sample_band_first.data()};
    const receptor_set* r = nrec > 0 ? &rec : nullptr;

    // Blocks of slots: a slot not sampled at itime adds nothing (to the grids or the receptors).
    if (!layout.with_grid) {
        for (int i = 1; i <= store.numpart; i += block) {
            const int n = std::min(block, store.numpart - i + 1);
            for (int q = 0; q < n; ++q) {
                samples[q].i = i + q;
                samples[q].at_receptor = store.itra1(i + q) == itime;
            }
            if (nrec > 0) sample_receptors(v, store, rec, samples, n, itime, crec);
        }
    } else {
        const int nthreads = store.numpart > 64 ? std::min(omp_get_max_threads(), max_bands) : 1;
        SpinBarrier barrier;
#pragma omp parallel num_threads(nthreads)
        {
            const int t = omp_get_thread_num(), nb = omp_get_num_threads();
            for (int i = 1; i <= store.numpart; i += block) {
                const int n = std::min(block, store.numpart - i + 1);
                place_part(v, store, og, r, layout, samples, i, n, itime, weight, bands, t, nb);
                barrier.wait(nb);
                add_band(layout, samples, nspec, bands, t, nb);
                if (t == 0 && nrec > 0) sample_receptors(v, store, rec, samples, n, itime, crec);
                barrier.wait(nb);
            }
        }
    }

    for (int n = 1; n <= nrec; ++n)
        for (int ks = 1; ks <= nspec; ++ks)
            rec.creceptor(n, ks) += 2.0f * weight * crec[n][ks] / rec.receptorarea[n];
}

}  // namespace zx
