// Sampling of the particle cloud onto the output grids and the receptors.
#include <algorithm>
#include <atomic>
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

// What sample sm (and sn on the nested grid) adds to the grids and where: its age class, level,
// release slot, addend per species and the cells it covers on the mother and nested grids.
void place_sample(const OutputView& v, const particle_slots& store, const outg_mod& og,
                  const receptor_set* rec, const SampleLayout& L, ParticleSample& sm,
                  NestSample* sn, int slot, int itime, float weight) {
    const int nspec = v.spec.nspec;
    const int nzg = v.outn.numzgrid;
    const bool bkdep = v.set.drybkdep || v.set.wetbkdep;
    const int mind = v.files.memind[2];
    const double dx = v.grid.dx, dy = v.grid.dy;
    const long* gs = L.gs;
    const long* ns = L.ns;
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
    sm.base = L.gorigin + kz * gs[2] + kp * gs[4] + ncl * gs[5] + nage * gs[6];
    sm.cells = sample_cells(L.mother, xtra, ytra, dx, dy, young);
    if (sn != nullptr) {
        sn->base = L.norigin + kz * ns[2] + kp * ns[4] + ncl * ns[5] + nage * ns[6];
        sn->cells = sample_cells(L.nest, xtra, ytra, dx, dy, young);
    }
}

// The threads' share of the adding onto one grid, laid out for it (bins of up to 4096 cells)
// and with the band of each bin for nb threads, from the cell additions of the last sampling
// (every bin alike at the first).
constexpr int max_bands = 64;
constexpr int max_bins = 4096;

void share_bands(SampleBalance& b, const SampleGrid& g, int nb) {
    if (b.nxg != g.nxg || b.nyg != g.nyg) {
        b.nxg = g.nxg;
        b.nyg = g.nyg;
        const long cells = std::max(1L, static_cast<long>(g.nxg) * g.nyg);
        b.bin_cells = static_cast<int>((cells + max_bins - 1) / max_bins);
        b.nbins = static_cast<int>((cells + b.bin_cells - 1) / b.bin_cells);
        b.load.assign(b.nbins, 0);
        b.band_of_bin.assign(b.nbins, 0);
    }
    b.thread_load.assign(static_cast<size_t>(nb) * b.nbins, 0);
    long total = 0;
    for (long w : b.load) total += w;
    const bool even = total == 0;
    if (even) total = b.nbins;
    // bin k goes to the band in which the middle of its load falls
    long before = 0;
    for (int k = 0; k < b.nbins; ++k) {
        const long w = even ? 1 : b.load[k];
        const long band = (2 * before + w) * nb / (2 * total);
        b.band_of_bin[k] = static_cast<uint8_t>(std::min<long>(band, nb - 1));
        before += w;
    }
}

// The load of this sampling, for the next.
void keep_load(SampleBalance& b, int nb) {
    for (int k = 0; k < b.nbins; ++k) {
        long w = 0;
        for (int t = 0; t < nb; ++t) w += b.thread_load[static_cast<size_t>(t) * b.nbins + k];
        b.load[k] = w;
    }
}

// A block's samples and their additions, listed by band: thread t of the placing places its part
// of the block (q = n*t/nb .. n*(t+1)/nb - 1) and lists the additions of that part onto the
// cells of band b, in slot order, at adds[first[t][b]], count[t][b] of them.
struct SampleBlock {
    ParticleSample* samples;
    NestSample* nest;  // null without the nested grid
    uint8_t* at_receptor;
    SampleBalance* balance;
    SampleBalance* balancen;
    SampleAdd* adds;  // room for `room` a sample
    int room;         // 4 cells (8 with the nested grid) per species
    int* count;       // [t * max_bands + b]
    int* first;       // [t * max_bands + b]
};

// f(band, off, w) for each cell of a placed sample, off as in SampleAdd without the species.
template <class F>
void sample_cells_by_band(const SampleLayout& L, const SampleBalance& bal,
                          const SampleBalance& baln, const ParticleSample& sm,
                          const NestSample* sn, F&& f) {
    for_each_cell(L.mother, sm.cells, [&](int cx, int cy, float w) {
        f(bal.band(cx, cy), sm.base + cx + cy * L.mother.sy, w, L.sspec);
    });
    if (sn != nullptr)
        for_each_cell(L.nest, sn->cells, [&](int cx, int cy, float w) {
            f(baln.band(cx, cy), ~(sn->base + cx + cy * L.nest.sy), w, -L.sspecn);
        });
}

