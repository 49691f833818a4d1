// Wet deposition: particle mass scavenged by precipitation, below the cloud (a function of the
// precipitation rate for gases, of the particle diameter for aerosols, with rain and snow
// forms) and inside it (from the cloud water, with liquid and ice nucleation efficiencies for
// aerosols and a Henry's-law partition for gases). In forward runs the scavenged mass goes to
// the wet-deposition fields of the output grid. Also the precipitation record at the release
// points of backward wet-deposition runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <omp.h>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "output/output.hpp"
#include "output/sampling.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Masses at or below the smallest normal float count as nothing left; wetdepo then empties the
// particle, so no denormal remainder is carried through later steps.
constexpr float smallest_normal = 1.1754944e-38f;

// below-cloud coefficients of aerosols, log10 of the scavenging coefficient as a polynomial in
// 1/log10(d) plus a term in sqrt(precipitation rate): for rain those of Laakso, L. et al.
// (2003), Atmospheric Environment 37, 3605-3613; for snow those of Kyro, E.-M. et al. (2009),
// Boreal Environment Research 14, 527-538
constexpr float bclr[7] = {0.0f,       274.35757f, 332839.6f, 226656.58f,
                           58005.914f, 6588.3857f, 0.244984f};
// Same layout as bclr, with index 0 unused. The zeros drop terms: snow keeps only the constant,
// the 1/L2 and the 1/L term, and because bcls[6] is 0 the snow coefficient does not depend on the
// precipitation rate.
constexpr float bcls[7] = {0.0f, 22.7f, 0.0f, 0.0f, 1321.0f, 381.0f, 0.0f};
constexpr float incloud_ratio = 6.2f;
// Floor of the precipitating fraction. The rate is divided by that fraction, so the floor limits
// the concentration of the rain to a factor of 20.
constexpr float min_fraction = 0.05f;

// Precipitating fraction of a grid cell by rate (mm/h): above 20, 8, 3, 1 and below, for
// large-scale and for convective precipitation.
constexpr float lfr[5] = {0.95f, 0.9f, 0.8f, 0.65f, 0.5f};
constexpr float cfr[5] = {0.9f, 0.8f, 0.7f, 0.55f, 0.4f};
// The limits are strict, so a rate of exactly 20 falls into the second class. A rate of 0 gets the
// last fraction, which does no harm because get_wetscav weights each fraction by its own rate.
float wet_fraction(float rate, const float (&fr)[5]) {
    if (rate > 20.0f) return fr[0];
    if (rate > 8.0f) return fr[1];
    if (rate > 3.0f) return fr[2];
    if (rate > 1.0f) return fr[3];
    return fr[4];
}

}  // namespace

// Passes no species mask, unlike drydepokernel. It relies on wetdepo having set the deposit of
// species without wet deposition to zero.
void wetdepokernel(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit, float x,
                   float y, int nage, int kp) {
    deposit_on_output_grid(dg, unc.wetgridunc, false, nunc, deposit, x, y, nage, kp, nullptr);
}

void wetdepokernel_nest(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit,
                        float x, float y, int nage, int kp) {
    deposit_on_output_grid(dg, unc.wetgriduncn, true, nunc, deposit, x, y, nage, kp, nullptr);
}

