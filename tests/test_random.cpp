// The uniform and Gaussian generators and the pool of Gaussian deviates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "shared/model.hpp"
#include "shared/random.hpp"
#include "shared/random_fft.hpp"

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

namespace {

// The raw draws of the pool in its filling order; the last pair goes into entries 1000000 and
// 999999.
std::vector<float> raw_pool_draws() {
    std::vector<float> raw(maxrand + 1);
    random_state st;
    int32_t idum = -320;
    for (int i = 1; i < maxrand; i += 2) gasdev1(idum, raw[i], raw[i + 1], st);
    gasdev1(idum, raw[maxrand], raw[maxrand - 1], st);
    return raw;
}

// Variance of the sums of n consecutive pool entries, from starts drawn at random, against n;
// and its standard error. A particle reads the pool as a move does: from a random start,
// consecutive entries, back to the first entry at the end of the pool.
void window_sum_variance(const FArray<float, 1>& pool, int n, double& ratio, double& se) {
    std::vector<double> prefix(maxrand + 1, 0.0);
    for (int i = 1; i <= maxrand; ++i) prefix[i] = prefix[i - 1] + pool(i);
    std::mt19937_64 gen(12345);
    std::uniform_int_distribution<int> start(1, maxrand);
    constexpr int kStarts = 200000;
    double s = 0, s2 = 0;
    for (int k = 0; k < kStarts; ++k) {
        const int i = start(gen);
        const int last = i + n - 1;
        const double sum = last <= maxrand ? prefix[last] - prefix[i - 1]
                                           : prefix[maxrand] - prefix[i - 1] + prefix[last - maxrand];
        const double q = sum * sum / n;
        s += q;
        s2 += q * q;
    }
    ratio = s / kStarts;
    se = std::sqrt((s2 / kStarts - ratio * ratio) / (kStarts - 1));
}

}  // namespace

// The pool: the raw draws of gasdev1 from the fixed seed (mean +0.0011, a sampling accident),
// whitened and centred: exactly mean 0 and variance 1, still within +-3 with the share of
// clipped deviates and the shape of a clipped normal, the same pool in every run.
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

    const std::vector<float> raw = raw_pool_draws();
    double rawsum = 0;
    for (int i = 1; i <= maxrand; ++i) rawsum += raw[i];
    EXPECT_GT(rawsum / n, 0.001);  // the sampling accident that the centring takes out
    // The pool is the same in every run.
    auto m2 = std::make_unique<Model>();
    fill_random_pool(m2->rannumb, m2->rnd);
    for (int i = 1; i <= maxrand; ++i) ASSERT_EQ(m->rannumb(i), m2->rannumb(i)) << i;
}

// The centring alone: the same increasing map (raw - a) * b of the raw draws for every entry
// that is not clipped, with a > 0 (the raw mean) and b > 1 (the clipped normal's variance).
TEST(Random, CentringIsOneIncreasingLinearMap) {
    const std::vector<float> raw = raw_pool_draws();
    FArray<float, 1> pool;
    pool.allocate(Bounds{1, maxrand});
    for (int i = 1; i <= maxrand; ++i) pool(i) = raw[i];
    centre_random_pool(pool);
    int i1 = 0, i2 = 0;
    for (int i = 1; i <= maxrand && i2 == 0; ++i)
        if (std::fabs(raw[i]) > 1.5f && std::fabs(raw[i]) < 2.5f) (i1 == 0 ? i1 : i2) = i;
    const double b = (pool(i1) - pool(i2)) / (double(raw[i1]) - raw[i2]);
    const double a = raw[i1] - pool(i1) / b;
    EXPECT_GT(b, 1.0);
    EXPECT_GT(a, 0.0);
    double worst = 0;
    for (int i = 1; i <= maxrand; ++i)
        if (std::fabs(raw[i]) < 2.9f) worst = std::max(worst, std::fabs(pool(i) - (raw[i] - a) * b));
    EXPECT_LT(worst, 2e-6);
}

// A particle's vertical velocity sums the deviates of its last T / (2 dt) sub-steps, read as
// consecutive pool entries from a random start: such sums must have the variance n of
// independent deviates. The centred pool's sample autocorrelations (about 1e-3 each, by chance)
// put it off by a few per cent at these lengths; the whitened pool holds it within the sampling
// error of the starts drawn (three standard errors, about 1 %).
TEST(Random, SumsOfConsecutivePoolEntriesHaveTheVarianceOfIndependentDeviates) {
    auto m = std::make_unique<Model>();
    fill_random_pool(m->rannumb, m->rnd);
    for (int n : {100, 1000, 5000}) {
        double ratio, se;
        window_sum_variance(m->rannumb, n, ratio, se);
        std::printf("sums of %d entries: variance %.4f n (se %.4f)\n", n, ratio, se);
        EXPECT_NEAR(ratio, 1.0, 3.0 * se) << "sums of " << n << " consecutive entries";
    }
}

// The transform against the direct sum, forward and inverse, at lengths of every radix and
// their mixtures.
TEST(Random, FourierTransformMatchesTheDirectSum) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 12u, 15u, 20u, 25u, 40u, 100u, 360u}) {
        ASSERT_TRUE(fft_length_ok(n));
        std::vector<cplx> x(n), work;
        std::mt19937_64 gen(n);
        std::normal_distribution<double> g;
        for (auto& v : x) v = {g(gen), g(gen)};
        for (bool inverse : {false, true}) {
            std::vector<cplx> y = x;
            fft(y, work, inverse);
            const double sign = inverse ? 1.0 : -1.0;
            double worst = 0;
            for (std::size_t k = 0; k < n; ++k) {
                long double re = 0, im = 0;
                for (std::size_t j = 0; j < n; ++j) {
                    const long double t = sign * 2.0L * std::numbers::pi_v<long double> *
                                          static_cast<long double>((j * k) % n) / n;
                    re += x[j].re * std::cos(t) - x[j].im * std::sin(t);
                    im += x[j].re * std::sin(t) + x[j].im * std::cos(t);
                }
                worst = std::max({worst, std::fabs(double(re) - y[k].re), std::fabs(double(im) - y[k].im)});
            }
            EXPECT_LT(worst, 1e-12 * n + 1e-13) << "length " << n << (inverse ? " inverse" : " forward");
        }
    }
    // the real transform against the complex one, and back
    for (std::size_t n : {2u, 4u, 10u, 30u, 200u}) {
        std::vector<double> x(n), back;
        std::mt19937_64 gen(n + 1);
        std::normal_distribution<double> g;
        for (auto& v : x) v = g(gen);
        std::vector<cplx> full(n), work, half;
        for (std::size_t j = 0; j < n; ++j) full[j].re = x[j];
        fft(full, work, false);
        real_fft transform(n);
        transform.forward(x, half);
        ASSERT_EQ(half.size(), n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(half[k].re, full[k].re, 1e-12 * n) << n << " " << k;
            EXPECT_NEAR(half[k].im, full[k].im, 1e-12 * n) << n << " " << k;
        }
        transform.inverse(half, back);
        ASSERT_EQ(back.size(), n);
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(back[j] / n, x[j], 1e-12 * n) << n << " " << j;
    }
    EXPECT_THROW(real_fft(14), std::invalid_argument);
    EXPECT_THROW(real_fft(15), std::invalid_argument);
    EXPECT_FALSE(fft_length_ok(0));
    EXPECT_FALSE(fft_length_ok(7));
    EXPECT_FALSE(fft_length_ok(1000003));
    EXPECT_TRUE(fft_length_ok(1000000));
}
