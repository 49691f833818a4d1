// Blocks of work passed between the threads of one parallel region: the work before and after
// each block runs on the first thread, one block after the other; the work within a block runs
// on every thread at the same time.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace zx {

constexpr int ordered_ring = 16;  // blocks in hand at a time

// Waits until a no longer holds old: polls it for a short while (some tens of microseconds)
// before going to sleep. Between two blocks of a cheap piece of work a thread waits only a few
// microseconds, while a thread that has gone to sleep takes far longer than that to wake on a
// virtual machine with idle cores; the bound keeps a waiting thread from holding a core that
// other work on a shared machine needs.
inline void wait_while(const std::atomic<int>& a, int old) {
    for (int i = 0; i < 1024; ++i) {
        if (a.load(std::memory_order_acquire) != old) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    a.wait(old, std::memory_order_acquire);
}

// A barrier of the nt threads of a parallel region that polls before it sleeps (wait_while),
// for the short waits between the parts of a piece of work inside one region.
struct SpinBarrier {
    void wait(int nt) {
        const int g = generation.load(std::memory_order_acquire);
        if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == nt) {
            arrived.store(0, std::memory_order_relaxed);
            generation.store(g + 1, std::memory_order_release);
            generation.notify_all();
        } else {
            wait_while(generation, g);
        }
    }

private:
    alignas(64) std::atomic<int> arrived{0};
    alignas(64) std::atomic<int> generation{0};
};

// Lists in out[0..] the values pick(i) of the items i = 0 .. n-1 for which due(i) holds, in the
// order of i. Every thread of a parallel region calls list() (or one thread outside a region):
// the threads count the due items of fixed blocks of `block` items, claimed one at a time; the
// first thread (first = true) takes the prefix sum over the blocks, which gives the rank of each
// block's first due item; then the threads list the due items of the blocks they claim from
// there. The block bounds do not depend on the number of threads, and neither does the list. A
// thread that comes late finds the blocks claimed and returns at once: nobody waits for it.
// On the first thread list() returns the number of due items once the whole list is written;
// on the others, once the counting is done and no block is left to list. counts holds
// n / block + 2 entries. One DueList serves one listing.
struct DueList {
    template <class Due, class Pick>
    int list(bool first, int n, int block, int* counts, Due&& due, Pick&& pick, int* out) {
        const int nb = (n + block - 1) / block;
        for (int b; (b = count_claim.fetch_add(1, std::memory_order_relaxed)) < nb;) {
            const int hi = std::min(n, (b + 1) * block);
            int k = 0;
            for (int i = b * block; i < hi; ++i) k += due(i) ? 1 : 0;
            counts[b + 1] = k;
            if (counted.fetch_add(1, std::memory_order_acq_rel) + 1 == nb) counted.notify_all();
        }
        if (first) {
            wait_for(counted, nb);
            counts[0] = 0;
            for (int b = 0; b < nb; ++b) counts[b + 1] += counts[b];
            prefixed.store(1, std::memory_order_release);
            prefixed.notify_all();
        } else {
            wait_for(prefixed, 1);
        }
        for (int b; (b = fill_claim.fetch_add(1, std::memory_order_relaxed)) < nb;) {
            const int hi = std::min(n, (b + 1) * block);
            int r = counts[b];
            for (int i = b * block; i < hi; ++i)
                if (due(i)) out[r++] = pick(i);
            if (filled.fetch_add(1, std::memory_order_acq_rel) + 1 == nb) filled.notify_all();
        }
        if (first) wait_for(filled, nb);
        return counts[nb];
    }

private:
    static void wait_for(std::atomic<int>& a, int target) {
        for (int v = a.load(std::memory_order_acquire); v < target;
             v = a.load(std::memory_order_acquire))
            wait_while(a, v);
    }
    alignas(64) std::atomic<int> count_claim{0};
    alignas(64) std::atomic<int> counted{0};
    alignas(64) std::atomic<int> prefixed{0};
    alignas(64) std::atomic<int> fill_claim{0};
    alignas(64) std::atomic<int> filled{0};
};

