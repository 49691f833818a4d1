// The uniform and Gaussian generators and the pool of Gaussian deviates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "shared/model.hpp"
#include "shared/random.hpp"

using namespace zx;

TEST(Random, Ran1IsTheMinimalStandardGenerator) {
    // The minimal standard sequence from seed 1 reaches 1043618065 at its 10000th step; ran1
    // takes 40 steps to fill its shuffle table and one per draw.
    random_state st;
    int32_t idum = -1;
    double sum = 0;
    for (int n = 1; n <= 9960; ++n) {
        float r = ran1(idum, st);
        ASSERT_GT(r, 0.0f);
        ASSERT_LE(r, 0.99999988f);
        sum += r;
    }
    EXPECT_EQ(idum, 1043618065);
    EXPECT_NEAR(sum / 9960, 0.5, 0.01);

    // A positive seed before any initialisation starts from 1, like seed -1.
    random_state st2;
    int32_t pos = 12345, neg = -1;
    std::vector<float> a, b;
    for (int n = 0; n < 50; ++n) a.push_back(ran1(pos, st2));
    random_state st3;
    for (int n = 0; n < 50; ++n) b.push_back(ran1(neg, st3));
    EXPECT_EQ(a, b);
    // A negative seed re-initialises the shared table: the sequence starts again.
    int32_t again = -1;
    std::vector<float> c;
    for (int n = 0; n < 50; ++n) c.push_back(ran1(again, st3));
    EXPECT_EQ(c, b);
    // Two callers share the table but keep their own multiplicative state.
    random_state s4;
    int32_t r1 = -7, r2 = -11;
    ran1(r1, s4);
    const int32_t r1_after = r1;
    ran1(r2, s4);  // re-initialises the shared table from seed 11
    EXPECT_EQ(r1, r1_after);
}

TEST(Random, Ran3IsReproducibleAndRestartedByANegativeSeed) {
    random_state st;
    int32_t seed_a = -7;
    std::vector<float> a;
    for (int n = 0; n < 1000; ++n) {
        float r = ran3(seed_a, st);
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        a.push_back(r);
    }
    EXPECT_EQ(seed_a, 1);
    // A second caller with its own seed -7 restarts the shared sequence from the beginning.
    int32_t seed_b = -7;
    std::vector<float> b;
    for (int n = 0; n < 1000; ++n) b.push_back(ran3(seed_b, st));
    EXPECT_EQ(a, b);
    EXPECT_EQ(seed_b, 1);
    // A different seed gives a different sequence; the uniform moments are right.
    int32_t seed_c = -88;
    double sum = 0, sum2 = 0;
    const int n = 200000;
    float first = ran3(seed_c, st);
    EXPECT_NE(first, a[0]);
    for (int i = 0; i < n; ++i) {
        double r = ran3(seed_c, st);
        sum += r;
        sum2 += r * r;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.003);
    EXPECT_NEAR(sum2 / n - (sum / n) * (sum / n), 1.0 / 12.0, 0.002);
}

TEST(Random, GaussianDeviatesHaveUnitVariance) {
    random_state st;
    int32_t idum = -7;
    const int n = 400000;
    double sum = 0, sum2 = 0, sum4 = 0;
    int beyond3 = 0;
    for (int i = 0; i < n; ++i) {
        double g = gasdev(idum, st);
        sum += g;
        sum2 += g * g;
        sum4 += g * g * g * g;
        beyond3 += std::fabs(g) > 3.0;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.006);
    EXPECT_NEAR(sum2 / n, 1.0, 0.01);
    EXPECT_NEAR(sum4 / n, 3.0, 0.06);          // normal kurtosis
    EXPECT_NEAR(beyond3, 0.0027 * n, 150);      // gasdev is not clipped
    // The second deviate of a pair is kept for the next call.
    random_state s2;
    int32_t i2 = -3;
    gasdev(i2, s2);
    EXPECT_EQ(s2.gasdev_iset, 1);
    const float kept = s2.gasdev_gset;
    EXPECT_EQ(gasdev(i2, s2), kept);
    EXPECT_EQ(s2.gasdev_iset, 0);
}

// The pool is drawn with gasdev1 from the fixed seed in its order, then centred: exactly mean 0
// and variance 1 (the raw draws have mean +0.0011 and the variance 0.995 of a clipped normal),
// still within +-3, and the same increasing map of the raw draws for every entry.
TEST(Random, PoolHoldsCentredClippedStandardNormalDeviates) {
    auto m = std::make_unique<Model>();
    fill_random_pool(m->rannumb, m->rnd);
    double sum = 0, sum2 = 0;
    long clipped = 0, within1 = 0;
    for (int i = 1; i <= maxrand; ++i) {
        const double v = m->rannumb(i);
        ASSERT_LE(std::fabs(v), 3.0) << i;
        sum += v;
        sum2 += v * v;
        clipped += std::fabs(v) == 3.0;
        within1 += std::fabs(v) < 1.0;
    }
    const double n = maxrand;
    EXPECT_NEAR(sum / n, 0.0, 1e-7);
    EXPECT_NEAR(sum2 / n - (sum / n) * (sum / n), 1.0, 1e-6);
    EXPECT_NEAR(clipped, 0.0026998 * n, 250);  // P(|x| > 3)
    EXPECT_NEAR(within1, 0.682689 * n, 2500);

    // The raw draws in the filling order; the last pair goes into entries 1000000 and 999999.
    std::vector<float> raw(maxrand + 1);
    random_state st;
    int32_t idum = -320;
    for (int i = 1; i < maxrand; i += 2) gasdev1(idum, raw[i], raw[i + 1], st);
    gasdev1(idum, raw[maxrand], raw[maxrand - 1], st);
    double rawsum = 0;
    for (int i = 1; i <= maxrand; ++i) rawsum += raw[i];
    EXPECT_GT(rawsum / n, 0.001);  // the sampling accident that the centring takes out
    // pool = (raw - a) * b wherever neither is clipped, with b from two entries
    int i1 = 0, i2 = 0;
    for (int i = 1; i <= maxrand && i2 == 0; ++i)
        if (std::fabs(raw[i]) > 1.5f && std::fabs(raw[i]) < 2.5f) (i1 == 0 ? i1 : i2) = i;
    const double b = (m->rannumb(i1) - m->rannumb(i2)) / (double(raw[i1]) - raw[i2]);
    const double a = raw[i1] - m->rannumb(i1) / b;
    EXPECT_GT(b, 1.0);
    EXPECT_GT(a, 0.0);
    double worst = 0;
    for (int i = 1; i <= maxrand; ++i)
        if (std::fabs(raw[i]) < 2.9f)
            worst = std::max(worst, std::fabs(m->rannumb(i) - (raw[i] - a) * b));
    EXPECT_LT(worst, 2e-6);
    // The pool is the same in every run.
    auto m2 = std::make_unique<Model>();
    fill_random_pool(m2->rannumb, m2->rnd);
    for (int i : {1, 2, 3, 500000, 999998, 999999, 1000000})
        EXPECT_EQ(m->rannumb(i), m2->rannumb(i));
}
