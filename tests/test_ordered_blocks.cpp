// The blocks of work passed between threads: every item is moved once, after its block is
// gathered and before it is finished, and gathering and finishing run in block order on the
// first thread, whatever the number of threads and wherever the last block ends.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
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

}  // namespace