// Thread t of nb: places its part of the block and lists its additions by band.
void place_part(const OutputView& v, const particle_slots& store, const outg_mod& og,
                const receptor_set* rec, const SampleLayout& L, SampleBlock& B, int i0, int n,
                int itime, float weight, int t, int nb) {
    const int nspec = v.spec.nspec;
    const int q0 = static_cast<int>(static_cast<long>(n) * t / nb);
    const int q1 = static_cast<int>(static_cast<long>(n) * (t + 1) / nb);
    int* count = B.count + t * max_bands;
    int* first = B.first + t * max_bands;
    std::fill(count, count + nb, 0);
    SampleBalance& bal = *B.balance;
    SampleBalance& baln = *B.balancen;
    int* load = bal.thread_load.data() + static_cast<size_t>(t) * bal.nbins;
    int* loadn = B.nest != nullptr ? baln.thread_load.data() + static_cast<size_t>(t) * baln.nbins
                                   : nullptr;
    for (int q = q0; q < q1; ++q) {
        ParticleSample& sm = B.samples[q];
        NestSample* sn = B.nest != nullptr ? B.nest + q : nullptr;
        place_sample(v, store, og, rec, L, sm, sn, i0 + q, itime, weight);
        B.at_receptor[q] = sm.at_receptor;
        if (!sm.adds) continue;
        // each cell counts into the load of its bin and the additions of its band
        auto tally = [&](const SampleBalance& b, int* ld) {
            return [&b, ld, count, nspec](int cx, int cy, float) {
                const long k = b.bin(cx, cy);
                ++ld[k];
                count[b.band_of_bin[k]] += nspec;
            };
        };
        for_each_cell(L.mother, sm.cells, tally(bal, load));
        if (sn != nullptr) for_each_cell(L.nest, sn->cells, tally(baln, loadn));
    }
    int at[max_bands];
    int pos = B.room * q0;
    for (int b = 0; b < nb; ++b) {
        first[b] = at[b] = pos;
        pos += count[b];
    }
    SampleAdd* adds = B.adds;
    for (int q = q0; q < q1; ++q) {
        const ParticleSample& sm = B.samples[q];
        if (!sm.adds) continue;
        sample_cells_by_band(L, bal, baln, sm, B.nest != nullptr ? B.nest + q : nullptr,
                             [&](int b, long off, float w, long sspec) {
                                 // a share of 1 leaves the addend as it is
                                 for (int ks = 0; ks < nspec; ++ks)
                                     adds[at[b]++] = {static_cast<int32_t>(off + ks * sspec),
                                                      sm.addend[ks] * w};
                             });
    }
}

// Adds the listed additions of a block onto the cells of band b of nb, in slot order (the parts
// of the placing in order, each in slot order): each cell is added to by the one thread of its
// band, so it gets its sums in slot order, at any number of threads.
void add_band(const SampleLayout& L, const SampleBlock& B, int b, int nb) {
    float* acc = L.mother.acc;
    float* accn = L.nest.acc;
    for (int tp = 0; tp < nb; ++tp) {
        const SampleAdd* e = B.adds + B.first[tp * max_bands + b];
        const int ne = B.count[tp * max_bands + b];
        for (int k = 0; k < ne; ++k) {
            const int32_t off = e[k].off;
            if (off >= 0)
                acc[off] += e[k].val;
            else
                accn[~off] += e[k].val;
        }
    }
}

using ReceptorSums = float[maxreceptor + 1][maxspec + 1];

// Every sampled particle, whatever its level or position, adds to the receptors within its
// kernel, in slot order; the particles are marked beforehand (on every thread) when they may.
void add_to_receptors(const OutputView& v, const particle_slots& store, const receptor_set& rec,
                      int ip, int itime, ReceptorSums& crec) {
    const int nspec = v.spec.nspec;
    receptor_kernel(v, store, rec, ip, itime, [&](int nr, float xkern, float h) {
        for (int ks = 1; ks <= nspec; ++ks) crec[nr][ks] += store.xmass1(ip, ks) * xkern / h;
    });
}

// Small grids are sampled by blocks of slots: the first block adds onto the accumulators, in
// slot order, as one loop over the particles would; every later block adds onto sums of its
// own, in slot order, and those go onto the accumulators after all blocks are placed, block
// after block. The blocks (8192 slots, fewer for up to some 260,000 particles, so that there are
// blocks for every core, never fewer than 1024) and their order depend on the number of
// particles, not on the number of threads, and neither does any cell. With no more particles
// than 8192 this is the plain loop. The sums of a block are as large as the accumulators,
// which bounds the grids sampled this way.
constexpr int sample_block_max = 8192;
constexpr long block_sums_max = 16384;  // elements of the mother and nested grids

