// Time loop and particle dynamics.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dynamics/hanna.hpp"
#include "meteo/interpol.hpp"
#include "meteo/met_source.hpp"
#include "meteo/meteo.hpp"
#include "output/output.hpp"
#include "shared/com_mod.hpp"
#include "shared/conv_mod.hpp"
#include "shared/domain_fill.hpp"
#include "shared/farray.hpp"
#include "shared/flux_mod.hpp"
#include "shared/interpol_mod.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/met_kind.hpp"
#include "shared/oh_mod.hpp"
#include "shared/outg_mod.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/par_mod.hpp"
#include "shared/particle_slots.hpp"
#include "shared/point_mod.hpp"
#include "shared/random_state.hpp"
#include "shared/release_dims.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"
#include "shared/unc_mod.hpp"
#include "shared/xmass_mod.hpp"

namespace zx {

// Reads the OH climatology under the configured OH directory into oh.
void readohfield(const run_settings& rs, oh_mod& oh);

// Reads listed file indj into storage slot n and processes it (reader, boundary-layer
// parameters, vertical transformation). The time loop uses readwind_and_process.
using MetReader = void (*)(const MetReadRecords& r, int indj, int n, const MetSource& src,
                           MetWork& w);

// Brings the two-level meteorological window up to date for itime. nstop on return: 0 nothing
// read, 1 one or two files read, 3 the two levels lie more than idiffmax apart, 4 no listed file
// pair covers itime. In backward wet-deposition runs the precipitation at the release points
// (rel, pt) is appended to wetscav_precip.txt after each search of the list.
void getfields(const MetReadRecords& r, const release_dims& rel, const point_mod& pt, int itime,
               int& nstop, const MetSource& src, MetWork& w,
               MetReader reader = readwind_and_process);

// Age class 1..nageclass of the particle in slot j (its age |itra1 - itramem| below the upper
// age of the class), nageclass + 1 when it is older than the last class.
inline int age_class(const release_dims& rd, const particle_slots& ps, int j) {
    const int itage = std::abs(ps.itra1(j) - ps.itramem(j));
    for (int n = 1; n <= rd.nageclass; ++n)
        if (itage < rd.lage[n]) return n;
    return rd.nageclass + 1;
}

// The two model levels between which a quantity at height z is taken linear in height: lo just
// below z and hi the first level above it (level_above), and the distances dz1 = z - height(lo)
// and dz2 = height(hi) - z. With no level above z the caller's pair (top_lo, top_hi) is taken.
struct LevelPair {
    int lo, hi;
    float dz1, dz2;
};
inline LevelPair levels_around(const met_grid& g, float z, int top_lo, int top_hi) {
    const int above = level_above(g, z);
    LevelPair p;
    p.lo = above <= g.nz ? above - 1 : top_lo;
    p.hi = above <= g.nz ? above : top_hi;
    p.dz1 = z - g.height[p.lo];
    p.dz2 = g.height[p.hi] - z;
    return p;
}

// Uncertainty class 1..nclassunc of a new particle from a uniform draw r in [0, 1).
inline int uncertainty_class(float r) {
    return std::min(static_cast<int>(r * static_cast<float>(nclassunc)) + 1, nclassunc);
}

// Starts a new particle in slot j at itime: its release point (or running number) and
// uncertainty class, the shortest time step, its release time, and its first split itsplit
// later in the run direction.
inline void start_particle(const run_settings& rs, particle_slots& ps, int j, int itime,
                           int npoint, int nclass) {
    ps.nclass(j) = nclass;
    ps.npoint(j) = npoint;
    ps.idt(j) = rs.mintime;
    ps.itra1(j) = itime;
    ps.itramem(j) = itime;
    ps.itrasplit(j) = itime + rs.ldirect * rs.itsplit;
}

// Releases the particles of the step at itime from the release points into free slots of ps.
// Draws from the generator state rnd; xm keeps the fractions of a particle left over per release;
// pt takes the air density at the release of the releases given as mixing ratio or deposition.
void releaseparticles(const run_settings& rs, const met_grid& g, const met_fields& f,
                      const species_table& sp, release_dims& rd, point_mod& pt, xmass_mod& xm,
                      particle_slots& ps, random_state& rnd, int itime);


// Gravitational settling velocity (m/s, negative downward) of species nsp at a position, from
// the temperature and density of storage slot 1.
float get_settling(const met_grid& g, const met_fields& f, const species_table& sp, float xt,
                   float yt, float zt, int nsp);

// First vertical velocity of a new particle in a convective boundary layer.
// Draws from the generator state rnd with seed idum.
void initialize_cbl_vel(const run_settings& rs, random_state& rnd, int32_t& idum, float zp,
                        float ust, float wst, float h, float sigmaw, float& wp, float ol);

// Removal, chemistry, convection and domain filling called by the time loop.
void wetdepo(const OutputView& v, run_report& rep, particle_slots& ps, unc_mod& unc, int itime,
             int loutnext);
// Loss by reaction with OH over the step just completed (lsynctime_dir) of every live particle
// in ps, with the temperature of the window level nearer in time to the middle of the step.
void ohreaction(const run_settings& rs, const met_grid& g, const met_fields& f,
                const met_files& mf, const species_table& sp, oh_mod& oh, particle_slots& ps,
                int itime);
// Brings the two hourly OH fields of oh up to date for itime.
void gethourlyoh(const run_settings& rs, oh_mod& oh, int itime);
// Convective redistribution of the particles due at itime, column by column, with the draws of
// the generator rnd; the fluxes of the moves go to flux when they are asked for.
void convmix(const OutputView& v, particle_slots& ps, conv_mod& cv, random_state& rnd,
             const outg_mod& outg, flux_mod& flux, int itime, const MetSource& src);
// Domain filling: the initial fill of the box of release point 1 (pt) with particles in
// proportion to the air mass of each column, drawn with rnd, and the boundary columns of the
// box in df (read back from the earlier run's boundary state when ipin is set) ...
void init_domainfill(const run_settings& rs, const run_paths& paths, const met_grid& g,
                     const met_fields& f, const point_mod& pt, release_dims& rd, domain_fill& df,
                     particle_slots& ps, random_state& rnd);
// ... and at each later step: particles due at itime that left the box freed, new ones fed in at
// its sides from the inflowing air mass of the window (mf) at itime, the boundary state saved
// at loutend when particle dumps are written.
void boundcond_domainfill(const run_settings& rs, const run_paths& paths, const met_grid& g,
                          const met_fields& f, const met_files& mf, release_dims& rd,
                          domain_fill& df, particle_slots& ps, random_state& rnd, int itime,
                          int loutend);
// Appends the precipitation rates of storage slot imem at the release points to
// "wetscav_precip.txt" in the output directory (a new file at itime 0).
void writeprecip(const run_settings& rs, const run_paths& paths, const met_grid& g,
                 const met_fields& f, const release_dims& rd, const point_mod& pt, int itime,
                 int imem);
// Wet-scavenging coefficient of particle jpart, species ks (backward wet-deposition weight),
// from the fields nearer in time to the middle of the step just completed (lsynctime_dir).
void get_wetscav(const run_settings& rs, const met_grid& g, const met_files& w,
                 const met_fields& met, const species_table& sp, const particle_slots& ps,
                 int itime, int jpart, int ks, float* grfraction, int64_t* inc_count,
                 int64_t* blc_count, float& wetscav);

// What the deposit kernels read: the spacing of the meteorological grid, the output grids, the
// species and the age classes and release slots of the accumulators.
struct DepositGrid {
    const met_grid& grid;           // spacing of the meteorological grid, degrees
    const outgrid_numbers& out;     // size, origin and spacing of the output grids
    const species_table& species;   // number of species
    const release_dims& releases;   // age classes and release slots of the accumulators
};
inline DepositGrid deposit_grid(const OutputView& v) { return {v.grid, v.outn, v.spec, v.rel}; }
inline DepositGrid deposit_grid(const com_mod& c) { return deposit_grid(output_view(c)); }
// Spreads a deposit onto the accumulator acc of the output grid (nest false) or of the nested
// output grid (nest true) with the kernel of the sampling; species whose entry of `only` is false
// add nothing (all species when only is null).
void deposit_on_output_grid(const DepositGrid& dg, FArray<float, 6>& acc, bool nest, int nunc,
                            const float* deposit, float x, float y, int nage, int kp,
                            const bool* only);

// Adds the wet deposit(1..nspec) of a particle at (x, y) (meteorological grid units) to the
// wet-deposition accumulators of the output grid (wetgridunc) or of the nested output grid
// (wetgriduncn), for uncertainty class nunc, age class nage and release index kp.
void wetdepokernel(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit, float x,
                   float y, int nage, int kp);
void wetdepokernel_nest(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit,
                        float x, float y, int nage, int kp);
// Deposition velocity per species at the particle when below 30 m (prob[1..nspec]).
// Works in the interpolation record ip.
void get_vdep_prob(const met_grid& g, const met_files& w, const met_fields& f,
                   const species_table& sp, interpol_mod& ip, double xt, double yt, float zt,
                   float* prob);

// Per-particle steps of the particle loop after the move of particle j: the backward
// dry-deposition weight before the move (drybkdep runs), and after it the decay and dry
// deposition of its mass with the deposit kernels and the small-mass and age terminations.
void backward_drydep_weight(const met_grid& g, const met_files& w, const met_fields& f,
                            const species_table& sp, interpol_mod& ip, particle_slots& ps, int j);
void update_particle_mass(const OutputView& v, const run_report& rep, particle_slots& ps,
                          const point_mod& pt, const outg_mod& outg, unc_mod& unc, int itime,
                          int j, int nage, int kp, int ldeltat, const float* prob);
// The same in two parts, so that the part which writes only the particle's slot can run with
// its move: mass_factors, the decay factors of a step, the same for every particle (ldeltat:
// seconds since the deposition fields were last decayed); particle_mass_step, the decay and
// deposit of the mass of particle j, ending it (free slot) for small mass and saying whether it
// is to end for age; deposit_mass_step, its deposit onto the output grids (in slot order).
struct MassFactors {
    float decfact[maxspec + 1], raise[maxspec + 1];  // exp(-step decay), exp(since_decay decay)
    MassFactors() {
        for (int k = 0; k <= maxspec; ++k) decfact[k] = raise[k] = 1.0f;
    }
};
struct MassStep {
    float drydeposit[maxspec + 1] = {};
    bool small_mass = false;  // ended for small mass (its slot already free)
    bool too_old = false;     // to end for age
};
MassFactors mass_factors(const run_settings& rs, const species_table& sp, int ldeltat);
void particle_mass_step(const run_settings& rs, const species_table& sp, const release_dims& rd,
                        particle_slots& ps, const point_mod& pt, const MassFactors& f, int j,
                        const float* prob, MassStep& out);
void deposit_mass_step(const OutputView& v, unc_mod& unc, const particle_slots& ps, int j,
                       int nage, const MassStep& ms, int kp);
// Splits every particle due for splitting at itime (output times only).
void split_particles(const run_settings& rs, const species_table& sp, particle_slots& ps,
                     int itime);
// Adds the dry deposit(1..nspec) of a particle at (x, y) (meteorological grid units) to the
// dry-deposition accumulators of the output grid (drygridunc) or of the nested output grid
// (drygriduncn), for uncertainty class nunc, age class nage and release index kp.
void drydepokernel(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit, float x,
                   float y, int nage, int kp);
void drydepokernel_nest(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit,
                        float x, float y, int nage, int kp);

}  // namespace zx
