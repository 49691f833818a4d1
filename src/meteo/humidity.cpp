// Saturation vapour pressure and saturation specific humidity. Single precision throughout.
#include <cmath>

#include "meteo/meteo.hpp"
#include "shared/errors.hpp"

namespace zx {

// Goff-Gratch formula over plane water; 373.16 K is the steam point. Goff, J. A. and Gratch, S.
// (1946), Transactions of the American Society of Heating and Ventilating Engineers 52, 95-122.
float ew(float x) {
    // Stops on a zero or negative temperature, because the next line divides by x and the
    // logarithm needs a positive y.
    if (x <= 0.0f) stop_text("sorry: t not in [k]");
    const float y = 373.16f / x;
    const float c = std::pow(10.0f, (1.0f - 1.0f / y) * 11.344f);
    const float d = std::pow(10.0f, (1.0f - y) * 3.49149f);
    const float e = ((2.1836448f * std::log(y) - (y - 1.0f) * 7.90298f) -
                     (c - 1.0f) * 1.3816f / 10000000.0f) +
                    (d - 1.0f) * 8.1328f / 1000.0f;
    // e is a base-10 exponent: at x = 373.16 y is 1, every term of e is zero and the result is
    // 101324.6.
    return std::pow(10.0f, e) * 101324.6f;
}

// Saturation vapour pressure over water (f_esl) and ice (f_esi) with the enhancement factor of
// moist air: Buck, A. L. (1981), Journal of Applied Meteorology 20, 1527-1532.
float f_esl(float p, float t) {
    constexpr float satewa = 611.21f, satewb = 17.502f, satewc = 32.18f;
    constexpr float satfwa = 1.0007f, satfwb = 3.46e-8f;
    return std::exp(satewb * (t - 273.15f) / (t - satewc)) * ((satfwb * p + satfwa) * satewa);
}

float f_esi(float p, float t) {
    constexpr float sateia = 611.15f, sateib = 22.452f, sateic = 0.6f;
    constexpr float satfia = 1.0003f, satfib = 4.18e-8f;
    return std::exp(sateib * (t - 273.15f) / (t - sateic)) * ((satfib * p + satfia) * sateia);
}

float f_qvsat(float p, float t) {
    constexpr float rddrv = 0.62255967f;  // 287/461
    // The switch to f_esi lies at 253.15 K, not at freezing, so 260 K still uses f_esl.
    const float es = t >= 253.15f ? f_esl(p, t) : f_esi(p, t);
    // The factor is 1 - rddrv; a denominator of exactly zero returns 1 instead of dividing by it.
    const float den = p - 0.37744033f * es;
    if (den == 0.0f) return 1.0f;
    return rddrv * es / den;
}

}  // namespace zx