int sample_block(int numpart) {
    if (numpart <= sample_block_max) return sample_block_max;
    int b = 1024;
    while (b < sample_block_max && 32L * 2 * b <= numpart) b *= 2;
    return b;
}

bool by_slot_blocks(const SampleLayout& L, const unc_mod& u) {
    const long n = static_cast<long>(u.gridunc.size()) +
                   (L.with_nest ? static_cast<long>(u.griduncn.size()) : 0L);
    return n <= block_sums_max;
}

// Places and adds the particles of slots i0..i1 onto the grids of L, in slot order, and lists
// those that may add to a receptor.
void sample_slots(const OutputView& v, const particle_slots& store, const outg_mod& og,
                  const receptor_set* rec, const SampleLayout& L, int i0, int i1, int itime,
                  float weight, std::vector<int>& receptor_slots) {
    const int nspec = v.spec.nspec;
    ParticleSample sm;
    NestSample sn;
    receptor_slots.clear();
    for (int ip = i0; ip <= i1; ++ip) {
        place_sample(v, store, og, rec, L, sm, L.with_nest ? &sn : nullptr, ip, itime, weight);
        if (sm.adds) {
            add_to_cells(L.mother, sm.cells, sm.base, L.sspec, nspec, sm.addend);
            if (L.with_nest) add_to_cells(L.nest, sn.cells, sn.base, L.sspecn, nspec, sm.addend);
        }
        if (sm.at_receptor) receptor_slots.push_back(ip);
    }
}

void sample_by_slot_blocks(const OutputView& v, const particle_slots& store, receptor_set& rec,
                           outg_mod& og, unc_mod& u, const SampleLayout& L, int itime,
                           float weight, ReceptorSums& crec) {
    const int numpart = store.numpart;
    const int block_slots = sample_block(numpart);
    const int nblocks = (numpart + block_slots - 1) / block_slots;
    const long gm = static_cast<long>(u.gridunc.size());
    const long gn = L.with_nest ? static_cast<long>(u.griduncn.size()) : 0L;
    const long gsum = gm + gn;
    const size_t need = static_cast<size_t>(std::max(0, nblocks - 1)) * static_cast<size_t>(gsum);
    if (og.sample_block_sums.size() < need) og.sample_block_sums.resize(need, 0.0f);
    if (og.sample_block_receptor_slots.size() < static_cast<size_t>(nblocks))
        og.sample_block_receptor_slots.resize(nblocks);
    float* const sums = og.sample_block_sums.data();
    const receptor_set* r = rec.numreceptor > 0 ? &rec : nullptr;
    const int nthreads = std::max(1, std::min(omp_get_max_threads(), nblocks));
    alignas(64) std::atomic<int> next{1};
#pragma omp parallel num_threads(nthreads) if (nthreads > 1)
    {
        auto block = [&](int b) {
            SampleLayout Lb = L;
            if (b > 0) {
                float* own = sums + static_cast<size_t>(b - 1) * gsum;
                Lb.mother.acc = own;
                Lb.nest.acc = own + gm;
            }
            const int i0 = 1 + b * block_slots;
            const int i1 = std::min(numpart, (b + 1) * block_slots);
            sample_slots(v, store, og, r, Lb, i0, i1, itime, weight,
                         og.sample_block_receptor_slots[b]);
        };
        if (omp_get_thread_num() == 0 && nblocks > 0) block(0);
        for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < nblocks;) block(b);
#pragma omp barrier
        // each element of the accumulators takes the sums of the blocks in block order, and
        // the sums are left at zero for the next sampling
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const long e0 = gsum * t / nt, e1 = gsum * (t + 1) / nt;
        // elements e0..e1-1 of the sums: of the mother grid below gm, of the nest (element
        // e - gm) above
        auto take = [&](float* acc, long off, long first, long last) {
            for (int b = 1; b < nblocks; ++b) {
                float* s = sums + static_cast<size_t>(b - 1) * gsum;
                for (long e = first; e < last; ++e) {
                    acc[e - off] += s[e];
                    s[e] = 0.0f;
                }
            }
        };
        if (e0 < std::min(e1, gm)) take(L.mother.acc, 0, e0, std::min(e1, gm));
        if (std::max(e0, gm) < e1) take(L.nest.acc, gm, std::max(e0, gm), e1);
    }
    // the receptors, in slot order
    for (int b = 0; r != nullptr && b < nblocks; ++b)
        for (int ip : og.sample_block_receptor_slots[b])
            add_to_receptors(v, store, rec, ip, itime, crec);
}

}  // namespace