// Runs the blocks of a piece of work in one parallel region of nthreads threads (on the calling
// thread alone when nthreads is 1).
// - gather(r) fills ring buffer r (0 <= r < ordered_ring) with the next block and returns its
//   number of items: `block` for every block but the last, fewer for the last, 0 when there is
//   none left.
// - move(r, first, count, t) works on items first .. first+count-1 of buffer r on thread t. The
//   blocks are moved in chunks of `chunk` items (block a multiple of it), on every thread.
// - finish(r, n) completes the block of n items in buffer r once every chunk of it is moved;
//   buffer r then takes a later block.
// gather and finish run on the first thread (t = 0), each in block order, and it moves chunks
// in between; a move may touch only its own items. So whatever gather and finish share (draws
// from a generator, sums into accumulators) happens in the order of one loop over the blocks,
// whatever the number of threads. Nothing waits at the end of a block: a thread waits only
// when every chunk in hand is claimed, or, the first thread, when the ring is full and its
// oldest block is still being moved. (One parallel region per call matters: threads that have
// gone to sleep take long to wake on some machines.)
// - prepare() runs first on every thread of the region (on the calling thread alone when
//   nthreads is 1); the first thread gathers once its own prepare() returns, the others move
//   once theirs does. Work shared out among the threads that the gathering reads (a DueList)
//   must be complete when the first thread's prepare() returns.
template <class Prepare, class Gather, class Move, class Finish>
void ordered_blocks(int nthreads, int block, int chunk, Prepare&& prepare, Gather&& gather,
                    Move&& move, Finish&& finish) {
    const long chunks_per_block = block / chunk;
    constexpr int ended = 1 << 30;  // flag of `published`: the last block is gathered
    struct alignas(64) Count {
        std::atomic<int> v{0};
    };
    int nbuf[ordered_ring] = {};
    Count published;  // blocks gathered so far, with the flag `ended` once there are no more
    alignas(64) std::atomic<long> claim{0};  // the next chunk to claim, over all blocks
    Count done[ordered_ring];                // chunks moved of the block in each buffer
    auto chunks = [&](int n) { return (n + chunk - 1) / chunk; };

    // Moves chunk g, which lies in a gathered block, on thread t.
    auto move_chunk = [&](long g, int t) {
        const int r = static_cast<int>(g / chunks_per_block) % ordered_ring;
        const int first = static_cast<int>(g % chunks_per_block) * chunk;
        const int n = nbuf[r];
        move(r, first, std::min(chunk, n - first), t);
        if (done[r].v.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks(n))
            done[r].v.notify_all();
    };

    // Every thread but the first: claims chunks and moves them until the claims pass the last
    // block.
    auto mover = [&](int t) {
        for (;;) {
            const long g = claim.fetch_add(1, std::memory_order_relaxed);
            const int b = static_cast<int>(g / chunks_per_block);
            int p = published.v.load(std::memory_order_acquire);
            while ((p & ~ended) <= b && !(p & ended)) {
                wait_while(published.v, p);
                p = published.v.load(std::memory_order_acquire);
            }
            if ((p & ~ended) <= b) return;  // beyond the last block
            if (static_cast<int>(g % chunks_per_block) * chunk >= nbuf[b % ordered_ring])
                return;  // beyond the end of the last block
            move_chunk(g, t);
        }
    };

    // The first thread: gathers while a buffer is free, finishes the oldest block once it is
    // moved, and otherwise moves a chunk nobody has claimed yet.
    auto orderer = [&]() {
        int gathered = 0, finished = 0;
        bool end = false;
        while (!end || finished < gathered) {
            if (!end && gathered - finished < ordered_ring) {
                const int r = gathered % ordered_ring;
                const int n = gather(r);
                if (n > 0) {
                    nbuf[r] = n;
                    done[r].v.store(0, std::memory_order_relaxed);
                    ++gathered;
                }
                end = n < block;
                published.v.store(gathered | (end ? ended : 0), std::memory_order_release);
                published.v.notify_all();
                continue;
            }
            const int r = finished % ordered_ring;
            const int nc = chunks(nbuf[r]);
            const int moved = done[r].v.load(std::memory_order_acquire);
            if (moved == nc) {
                finish(r, nbuf[r]);
                ++finished;
                continue;
            }
            long g = claim.load(std::memory_order_relaxed);
            bool claimed = false;
            while (g / chunks_per_block < gathered &&
                   static_cast<int>(g % chunks_per_block) * chunk <
                       nbuf[(g / chunks_per_block) % ordered_ring]) {
                if (claim.compare_exchange_weak(g, g + 1, std::memory_order_relaxed)) {
                    claimed = true;
                    break;
                }
            }
            if (claimed) {
                move_chunk(g, 0);
                continue;
            }
            // every chunk in hand is claimed: wait for the last one of the oldest block
            wait_while(done[r].v, moved);
        }
    };

    if (nthreads <= 1) {
        prepare();
        orderer();
        return;
    }
#pragma omp parallel num_threads(nthreads)
    {
        prepare();
        const int t = omp_get_thread_num();
        if (t == 0)
            orderer();
        else
            mover(t);
    }
}

// The same without work before the blocks.
template <class Gather, class Move, class Finish>
void ordered_blocks(int nthreads, int block, int chunk, Gather&& gather, Move&& move,
                    Finish&& finish) {
    ordered_blocks(nthreads, block, chunk, [] {}, gather, move, finish);
}

}  // namespace zx
