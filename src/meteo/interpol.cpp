/*
 * Interpolates gridded fields to a particle by reading the four corners of its cell in both window
 * slots, weighting them horizontally and then blending the two slots in time. The wind routines
 * also blend two levels in height, while interpol_all fills profile entries level by level and
 * leaves the height blend out. Weights and level indices live in the interpolation record:
 * interpol_wind, interpol_wind_short and interpol_all set them, and interpol_misslev and
 * interpol_vdep only reuse them. One of the first three must therefore run before the last two for
 * the same position and time.
 */
#include "meteo/interpol.hpp"

#include <cmath>

namespace zx {

namespace {

// Weights of a position: horizontal cell weights, time weights, the level below the particle.
// Without a level above zt the level indices stay as they were.
inline void position_weights(const met_grid& g, const met_files& w, interpol_mod& ip, int itime,
                             float xt, float yt, float zt, bool set_indzp) {
    cell_weights(ip, xt, yt);
    window_time_weights(w, itime, ip.dt1, ip.dt2, ip.dtt);
    const int k = level_above(g, zt);
    if (k <= g.nz) {
        ip.indz = k - 1;
        // wind_at passes false and reads indz + 1 itself, so indzp keeps the value from the last
        // interpol_all.
        if (set_indzp) ip.indzp = k;
    }
}

// The four corner values of a field at level k, slot n.
struct Corners {
    float v1, v2, v3, v4;
};

inline Corners corners(const FArray<float, 4>& f, const interpol_mod& ip, int k, int n) {
    const float* p = f.data() + f.index(ip.ix, ip.jy, k, n);
    // Offsets from the first corner rely on the first index being contiguous. Where set_cell has
    // put jyp equal to jy, sy is 0 and the same row is read twice.
    const long sx = ip.ixp - ip.ix;
    const long sy = static_cast<long>(ip.jyp - ip.jy) * f.stride(1);
    return {p[0], p[sx], p[sy], p[sx + sy]};
}

inline float bilinear(const Corners& q, const interpol_mod& ip) {
    // The corner order must match cell_weights: ddx = 0.25 and ddy = 0.5 give 0.375, 0.125, 0.375
    // and 0.125, which add up to 1.
    return ip.p1 * q.v1 + ip.p2 * q.v2 + ip.p3 * q.v3 + ip.p4 * q.v4;
}

inline float in_time(const interpol_mod& ip, float y1, float y2) {
    // Each value is weighted by the distance to the other time: with dt1 = 2700 and dt2 = 8100 the
    // result is 0.75 y1 + 0.25 y2.
    return (y1 * ip.dt2 + y2 * ip.dt1) * ip.dtt;
}

// Standard deviation of n grid values from their sum and sum of squares.
inline float spread(float sum, float sumsq, float n) {
    const float x = sumsq - sum * sum / n;
    // Rounding can leave x slightly negative for nearly equal values, so tiny results become 0
    // before the root. Four values of 1 and four of 3 give x = 40 - 256/8 = 8 and a spread of
    // sqrt(8/7).
    return x < 1e-30f ? 0.0f : std::sqrt(x / (n - 1.0f));
}

// Mean of one field at the particle height in slot n, linear between indz and indz + 1, and the
// sum and sum of squares of the eight grid values used.
inline float vertical_value(const FArray<float, 4>& f, const interpol_mod& ip, int n, float dz1,
                            float dz2, float& sum, float& sumsq) {
    const Corners lo = corners(f, ip, ip.indz, n);
    const Corners hi = corners(f, ip, ip.indz + 1, n);
    // The sums are added to, not reset, so that the caller can gather both time slots; it must
    // start them at zero.
    sum += lo.v1 + lo.v2 + lo.v3 + lo.v4 + hi.v1 + hi.v2 + hi.v3 + hi.v4;
    sumsq += lo.v1 * lo.v1 + lo.v2 * lo.v2 + lo.v3 * lo.v3 + lo.v4 * lo.v4 + hi.v1 * hi.v1 +
             hi.v2 * hi.v2 + hi.v3 * hi.v3 + hi.v4 * hi.v4;
    // dz1 is the distance to the lower level and so weights the upper one: dz1 = 20 and dz2 = 80
    // take 0.8 of lo and 0.2 of hi.
    return (dz2 * bilinear(lo, ip) + dz1 * bilinear(hi, ip)) / (dz1 + dz2);
}

void wind_at(const met_grid& g, const met_files& w, const met_fields& met, interpol_mod& ip,
             int itime, float xt, float yt, float zt, bool with_sigma) {
    position_weights(g, w, ip, itime, xt, yt, zt, false);
    const float dz1 = zt - g.height[ip.indz];
    const float dz2 = g.height[ip.indz + 1] - zt;
    const FArray<float, 4>& fu = ip.ngrid < 0 ? met.uupol : met.uu;
    const FArray<float, 4>& fv = ip.ngrid < 0 ? met.vvpol : met.vv;
    float su = 0, qu = 0, sv = 0, qv = 0, sw = 0, qw = 0;
    float uy[2], vy[2], wy[2];
    for (int s = 0; s < 2; ++s) {
        // memind counts from 1 like memtime, so s = 0 is the slot of the earlier time, as in_time
        // expects.
        const int n = w.memind[s + 1];
        uy[s] = vertical_value(fu, ip, n, dz1, dz2, su, qu);
        vy[s] = vertical_value(fv, ip, n, dz1, dz2, sv, qv);
        wy[s] = vertical_value(met.ww, ip, n, dz1, dz2, sw, qw);
    }
    ip.u = in_time(ip, uy[0], uy[1]);
    ip.v = in_time(ip, vy[0], vy[1]);
    ip.w = in_time(ip, wy[0], wy[1]);
    if (with_sigma) {
        // Sixteen values: four corners, two levels, two slots. They enter unweighted, so the
        // spread does not vary with the position inside the cell.
        ip.usig = spread(su, qu, 16.0f);
        ip.vsig = spread(sv, qv, 16.0f);
        ip.wsig = spread(sw, qw, 16.0f);
    }
}

// Profile values at level k from the stored weights.
void level_values(const met_files& w, const met_fields& met, interpol_mod& ip, int k) {
    const FArray<float, 4>& fu = ip.ngrid < 0 ? met.uupol : met.uu;
    const FArray<float, 4>& fv = ip.ngrid < 0 ? met.vvpol : met.vv;
    float y[5][2];
    float s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    const FArray<float, 4>* fields[5] = {&fu, &fv, &met.ww, &met.rho, &met.drhodz};
    for (int t = 0; t < 2; ++t) {
        const int n = w.memind[t + 1];
        for (int f = 0; f < 5; ++f) {
            const Corners cv = corners(*fields[f], ip, k, n);
            y[f][t] = bilinear(cv, ip);
            // Only the three wind components need a spread; density and its gradient are just
            // interpolated.
            if (f < 3) {
                s[f] += cv.v1 + cv.v2 + cv.v3 + cv.v4;
                q[f] += cv.v1 * cv.v1 + cv.v2 * cv.v2 + cv.v3 * cv.v3 + cv.v4 * cv.v4;
            }
        }
    }
    ip.uprof[k] = in_time(ip, y[0][0], y[0][1]);
    ip.vprof[k] = in_time(ip, y[1][0], y[1][1]);
    ip.wprof[k] = in_time(ip, y[2][0], y[2][1]);
    ip.rhoprof[k] = in_time(ip, y[3][0], y[3][1]);
    ip.rhogradprof[k] = in_time(ip, y[4][0], y[4][1]);
    // One level only, hence eight values: four corners in two slots.
    ip.usigprof[k] = spread(s[0], q[0], 8.0f);
    ip.vsigprof[k] = spread(s[1], q[1], 8.0f);
    ip.wsigprof[k] = spread(s[2], q[2], 8.0f);
    // Cleared once the entries of level k are filled; none of these routines sets it back to true.
    ip.indzindicator[k] = false;
}

}  // namespace

void interpol_wind(const met_grid& g, const met_files& w, const met_fields& met, interpol_mod& ip,
                   int itime, float xt, float yt, float zt) {
    wind_at(g, w, met, ip, itime, xt, yt, zt, true);
}

void interpol_wind_short(const met_grid& g, const met_files& w, const met_fields& met,
                         interpol_mod& ip, int itime, float xt, float yt, float zt) {
    // Without the spread step, usig, vsig and wsig keep their earlier values.
    wind_at(g, w, met, ip, itime, xt, yt, zt, false);
}

void interpol_all(const met_grid& g, const met_files& w, const met_fields& met, interpol_mod& ip,
                  hanna_mod& hm, int itime, float xt, float yt, float zt) {
    position_weights(g, w, ip, itime, xt, yt, zt, true);
    float us[2], ws[2], ol[2];
    for (int t = 0; t < 2; ++t) {
        const int n = w.memind[t + 1];
        us[t] = bilinear(corners(met.ustar, ip, 1, n), ip);
        ws[t] = bilinear(corners(met.wstar, ip, 1, n), ip);
        ol[t] = bilinear(corners(met.oli, ip, 1, n), ip);
    }
    hm.ust = in_time(ip, us[0], us[1]);
    hm.wst = in_time(ip, ws[0], ws[1]);
    const float oli = in_time(ip, ol[0], ol[1]);
    hm.ol = oli != 0.0f ? 1.0f / oli : 99999.0f;
    level_values(w, met, ip, ip.indz);
    level_values(w, met, ip, ip.indzp);
}

void interpol_misslev(const met_files& w, const met_fields& met, interpol_mod& ip, int n) {
    level_values(w, met, ip, n);
}

void interpol_vdep(const met_files& w, const met_fields& met, interpol_mod& ip, int level,
                   float& vdepo) {
    float y[2];
    for (int t = 0; t < 2; ++t)
        y[t] = bilinear(corners(met.vdep, ip, level, w.memind[t + 1]), ip);
    vdepo = in_time(ip, y[0], y[1]);
    ip.depoindicator[level] = false;
}

}  // namespace zx
