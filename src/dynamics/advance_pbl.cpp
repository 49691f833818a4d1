// The part of the particle step spent inside the mixed layer: internal sub-steps with their
// time-step control, the horizontal Langevin equations, the vertical Langevin equation in its
// Gaussian, density-corrected and skewed convective forms, the reflections at the ground and
// at the mixing height, gravitational settling and the dry-deposition probability.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "dynamics/advance.hpp"
#include "dynamics/cbl.hpp"
#include "meteo/interpol.hpp"

namespace zx {

namespace {

constexpr float top_margin_pbl = 0.060333334f;  // kept below the top model level, m
constexpr float depo_layer = 30.0f;             // dry-deposition layer, twice the reference height

// One horizontal Langevin update of a velocity memory.
inline float langevin_h(float vel, float dt, float tl, float sig, float r) {
    const float x = dt / tl;
    if (x < 0.5f) return (1.0f - x) * vel + std::sqrt(2.0f * x) * sig * r;
    const float ru = std::exp(-x);
    return ru * vel + std::sqrt(1.0f - ru * ru) * sig * r;
}

// Both horizontal Langevin updates; with equal time scales (the neutral and unstable regimes)
// their factors are taken once.
inline void langevin_pair(float& up, float& vp, float dt, const hanna_mod& hm, float ru,
                          float rv) {
    if (hm.tlu != hm.tlv) {
        up = langevin_h(up, dt, hm.tlu, hm.sigu, ru);
        vp = langevin_h(vp, dt, hm.tlv, hm.sigv, rv);
        return;
    }
    const float x = dt / hm.tlu;
    if (x < 0.5f) {
        const float f = std::sqrt(2.0f * x);
        up = (1.0f - x) * up + f * hm.sigu * ru;
        vp = (1.0f - x) * vp + f * hm.sigv * rv;
    } else {
        const float e = std::exp(-x);
        const float f = std::sqrt(1.0f - e * e);
        up = e * up + f * hm.sigu * ru;
        vp = e * vp + f * hm.sigv * rv;
    }
}

// The factors of the ifine vertical sub-steps of one internal step, which keep dtftlw.
void vertical_begin(const run_settings& rs, AdvanceStep& st) {
    const hanna_mod& hm = *st.hm;
    if (st.nrand + rs.ifine_eff > maxrand) st.nrand = 1;
    VerticalFactors& f = st.vf;
    f.dtf = st.dt * rs.fine;
    f.dtftlw = f.dtf / hm.tlw;
    // the density correction of the Gaussian drift, sigw^2 (1/rho) drho/dz: Stohl, A. and
    // Thomson, D. J. (1999), Boundary-Layer Meteorology 90, 155-167
    f.rhoaux = st.rhograd / st.rhoa;
    f.sqdtf = std::sqrt(f.dtf);
    f.rw = std::exp(-f.dtftlw);
    f.sqrw = std::sqrt(1.0f - f.rw * f.rw);
    f.sq2dtftlw = std::sqrt(2.0f * f.dtftlw);
}

// Vertical sub-step i of the internal step, with the reflections at the ground and at the
// mixing height h. After a reflection (icbt = -1) the velocity memory of the next update is
// mirrored; the drift of the Langevin equation depends on the height (and, where it depends on
// w, on the mirrored velocity) and keeps its own sign.
void vertical_fine(const MoveInputs& in, AdvanceStep& st, int i) {
    const run_settings& rs = in.settings;
    hanna_mod& hm = *st.hm;
    const float* pool = in.pool;
    const int ifine = rs.ifine_eff;
    const float h = hm.h;
    const VerticalFactors& f = st.vf;
    const float dtf = f.dtf, dtftlw = f.dtftlw, rhoaux = f.rhoaux, sqdtf = f.sqdtf;
    const float rw = f.rw, sqrw = f.sqrw, sq2dtftlw = f.sq2dtftlw;
    const float timedir = static_cast<float>(rs.ldirect);
    {
        const float s = static_cast<float>(st.icbt);
        float delz;
        if (!rs.turbswitch) {
            // velocity in m/s, drift from the gradient of the variance
            const float r = rannumb_at(pool, st.nrand + i);
            st.wp = s * (sqrw * r * hm.sigw + rw * st.wp) +
                    (hm.sigw * hm.sigw * rhoaux + hm.dsigw2dz) * (1.0f - rw) * hm.tlw;
            delz = st.wp * dtf;
        } else if (dtftlw >= 0.5f) {
            // long sub-step: exponential form, velocity in units of sigw
            const float r = rannumb_at(pool, st.nrand + i);
            st.wp = s * (rw * st.wp + sqrw * r) +
                    (1.0f - rw) * hm.tlw * (hm.dsigwdz + rhoaux * hm.sigw);
            delz = st.wp * hm.sigw * dtf;
        } else if (rs.cblflag == 1) {
            if (hm.h / hm.ol < -5.0f) {
                // skewed convective scheme, velocity in m/s, its terms at the mirrored velocity
                const float w0 = s * st.wp;
                float ptot, q, phi, ath, bth;
                int flagrein;
                cbl(w0, st.zt, hm.ust, hm.wst, hm.h, st.rhoa, st.rhograd, hm.sigw, hm.dsigwdz,
                    hm.tlw, ptot, q, phi, ath, bth, hm.ol, flagrein, timedir);
                const float w2 = hm.sigw * hm.sigw;
                st.wp = w0 + dtf * (phi - q) / ptot +
                        std::sqrt(2.0f * w2 / hm.tlw) * sqdtf * rannumb_at(pool, st.nrand + 1);
                delz = st.wp * dtf;
                if (flagrein == 1) {
                    re_initialize_particle(st.zt, hm.ust, hm.wst, hm.h, hm.sigw, st.wp, st.nrand,
                                           hm.ol, pool, timedir);
                    delz = st.wp * dtf;
                    st.nan_count += 1;
                } else {
                    st.nrand += 1;
                }
            } else {
                // Gaussian, velocity in m/s; damping and random forcing with the same time scale
                const float dtftl = dtf / hm.tlw;
                st.wp = s * (st.wp - dtftl * st.wp +
                             rannumb_at(pool, st.nrand + 1) * hm.sigw * std::sqrt(2.0f * dtftl)) +
                        dtf * (hm.sigw * hm.dsigwdz + hm.dsigwdz * st.wp * st.wp / hm.sigw +
                               hm.sigw * hm.sigw * st.rhograd / st.rhoa);
                delz = st.wp * dtf;
                if (std::isnan(st.wp) || std::isnan((1.0f - st.wp) / st.wp)) {
                    st.nrand += 2;
                    st.wp = hm.sigw * rannumb_at(pool, st.nrand);
                    delz = st.wp * dtf;
                    st.nan_count2 += 1;
                } else {
                    st.nrand += 1;
                }
            }
        } else {
            // short sub-step: linear form, velocity in units of sigw
            const float r = rannumb_at(pool, st.nrand + i);
            st.wp = s * (st.wp * (1.0f - dtftlw) + r * sq2dtftlw) +
                    dtf * (hm.dsigwdz + rhoaux * hm.sigw);
            delz = st.wp * hm.sigw * dtf;
        }

        if (std::abs(delz) > h) delz = std::fmod(delz, h);

        if (delz < -st.zt) {  // through the ground
            st.icbt = -1;
            st.zt = -st.zt - delz;
        } else if (delz > h - st.zt) {  // through the mixing height
            st.icbt = -1;
            st.zt = -st.zt - delz + 2.0f * h;
        } else {
            st.icbt = 1;
            st.zt = st.zt + delz;
        }

        if (i < ifine) {
            hm.zeta = st.zt / h;
            hanna_short(hm, st.zt);
        }
    }
}

// Mesoscale standard deviations of the wind: the mean of the two levels around the particle.
inline void mesoscale_sigmas(interpol_mod& ip) {
    ip.usig = (ip.usigprof[ip.indzp] + ip.usigprof[ip.indz]) / 2.0f;
    ip.vsig = (ip.vsigprof[ip.indzp] + ip.vsigprof[ip.indz]) / 2.0f;
    ip.wsig = (ip.wsigprof[ip.indzp] + ip.wsigprof[ip.indz]) / 2.0f;
}

// The start of one internal step: its length, the profiles and the turbulence at the
// particle's height, the horizontal Langevin equations and the factors of the vertical
// sub-steps.
void internal_begin(const MoveInputs& in, AdvanceStep& st) {
    const run_settings& rs = in.settings;
    const met_grid& g = in.grid;
    const met_files& w = in.window;
    const met_fields& met = in.met;
    interpol_mod& ip = *st.ip;
    hanna_mod& hm = *st.hm;
    const float* pool = in.pool;
    const int ld = rs.ldirect;
    const float h = hm.h;
    const int tend = st.itime + rs.lsynctime_dir;
    const float fx = static_cast<float>(st.xt);
    const float fy = static_cast<float>(st.yt);
    // internal time step
    st.loop += 1;
    if (rs.method == 1) {
        st.ldt = std::min(st.ldt, std::abs(rs.lsynctime_dir - st.itimec + st.itime));
        st.itimec += ld * st.ldt;
    } else {
        st.ldt = rs.lsynctime_eff;
        st.itimec = tend;
    }
    st.dt = static_cast<float>(st.ldt);
    hm.zeta = st.zt / h;

    // profiles at the start position of the step, at the particle's height
    if (st.loop == 1) {
        interpol_all(g, w, met, ip, hm, st.itime, fx, fy, st.zt);
        if (!rs.turbswitch) hanna1_start(hm);
    } else {
        // the first level above zt, walked to from the pair of the last sub-step (the heights
        // rise with the level); unchanged when no level lies above zt
        const int k = level_above_from(g, st.zt, ip.indzp);
        if (k <= g.nz) {
            ip.indz = k - 1;
            ip.indzp = k;
        }
        for (int k = ip.indz; k <= ip.indzp; ++k)
            if (ip.indzindicator[k]) interpol_misslev(w, met, ip, k);
    }
    {
        const float dz1 = st.zt - g.height[ip.indz];
        const float dz2 = g.height[ip.indzp] - st.zt;
        const float dz = 1.0f / (dz1 + dz2);
        ip.u = (dz1 * ip.uprof[ip.indzp] + dz2 * ip.uprof[ip.indz]) * dz;
        ip.v = (dz1 * ip.vprof[ip.indzp] + dz2 * ip.vprof[ip.indz]) * dz;
        ip.w = (dz1 * ip.wprof[ip.indzp] + dz2 * ip.wprof[ip.indz]) * dz;
        st.rhoa = (dz1 * ip.rhoprof[ip.indzp] + dz2 * ip.rhoprof[ip.indz]) * dz;
        st.rhograd = (dz1 * ip.rhogradprof[ip.indzp] + dz2 * ip.rhogradprof[ip.indz]) * dz;
    }

    // turbulence at the particle's height
    if (rs.turbswitch)
        hanna(hm, st.zt);
    else
        hanna1(hm, st.zt);

    // horizontal Langevin equations
    if (st.nrand + 1 > maxrand) st.nrand = 1;
    langevin_pair(st.up, st.vp, st.dt, hm, pool[st.nrand - 1], pool[st.nrand]);
    st.nrand += 2;

    vertical_begin(rs, st);
}

// The end of one internal step after its vertical sub-steps: the next time step, settling, the
// accumulated displacements, the dry-deposition probability. 0: next internal step; 1: the
// interval is complete; 2: the particle left the mixed layer with time left.
int internal_end(const MoveInputs& in, AdvanceStep& st) {
    const run_settings& rs = in.settings;
    const met_grid& g = in.grid;
    const species_table& sp = in.species;
    interpol_mod& ip = *st.ip;
    hanna_mod& hm = *st.hm;
    const int ld = rs.ldirect;
    const float h = hm.h;
    const int tend = st.itime + rs.lsynctime_dir;
    const float fx = static_cast<float>(st.xt);
    const float fy = static_cast<float>(st.yt);
    if (rs.cblflag != 1) st.nrand += rs.ifine_eff + 1;

    // time step proposed for the next sub-step or the next interval
    {
        float tmax;
        if (rs.turbswitch)
            tmax = std::min({hm.tlw, h / std::max(2.0f * std::abs(st.wp * hm.sigw), 1e-5f),
                             0.5f / std::abs(hm.dsigwdz)});
        else
            tmax = std::min(hm.tlw, h / std::max(2.0f * std::abs(st.wp), 1e-5f));
        const float steps = tmax * rs.ctl_inv;
        const int ldt_new = steps < static_cast<float>(INT_MAX / 2) ? static_cast<int>(steps)
                                                                   : INT_MAX / 2;
        st.ldt = std::max(ldt_new, rs.mintime);
    }

    // gravitational settling at the height reached by the turbulent sub-steps
    ip.w += settling_of_release(in, st.nrelpoint, fx, fy, st.zt);

    st.dxsave += ip.u * st.dt;
    st.dysave += ip.v * st.dt;
    st.dawsave += st.up * st.dt;
    st.dcwsave += st.vp * st.dt;
    st.zt += ip.w * st.dt * static_cast<float>(ld);
    if (st.zt >= g.height[g.nz]) st.zt = g.height[g.nz] - top_margin_pbl;

    if (st.zt > h) {
        // Left the mixed layer: the rest of the interval, if any, is done above it.
        if (st.itimec == tend) {
            mesoscale_sigmas(ip);
            return 1;
        }
        return 2;
    }

    // dry deposition inside the deposition layer
    if (sp.drydep && st.zt < depo_layer) {
        for (int ks = 1; ks <= sp.nspec; ++ks) {
            if (!sp.drydepspec[ks]) continue;
            if (ip.depoindicator[ks]) interpol_vdep(in.window, in.met, ip, ks, st.vdepo[ks]);
            st.prob[ks] =
                1.0f + (st.prob[ks] - 1.0f) * std::exp(-st.vdepo[ks] * std::abs(st.dt) / depo_layer);
        }
    }

    if (st.zt < 0.0f) st.zt = std::min(-st.zt, h - advance_eps2);

    if (st.itimec == tend) {
        mesoscale_sigmas(ip);
        return 1;
    }
    return 0;
}

}  // namespace

bool advance_mixed_layer(const MoveInputs& in, AdvanceStep& st) {
    const int ifine = in.settings.ifine_eff;
    for (;;) {
        internal_begin(in, st);
        for (int i = 1; i <= ifine; ++i) vertical_fine(in, st, i);
        const int r = internal_end(in, st);
        if (r != 0) return r == 1;
    }
}

void advance_mixed_layer_group(const MoveInputs& in, AdvanceStep* const* st, bool* done,
                               int n) {
    const int ifine = in.settings.ifine_eff;
    int active[advance_group_max];
    int na = 0;
    for (int p = 0; p < n; ++p) active[na++] = p;
    while (na > 0) {
        for (int a = 0; a < na; ++a) internal_begin(in, *st[active[a]]);
        // the particles' vertical sub-steps side by side: each is a chain of its own
        for (int i = 1; i <= ifine; ++i)
            for (int a = 0; a < na; ++a) vertical_fine(in, *st[active[a]], i);
        int kept = 0;
        for (int a = 0; a < na; ++a) {
            const int p = active[a];
            const int r = internal_end(in, *st[p]);
            if (r == 0)
                active[kept++] = p;
            else
                done[p] = r == 1;
        }
        na = kept;
    }
}

}  // namespace zx
