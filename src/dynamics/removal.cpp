// Mass bookkeeping of the particle loop: the deposition weight of backward dry-deposition runs,
// exponential decay and dry deposition of each moved particle with the deposit spread onto the
// output grid, the terminations for small mass and for age, and the splitting of particles at
// output times.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/interpol.hpp"
#include "output/output.hpp"
#include "output/sampling.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr float href = 15.0f;  // reference height of the deposition velocity, m
constexpr float small_mass_fraction = 0.0001f;  // of the mass per particle released

}  // namespace

void deposit_on_output_grid(const DepositGrid& dg, FArray<float, 6>& acc, bool nest, int nunc,
                            const float* deposit, float x, float y, int nage, int kp,
                            const bool* only) {
    const outgrid_numbers& o = dg.out;
    if (nest)
        deposit_on_grid(dg.grid, dg.species, dg.releases, acc, o.numxgridn, o.numygridn,
                        o.xoutshiftn, o.youtshiftn, o.dxoutn, o.dyoutn, nunc, deposit, x, y, nage,
                        kp, only);
    else
        deposit_on_grid(dg.grid, dg.species, dg.releases, acc, o.numxgrid, o.numygrid, o.xoutshift,
                        o.youtshift, o.dxout, o.dyout, nunc, deposit, x, y, nage, kp, only);
}

void drydepokernel(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit, float x,
                   float y, int nage, int kp) {
    deposit_on_output_grid(dg, unc.drygridunc, false, nunc, deposit, x, y, nage, kp,
                           dg.species.drydepspec.data());
}

void drydepokernel_nest(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit,
                        float x, float y, int nage, int kp) {
    deposit_on_output_grid(dg, unc.drygriduncn, true, nunc, deposit, x, y, nage, kp,
                           dg.species.drydepspec.data());
}

void get_vdep_prob(const met_grid& g, const met_files& w, const met_fields& f,
                   const species_table& sp, interpol_mod& ip, double xt, double yt, float zt,
                   float* prob) {
    if (sp.drydep) {
        for (int k = 1; k <= sp.nspec; ++k) {
            ip.depoindicator[k] = true;
            prob[k] = 0.0f;
        }
    }
    // Grid selection; nested meteorological grids do not exist in this build, so a position
    // off the polar frames is on the mother grid.
    ip.ngrid = select_grid(g, yt);
    set_cell(ip, xt, yt);
    // The weights are those that the initialisation of this particle left in this step.
    if (sp.drydep && zt < 2.0f * href) {
        for (int k = 1; k <= sp.nspec; ++k) {
            if (!sp.drydepspec[k] || !ip.depoindicator[k]) continue;
            float vdepo = 0.0f;
            interpol_vdep(w, f, ip, k, vdepo);
            prob[k] = vdepo;
        }
    }
}

void backward_drydep_weight(const met_grid& g, const met_files& w, const met_fields& f,
                            const species_table& sp, interpol_mod& ip, particle_slots& ps, int j) {
    float prob[maxspec + 1] = {};
    bool have_prob = false;  // the probabilities of all species, worked out once
    for (int k = 1; k <= sp.nspec; ++k) {
        if (!(ps.xscav_frac1(j, k) < 0.0f)) continue;
        if (!have_prob) get_vdep_prob(g, w, f, sp, ip, ps.xtra1(j), ps.ytra1(j), ps.ztra1(j), prob);
        have_prob = true;
        if (sp.drydepspec[k]) {
            ps.xscav_frac1(j, k) = prob[k];
        } else {
            ps.xmass1(j, k) = 0.0f;
            ps.xscav_frac1(j, k) = 0.0f;
        }
    }
}

MassFactors mass_factors(const run_settings& rs, const species_table& sp, int ldeltat) {
    MassFactors f;
    const float step = static_cast<float>(rs.lsynctime_eff);
    // A deposit carries the decay of the step in which it was made and from then on decays
    // with the whole deposition field at the next nominal output time, which decays the field
    // by one output interval; the deposit is raised by the time from the last such decay to
    // the end of this step (ldeltat to the start of the step, plus the step), so that it ends
    // up decayed only from the moment of deposition on.
    const float since_decay = static_cast<float>(std::abs(ldeltat)) + step;
    for (int k = 1; k <= sp.nspec; ++k) {
        if (!(sp.decay[k] > 0.0f)) continue;
        f.decfact[k] = std::exp(-step * sp.decay[k]);
        f.raise[k] = std::exp(since_decay * sp.decay[k]);
    }
    return f;
}

void particle_mass_step(const run_settings& rs, const species_table& sp, const release_dims& rd,
                        particle_slots& ps, const point_mod& pt, const MassFactors& f, int j,
                        const float* prob, MassStep& out) {
    out.small_mass = out.too_old = false;
    for (int k = 1; k <= sp.nspec; ++k) {
        const float decfact = f.decfact[k];
        out.drydeposit[k] = 0.0f;
        if (sp.drydepspec[k]) {
            out.drydeposit[k] = ps.xmass1(j, k) * prob[k] * decfact;
            ps.xmass1(j, k) = ps.xmass1(j, k) * (1.0f - prob[k]) * decfact;
            if (sp.decay[k] > 0.0f) out.drydeposit[k] = out.drydeposit[k] * f.raise[k];
        } else {
            ps.xmass1(j, k) = ps.xmass1(j, k) * decfact;
        }
    }

    float xmassfract = 1.0f;
    if (rs.mdomainfill == 0 && rs.mquasilag == 0) {
        xmassfract = 0.0f;
        const int ip = ps.npoint(j);
        for (int k = 1; k <= sp.nspec; ++k) {
            const float released = pt.xmass(ip, k);
            if (released > 0.0f)
                xmassfract = std::max(xmassfract, static_cast<float>(pt.npart(ip)) *
                                                      ps.xmass1(j, k) / released);
        }
    }

    if (xmassfract < small_mass_fraction) {
        ps.itra1(j) = free_slot;
        out.small_mass = true;
    }
    out.too_old = ps.itra1(j) != free_slot &&
                  std::abs(ps.itra1(j) - ps.itramem(j)) >= rd.lage[rd.nageclass];
}

