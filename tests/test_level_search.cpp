// The searches for the levels around a height: model levels (the first level above, walked to
// from a nearby level, the layer at or below) and output levels (the first upper edge above).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "meteo/interpol.hpp"
#include "output/output.hpp"

namespace {

// Model levels at 0, 10, 50, 200, 1000 m.
zx::met_grid five_levels() {
    zx::met_grid g;
    g.nz = 5;
    const float h[] = {0.0f, 10.0f, 50.0f, 200.0f, 1000.0f};
    for (int k = 1; k <= 5; ++k) g.height[k] = h[k - 1];
    return g;
}

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(LevelSearch, ModelLevels) {
    const zx::met_grid g = five_levels();
    struct Case {
        float z;
        int above, below;
    };
    // on a level the search takes the next level up; at or above the top there is none (nz+1)
    const Case cases[] = {{-5.0f, 2, 1},  {0.0f, 2, 1},    {5.0f, 2, 1},   {10.0f, 3, 2},
                          {49.9f, 3, 2},  {50.0f, 4, 3},   {199.0f, 4, 3}, {200.0f, 5, 4},
                          {999.0f, 5, 4}, {1000.0f, 6, 4}, {5e4f, 6, 4},   {nan, 6, 1}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.z);
        EXPECT_EQ(zx::level_above(g, t.z), t.above);
        EXPECT_EQ(zx::layer_below(g, t.z), t.below);
        for (int from = -1; from <= 7; ++from)
            EXPECT_EQ(zx::level_above_from(g, t.z, from), t.above);
    }
}

TEST(LevelSearch, OutputLevels) {
    zx::FArray<float, 1> edges;
    edges.allocate(zx::Bounds{1, 3});
    edges(1) = 100.0f;
    edges(2) = 500.0f;
    edges(3) = 1000.0f;
    struct Case {
        float z;
        int k;
    };
    // a height on an upper edge belongs to the level above it; on or above the top edge: n + 1
    const Case cases[] = {{-1.0f, 1},  {0.0f, 1},    {99.9f, 1},  {100.0f, 2}, {499.0f, 2},
                          {500.0f, 3}, {999.9f, 3},  {1000.0f, 4}, {2e4f, 4},  {nan, 4}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.z);
        EXPECT_EQ(zx::output_level_above(edges, 3, t.z), t.k);
    }
    EXPECT_EQ(zx::output_level_above(edges, 0, 50.0f), 1);  // no levels
}

}  // namespace
