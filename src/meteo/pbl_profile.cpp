// Surface-layer profile method: surface stress and sensible heat flux from the difference of
// wind and temperature between the 10 m / 2 m values and the first model level, by
// Monin-Obukhov similarity.
#include <cmath>

#include "meteo/meteo.hpp"

namespace zx {

// Integrated stability function of momentum: stable -4.7 z/L and unstable with
// x = (1 - 15 z/L)^(1/4), the coefficients of Businger, J. A. et al. (1971), Journal of the
// Atmospheric Sciences 28, 181-189, in the integral form of Paulson, C. A. (1970), Journal of
// Applied Meteorology 9, 857-861.
float psim(float z, float al) {
    const float zeta = z / al;
    if (zeta > 0.0f) return -4.7f * zeta;
    const float x = std::pow(1.0f - 15.0f * zeta, 0.25f);
    return std::log((1.0f + x * x) / 2.0f * ((1.0f + x) / 2.0f) * ((1.0f + x) / 2.0f)) -
           2.0f * std::atan(x) + 1.5707964f;
}

// Integrated stability function of heat: stable after Beljaars, A. C. M. and Holtslag, A. A. M.
// (1991), Journal of Applied Meteorology 30, 327-341 (a = 1, b = 2/3, c = 5, d = 0.35);
// unstable with x = (1 - 16 z/L)^(1/4) of Dyer, A. J. (1974), Boundary-Layer Meteorology 7,
// 363-372, in the integral form of Paulson (1970).
float psih(float z, float& l) {
    constexpr float a = 1.0f, b = 0.667f, d = 0.35f, eps = 1e-20f;  // c = 5
    float alog10l;
    if (l >= 0.0f && l < eps) {
        l = eps;
        alog10l = -20.0f;
    } else if (l < 0.0f && l > -eps) {
        l = -eps;
        alog10l = -20.0f;
    } else {
        alog10l = std::log10(std::fabs(l));
    }
    if (std::log10(z) - alog10l < -20.0f) return 0.0f;
    const float zeta = z / l;
    if (zeta > 0.0f) {
        // The constants are c/d = 14.285714 and b*c/d = 9.528572, so the correction vanishes as
        // zeta nears 0: -1 + 9.5286 - 9.5286 + 1.
        return -std::pow(a + b * zeta, 1.5f) - b * (zeta - 14.285714f) * std::exp(-d * zeta) -
               9.528572f + 1.0f;
    }
    const float x = std::pow(1.0f - 16.0f * zeta, 0.25f);
    return 2.0f * std::log((1.0f + x * x) / 2.0f);
}

void pbl_profile(float ps, float td2m, float zml1, float t2m, float tml1, float u10m,
                 float uml1, float& stress, float& hf) {
    constexpr float vonkar = 0.4f, r1 = 0.74f;
    constexpr int maxiter = 10;
    const float e = ew(td2m);
    const float rhoa = ps / ((1.0f + 0.378f * e / ps) * t2m * 287.05f);

    const float du = uml1 - u10m;
    // Without wind increasing upward the profile would give a zero or negative friction velocity.
    if (du <= 0.001f) {
        stress = 1e-4f * rhoa;  // friction velocity of 0.01 m/s
        hf = 0.0f;
        return;
    }
    // Adding the dry adiabatic lapse makes this a potential temperature difference: air 0.098 K
    // colder at 12 m than at 2 m gives 0.
    const float dtheta = tml1 - t2m + 0.0098f * (zml1 - 2.0f);
    const float tmean = 0.5f * (t2m + tml1);

    if (std::fabs(dtheta) <= 0.03f) {  // neutral
        hf = 0.0f;
        const float al = 9999.0f;
        const float ustar =
            vonkar * du / (std::log(zml1 / 10.0f) - psim(zml1, al) + psim(10.0f, al));
        stress = ustar * ustar * rhoa;
        return;
    }

    float ustar, thetastar;
    // psih raises a vanishing Obukhov length to 1e-20 in al itself.
    auto scales = [&](float& al) {
        ustar = vonkar * du / (std::log(zml1 / 10.0f) - psim(zml1, al) + psim(10.0f, al));
        const float h1 = psih(zml1, al);
        const float h2 = psih(2.0f, al);
        thetastar = vonkar / r1 * dtheta / (std::log(zml1 / 2.0f) - h1 + h2);
    };

    // With zml1 = 30 m, tmean = 280 K and dtheta = 1 K, du = 1 m/s gives 0.43, very stable, while
    // du = 2 m/s gives 1.72 and iterates.
    const float crit = dtheta > 0.0f ? 0.0219f * tmean * (zml1 - 2.0f) * du * du /
                                           (dtheta * (zml1 - 10.0f) * (zml1 - 10.0f))
                                     : 0.0f;
    if (dtheta > 0.0f && crit <= 1.0f) {  // very stable
        float al = 50.0f;
        scales(al);
    } else {
        float al = 9999.0f, alold = 9999.0f;
        for (int iter = 1; iter <= maxiter; ++iter) {
            scales(al);
            // 3.924 is 0.4 times 9.81. The length takes the sign of thetastar, so warmer air above
            // gives a positive, stable length.
            al = tmean * ustar * ustar / (3.924f * thetastar);
            if (std::fabs((al - alold) / alold) < 0.01f) break;
            alold = al;
        }
    }
    // Positive when the air above is potentially warmer, that is, for heat flowing towards the
    // ground.
    hf = 1004.6f * rhoa * ustar * thetastar;
    stress = ustar * ustar * rhoa;
}

}  // namespace zx