namespace {

// The scavenging laws. Rates are in mm/h in the precipitating part of the cell, temperatures
// in K, coefficients in 1/s.

// Below the cloud, a gas: A P^B.
float belowcloud_gas(float weta_gas, float wetb_gas, float prec) {
    return weta_gas * std::pow(prec, wetb_gas);
}

// Below the cloud, an aerosol of mean diameter dquer (um; 10 and above count as 10): the
// efficiency factor times 10 to a polynomial in 1/log10(d) and sqrt(P), with the coefficients
// of rain or of snow.
float belowcloud_aerosol_law(float factor, const float (&coef)[7], float dquer, float prec) {
    const float d = dquer >= 10.0f ? 1e-5f : dquer / 1e6f;
    const float L = std::log10(d);
    const float L2 = L * L, L3 = L2 * L, L4 = L3 * L;
    const float sq = std::pow(prec, 0.5f);
    return factor * std::pow(10.0f, coef[1] + coef[2] / L4 + coef[3] / L3 + coef[4] / L2 +
                                        coef[5] / L + coef[6] * sq);
}

// Rain at and above 273 K, snow below; none when the species has no factor for the form.
float belowcloud_aerosol(float crain_aero, float csnow_aero, float dquer, float act_temp,
                         float prec) {
    if (act_temp >= 273.0f && crain_aero > 0.0f)
        return belowcloud_aerosol_law(crain_aero, bclr, dquer, prec);
    if (act_temp < 273.0f && csnow_aero > 0.0f)
        return belowcloud_aerosol_law(csnow_aero, bcls, dquer, prec);
    return 0.0f;
}

// Cloud water (liquid water content) of the precipitating part of the cell: the column's
// cloud water spread over its cloud cover, or without cloud-water fields a function of the
// rate.
float cloud_water_read(float ctwc, float grfraction, float cc) { return ctwc * grfraction / cc; }
float cloud_water_of_rate(float prec) { return 0.2f * std::pow(prec, 0.36f); }

// Ice and liquid fractions of the cloud: all ice at 253 K and below, all liquid at 273 K and
// above, quadratic in between.
struct CloudPhase {
    float ice, liquid;
};
CloudPhase cloud_phase(float act_temp) {
    if (act_temp <= 253.0f) return {1.0f, 0.0f};
    if (act_temp >= 273.0f) return {0.0f, 1.0f};
    const float r = (act_temp - 273.0f) / 20.0f;
    const float ice = r * r;
    return {ice, 1.0f - ice};
}

// The in-cloud coefficient from the scavenging ratio s_i; none when it is not a positive
// number.
float incloud_coefficient(float s_i, float prec) {
    const float wetscav = incloud_ratio * s_i * prec / 3.6e6f;
    return wetscav > 0.0f && std::isfinite(wetscav) ? wetscav : 0.0f;
}

// In the cloud, an aerosol: the fraction activated as cloud condensation or ice nuclei per
// cloud water cl. Negative activated fractions (not given) count as none.
float incloud_aerosol(float ccn_aero, float in_aero, float act_temp, float cl, float prec) {
    if (!(cl > 0.0f)) return 0.0f;
    const CloudPhase ph = cloud_phase(act_temp);
    const float frac_act = ph.liquid * (ccn_aero < 0.0f ? 0.0f : ccn_aero) +
                           ph.ice * (in_aero < 0.0f ? 0.0f : in_aero);
    return incloud_coefficient(frac_act / cl, prec);
}

// In the cloud, a gas: its Henry's-law partition between the cloud water cl and the air
// (Hertel, O. et al. (1995), Atmospheric Environment 29, 1267-1290).
float incloud_gas(float henry, float act_temp, float cl, float prec) {
    return incloud_coefficient(1.0f / (cl + (1.0f - cl) / (henry * 0.082014285f * act_temp)),
                               prec);
}

// The storage slot of the fields nearer in time to the middle of the step just completed.
int scavenging_slot(const run_settings& rs, const met_files& w, int itime) {
    const int interp_time =
        static_cast<int>(std::lround(static_cast<double>(itime) - 0.5 * rs.lsynctime_dir));
    return std::abs(w.memtime[1] - interp_time) < std::abs(w.memtime[2] - interp_time)
               ? w.memind[1]
               : w.memind[2];
}

// Large-scale and convective precipitation and total cloud cover at (xts, yts), bilinear.
struct SurfacePrecip {
    float lsp, convp, cc;
};
SurfacePrecip precip_at(const met_grid& g, const met_fields& met, int slot, float xts,
                        float yts) {
    xts = std::max(0.0f, std::min(xts, static_cast<float>(g.nx - 1) - 1e-5f));
    yts = std::max(0.0f, std::min(yts, static_cast<float>(g.ny - 1) - 1e-5f));
    const int ixr = std::min(static_cast<int>(xts), std::max(g.nx - 2, 0));
    const int jyr = std::min(static_cast<int>(yts), std::max(g.ny - 2, 0));
    const int ixp = std::min(ixr + 1, g.nx - 1), jyp = std::min(jyr + 1, g.ny - 1);
    const float ddx = xts - static_cast<float>(ixr), ddy = yts - static_cast<float>(jyr);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    auto bilin = [&](const FArray<float, 4>& f) {
        return p1 * f(ixr, jyr, 1, slot) + p2 * f(ixp, jyr, 1, slot) + p3 * f(ixr, jyp, 1, slot) +
               p4 * f(ixp, jyp, 1, slot);
    };
    return {bilin(met.lsprec), bilin(met.convprec), bilin(met.tcc)};
}

}  // namespace

