// Statistics of boundary-layer turbulence at the particle's height: standard deviations of the
// three velocity components, their Lagrangian time scales and the vertical gradient of the
// vertical velocity variance, after a similarity parameterisation with a neutral, an unstable
// and a stable regime chosen from the mixing height h and the Obukhov length ol. The profiles
// of the three regimes are those of S. R. Hanna (1982): Applications in air pollution modeling,
// in F. T. M. Nieuwstadt and H. van Dop (eds.), Atmospheric Turbulence and Air Pollution
// Modelling, Reidel, Dordrecht, 275-310.
//
// hanna carries the vertical velocity in units of sigw (gradient dsigwdz), hanna1 in m/s
// (gradient dsigw2dz of the variance); hanna_short renews only the vertical quantities between
// the vertical sub-steps of the particle step. Inline: they sit in the innermost loop of the
// particle step.
#pragma once

#include <cmath>

#include "shared/hanna_mod.hpp"

namespace zx {

namespace hanna_detail {

enum class Regime { neutral, unstable, stable };

inline Regime regime_of(const hanna_mod& hm) {
    if (hm.h / std::abs(hm.ol) < 1.0f) return Regime::neutral;
    return hm.ol < 0.0f ? Regime::unstable : Regime::stable;
}

// The regime and the squares of the velocity scales, taken again only when h, ol, u* or w*
// changed (within a particle step they stay the same from sub-step to sub-step).
inline Regime step_values(hanna_mod& hm) {
    if (!(hm.h == hm.step_h && hm.ol == hm.step_ol && hm.ust == hm.step_ust &&
          hm.wst == hm.step_wst)) {
        hm.step_regime = static_cast<int>(regime_of(hm));
        hm.step_wst2 = hm.wst * hm.wst;
        hm.step_ust2 = hm.ust * hm.ust;
        hm.step_h = hm.h;
        hm.step_ol = hm.ol;
        hm.step_ust = hm.ust;
        hm.step_wst = hm.wst;
    }
    return static_cast<Regime>(hm.step_regime);
}

// max(v, lim), where a value that is not a number also becomes the limit.
inline float at_least(float v, float lim) { return v >= lim ? v : lim; }

inline void time_scale_limits(hanna_mod& hm) {
    hm.tlu = at_least(hm.tlu, 10.0f);
    hm.tlv = at_least(hm.tlv, 10.0f);
    hm.tlw = at_least(hm.tlw, 30.0f);
}

// The limits of the scheme in units of sigw (hanna, hanna_short): the time-scale limits, and a
// gradient dsigwdz of exactly 0 made 1e-10.
inline void sigw_unit_limits(hanna_mod& hm) {
    time_scale_limits(hm);
    if (hm.dsigwdz == 0.0f) hm.dsigwdz = 1e-10f;
}

// Neutral: the friction velocity is kept above 1e-4 m/s (and stored so).
inline void raise_ust(hanna_mod& hm) {
    if (!(hm.ust >= 1e-4f)) hm.ust = 1e-4f;
}

// The similarity profiles that both schemes share, before the offset (hanna) or the lower
// limit (hanna1) that each puts on a standard deviation.
// Neutral: sigu without offset or limit, and the time scale of all three components.
inline float neutral_sigu(const hanna_mod& hm, float z) {
    return 2.0f * hm.ust * std::exp(-3e-4f * z / hm.ust);
}
inline float neutral_tl(const hanna_mod& hm, float z) {
    return 0.5f * z / hm.sigw / (1.0f + 0.0015f * z / hm.ust);
}
// Stable: sigu and sigw without offset or limit, the horizontal time scales from sigu and the
// vertical one from sigw.
inline float stable_sigu(const hanna_mod& hm) { return 2.0f * hm.ust * (1.0f - hm.zeta); }
inline float stable_sigw(const hanna_mod& hm) { return 1.3f * hm.ust * (1.0f - hm.zeta); }
inline void stable_horizontal_tl(hanna_mod& hm) {
    hm.tlu = 0.15f * hm.h / hm.sigu * std::sqrt(hm.zeta);
    hm.tlv = 0.467f * hm.tlu;
}
inline float stable_tlw(const hanna_mod& hm) {
    return 0.1f * hm.h / hm.sigw * std::pow(hm.zeta, 0.8f);
}

// Vertical statistics of the neutral regime (sigw = 1.3 u* exp(-2e-4 z/u*) + 0.01).
inline void neutral_vertical(hanna_mod& hm, float z) {
    const float e = std::exp(-2e-4f * z / hm.ust);
    hm.sigw = 1.3f * hm.ust * e + 0.01f;
    hm.dsigwdz = -2e-4f * 1.3f * e;
    hm.tlw = neutral_tl(hm, z);
}

// Lagrangian time scale of w in the unstable regime.
inline float unstable_tlw(const hanna_mod& hm, float z, float sigw) {
    if (z < std::abs(hm.ol)) return 0.1f * z / (sigw * (0.55f - 0.38f * std::abs(z / hm.ol)));
    if (hm.zeta < 0.1f) return 0.59f * z / sigw;
    return 0.15f * hm.h / sigw * (1.0f - std::exp(-5.0f * hm.zeta));
}

// sigw and dsigwdz of the unstable regime (hanna and hanna_short), after step_values.
inline void unstable_vertical(hanna_mod& hm, float z) {
    const float zeta = hm.zeta;
    const float wst2 = hm.step_wst2;
    const float ust2 = hm.step_ust2;
    const float zeta23 = std::pow(zeta, 0.66666f);
    hm.sigw = std::sqrt(1.2f * wst2 * (1.0f - 0.9f * zeta) * zeta23 + (1.8f - 1.4f * zeta) * ust2) +
              0.01f;
    float near_ground = 0.8f / std::sqrt(zeta23);  // 0.8 zeta^(-0.33333)
    if (zeta < 0.001f || std::isnan(near_ground)) near_ground = 7.9998164f;
    hm.dsigwdz = 0.5f / hm.sigw / hm.h * (wst2 * (near_ground - 1.8f * zeta23) - 1.4f * ust2);
    hm.tlw = unstable_tlw(hm, z, hm.sigw);
}

// (12 - 0.5 h/ol)^0.33333, taken again only when h or ol changed.
inline float hol_cuberoot(hanna_mod& hm) {
    if (!(hm.h == hm.hol_cuberoot_h && hm.ol == hm.hol_cuberoot_ol)) {
        hm.hol_cuberoot = std::pow(12.0f - 0.5f * hm.h / hm.ol, 0.33333f);
        hm.hol_cuberoot_h = hm.h;
        hm.hol_cuberoot_ol = hm.ol;
    }
    return hm.hol_cuberoot;
}

// Unstable (both schemes): sigu without offset or limit, and the horizontal time scales from it.
inline float unstable_sigu(hanna_mod& hm) { return hm.ust * hol_cuberoot(hm); }
inline void unstable_horizontal_tl(hanna_mod& hm) {
    hm.tlu = 0.15f * hm.h / hm.sigu;
    hm.tlv = hm.tlu;
}

inline void stable_vertical(hanna_mod& hm) {
    hm.sigw = stable_sigw(hm) + 0.01f;
    hm.dsigwdz = -1.3f * hm.ust / hm.h;
    hm.tlw = stable_tlw(hm);
}

}  // namespace hanna_detail

inline void hanna(hanna_mod& hm, float z) {
    using namespace hanna_detail;
    switch (step_values(hm)) {
        case Regime::neutral: {
            raise_ust(hm);
            hm.sigu = neutral_sigu(hm, z) + 0.01f;
            // The gradient of sigw = 1.3 u* exp(-2e-4 z/u*) + 0.01 carries no factor u*.
            neutral_vertical(hm, z);
            hm.sigv = hm.sigw;
            hm.tlu = hm.tlw;
            hm.tlv = hm.tlw;
            break;
        }
        case Regime::unstable: {
            hm.sigu = unstable_sigu(hm) + 0.01f;
            hm.sigv = hm.sigu;
            unstable_vertical(hm, z);
            unstable_horizontal_tl(hm);
            break;
        }
        case Regime::stable: {
            hm.sigu = stable_sigu(hm) + 0.01f;
            stable_vertical(hm);
            hm.sigv = hm.sigw;
            stable_horizontal_tl(hm);
            break;
        }
    }
    sigw_unit_limits(hm);
}

inline void hanna1(hanna_mod& hm, float z) {
    using namespace hanna_detail;
    const float zeta = hm.zeta;
    switch (regime_of(hm)) {
        case Regime::neutral: {
            raise_ust(hm);
            hm.sigu = at_least(neutral_sigu(hm, z), 1e-5f);
            hm.sigw = at_least(1.3f * hm.ust * std::exp(-2e-4f * z / hm.ust), 1e-5f);
            hm.sigv = hm.sigw;
            hm.dsigw2dz = -6.76e-4f * hm.ust * std::exp(-4e-4f * z / hm.ust);
            hm.tlu = neutral_tl(hm, z);
            hm.tlv = hm.tlu;
            hm.tlw = hm.tlu;
            break;
        }
        case Regime::unstable: {
            hm.sigu = at_least(unstable_sigu(hm), 1e-6f);
            hm.sigv = hm.sigu;
            const float wst2h = hm.wst * hm.wst / hm.h;
            const float q = 3.0f * zeta - hm.ol / hm.h;
            if (zeta < 0.03f) {
                hm.sigw = 0.96f * hm.wst * std::pow(q, 0.33333f);
                hm.dsigw2dz = 1.8432f * wst2h * std::pow(q, -0.33333f);
            } else if (zeta < 0.4f) {
                const float a = 0.96f * std::pow(q, 0.33333f);
                const float b = 0.763f * std::pow(zeta, 0.175f);
                if (a < b) {
                    hm.sigw = a * hm.wst;
                    hm.dsigw2dz = 1.8432f * wst2h * std::pow(q, -0.33333f);
                } else {
                    hm.sigw = b * hm.wst;
                    hm.dsigw2dz = 0.203759f * wst2h * std::pow(zeta, -0.65f);
                }
            } else if (zeta < 0.96f) {
                hm.sigw = 0.722f * hm.wst * std::pow(1.0f - zeta, 0.207f);
                hm.dsigw2dz = -0.215812f * wst2h * std::pow(1.0f - zeta, -0.586f);
            } else if (zeta < 1.0f) {
                hm.sigw = 0.37f * hm.wst;
                hm.dsigw2dz = 0.0f;
            }
            // at and above the mixing height sigw and dsigw2dz keep their values
            hm.sigw = at_least(hm.sigw, 1e-6f);
            unstable_horizontal_tl(hm);
            hm.tlw = unstable_tlw(hm, z, hm.sigw);
            break;
        }
        case Regime::stable: {
            hm.sigu = at_least(stable_sigu(hm), 1e-6f);
            hm.sigw = at_least(stable_sigw(hm), 1e-6f);
            hm.sigv = hm.sigw;
            hm.dsigw2dz = 3.38f * hm.ust * hm.ust * (zeta - 1.0f) / hm.h;
            stable_horizontal_tl(hm);
            hm.tlw = stable_tlw(hm);
            break;
        }
    }
    time_scale_limits(hm);
}

// Before the first hanna1 of a particle step (after the surface scales are interpolated): at the
// mixing height itself the unstable regime keeps sigw and dsigw2dz as they were, so they start
// as the values just below it (0.37 wst, 0) and never as those of another particle.
inline void hanna1_start(hanna_mod& hm) {
    hm.sigw = 0.37f * hm.wst;
    hm.dsigw2dz = 0.0f;
}

inline void hanna_short(hanna_mod& hm, float z) {
    using namespace hanna_detail;
    switch (step_values(hm)) {
        case Regime::neutral:
            raise_ust(hm);
            neutral_vertical(hm, z);
            break;
        case Regime::unstable:
            unstable_vertical(hm, z);
            break;
        case Regime::stable:
            stable_vertical(hm);
            break;
    }
    sigw_unit_limits(hm);
}

}  // namespace zx
