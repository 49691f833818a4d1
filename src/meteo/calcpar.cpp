// Surface and boundary-layer parameters of every grid cell of one storage slot: friction
// velocity, Obukhov length, Richardson mixing height with the sub-grid excess, convective
// velocity scale, dry-deposition velocity and tropopause; then potential vorticity.
#include <algorithm>
#include <array>
#include <cmath>

#include "meteo/met_source.hpp"
#include "meteo/meteo.hpp"
#include "meteo/parallel_rows.hpp"

namespace zx {

namespace {

constexpr float r_over_g = 29.260956f;   // r_air / ga
constexpr float kappa = 0.285735607f;    // r_air / cpa

// Thickness (m) of the layer between two pressures. It uses the logarithmic mean of the virtual
// temperatures, but plain tv when they differ by 0.2 K or less, where the quotient would approach
// 0/0. From 100000 to 90000 Pa with 290 and 284 K the mean is about 287 K and the thickness about
// 885 m.
inline float hypsometric_step(float pold, float p, float tvold, float tv) {
    if (std::fabs(tv - tvold) > 0.2f)
        return r_over_g * std::log(pold / p) * (tv - tvold) / std::log(tv / tvold);
    return r_over_g * std::log(pold / p) * tv;
}

// Obukhov length (m) from the surface sensible heat flux and friction velocity.
float obukhov(float ps, float tsurf, float tdsurf, float tlev, float& ustar, float hf,
              const std::array<float, nwzmax + 1>& akm, const std::array<float, nwzmax + 1>& bkm,
              float& plev, bool hybrid_levels) {
    const float e = ew(tdsurf);
    if (hybrid_levels)
        plev = 0.5f * (akm[1] + akm[2]) + 0.5f * (bkm[1] + bkm[2]) * ps;
    const float rhoa = ps / ((1.0f + 0.378f * e / ps) * tsurf * 287.05f);
    if (ustar <= 0.0f) ustar = 1e-8f;
    const float thetastar = hf / (rhoa * 1004.6f * ustar);
    if (std::fabs(thetastar) <= 1e-10f) return 9999.0f;
    const float theta = tlev * std::pow(100000.0f / plev, kappa);
    const float l = theta * ustar * ustar / (3.9240003f * thetastar);
    return std::clamp(l, -9999.0f, 9999.0f);
}

// Mixing height by the bulk Richardson number, with the convective temperature excess: the
// critical number 0.25 and the shear term 100 u*^2 of Vogelezang, D. H. P. and Holtslag,
// A. A. M. (1996), Boundary-Layer Meteorology 81, 245-269; the excess of 8.5 times the surface
// heat flux over w* of Troen, I. and Mahrt, L. (1986), Boundary-Layer Meteorology 37, 129-148.
void richardson(float psurf, float ust, const float* ttlev, const float* qvlev, const float* ulev,
                const float* vlev, int nuvz, const std::array<float, nuvzmax + 1>& akz,
                const std::array<float, nuvzmax + 1>& bkz, float hf, float tt2, float td2, float& h,
                float& wst, float& hmixplus, bool hybrid_levels) {
    constexpr float ric = 0.25f, b = 100.0f, bs = 8.5f;
    constexpr int itmax = 3;
    int k0 = 2;
    if (!hybrid_levels) {
        int llev = 0;
        for (int i = 1; i <= nuvz; ++i)
            if (akz[i] > psurf) llev = i;
        llev = llev + 1;
        if (llev == 1) llev = 2;
        if (llev > nuvz) llev = nuvz - 1;
        k0 = llev;
    }
    const float u2 = ulev[2], v2 = vlev[2];
    const float shear_min = b * ust * ust;
    float excess = 0.0f;
    const float tv0 = tt2 * (1.0f + 0.378f * ew(td2) / psurf);
    for (int iter = 1; iter <= itmax; ++iter) {
        const float thetaref = std::pow(100000.0f / psurf, kappa) * tv0 + excess;
        auto rich = [&](float theta, float z, float u, float v) {
            return (theta - thetaref) * (9.81f / thetaref) * (z - 2.0f) /
                   std::max(0.1f, (u - u2) * (u - u2) + (v - v2) * (v - v2) + shear_min);
        };
        float zold = 2.0f, pold = psurf, tvold = tv0, thetaold = thetaref;
        float z = zold, theta = thetaold;
        int k = k0;
        bool found = false;
        for (k = k0; k <= nuvz; ++k) {
            const float p = akz[k] + bkz[k] * psurf;
            const float tv = ttlev[k] * (1.0f + 0.608f * qvlev[k]);
            z = zold + hypsometric_step(pold, p, tvold, tv);
            theta = std::pow(100000.0f / p, kappa) * tv;
            if (rich(theta, z, ulev[k], vlev[k]) > ric && theta > thetaold) {
                found = true;
                break;
            }
            if (k < nuvz) {
                zold = z;
                pold = p;
                tvold = tv;
                thetaold = theta;
            }
        }
        if (!found) k = nuvz;  // the top level is used
        // Refinement between levels k-1 and k in 20 steps.
        const float ukm = k - 1 >= 1 ? ulev[k - 1] : ulev[k];
        const float vkm = k - 1 >= 1 ? vlev[k - 1] : vlev[k];
        float zi = zold, thi = thetaold, ui = ukm, vi = vkm;
        float zim = zold, thim = thetaold;
        for (int i = 1; i <= 20; ++i) {
            const float fr = static_cast<float>(i) / 20.0f;
            zim = zi;
            thim = thi;
            zi = zold + fr * (z - zold);
            thi = thetaold + fr * (theta - thetaold);
            ui = ukm + fr * (ulev[k] - ukm);
            vi = vkm + fr * (vlev[k] - vkm);
            if (rich(thi, zi, ui, vi) > ric) break;
        }
        h = zi;
        const float bvf2 = 9.81f / (0.5f * (thi + thim)) * (thi - thim) / (zi - zim);
        hmixplus = bvf2 <= 0.0f ? 9999.0f : 2.0f * std::sqrt(ui * ui + vi * vi) / std::sqrt(bvf2);
        if (hf >= 0.0f) {
            wst = 0.0f;
            return;
        }
        wst = std::pow(-(h * 9.81f / thetaref) * hf / 1004.6f, 0.333f);
        excess = -(hf * bs / 1004.6f) / wst;
    }
}

}  // namespace

void calcpar(const run_settings& set, const met_files& files, const met_grid& grid, met_fields& met,
             const species_table& spec, land_surface& land, int n, MetWork& w,
             const MetSource& src) {
    const int nuvz = grid.nuvz;

    // Every cell depends only on its own column: the rows are shared out between the cores,
    // each with its own column copies and its own roughness of the water class.
    rows_on_every_core(0, grid.nymin1, [&](int jy) {
        std::array<float, nuvzmax + 1> ttlev{}, qvlev{}, ulev{}, vlev{}, z{};
        std::array<float, maxspec + 1> vdepo{};
        std::array<float, numclass + 1> z0 = land.z0;
        const float ylat = grid.ylat0 + static_cast<float>(jy) * grid.dy;
        const float alat = std::fabs(ylat);
        float altmin;
        if (alat <= 20.0f) altmin = 5000.0f;
        else if (alat < 40.0f) altmin = 2500.0f + (40.0f - alat) * 125.0f;
        else altmin = 2500.0f;

        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            const float ps = met.ps(ix, jy, 1, n), tt2 = met.tt2(ix, jy, 1, n),
                        td2 = met.td2(ix, jy, 1, n);
            // Friction velocity from the surface stress.
            const float e = ew(td2);
            const float rhoa = ps / ((1.0f + 0.378f * e / ps) * tt2 * 287.05f);
            float ust = std::sqrt(std::fabs(met.surfstr(ix, jy, 1, n)) / rhoa);
            if (ust < 1e-8f) ust = 1e-8f;

            // Obukhov length.
            int llev = 2;
            float tlev, plev = 0.0f;
            if (!src.hybrid_levels) {
                llev = 0;
                for (int i = 1; i <= nuvz; ++i)
                    if (grid.akz[i] > ps) llev = i;
                llev = llev + 1;
                if (llev > nuvz) llev = nuvz - 1;
                tlev = met.tth(ix, jy, llev, n);
                plev = grid.akz[llev];
            } else {
                tlev = met.tth(ix, jy, 2, n);
            }
            const float hf = met.sshf(ix, jy, 1, n);
            const float ol =
                obukhov(ps, tt2, td2, tlev, ust, hf, grid.akm, grid.bkm, plev, src.hybrid_levels);
            met.ustar(ix, jy, 1, n) = ust;
            met.oli(ix, jy, 1, n) = ol != 0.0f ? 1.0f / ol : 99999.0f;

            // Mixing height and convective velocity.
            for (int k = 1; k <= nuvz; ++k) {
                ulev[k] = w.uuh(ix, jy, k);
                vlev[k] = w.vvh(ix, jy, k);
                ttlev[k] = met.tth(ix, jy, k, n);
                qvlev[k] = met.qvh(ix, jy, k, n);
            }
            float h = 0.0f, wst = 0.0f, hmixplus = 0.0f;
            richardson(ps, ust, ttlev.data(), qvlev.data(), ulev.data(), vlev.data(), nuvz,
                       grid.akz, grid.bkz, hf, tt2, td2, h, wst, hmixplus, src.hybrid_levels);
            if (!src.reads_mixing_height) met.hmix(ix, jy, 1, n) = h;
            met.wstar(ix, jy, 1, n) = wst;
            const float subsceff =
                set.lsubgrid == 1 ? std::min(met.excessoro(ix, jy), hmixplus) : 0.0f;
            float hm = met.hmix(ix, jy, 1, n) + subsceff;
            if (hm <= hmixmin) hm = hmixmin;
            else hm = std::min(hm, hmixmax);
            met.hmix(ix, jy, 1, n) = hm;

            // Dry-deposition velocity.
            if (spec.drydep) {
                z0[7] = 0.016f * ust * ust / ga;
                const float rh = ew(td2) / ew(tt2);
                getvdep(set, files, grid, met, spec, land, z0, n, ix, jy, ust, tt2, ps,
                        1.0f / met.oli(ix, jy, 1, n), met.ssr(ix, jy, 1, n), rh,
                        met.lsprec(ix, jy, 1, n) + met.convprec(ix, jy, 1, n), met.sd(ix, jy, 1, n),
                        vdepo.data());
                for (int ks = 1; ks <= spec.nspec; ++ks) met.vdep(ix, jy, ks, n) = vdepo[ks];
            }

            // Tropopause: lowest level above altmin over which the lapse rate stays below
            // 2 K/km for at least 2000 m.
            const int kstart = !src.hybrid_levels ? llev : 2;
            float pold = ps, tvold = tt2 * (1.0f + 0.378f * e / ps), zold = 0.0f;
            z[1] = 0.0f;
            for (int k = kstart; k <= nuvz; ++k) {
                const float p = grid.akz[k] + grid.bkz[k] * ps;
                const float tv = met.tth(ix, jy, k, n) * (1.0f + 0.608f * met.qvh(ix, jy, k, n));
                z[k] = zold + hypsometric_step(pold, p, tvold, tv);
                zold = z[k];
                pold = p;
                tvold = tv;
            }
            int kzmin = nuvz + 1;
            for (int k = kstart; k <= nuvz; ++k)
                if (z[k] >= altmin) {
                    kzmin = k;
                    break;
                }
            for (int kz = kzmin; kz + 1 <= nuvz; ++kz) {
                int lz = 0;
                for (int l = kz + 1; l <= nuvz; ++l)
                    if (z[l] - z[kz] > 2000.0f) {
                        lz = l;
                        break;
                    }
                if (lz == 0) continue;
                if ((met.tth(ix, jy, kz, n) - met.tth(ix, jy, lz, n)) / (z[lz] - z[kz]) < 0.002f) {
                    met.tropopause(ix, jy, 1, n) = z[kz];
                    break;
                }
            }
        }
    });
    // The water class keeps the roughness of the last cell, as after a pass in order.
    if (spec.drydep && grid.nymin1 >= 0 && grid.nxmin1 >= 0) {
        const float ust = met.ustar(grid.nxmin1, grid.nymin1, 1, n);
        land.z0[7] = 0.016f * ust * ust / ga;
    }

    calcpv(grid, met, n, w);
}

}  // namespace zx