void get_wetscav(const run_settings& rs, const met_grid& g, const met_files& w,
                 const met_fields& met, const species_table& sp, const particle_slots& ps,
                 int itime, int jpart, int ks, float* grfraction, int64_t* inc_count,
                 int64_t* blc_count, float& wetscav) {
    wetscav = 0.0f;

    // grid cell (no nested meteorological grids in this build)
    const float xts = static_cast<float>(ps.xtra1(jpart));
    const float yts = static_cast<float>(ps.ytra1(jpart));
    const int ix = std::min(std::max(static_cast<int>(xts), 0), g.nx - 1);
    const int jy = std::min(std::max(static_cast<int>(yts), 0), g.ny - 1);

    const int slot = scavenging_slot(rs, w, itime);
    const SurfacePrecip pr = precip_at(g, met, slot, xts, yts);
    if (pr.lsp < 0.01f && pr.convp < 0.01f) return;
    if (!(pr.lsp + pr.convp > 0.0f)) return;

    // level of the particle and the cloud code there
    int hz = layer_below(g, ps.ztra1(jpart));
    hz = std::min(std::max(hz, 1), g.nz);
    const int clouds_v = met.clouds(ix, jy, hz, slot);
    if (clouds_v < 2) return;

    grfraction[0] =
        std::max(min_fraction, pr.cc *
                                   (pr.lsp * wet_fraction(pr.lsp, lfr) +
                                    pr.convp * wet_fraction(pr.convp, cfr)) /
                                   (pr.lsp + pr.convp));
    const float prec = (pr.lsp + pr.convp) / grfraction[0];
    const float act_temp = met.tt(ix, jy, hz, slot);

    const bool aerosol = sp.dquer[ks] > 0.0f;

    if (clouds_v == 2 || clouds_v == 3) {
        // in cloud
        if (aerosol ? !(sp.ccn_aero[ks] > 0.0f || sp.in_aero[ks] > 0.0f) : !(sp.henry[ks] > 0.0f))
            return;
        inc_count[ks] += 1;
        float cl;
        if (met.readclouds) {
            // without cloud cover there is no cloud to scavenge in
            if (!(pr.cc > 0.0f)) return;
            cl = cloud_water_read(met.ctwc(ix, jy, slot), grfraction[0], pr.cc);
        } else {
            cl = cloud_water_of_rate(prec);
        }
        wetscav = aerosol ? incloud_aerosol(sp.ccn_aero[ks], sp.in_aero[ks], act_temp, cl, prec)
                          : incloud_gas(sp.henry[ks], act_temp, cl, prec);
        return;
    }

    // below cloud
    if (aerosol ? !(sp.crain_aero[ks] > 0.0f || sp.csnow_aero[ks] > 0.0f)
                : !(sp.weta_gas[ks] > 0.0f || sp.wetb_gas[ks] > 0.0f))
        return;
    blc_count[ks] += 1;
    wetscav = aerosol ? belowcloud_aerosol(sp.crain_aero[ks], sp.csnow_aero[ks], sp.dquer[ks],
                                           act_temp, prec)
                      : belowcloud_gas(sp.weta_gas[ks], sp.wetb_gas[ks], prec);
}

