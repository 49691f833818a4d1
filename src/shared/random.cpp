#include "shared/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "shared/par_mod.hpp"
#include "shared/random_fft.hpp"

namespace zx {

float ran1(int32_t& idum, random_state& st) {
    constexpr int32_t ia = 16807, im = 2147483647, ntab = 32,
                      ndiv = 1 + (im - 1) / ntab;
    constexpr float am = 1.0f / static_cast<float>(im), eps = 1.2e-7f, rnmx = 1.0f - eps;
    // idum = ia * idum mod im. Since 2^31 = 1 (mod im), the high and low 31 bits of the 46-bit
    // product add up to the residue, less im at most once: the same state as Schrage's
    // factoring (idum = ia * (idum mod iq) - ir * (idum / iq), plus im when negative) for every
    // idum in 1..im-1, without its division, which made the draws of a release of a million
    // particles (one after the other, four a particle) take 35 ms.
    auto advance = [&]() {
        const uint64_t p = static_cast<uint64_t>(idum) * ia;
        uint32_t r = static_cast<uint32_t>((p & 0x7fffffffu) + (p >> 31));
        if (r >= static_cast<uint32_t>(im)) r -= static_cast<uint32_t>(im);
        idum = static_cast<int32_t>(r);
    };
    if (idum <= 0 || st.ran1_iy == 0) {
        idum = std::max(-idum, int32_t{1});
        for (int j = ntab + 8; j >= 1; --j) {
            advance();
            if (j <= ntab) st.ran1_iv[j - 1] = idum;
        }
        st.ran1_iy = st.ran1_iv[0];
    }
    advance();
    const int32_t j = 1 + st.ran1_iy / ndiv;
    st.ran1_iy = st.ran1_iv[j - 1];
    st.ran1_iv[j - 1] = idum;
    const float r = am * static_cast<float>(st.ran1_iy);
    return (r < rnmx) ? r : rnmx;  // a not-a-number product also gives rnmx
}

float ran3(int32_t& idum, random_state& st) {
    constexpr int32_t mbig = 1000000000, mseed = 161803398, mz = 0;
    constexpr float fac = 1.0e-9f;
    auto& ma = st.ran3_ma;  // entries 1..55
    if (idum < 0 || st.ran3_iff == 0) {
        st.ran3_iff = 1;
        int32_t mj = (mseed - std::abs(idum)) % mbig;
        ma[55] = mj;
        int32_t mk = 1;
        for (int i = 1; i <= 54; ++i) {
            // Steps of 21 modulo 55 scatter the seed values: i = 1, 2, 3 fill entries 21, 42, 8.
            const int ii = (21 * i) % 55;
            ma[ii] = mk;
            mk = mj - mk;
            if (mk < mz) mk += mbig;
            mj = ma[ii];
        }
        for (int k = 1; k <= 4; ++k)
            for (int i = 1; i <= 55; ++i) {
                ma[i] = ma[i] - ma[1 + (i + 30) % 55];
                if (ma[i] < mz) ma[i] += mbig;
            }
        st.ran3_inext = 0;
        st.ran3_inextp = 31;
        // A non-negative idum keeps the next call from seeding again.
        idum = 1;
    }
    if (++st.ran3_inext == 56) st.ran3_inext = 1;
    if (++st.ran3_inextp == 56) st.ran3_inextp = 1;
    int32_t mj = ma[st.ran3_inext] - ma[st.ran3_inextp];
    if (mj < mz) mj += mbig;
    ma[st.ran3_inext] = mj;
    return static_cast<float>(mj) * fac;
}

namespace {
// One accepted point of the polar method: v1, v2 inside the unit circle (not the centre)
// and the factor that turns them into two independent standard normal deviates.
void polar_pair(int32_t& idum, random_state& st, float& v1, float& v2, float& fac) {
    float r;
    do {
        v1 = 2.0f * ran3(idum, st) - 1.0f;
        v2 = 2.0f * ran3(idum, st) - 1.0f;
        r = v1 * v1 + v2 * v2;
    } while (r >= 1.0f || r == 0.0f);
    // For v1 = 0.3, v2 = 0.4, r is 0.25 and fac about 3.33, giving deviates near 1.0 and 1.33.
    fac = std::sqrt(-2.0f * std::log(r) / r);
}
}  // namespace

float gasdev(int32_t& idum, random_state& st) {
    if (st.gasdev_iset == 0) {
        float v1, v2, fac;
        polar_pair(idum, st, v1, v2, fac);
        st.gasdev_gset = v1 * fac;
        st.gasdev_iset = 1;
        return v2 * fac;
    }
    // The stored deviate is used up without touching idum, so ran3 advances only on alternate
    // calls.
    st.gasdev_iset = 0;
    return st.gasdev_gset;
}

void gasdev1(int32_t& idum, float& random1, float& random2, random_state& st) {
    float v1, v2, fac;
    polar_pair(idum, st, v1, v2, fac);
    random1 = std::clamp(v1 * fac, -3.0f, 3.0f);
    random2 = std::clamp(v2 * fac, -3.0f, 3.0f);
}

void centre_random_pool(FArray<float, 1>& rannumb) {
    // The clipping at +-3 takes a little of the variance that the scaling gives back, so the
    // shift and scale are repeated until both moments hold to single precision (two or three
    // passes). Sums in double and in index order: the pool is the same in every run.
    constexpr int max_passes = 8;
    for (int pass = 0; pass < max_passes; ++pass) {
        double s = 0.0;
        for (int i = 1; i <= maxrand; ++i) s += rannumb(i);
        const double mean = s / maxrand;
        double s2 = 0.0;
        for (int i = 1; i <= maxrand; ++i) {
            const double d = rannumb(i) - mean;
            s2 += d * d;
        }
        const double scale = 1.0 / std::sqrt(s2 / maxrand);
        if (std::abs(mean) < 1e-8 && std::abs(scale - 1.0) < 1e-7) return;
        for (int i = 1; i <= maxrand; ++i)
            rannumb(i) = std::clamp(static_cast<float>((rannumb(i) - mean) * scale), -3.0f, 3.0f);
    }
}

namespace {

// Whitens the spectrum of the series x: every frequency but zero gets the same magnitude c,
// its phase kept. By Parseval the series then has mean 0 and variance (n - 1) c^2 / n^2 = 1,
// and its circular sample autocorrelation is 0 at every lag, so that any weighted sum of
// entries at fixed distances, read from a random start, has the variance of independent
// deviates. Single-threaded, the same operations in the same order in every run.
void whiten(std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<cplx> spectrum;
    real_fft transform(n);
    transform.forward(x, spectrum);  // frequencies 0 .. n/2, the others their conjugates
    const double nd = static_cast<double>(n);
    const double c = nd / std::sqrt(nd - 1.0);
    spectrum[0] = cplx{};
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        cplx& f = spectrum[k];
        const double a = std::sqrt(f.re * f.re + f.im * f.im);
        f = a > 0.0 ? cplx{f.re * (c / a), f.im * (c / a)} : cplx{c, 0.0};
    }
    spectrum.back().im = 0.0;  // the highest frequency of an even length is real
    transform.inverse(spectrum, x);
    for (double& v : x) v /= nd;
}

}  // namespace

