// The blocks of work passed between threads: every item is moved once, after its block is
// gathered and before it is finished, and gathering and finishing run in block order on the
// first thread, whatever the number of threads and wherever the last block ends.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shared/ordered_blocks.hpp"

namespace {

struct BlockRun {
    std::vector<int> gathered, finished;  // block numbers in the order of the calls
    std::vector<long> sums;               // per finished block: the sum of its items
    bool all_on_first_thread = true;
    bool ok = true;  // every move saw its items gathered and not yet finished
};

// n items in blocks of `block`, chunks of `chunk`; item k holds k + 1 once moved.
BlockRun run_blocks(int n, int block, int chunk, int threads) {
    BlockRun r;
    std::vector<long> item(static_cast<size_t>(zx::ordered_ring) * block, -1);
    std::vector<std::atomic<int>> moved(static_cast<size_t>(n));
    std::vector<int> block_of(zx::ordered_ring, -1);
    std::atomic<int> bad{0};  // moves that found their item not gathered, or moved already
    int next = 0, nblock = 0;
    auto gather = [&](int b) {
        if (omp_get_thread_num() != 0) r.all_on_first_thread = false;
        const int m = std::min(block, n - next);
        if (m <= 0) return 0;
        for (int q = 0; q < m; ++q) item[static_cast<size_t>(b) * block + q] = -(next + q) - 2;
        block_of[b] = nblock;
        r.gathered.push_back(nblock++);
        next += m;
        return m;
    };
    auto move = [&](int b, int first, int count, int) {
        for (int q = first; q < first + count; ++q) {
            long& v = item[static_cast<size_t>(b) * block + q];
            if (v > -2) bad.fetch_add(1);
            const long k = -v - 2;
            moved[static_cast<size_t>(k)].fetch_add(1);
            v = k + 1;
        }
    };
    auto finish = [&](int b, int m) {
        if (omp_get_thread_num() != 0) r.all_on_first_thread = false;
        long s = 0;
        for (int q = 0; q < m; ++q) {
            long& v = item[static_cast<size_t>(b) * block + q];
            if (v < 1) r.ok = false;  // finished before its move
            s += v;
            v = -1;
        }
        r.finished.push_back(block_of[b]);
        r.sums.push_back(s);
    };
    zx::ordered_blocks(threads, block, chunk, gather, move, finish);
    for (int k = 0; k < n; ++k)
        if (moved[static_cast<size_t>(k)].load() != 1) r.ok = false;
    if (bad.load() != 0) r.ok = false;
    return r;
}

TEST(OrderedBlocks, EveryItemOnceAndTheOrderedWorkInBlockOrder) {
    const int block = 64, chunk = 8;
    // none, one, a partial chunk, exactly one block, a block and one, exactly a full ring, more
    // than a ring with a partial last block
    for (int n : {0, 1, 5, 64, 65, 64 * zx::ordered_ring, 64 * zx::ordered_ring * 3 + 17})
        for (int threads : {1, 2, 5, 8}) {
            SCOPED_TRACE(testing::Message() << n << " items, " << threads << " threads");
            const BlockRun r = run_blocks(n, block, chunk, threads);
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.all_on_first_thread);
            const int nblocks = (n + block - 1) / block;
            ASSERT_EQ(static_cast<int>(r.finished.size()), nblocks);
            for (int b = 0; b < nblocks; ++b) {
                EXPECT_EQ(r.gathered[static_cast<size_t>(b)], b);
                EXPECT_EQ(r.finished[static_cast<size_t>(b)], b);
                // items b*block .. hold b*block+1 ..
                const long lo = static_cast<long>(b) * block;
                const long hi = std::min<long>(lo + block, n);
                EXPECT_EQ(r.sums[static_cast<size_t>(b)], (hi * (hi + 1) - lo * (lo + 1)) / 2);
            }
        }
}

// The listing of the due items on every thread: the items in their own order, each at its rank,
// whatever the number of threads and however late the threads come, for blocks of due items
// that are full, empty, or due only at their first or last item (where an off-by-one in the
// counts or the prefix sums shows). The list is read by the gathering of ordered_blocks, as
// the particle loop reads it, with the threads but the first one coming late (as threads that
// slept do) or not.
TEST(DueList, TheGatheringReadsTheDueItemsInOrderAtAnyThreadCount) {
    const int block = 16;
    struct Pattern {
        const char* name;
        bool (*due)(int);
    };
    const Pattern patterns[] = {
        {"all", [](int) { return true; }},
        {"none", [](int) { return false; }},
        {"every third", [](int i) { return i % 3 == 1; }},
        {"first of a block", [](int i) { return i % 16 == 0; }},
        {"last of a block", [](int i) { return i % 16 == 15; }},
        {"blocks 1 and 3 only", [](int i) { return i / 16 == 1 || i / 16 == 3; }},
    };
    for (int n : {0, 1, block - 1, block, block + 1, 5 * block + 3, 300 * block + 5})
        for (const Pattern& p : patterns) {
            std::vector<int> expect;
            for (int i = 0; i < n; ++i)
                if (p.due(i)) expect.push_back(-i - 7);
            for (int threads : {1, 2, 7})
                for (bool late : {false, true}) {
                    SCOPED_TRACE(testing::Message() << n << " items, " << p.name << ", "
                                                    << threads << " threads, late " << late);
                    std::vector<int> out(static_cast<size_t>(n) + 1, 99),
                        counts(n / block + 2, -1);
                    zx::DueList list;
                    int ndue = -1, next = 0;
                    std::vector<int> gathered;
                    auto prepare = [&] {
                        const int t = omp_get_thread_num();
                        if (late && t > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(t));
                        const int k = list.list(
                            t == 0, n, block, counts.data(), [&](int i) { return p.due(i); },
                            [](int i) { return -i - 7; }, out.data());
                        if (t == 0) ndue = k;
                    };
                    auto gather = [&](int) {
                        const int m = std::min(8, ndue - next);
                        gathered.insert(gathered.end(), out.begin() + next,
                                        out.begin() + next + m);
                        next += m;
                        return m;
                    };
                    zx::ordered_blocks(threads, 8, 4, prepare, gather,
                                       [](int, int, int, int) {}, [](int, int) {});
                    EXPECT_EQ(ndue, static_cast<int>(expect.size()));
                    EXPECT_EQ(gathered, expect);
                }
        }
}

}  // namespace