// Scavenges every due particle once for the step that ends at itime. Particle masses are reduced
// in both run directions, but deposits reach the grids only in forward runs.
void wetdepo(const OutputView& v, run_report& rep, particle_slots& ps, unc_mod& unc, int itime,
             int loutnext) {
    const run_settings& rs = v.set;
    const species_table& sp = v.spec;
    int64_t blc_count[maxspec + 1] = {};
    int64_t inc_count[maxspec + 1] = {};

    // Time since the deposition field last decayed. In a forward run with output every 3600 s,
    // itime 900 before loutnext 3600 gives 900, and itime 4500 after it also gives 900.
    const int ldeltat = itime <= loutnext ? itime - (loutnext - rs.loutstep_dir) : itime - loutnext;
    const float dt = static_cast<float>(rs.lsynctime_eff);
    const int ld = rs.ldirect;

    // In blocks of slots: the scavenging of each particle at the same time (it changes only the
    // particle's own mass), then the deposits onto the grids in slot order.
    constexpr int block = 65536;
    // The buffer lives in unc and is kept between calls. The pointer is taken after the resize,
    // which may move the storage.
    if (unc.scavenged.size() < static_cast<size_t>(block)) unc.scavenged.resize(block);
    ScavengedParticle* due = unc.scavenged.data();

    const DepositGrid dg = deposit_grid(v);
    int jpart = 1;
    while (jpart <= ps.numpart) {
        int n = 0;
        for (; jpart <= ps.numpart && n < block; ++jpart) {
            const int it = ps.itra1(jpart);
            if (it == free_slot) continue;
            // Skips particles whose time lies beyond itime in the direction of the run.
            if (ld == 1 ? it > itime : it < itime) continue;
            due[n++].j = jpart;
        }
#pragma omp parallel if (n > 64)
        {
            // Each thread counts in its own arrays, because get_wetscav increments them without
            // locking.
            int64_t blc[maxspec + 1] = {}, inc[maxspec + 1] = {};
            float grfraction[3] = {};
#pragma omp for schedule(static)
            for (int q = 0; q < n; ++q) {
                ScavengedParticle& d = due[q];
                const int jp = d.j;
                d.nage = age_class(v.rel, ps, jp);
                d.any = false;
                for (int ks = 1; ks <= sp.nspec; ++ks) {
                    // Cleared before the mask is tested, since the buffer still holds the deposits
                    // of an earlier block or call.
                    d.wetdeposit[ks] = 0.0f;
                    if (!sp.wetdepspec[ks]) continue;
                    float wetscav = 0.0f;
                    grfraction[0] = 0.0f;
                    get_wetscav(rs, v.grid, v.files, v.met, sp, ps, itime, jp, ks,
                                grfraction, inc, blc, wetscav);
                    if (!(wetscav > 0.0f)) continue;
                    // Only the precipitating fraction of the cell loses mass. With wetscav 1e-4, a
                    // step of 900 s and a fraction of 0.5, the loss is (1 - exp(-0.09)) * 0.5,
                    // about 4.3 % of the mass.
                    float dep =
                        ps.xmass1(jp, ks) * (1.0f - std::exp(-wetscav * dt)) * grfraction[0];
                    const float restmass = ps.xmass1(jp, ks) - dep;
                    if (restmass > smallest_normal) {
                        ps.xmass1(jp, ks) = restmass;
                    } else {
                        // the whole mass goes: what the particle held is what is deposited
                        dep = ps.xmass1(jp, ks);
                        ps.xmass1(jp, ks) = 0.0f;
                    }
                    // Raises the deposit in advance for the decay of the whole field at the next
                    // output time, which also covers the time before this deposit was made. The
                    // particle's mass is already set and is not affected.
                    if (sp.decay[ks] > 0.0f)
                        dep *= std::exp(static_cast<float>(std::abs(ldeltat)) * sp.decay[ks]);
                    d.wetdeposit[ks] = dep;
                    d.any = d.any || dep != 0.0f;
                }
            }
            // counts: integer sums, the same in any order
#pragma omp critical
            for (int ks = 1; ks <= sp.nspec; ++ks) {
                blc_count[ks] += blc[ks];
                inc_count[ks] += inc[ks];
            }
        }
        // Goes on to the next block, not out of the loop over particles.
        if (ld != 1) continue;
        // Serial, because particles share grid cells and float sums depend on the order of adding;
        // the fields thus do not vary with the number of threads.
        for (int q = 0; q < n; ++q) {
            const ScavengedParticle& d = due[q];
            if (!d.any) continue;
            const int kp = release_slot(rs, ps, d.j);
            const float x = static_cast<float>(ps.xtra1(d.j));
            const float y = static_cast<float>(ps.ytra1(d.j));
            wetdepokernel(dg, unc, ps.nclass(d.j), d.wetdeposit, x, y, d.nage, kp);
            if (rs.nested_output == 1)
                wetdepokernel_nest(dg, unc, ps.nclass(d.j), d.wetdeposit, x, y, d.nage, kp);
        }
    }

    for (int ks = 1; ks <= sp.nspec; ++ks) {
        rep.tot_blc_count[ks] += blc_count[ks];
        rep.tot_inc_count[ks] += inc_count[ks];
    }
}

// Adds one line per release point for the time itime. The call with itime 0 starts the file afresh
// and later ones append, so a run must begin with that call or its lines follow those of an
// earlier run.
void writeprecip(const run_settings& rs, const run_paths& paths, const met_grid& g,
                 const met_fields& fields, const release_dims& rd, const point_mod& pt,
                 int itime, int imem) {
    const std::string name = paths.path[2] + "wetscav_precip.txt";
    std::FILE* f = std::fopen(name.c_str(), itime == 0 ? "w" : "a");
    if (!f)
        fatal_box({" #### ZEPHYRAX MODEL ERROR!   THE FILE         #### ",
                   " #### CANNOT BE OPENED. IF A FILE WITH THIS    #### ",
                   " #### NAME ALREADY EXISTS, DELETE IT AND START #### ",
                   " #### THE PROGRAM AGAIN.                       #### "});
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(rs.bdate + static_cast<double>(itime) / 86400.0, jjjjmmdd, ihmmss);
    for (int i = 1; i <= rd.numpoint; ++i) {
        // The precipitation is that of the cell under the middle of the release box, while the
        // coordinates written are those of its first corner.
        int ix = static_cast<int>((pt.xpoint1(i) + pt.xpoint2(i)) / 2.0);
        int jy = static_cast<int>((pt.ypoint1(i) + pt.ypoint2(i)) / 2.0);
        ix = std::min(std::max(ix, 0), nxmax - 1);
        jy = std::min(std::max(jy, 0), nymax - 1);
        const std::string line =
            free_line(jjjjmmdd, ihmmss, static_cast<float>(pt.xpoint1(i) * g.dx + g.xlon0),
                      static_cast<float>(pt.ypoint1(i) * g.dy + g.ylat0), fields.lsprec(ix, jy, 1, imem),
                      fields.convprec(ix, jy, 1, imem));
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
    }
    std::fclose(f);
}

}  // namespace zx