std::vector<double> draw_random_pool(random_state& st) {
    // The deviates of gasdev1 in its order before its clipping (the last pair goes into
    // entries maxrand and maxrand - 1); they are whitened before they are clipped: whitening
    // deviates that are already clipped would give the pool lighter tails than a clipped normal.
    int32_t idum = -320;
    std::vector<double> x(static_cast<std::size_t>(maxrand));
    auto pair = [&](int i1, int i2) {
        float v1, v2, fac;
        polar_pair(idum, st, v1, v2, fac);
        x[static_cast<std::size_t>(i1 - 1)] = v1 * fac;
        x[static_cast<std::size_t>(i2 - 1)] = v2 * fac;
    };
    for (int i = 1; i < maxrand; i += 2) pair(i, i + 1);
    pair(maxrand, maxrand - 1);
    return x;
}

void finish_random_pool(std::vector<double> x, FArray<float, 1>& rannumb) {
    whiten(x);
    for (int i = 1; i <= maxrand; ++i)
        rannumb(i) = std::clamp(static_cast<float>(x[static_cast<std::size_t>(i - 1)]), -3.0f, 3.0f);
    centre_random_pool(rannumb);
}

void fill_random_pool(FArray<float, 1>& rannumb, random_state& st) {
    finish_random_pool(draw_random_pool(st), rannumb);
}

}  // namespace zx
