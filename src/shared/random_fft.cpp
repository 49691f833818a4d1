#include "shared/random_fft.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace zx {

namespace {

inline cplx mul(cplx a, cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline cplx add(cplx a, cplx b) { return {a.re + b.re, a.im + b.im}; }
inline cplx sub(cplx a, cplx b) { return {a.re - b.re, a.im - b.im}; }
// a times -i (forward) or +i (inverse), i.e. times exp(-+ i pi / 2)
inline cplx rot(cplx a, double sign) { return {-sign * a.im, sign * a.re}; }

std::vector<int> factors(std::size_t n) {
    std::vector<int> f;
    while (n % 4 == 0) f.push_back(4), n /= 4;
    while (n % 2 == 0) f.push_back(2), n /= 2;
    while (n % 3 == 0) f.push_back(3), n /= 3;
    while (n % 5 == 0) f.push_back(5), n /= 5;
    if (n != 1) throw std::invalid_argument("fft: length with a prime factor above 5");
    return f;
}

// exp(-2 pi i j / n) for j < count: exact every 32nd entry, by one product in between.
std::vector<cplx> roots(std::size_t n, std::size_t count) {
    std::vector<cplx> t(count);
    const double theta = -2.0 * std::numbers::pi / static_cast<double>(n);
    const cplx w{std::cos(theta), std::sin(theta)};
    for (std::size_t j = 0; j < count; ++j)
        t[j] = j % 32 == 0 ? cplx{std::cos(theta * static_cast<double>(j)), std::sin(theta * static_cast<double>(j))}
                           : mul(t[j - 1], w);
    return t;
}

// One stage of the self-sorting (Stockham) decimation in frequency: the sub-transforms of
// length len, interleaved with stride s in x, each split into r of length len / r written to y.
// root(p) is exp(-+ 2 pi i p / len).
void stage(int r, std::size_t len, std::size_t s, const cplx* x, cplx* y, double sign,
           const cplx* table, std::size_t tstride) {
    const std::size_t m = len / static_cast<std::size_t>(r);
    // the radix-3 and radix-5 butterflies' constants
    const double c3 = -0.5, s3 = sign * std::sqrt(3.0) / 2.0;
    const double c51 = std::cos(2.0 * std::numbers::pi / 5.0), c52 = std::cos(4.0 * std::numbers::pi / 5.0);
    const double s51 = sign * std::sin(2.0 * std::numbers::pi / 5.0),
                 s52 = sign * std::sin(4.0 * std::numbers::pi / 5.0);
    for (std::size_t p = 0; p < m; ++p) {
        const cplx t = table[p * tstride];
        const cplx w1{t.re, -sign * t.im};
        const cplx w2 = mul(w1, w1);
        const cplx w3 = mul(w2, w1);
        const cplx w4 = mul(w2, w2);
        const cplx* a = x + s * p;
        cplx* b = y + s * static_cast<std::size_t>(r) * p;
        const std::size_t sm = s * m;
        switch (r) {
        case 2:
            for (std::size_t q = 0; q < s; ++q) {
                const cplx a0 = a[q], a1 = a[q + sm];
                b[q] = add(a0, a1);
                b[q + s] = mul(sub(a0, a1), w1);
            }
            break;
        case 3:
            for (std::size_t q = 0; q < s; ++q) {
                const cplx a0 = a[q], a1 = a[q + sm], a2 = a[q + 2 * sm];
                const cplx t = add(a1, a2), d = sub(a1, a2);
                const cplx u{a0.re + c3 * t.re, a0.im + c3 * t.im};
                const cplx v = rot(d, s3);  // d times i s3 ... sign folded into s3
                b[q] = add(a0, t);
                b[q + s] = mul(cplx{u.re + v.re, u.im + v.im}, w1);
                b[q + 2 * s] = mul(cplx{u.re - v.re, u.im - v.im}, w2);
            }
            break;
        case 4:
            for (std::size_t q = 0; q < s; ++q) {
                const cplx a0 = a[q], a1 = a[q + sm], a2 = a[q + 2 * sm], a3 = a[q + 3 * sm];
                const cplx t0 = add(a0, a2), t1 = sub(a0, a2), t2 = add(a1, a3),
                           t3 = rot(sub(a1, a3), sign);
                b[q] = add(t0, t2);
                b[q + s] = mul(add(t1, t3), w1);
                b[q + 2 * s] = mul(sub(t0, t2), w2);
                b[q + 3 * s] = mul(sub(t1, t3), w3);
            }
            break;
        default:  // 5
            for (std::size_t q = 0; q < s; ++q) {
                const cplx a0 = a[q], a1 = a[q + sm], a2 = a[q + 2 * sm], a3 = a[q + 3 * sm],
                           a4 = a[q + 4 * sm];
                const cplx t1 = add(a1, a4), t2 = add(a2, a3), d1 = sub(a1, a4), d2 = sub(a2, a3);
                const cplx u1{a0.re + c51 * t1.re + c52 * t2.re, a0.im + c51 * t1.im + c52 * t2.im};
                const cplx u2{a0.re + c52 * t1.re + c51 * t2.re, a0.im + c52 * t1.im + c51 * t2.im};
                // i (s51 d1 + s52 d2) and i (s52 d1 - s51 d2)
                const cplx v1 = rot(cplx{s51 * d1.re + s52 * d2.re, s51 * d1.im + s52 * d2.im}, 1.0);
                const cplx v2 = rot(cplx{s52 * d1.re - s51 * d2.re, s52 * d1.im - s51 * d2.im}, 1.0);
                b[q] = add(a0, add(t1, t2));
                b[q + s] = mul(add(u1, v1), w1);
                b[q + 2 * s] = mul(add(u2, v2), w2);
                b[q + 3 * s] = mul(sub(u2, v2), w3);
                b[q + 4 * s] = mul(sub(u1, v1), w4);
            }
            break;
        }
    }
}

// The transform with the roots of unity table(j) = exp(-2 pi i j / (n tstride)), j < n / 2.
void fft_with(std::vector<cplx>& x, std::vector<cplx>& work, bool inverse, const cplx* table,
              std::size_t tstride) {
    const std::size_t n = x.size();
    if (n <= 1) return;
    if (work.size() < n) work.resize(n);
    const double sign = inverse ? 1.0 : -1.0;
    cplx* from = x.data();
    cplx* to = work.data();
    std::size_t len = n, s = 1;
    for (int r : factors(n)) {
        stage(r, len, s, from, to, sign, table, tstride * (n / len));
        std::swap(from, to);
        len /= static_cast<std::size_t>(r);
        s *= static_cast<std::size_t>(r);
    }
    if (from != x.data())
        for (std::size_t i = 0; i < n; ++i) x[i] = from[i];
}

}  // namespace

bool fft_length_ok(std::size_t n) {
    if (n == 0) return false;
    for (std::size_t p : {2u, 3u, 5u})
        while (n % p == 0) n /= p;
    return n == 1;
}

void fft(std::vector<cplx>& x, std::vector<cplx>& work, bool inverse) {
    const std::vector<cplx> table = roots(x.size(), x.size() / 2);
    fft_with(x, work, inverse, table.data(), 1);
}

real_fft::real_fft(std::size_t n) : n_(n) {
    if (n < 2 || n % 2 != 0 || !fft_length_ok(n / 2))
        throw std::invalid_argument("real_fft: length not even or with a prime factor above 5");
    roots_ = roots(n, n / 2 + 1);
    z_.resize(n / 2);
    work_.resize(n / 2);
}

void real_fft::forward(const std::vector<double>& x, std::vector<cplx>& spectrum) {
    const std::size_t m = n_ / 2;
    if (x.size() != n_) throw std::invalid_argument("real_fft: series of another length");
    // the even entries as real, the odd as imaginary parts of one transform of half the length
    for (std::size_t j = 0; j < m; ++j) z_[j] = {x[2 * j], x[2 * j + 1]};
    fft_with(z_, work_, false, roots_.data(), 2);
    spectrum.resize(m + 1);
    for (std::size_t k = 0; k <= m; ++k) {
        const cplx a = z_[k % m], b = z_[(m - k) % m];
        const cplx e{0.5 * (a.re + b.re), 0.5 * (a.im - b.im)};   // even part
        const cplx o{0.5 * (a.im + b.im), -0.5 * (a.re - b.re)};  // odd part
        spectrum[k] = add(e, mul(roots_[k], o));
    }
}

void real_fft::inverse(const std::vector<cplx>& spectrum, std::vector<double>& x) {
    const std::size_t m = n_ / 2;
    if (spectrum.size() != m + 1) throw std::invalid_argument("real_fft: spectrum of another length");
    for (std::size_t k = 0; k < m; ++k) {
        const cplx a = spectrum[k], b = spectrum[m - k];
        const cplx e{0.5 * (a.re + b.re), 0.5 * (a.im - b.im)};
        const cplx d{0.5 * (a.re - b.re), 0.5 * (a.im + b.im)};
        const cplx o = mul(d, cplx{roots_[k].re, -roots_[k].im});
        z_[k] = {e.re - o.im, e.im + o.re};  // e + i o
    }
    fft_with(z_, work_, true, roots_.data(), 2);
    x.resize(n_);
    for (std::size_t j = 0; j < m; ++j) x[2 * j] = 2.0 * z_[j].re, x[2 * j + 1] = 2.0 * z_[j].im;
}

}  // namespace zx
