// First turbulent velocities, mesoscale velocity memories and first internal time step of a
// particle, at its release or at the start of the run.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/interpol.hpp"
#include "shared/random.hpp"

namespace zx {

void initialize(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state& rnd,
                int itime, int& ldt, float& up, float& vp, float& wp, float& usigold,
                float& vsigold, float& wsigold, double xt, double yt, float zt, int16_t& icbt) {
    initialize_from(in, ip, hm, &rnd, initialize_start_index(rnd), itime, ldt, up, vp, wp,
                    usigold, vsigold, wsigold, xt, yt, zt, icbt);
}

void initialize_from(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state* rnd,
                     int nrand, int itime, int& ldt, float& up, float& vp, float& wp,
                     float& usigold, float& vsigold, float& wsigold, double xt, double yt,
                     float zt, int16_t& icbt) {
    const run_settings& rs = in.settings;
    const met_grid& g = in.grid;
    const met_files& w = in.window;
    const met_fields& met = in.met;
    const float* pool = in.pool;

    icbt = 1;

    // The wind components come from the polar fields near a pole, as in the particle step.
    ip.ngrid = select_grid(g, yt);
    set_cell(ip, xt, yt);

    const int n1 = w.memind[1], n2 = w.memind[2];
    float h = met.hmix(ip.ix, ip.jy, 1, n1);
    for (int n : {n1, n2}) {
        h = std::max(h, met.hmix(ip.ix, ip.jy, 1, n));
        h = std::max(h, met.hmix(ip.ixp, ip.jy, 1, n));
        h = std::max(h, met.hmix(ip.ix, ip.jyp, 1, n));
        h = std::max(h, met.hmix(ip.ixp, ip.jyp, 1, n));
    }
    hm.h = h;
    hm.zeta = zt / h;

    const float fx = static_cast<float>(xt), fy = static_cast<float>(yt);
    if (hm.zeta <= 1.0f) {
        interpol_all(g, w, met, ip, hm, itime, fx, fy, zt);
        const float dz1 = zt - g.height[ip.indz];
        const float dz2 = g.height[ip.indzp] - zt;
        const float dz = dz1 + dz2;
        ip.u = (dz1 * ip.uprof[ip.indzp] + dz2 * ip.uprof[ip.indz]) / dz;
        ip.v = (dz1 * ip.vprof[ip.indzp] + dz2 * ip.vprof[ip.indz]) / dz;
        ip.w = (dz1 * ip.wprof[ip.indzp] + dz2 * ip.wprof[ip.indz]) / dz;

        if (rs.turbswitch) {
            hanna(hm, zt);
        } else {
            hanna1_start(hm);
            hanna1(hm, zt);
        }

        if (nrand + 2 > maxrand) nrand = 1;
        up = hm.sigu * pool[nrand - 1];
        vp = hm.sigv * pool[nrand];
        wp = pool[nrand + 1];

        if (!rs.turbswitch) {
            wp = wp * hm.sigw;
        } else if (rs.cblflag == 1) {
            if (hm.h / hm.ol < -5.0f)
                initialize_cbl_vel(rs, *rnd, rnd->idum_initialize, zt, hm.ust, hm.wst, hm.h,
                                   hm.sigw, wp, hm.ol);
            else
                wp = wp * hm.sigw;
        }

        float tmax;
        if (rs.turbswitch)
            tmax = std::min({hm.tlw, hm.h / std::max(2.0f * std::abs(wp * hm.sigw), 1e-5f),
                             0.5f / std::abs(hm.dsigwdz), 600.0f});
        else
            tmax = std::min({hm.tlw, hm.h / std::max(2.0f * std::abs(wp), 1e-5f), 600.0f});
        ldt = static_cast<int>(rs.ctl_inv * tmax);
        ldt = std::max(ldt, rs.mintime);

        ip.usig = (ip.usigprof[ip.indzp] + ip.usigprof[ip.indz]) / 2.0f;
        ip.vsig = (ip.vsigprof[ip.indzp] + ip.vsigprof[ip.indz]) / 2.0f;
        ip.wsig = (ip.wsigprof[ip.indzp] + ip.wsigprof[ip.indz]) / 2.0f;
        usigold = ip.usig * pool[nrand - 1];
        vsigold = ip.vsig * pool[nrand];
        wsigold = ip.wsig * pool[nrand + 1];
    } else {
        interpol_wind(g, w, met, ip, itime, fx, fy, zt);
        ldt = rs.lsynctime_eff;
        if (nrand + 1 > maxrand) nrand = 1;
        up = 0.3f * pool[nrand - 1];
        vp = 0.3f * pool[nrand];
        nrand += 2;
        wp = 0.0f;
        hm.sigw = 0.0f;
        if (nrand + 2 > maxrand) nrand = 1;
        usigold = ip.usig * pool[nrand - 1];
        vsigold = ip.vsig * pool[nrand];
        wsigold = ip.wsig * pool[nrand + 1];
    }
}

}  // namespace zx
