// The particle step above the mixed layer and on the sphere: free-troposphere and stratosphere
// diffusion, mesoscale wind fluctuations, the turning of the turbulent displacement into the
// wind direction, the move in grid units on the latitude-longitude grid or in a polar
// stereographic frame, the closure of global grids, pole crossing, leaving the domain, the model
// top and the corrector that averages the winds at the start and the end of the step.
#include "dynamics/advance.hpp"

#include <cmath>
#include <cstdlib>

#include "meteo/interpol.hpp"
#include "shared/random.hpp"
#include "meteo/cmapf.hpp"

namespace zx {

namespace {

constexpr float top_margin = 0.060333334f;  // kept below the top model level, m

inline const std::array<float, 9>& polar_map(const met_grid& g, int ngrid) {
    return ngrid == -1 ? g.northpolemap : g.southpolemap;
}

inline void keep_below_top(const met_grid& g, float& zt) {
    if (zt >= g.height[g.nz]) zt = g.height[g.nz] - top_margin;
}

// Moves the position by the displacement (dxm, dym) in metres, eastward and northward on the
// latitude-longitude grid or along the axes of the polar frame.
void displace(const met_grid& g, int ld, int ngrid, float dxm, float dym, double& xt,
              double& yt) {
    if (ngrid < 0) {
        const auto& map = polar_map(g, ngrid);
        float lon = g.dx * static_cast<float>(xt) + g.xlon0;
        float lat = g.dy * static_cast<float>(yt) + g.ylat0;
        float xpol, ypol;
        cll2xy(map, lat, lon, xpol, ypol);
        const float gridsize = cgszll(map, lat, lon);
        xpol += dxm / (gridsize * 1000.0f) * static_cast<float>(ld);
        ypol += dym / (gridsize * 1000.0f) * static_cast<float>(ld);
        cxy2ll(map, xpol, ypol, lat, lon);
        xt = static_cast<double>((lon - g.xlon0) / g.dx);
        yt = static_cast<double>((lat - g.ylat0) / g.dy);
    } else {
        const double cosfact =
            std::cos((static_cast<double>(g.dy) * yt + static_cast<double>(g.ylat0)) *
                     static_cast<double>(pi180));
        xt += static_cast<double>(g.dxconst) / cosfact * static_cast<double>(dxm) * ld;
        yt += static_cast<double>(dym * g.dyconst * static_cast<float>(ld));
    }
}

// Global closure in longitude, pole crossing and the domain test; false when the particle has
// left the domain.
bool close_and_test(const met_grid& g, double& xt, double& yt) {
    const double nxm = static_cast<double>(g.nxmin1);
    const double nym = static_cast<double>(g.nymin1);
    if (g.xglobal) {
        if (xt >= nxm) xt -= nxm;
        if (xt < 0.0) xt += nxm;
        if (xt <= advance_eps) xt = advance_eps;
        if (std::abs(xt - nxm) <= advance_eps) xt = static_cast<float>(nxm - advance_eps);
    }
    if (yt < 0.0) {
        xt = std::fmod(xt + 180.0, 360.0);
        yt = -yt;
    } else if (yt > nym) {
        xt = std::fmod(xt + 180.0, 360.0);
        yt = 2.0 * nym - yt;
    }
    return !(xt < 0.0 || xt >= nxm || yt < 0.0 || yt > nym);
}

}  // namespace

float settling_of_release(const MoveInputs& in, int nrelpoint, float xt, float yt, float zt) {
    const run_settings& rs = in.settings;
    const species_table& sp = in.species;
    if (rs.mdomainfill != 0 || !in.releases.lsettling) return 0.0f;
    int nsp = sp.nspec;
    // In quasi-Lagrangian runs the particle carries its running number, not a release point:
    // there is no release to look at, and the last species applies.
    const bool known_point = nrelpoint >= 1 && nrelpoint <= in.releases.numpoint;
    for (int k = 1; known_point && k <= sp.nspec; ++k) {
        if (in.points.xmass(nrelpoint, k) > advance_eps3) {
            nsp = k;
            break;
        }
    }
    if (nsp < 1 || sp.density[nsp] <= 0.0f) return 0.0f;
    return get_settling(in.grid, in.met, sp, xt, yt, zt, nsp);
}

float get_settling(const met_grid& g, const met_fields& f, const species_table& sp, float xt,
                   float yt, float zt, int nsp) {
    const int nix = static_cast<int>(xt);
    const int njy = static_cast<int>(yt);
    const auto [indz, indzh, dz1, dz2] = levels_around(g, zt, 1, 2);
    const float dz = 1.0f / (dz1 + dz2);
    const float temp = (dz2 * f.tt(nix, njy, indz, 1) + dz1 * f.tt(nix, njy, indzh, 1)) * dz;
    const float rhoa = (dz2 * f.rho(nix, njy, indz, 1) + dz1 * f.rho(nix, njy, indzh, 1)) * dz;

    const float vis_dyn = 0.0075117107f / (temp + 120.0f) * std::pow(temp / 291.15f, 1.5f);
    const float vis_kin = vis_dyn / rhoa;
    const float d = sp.dquer[nsp] / 1e6f;
    float vsettling_old = sp.vsetaver[nsp];
    float re = d * std::abs(vsettling_old) / vis_kin;
    float vsettling = vsettling_old;
    for (int pass = 1; pass <= 20; ++pass) {
        float c_d;
        if (re < 1.917f)
            c_d = 24.0f / re;
        else if (re < 500.0f)
            c_d = 18.5f / std::pow(re, 0.6f);
        else
            c_d = 0.44f;
        vsettling = -1.0f * std::sqrt(4.0f * ga * d * sp.density[nsp] * sp.cunningham[nsp] /
                                      (3.0f * c_d * rhoa));
        if (std::abs((vsettling - vsettling_old) / vsettling) < 0.01f) break;
        re = d * std::abs(vsettling) / vis_kin;
        vsettling_old = vsettling;
    }
    return vsettling;
}

void advance(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state& rnd,
             run_report& rep, AdvanceStep& st) {
    st.ip = &ip;
    st.hm = &hm;
    st.nrand = advance_start_index(rnd);
    advance_step(in, st);
    rep.nan_count += st.nan_count;
    rep.nan_count2 += st.nan_count2;
}

namespace {

// Pairs each particle value of slot j of the store with its member of the step record (the
// same values claim_particle, advance.hpp, lists for the lines it claims ahead of a move).
template <class Slots, class Step, class Pair>
void pair_particle(Slots& s, int j, Step& st, Pair pair) {
    pair(s.idt(j), st.ldt);
    pair(s.uap(j), st.up);
    pair(s.ucp(j), st.vp);
    pair(s.uzp(j), st.wp);
    pair(s.us(j), st.usigold);
    pair(s.vs(j), st.vsigold);
    pair(s.ws(j), st.wsigold);
    pair(s.xtra1(j), st.xt);
    pair(s.ytra1(j), st.yt);
    pair(s.ztra1(j), st.zt);
    pair(s.cbt(j), st.icbt);
}

}  // namespace

void load_particle(const particle_slots& s, int j, AdvanceStep& st) {
    st.nrelpoint = s.npoint(j);
    pair_particle(s, j, st, [](const auto& slot, auto& step) { step = slot; });
}

void store_particle(const AdvanceStep& st, particle_slots& s, int j) {
    pair_particle(s, j, st, [](auto& slot, const auto& step) { slot = step; });
}

namespace {

// The set-up of a particle step: grid, cell, mixing height, tropopause. True when the particle
// starts inside the mixed layer.
bool advance_setup(const MoveInputs& in, AdvanceStep& st) {
    const met_grid& g = in.grid;
    const met_files& w = in.window;
    const met_fields& met = in.met;
    const species_table& sp = in.species;
    interpol_mod& ip = *st.ip;
    hanna_mod& hm = *st.hm;
    const float* pool = in.pool;
    const int itime = st.itime;
    float* prob = st.prob;

    // ---- set-up ------------------------------------------------------------------------------
    st.nstop = 0;
    for (int k = 1; k <= g.nmixz; ++k) ip.indzindicator[k] = true;
    if (sp.drydep) {
        for (int ks = 1; ks <= sp.nspec; ++ks) {
            ip.depoindicator[ks] = true;
            prob[ks] = 0.0f;
        }
    }
    st.itimec = itime;
    // the pool entries of this call lie anywhere in 4 MB: fetch them while the winds are read
    __builtin_prefetch(pool + st.nrand - 1);

    ip.ngrid = select_grid(g, st.yt);
    set_cell(ip, st.xt, st.yt);
    const int nix = static_cast<int>(std::lround(st.xt));
    const int njy = static_cast<int>(std::lround(st.yt));
    cell_weights(ip, static_cast<float>(st.xt), static_cast<float>(st.yt));
    window_time_weights(w, itime, ip.dt1, ip.dt2, ip.dtt);

    float h = 0.0f;
    for (int s = 1; s <= 2; ++s) {
        const int n = w.memind[s];
        for (int j = ip.jy; j <= ip.jyp; ++j) {
            h = std::max(h, met.hmix(ip.ix, j, 1, n));
            h = std::max(h, met.hmix(ip.ixp, j, 1, n));
        }
    }
    hm.h = h;
    st.tropop = met.tropopause(nix, njy, 1, 1);
    hm.zeta = st.zt / h;
    return hm.zeta <= 1.0f;
}

// The rest of a particle step after the mixed layer (interval_done: the interval was completed
// there): above the mixing height, the mesoscale fluctuations, the move and the corrector.
void advance_finish(const MoveInputs& in, AdvanceStep& st, bool interval_done) {
    const run_settings& rs = in.settings;
    const met_grid& g = in.grid;
    const met_files& w = in.window;
    const met_fields& met = in.met;
    interpol_mod& ip = *st.ip;
    const float* pool = in.pool;
    const int ld = rs.ldirect;
    const int itime = st.itime;
    const int nrelpoint = st.nrelpoint;
    const float h = st.hm->h;


    float& zt_ = st.zt;
    if (!interval_done) {
        // ---- above the mixing height: free troposphere and stratosphere ------------------------
        interpol_wind(g, w, met, ip, itime, static_cast<float>(st.xt), static_cast<float>(st.yt),
                      zt_);
        st.ldt = std::abs(rs.lsynctime_dir - st.itimec + itime);
        st.dt = static_cast<float>(st.ldt);
        const float dt = st.dt;
        float ux, vy;
        if (zt_ < st.tropop) {
            if (st.nrand + 1 > maxrand) st.nrand = 1;
            const float f = std::sqrt(2.0f * rs.d_trop / dt);
            ux = f * pool[st.nrand - 1];
            vy = f * pool[st.nrand];
            st.wp = 0.0f;
            st.nrand += 2;
        } else if (zt_ < st.tropop + 1000.0f) {
            const float weight = (zt_ - st.tropop) / 1000.0f;
            if (st.nrand + 2 > maxrand) st.nrand = 1;
            const float f = std::sqrt(2.0f * rs.d_trop / dt * (1.0f - weight));
            ux = f * pool[st.nrand - 1];
            vy = f * pool[st.nrand];
            st.wp = std::sqrt(2.0f * rs.d_strat / dt * weight) * pool[st.nrand + 1] +
                    rs.d_strat / 1000.0f;
            st.nrand += 3;
        } else {
            if (st.nrand > maxrand) st.nrand = 1;
            ux = 0.0f;
            vy = 0.0f;
            st.wp = std::sqrt(2.0f * rs.d_strat / dt) * pool[st.nrand - 1];
            st.nrand += 1;
        }
        ip.w += settling_of_release(in, nrelpoint, static_cast<float>(st.xt),
                                    static_cast<float>(st.yt), zt_);
        st.dxsave += (ip.u + ux) * dt;
        st.dysave += (ip.v + vy) * dt;
        const float z_mean = zt_ + ip.w * dt * static_cast<float>(ld);
        zt_ += (ip.w + st.wp) * dt * static_cast<float>(ld);
        // The mixing height reflects the turbulence of the mixed layer, so the diffusion above
        // it is reflected there too: otherwise particles would diffuse into the mixed layer and
        // never out of it. The mean vertical wind still carries them across.
        if (z_mean > h && zt_ < h) zt_ = 2.0f * h - zt_;
        if (zt_ < 0.0f) zt_ = std::min(-zt_, h - advance_eps2);
    }

    // ---- mesoscale wind fluctuations -----------------------------------------------------------
    {
        const float r = in.meso_r, sr = in.meso_sr;
        if (st.nrand + 2 > maxrand) st.nrand = 1;
        st.usigold = r * st.usigold + sr * pool[st.nrand - 1] * ip.usig * 0.16f;
        st.vsigold = r * st.vsigold + sr * pool[st.nrand] * ip.vsig * 0.16f;
        st.wsigold = r * st.wsigold + sr * pool[st.nrand + 1] * ip.wsig * 0.16f;
        const float ls = static_cast<float>(rs.lsynctime_dir);
        st.dxsave += st.usigold * ls;
        st.dysave += st.vsigold * ls;
        zt_ += st.wsigold * ls;
        if (zt_ < 0.0f) zt_ = -zt_;
    }

    // ---- turbulent displacement turned into the direction of the mean displacement ---------
    {
        const float ff = std::sqrt(st.dxsave * st.dxsave + st.dysave * st.dysave);
        const float f = ff < 1e-30f ? 1e30f : 1.0f / ff;
        const float cosphi = st.dxsave * f;
        const float sinphi = st.dysave * f;
        st.dxsave += st.dawsave * cosphi - st.dcwsave * sinphi;
        st.dysave += st.dawsave * sinphi + st.dcwsave * cosphi;
    }

    // ---- horizontal move ---------------------------------------------------------------------
    const int ngrid0 = ip.ngrid;
    displace(g, ld, ngrid0, st.dxsave, st.dysave, st.xt, st.yt);
    bool inside = close_and_test(g, st.xt, st.yt);
    if (!inside) {
        st.nstop = 3;
    } else {
        keep_below_top(g, zt_);

        // ---- corrector: the mean of the winds at the start and at the end of the step -----
        if (st.ldt == rs.lsynctime_eff &&
            std::abs(itime + ld * st.ldt) <= std::abs(w.memtime[2]) &&
            select_grid(g, st.yt) == ngrid0) {
            const float uold = ip.u, vold = ip.v, wold = ip.w;
            set_cell(ip, st.xt, st.yt);
            const int tend = itime + ld * st.ldt;
            interpol_wind_short(g, w, met, ip, tend, static_cast<float>(st.xt),
                                static_cast<float>(st.yt), zt_);
            ip.w += settling_of_release(in, nrelpoint, static_cast<float>(st.xt),
                                        static_cast<float>(st.yt), zt_);
            ip.u = (ip.u - uold) / 2.0f;
            ip.v = (ip.v - vold) / 2.0f;
            ip.w = (ip.w - wold) / 2.0f;
            const float tl = static_cast<float>(st.ldt);
            zt_ += ip.w * tl * static_cast<float>(ld);
            if (zt_ < 0.0f) zt_ = std::min(-zt_, h - advance_eps2);
            // displace() applies the run direction itself
            displace(g, ld, ngrid0, ip.u * tl, ip.v * tl, st.xt, st.yt);
            if (!close_and_test(g, st.xt, st.yt))
                st.nstop = 3;
            else
                keep_below_top(g, zt_);
        }
    }

}

}  // namespace

void advance_step(const MoveInputs& in, AdvanceStep& st) {
    const bool in_mixed_layer = advance_setup(in, st);
    const bool interval_done = in_mixed_layer && advance_mixed_layer(in, st);
    advance_finish(in, st, interval_done);
}

void advance_group(const MoveInputs& in, AdvanceStep* const* st, int n) {
    AdvanceStep* inside[advance_group_max] = {};
    bool done[advance_group_max] = {};
    bool in_ml[advance_group_max] = {};
    int ni = 0;
    for (int p = 0; p < n; ++p) {
        in_ml[p] = advance_setup(in, *st[p]);
        if (in_ml[p]) inside[ni++] = st[p];
    }
    bool done_inside[advance_group_max] = {};
    advance_mixed_layer_group(in, inside, done_inside, ni);
    for (int p = 0, q = 0; p < n; ++p)
        if (in_ml[p]) done[p] = done_inside[q++];
    for (int p = 0; p < n; ++p) advance_finish(in, *st[p], done[p]);
}

}  // namespace zx