void conccalc(const OutputView& v, const particle_slots& store, receptor_set& rec,
              outg_mod& og, unc_mod& u, int itime, float weight) {
    const int nspec = v.spec.nspec;
    const SampleLayout layout = sample_layout(v, u);
    const int nrec = rec.numreceptor;
    float crec[maxreceptor + 1][maxspec + 1] = {};

    const receptor_set* r = nrec > 0 ? &rec : nullptr;
    const int nthreads = store.numpart > 64 ? std::min(omp_get_max_threads(), max_bands) : 1;
    // additions listed by element offset, which must fit
    const bool listed = static_cast<long>(u.gridunc.size()) < INT32_MAX &&
                        static_cast<long>(u.griduncn.size()) < INT32_MAX;

    if (layout.with_grid && by_slot_blocks(layout, u)) {
        sample_by_slot_blocks(v, store, rec, og, u, layout, itime, weight, crec);
    } else if (!layout.with_grid) {
        // Receptors only: a slot not sampled at itime adds nothing.
        if (nrec > 0)
            for (int ip = 1; ip <= store.numpart; ++ip)
                if (store.itra1(ip) == itime) add_to_receptors(v, store, rec, ip, itime, crec);
    } else if (nthreads == 1 || !listed) {
        // One thread: each particle placed and added at once, in slot order.
        if (og.sample_block_receptor_slots.empty()) og.sample_block_receptor_slots.resize(1);
        std::vector<int>& at_receptor = og.sample_block_receptor_slots[0];
        sample_slots(v, store, og, r, layout, 1, store.numpart, itime, weight, at_receptor);
        for (int ip : at_receptor) add_to_receptors(v, store, rec, ip, itime, crec);
    } else {
        // The particles in blocks of slots: each thread places its part of a block and lists
        // its additions by band, then adds those of its own band, while the first thread sums
        // the receptors: one parallel region for all the blocks, the threads meeting at a
        // barrier that polls before it sleeps.
        // Two sets of lists, for blocks in turn: a thread may place the next block while the
        // others still add the last, so the threads meet once a block.
        constexpr int block = 131072;
        const int room = (layout.with_nest ? 8 : 4) * nspec;
        if (og.samples.size() < static_cast<size_t>(block)) og.samples.resize(block);
        if (layout.with_nest && og.nest_samples.size() < static_cast<size_t>(block))
            og.nest_samples.resize(block);
        if (og.sample_adds.size() < static_cast<size_t>(2 * room) * block)
            og.sample_adds.resize(static_cast<size_t>(2 * room) * block);
        og.sample_at_receptor.resize(2 * block);
        og.sample_band_count.resize(2 * max_bands * max_bands);
        og.sample_band_first.resize(2 * max_bands * max_bands);
        SampleBlock B[2];
        for (int h = 0; h < 2; ++h)
            B[h] = {og.samples.data(),
                    layout.with_nest ? og.nest_samples.data() : nullptr,
                    og.sample_at_receptor.data() + h * block,
                    &og.balance,
                    &og.balancen,
                    og.sample_adds.data() + static_cast<size_t>(h) * room * block,
                    room,
                    og.sample_band_count.data() + h * max_bands * max_bands,
                    og.sample_band_first.data() + h * max_bands * max_bands};
        SpinBarrier barrier;
        int nb = 1;
#pragma omp parallel num_threads(nthreads)
        {
            const int t = omp_get_thread_num();
            const int nt = omp_get_num_threads();
            if (t == 0) {
                nb = nt;
                share_bands(og.balance, layout.mother, nt);
                if (layout.with_nest) share_bands(og.balancen, layout.nest, nt);
            }
            barrier.wait(nt);
            // A thread places block k + 1 into the lists of block k - 1 only after every thread
            // has met it at block k, past its adding of block k - 1.
            int k = 0;
            for (int i = 1; i <= store.numpart; i += block, ++k) {
                const int n = std::min(block, store.numpart - i + 1);
                SampleBlock& Bk = B[k & 1];
                place_part(v, store, og, r, layout, Bk, i, n, itime, weight, t, nt);
                barrier.wait(nt);
                add_band(layout, Bk, t, nt);
                if (t == 0 && nrec > 0)
                    for (int q = 0; q < n; ++q)
                        if (Bk.at_receptor[q])
                            add_to_receptors(v, store, rec, i + q, itime, crec);
            }
        }
        keep_load(og.balance, nb);
        if (layout.with_nest) keep_load(og.balancen, nb);
    }

    for (int n = 1; n <= nrec; ++n)
        for (int ks = 1; ks <= nspec; ++ks)
            rec.creceptor(n, ks) += 2.0f * weight * crec[n][ks] / rec.receptorarea[n];
}

}  // namespace zx
