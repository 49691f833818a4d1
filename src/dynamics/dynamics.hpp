// Time loop and particle dynamics.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dynamics/hanna.hpp"
#include "meteo/meteo.hpp"
#include "shared/model.hpp"

namespace zx {

void readohfield(Model& m);

// Reads listed file indj into storage slot n and processes it (reader, boundary-layer
// parameters, vertical transformation). The time loop uses readwind_and_process.
using MetReader = void (*)(Model& m, int indj, int n, MetKind metdata_format, MetWork& w);

// Brings the two-level meteorological window up to date for itime. nstop on return: 0 nothing
// read, 1 one or two files read, 3 the two levels lie more than idiffmax apart, 4 no listed file
// pair covers itime.
void getfields(Model& m, int itime, int& nstop, MetKind metdata_format, MetWork& w,
               MetReader reader = readwind_and_process);

// Age class 1..nageclass of the particle in slot j (its age |itra1 - itramem| below the upper
// age of the class), nageclass + 1 when it is older than the last class.
inline int age_class(const release_dims& rd, const particle_slots& ps, int j) {
    const int itage = std::abs(ps.itra1(j) - ps.itramem(j));
    for (int n = 1; n <= rd.nageclass; ++n)
        if (itage < rd.lage[n]) return n;
    return rd.nageclass + 1;
}

// Releases the particles of the step at itime from the release points.
// Draws from the generator state rnd; xm keeps the fractions of a particle left over per release.
void releaseparticles(com_mod& c, point_mod& pt, xmass_mod& xm, random_state& rnd, int itime);


// Gravitational settling velocity (m/s, negative downward) of species nsp at a position.
float get_settling(const met_grid& g, const met_fields& met, const species_table& sp, float xt,
                   float yt, float zt, int nsp);

// Boundary-layer turbulence at height z: all parameters (hanna with turbswitch, else hanna1),
// or only the vertical ones between vertical sub-steps (hanna_short).
// They work on the turbulence record of the particle being moved (dynamics/hanna.hpp). Before the first hanna1 of a particle step (after the surface scales are
// interpolated), hanna1_start: at the mixing height itself the unstable regime keeps sigw and
// dsigw2dz as they were, so they start as the values just below it (0.37 wst, 0) and never as
// those of another particle.
// First vertical velocity of a new particle in a convective boundary layer.
// Draws from the generator state rnd with seed idum.
void initialize_cbl_vel(const run_settings& rs, random_state& rnd, int32_t& idum, float zp,
                        float ust, float wst, float h, float sigmaw, float& wp, float ol);

// Removal, chemistry, convection and domain filling called by the time loop.
void wetdepo(com_mod& c, unc_mod& unc, int itime, int loutnext);
void ohreaction(Model& m, int itime, int ltsample, int loutnext);
void gethourlyoh(const com_mod& c, oh_mod& oh, int itime);
// Convective redistribution of the particles due at itime, column by column, with the draws of
// the generator rnd; the fluxes of the moves go to flux when they are asked for.
void convmix(com_mod& c, conv_mod& cv, random_state& rnd, const outg_mod& outg, flux_mod& flux,
             int itime, MetKind metdata_format);
void init_domainfill(Model& m);
void boundcond_domainfill(Model& m, int itime, int loutend);
void writeprecip(const com_mod& c, const point_mod& pt, int itime, int imem);
// Wet-scavenging coefficient of particle jpart, species ks (backward wet-deposition weight),
// from the fields nearer in time to the middle of the step just completed (lsynctime_dir).
void get_wetscav(const run_settings& rs, const met_grid& g, const met_files& w,
                 const met_fields& met, const species_table& sp, const particle_slots& ps,
                 int itime, int loutnext, int jpart, int ks, float* grfraction, int64_t* inc_count,
                 int64_t* blc_count, float& wetscav);

// What the deposit kernels read: the spacing of the meteorological grid, the output grids, the
// species and the age classes and release slots of the accumulators.
struct DepositGrid {
    const met_grid& grid;           // spacing of the meteorological grid, degrees
    const outgrid_numbers& out;     // size, origin and spacing of the output grids
    const species_table& species;   // number of species
    const release_dims& releases;   // age classes and release slots of the accumulators
};
inline DepositGrid deposit_grid(const com_mod& c) { return {c, c, c, c}; }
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
void get_vdep_prob(const com_mod& c, interpol_mod& ip, int itime, double xt, double yt, float zt,
                   float* prob);

// Per-particle steps of the particle loop after the move of particle j: the backward
// dry-deposition weight before the move (drybkdep runs), and after it the decay and dry
// deposition of its mass with the deposit kernels and the small-mass and age terminations.
void backward_drydep_weight(const com_mod& c, interpol_mod& ip, particle_slots& ps, int itime,
                            int j);
void update_particle_mass(com_mod& c, const point_mod& pt, outg_mod& outg, unc_mod& unc,
                          int itime, int j, int nage, int kp, int ldeltat, const float* prob);
// Splits every particle due for splitting at itime (output times only).
void split_particles(com_mod& c, int itime);
// Adds the dry deposit(1..nspec) of a particle at (x, y) (meteorological grid units) to the
// dry-deposition accumulators of the output grid (drygridunc) or of the nested output grid
// (drygriduncn), for uncertainty class nunc, age class nage and release index kp.
void drydepokernel(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit, float x,
                   float y, int nage, int kp);
void drydepokernel_nest(const DepositGrid& dg, unc_mod& unc, int nunc, const float* deposit,
                        float x, float y, int nage, int kp);

}  // namespace zx
