// A complex discrete Fourier transform in double for lengths whose prime factors are 2, 3
// and 5 (the random pool's million = 2^6 x 5^6), used once at start-up to whiten the pool.
#pragma once

#include <cstddef>
#include <vector>

namespace zx {

struct cplx {
    double re = 0.0, im = 0.0;
};

// True where n > 0 has no prime factor other than 2, 3 and 5.
bool fft_length_ok(std::size_t n);

// In place: x(k) <- sum_j x(j) exp(-2 pi i j k / n) (forward) or exp(+2 pi i j k / n)
// (inverse, unnormalised). work must hold at least x.size() entries. Deterministic: the same
// operations in the same order on every call.
void fft(std::vector<cplx>& x, std::vector<cplx>& work, bool inverse);

// The transform of real series of one even length n, by one complex transform of length n/2;
// keeps its roots of unity and work arrays for repeated use.
class real_fft {
public:
    explicit real_fft(std::size_t n);  // throws std::invalid_argument for a length it cannot do
    // spectrum(k) for k = 0 .. n/2 of x (the rest is the conjugate of spectrum(n - k))
    void forward(const std::vector<double>& x, std::vector<cplx>& spectrum);
    // unnormalised: x is n times the series of the spectrum(0 .. n/2) of a real series; the
    // imaginary parts of spectrum(0) and spectrum(n/2) are taken as 0
    void inverse(const std::vector<cplx>& spectrum, std::vector<double>& x);

private:
    std::size_t n_;
    std::vector<cplx> roots_, z_, work_;
};

}  // namespace zx
