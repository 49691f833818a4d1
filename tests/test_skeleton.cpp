/*
 * Checks a model array's bounds, zero start and memory order.
 */
#include <gtest/gtest.h>

#include "shared/model.hpp"

TEST(Model, FieldsLaidOutAtBuildMaxima) {
    zx::Model m;
    EXPECT_EQ(m.com.uu.extent(0), zx::nxmax);
    EXPECT_EQ(m.com.uu.lbound(2), 1);
    EXPECT_EQ(m.com.uu(zx::nxmax - 1, zx::nymax - 1, zx::nzmax, 2), 0.0f);
    m.com.uu(3, 4, 5, 2) = 7.0f;
    // The first index varies fastest; the last two count from 1, so 5 gives 4.
    EXPECT_EQ(m.com.uu.data()[3 + 4 * 181 + 4 * 181 * 91 + 181 * 91 * 92], 7.0f);
}