void deposit_mass_step(const OutputView& v, unc_mod& unc, const particle_slots& ps, int j,
                       int nage, const MassStep& ms, int kp) {
    const run_settings& rs = v.set;
    // The deposit goes onto the output grid also for a particle just ended for small mass. A
    // particle older than the last age class (only possible when read from an earlier run)
    // has no age class of the grid to go to.
    if (v.spec.drydep && rs.ldirect == 1 && nage >= 1 && nage <= v.rel.nageclass) {
        const float x = static_cast<float>(ps.xtra1(j)), y = static_cast<float>(ps.ytra1(j));
        const DepositGrid dg = deposit_grid(v);
        drydepokernel(dg, unc, ps.nclass(j), ms.drydeposit, x, y, nage, kp);
        if (rs.nested_output == 1)
            drydepokernel_nest(dg, unc, ps.nclass(j), ms.drydeposit, x, y, nage, kp);
    }
}

void update_particle_mass(const OutputView& v, const run_report& rep, particle_slots& ps,
                          const point_mod& pt, const outg_mod& outg, unc_mod& unc, int itime,
                          int j, int nage, int kp, int ldeltat, const float* prob) {
    const run_settings& rs = v.set;
    MassStep ms;
    particle_mass_step(rs, v.spec, v.rel, ps, pt, mass_factors(rs, v.spec, ldeltat), j, prob, ms);
    if (ms.small_mass && rep.verbosity > 0) say("terminated particle ", j, " for small mass");
    deposit_mass_step(v, unc, ps, j, nage, ms, kp);
    if (ms.too_old) {
        if (rs.linit_cond_eff >= 1)
            initial_cond_calc(v, ps, outg, unc, itime + rs.lsynctime_dir, j);
        ps.itra1(j) = free_slot;
        if (rep.verbosity > 0) say("terminated particle ", j, " for age");
    }
}

void split_particles(const run_settings& rs, const species_table& sp, particle_slots& ps,
                     int itime) {
    const int ld = rs.ldirect;
    const int numpart0 = ps.numpart;
    // Copies go into free slots already passed by the pass (searched from the first slot on)
    // or beyond the slots in use, so that no copy made in this pass is examined again.
    int passed = 1;               // search cursor over slots below j
    int beyond = numpart0 + 1;    // next slot past those in use at the start of the pass
    int highest = numpart0;
    const bool av = ps.npart_av.allocated();
    const bool scav = ps.xscav_frac1.allocated();
    for (int j = 1; j <= numpart0; ++j) {
        if (ps.itra1(j) == free_slot) continue;
        if (ld * itime < ld * ps.itrasplit(j)) continue;
        while (passed < j && ps.itra1(passed) != free_slot) ++passed;
        int n;
        if (passed < j) {
            n = passed++;
        } else if (beyond <= maxpart) {
            n = beyond++;
        } else {
            continue;  // no free slot for a copy of this particle
        }
        ps.itrasplit(j) = 2 * (ps.itrasplit(j) - ps.itramem(j)) + ps.itramem(j);
        ps.itrasplit(n) = ps.itrasplit(j);
        ps.itramem(n) = ps.itramem(j);
        ps.itra1(n) = ps.itra1(j);
        ps.idt(n) = ps.idt(j);
        ps.npoint(n) = ps.npoint(j);
        ps.nclass(n) = ps.nclass(j);
        ps.xtra1(n) = ps.xtra1(j);
        ps.ytra1(n) = ps.ytra1(j);
        ps.ztra1(n) = ps.ztra1(j);
        ps.uap(n) = ps.uap(j);
        ps.ucp(n) = ps.ucp(j);
        ps.uzp(n) = ps.uzp(j);
        ps.us(n) = ps.us(j);
        ps.vs(n) = ps.vs(j);
        ps.ws(n) = ps.ws(j);
        ps.cbt(n) = ps.cbt(j);
        for (int k = 1; k <= sp.nspec; ++k) {
            ps.xmass1(j, k) = 0.5f * ps.xmass1(j, k);
            ps.xmass1(n, k) = ps.xmass1(j, k);
            if (scav) ps.xscav_frac1(n, k) = ps.xscav_frac1(j, k);
        }
        if (av) {
            ps.npart_av(n) = ps.npart_av(j);
            ps.part_av_cartx(n) = ps.part_av_cartx(j);
            ps.part_av_carty(n) = ps.part_av_carty(j);
            ps.part_av_cartz(n) = ps.part_av_cartz(j);
            ps.part_av_z(n) = ps.part_av_z(j);
            ps.part_av_topo(n) = ps.part_av_topo(j);
            ps.part_av_pv(n) = ps.part_av_pv(j);
            ps.part_av_qv(n) = ps.part_av_qv(j);
            ps.part_av_tt(n) = ps.part_av_tt(j);
            ps.part_av_rho(n) = ps.part_av_rho(j);
            ps.part_av_tro(n) = ps.part_av_tro(j);
            ps.part_av_hmix(n) = ps.part_av_hmix(j);
            ps.part_av_uu(n) = ps.part_av_uu(j);
            ps.part_av_vv(n) = ps.part_av_vv(j);
            ps.part_av_energy(n) = ps.part_av_energy(j);
        }
        highest = std::max(highest, n);
    }
    ps.numpart = highest;
}

}  // namespace zx
