// Columns for the moist convection scheme: soundings as functions of pressure and sigma
// levels of the ECMWF kind laid over every column of a grid that is already set up.
#pragma once

#include <algorithm>
#include <cmath>

#include "shared/model.hpp"

namespace zxtest {

// A sounding as a function of pressure (Pa): temperature (K) and specific humidity (kg/kg).
struct Sounding {
    float (*t)(float p);
    float (*q)(float p);
};

// Conditionally unstable tropical sounding: 303 K and 24 g/kg at the ground, 6.5 K/km up to a
// tropopause at 200 hPa with a strong inversion above; humidity falling off with pressure.
inline float t_unstable(float p) {
    const float t = 303.0f * std::pow(std::max(p, 20000.0f) / 100000.0f, 0.19f);
    return p >= 20000.0f ? t : t + 40.0f * std::log(20000.0f / p);
}
inline float q_unstable(float p) { return 0.024f * std::pow(p / 100000.0f, 3.0f); }

// Interface (half-level) pressure of native interface i = 1..nlev+1 over surface pressure 1:
// pure sigma levels, denser near the ground, up to 20 hPa.
inline float sigma_interface(int i, int nlev) {
    const float s = static_cast<float>(i - 1) / static_cast<float>(nlev);
    return 1.0f - 0.98f * std::pow(s, 1.3f);
}

// The hybrid coefficients of the full levels of the ECMWF kind: level 1 at the ground (a = 0,
// b = 1), the others half-way between the interfaces akm/bkm(1..nlev+1) around them.
inline void full_levels_between(zx::com_mod& c, int nlev) {
    c.akz[1] = 0.0f;
    c.bkz[1] = 1.0f;
    for (int i = 1; i <= nlev; ++i) {
        c.akz[i + 1] = 0.5f * (c.akm[i] + c.akm[i + 1]);
        c.bkz[i + 1] = 0.5f * (c.bkm[i] + c.bkm[i + 1]);
    }
    c.nuvz = nlev + 1;
}

// nlev sigma levels of the ECMWF kind with the sounding snd in every column of the grid and
// in both time slots, at a surface pressure of 1000 hPa.
inline void sigma_columns(zx::Model& m, const Sounding& snd, int nlev) {
    auto& c = m.com;
    for (int i = 1; i <= nlev + 1; ++i) {
        c.akm[i] = 0.0f;
        c.bkm[i] = sigma_interface(i, nlev);
    }
    full_levels_between(c, nlev);
    c.nconvlev = c.nuvz - 1;  // as the grid check: the first level above 50 hPa, else all
    for (int i = 1; i <= c.nuvz - 2; ++i)
        if (c.akz[i] + c.bkz[i] * 101325.0f < 5000.0f) {
            c.nconvlev = i;
            break;
        }
    const float ps = 100000.0f;
    for (int n = 1; n <= 2; ++n)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                c.ps(ix, jy, 1, n) = ps;
                c.tt2(ix, jy, 1, n) = snd.t(ps);
                c.td2(ix, jy, 1, n) = snd.t(ps) - 3.0f;
                for (int k = 2; k <= c.nuvz; ++k) {
                    const float p = c.akz[k] + c.bkz[k] * ps;
                    c.tth(ix, jy, k, n) = snd.t(p);
                    c.qvh(ix, jy, k, n) = snd.q(p);
                }
            }
}

}  // namespace zxtest
