// Gridded output: output-grid set-up, sampling, writers, headers.
#pragma once

#include "shared/com_mod.hpp"
#include "shared/farray.hpp"
#include "shared/flux_mod.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/netcdf_output_mod.hpp"
#include "shared/open_files.hpp"
#include "shared/outg_mod.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/particle_slots.hpp"
#include "shared/point_mod.hpp"
#include "shared/receptor_set.hpp"
#include "shared/release_dims.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"
#include "shared/unc_mod.hpp"

namespace zx {

// The first output level above z: the least k in 1..n whose upper edge lies above z
// (edges(k) > z), or n + 1 when z lies on or above the top edge. The edges rise with the level.
inline int output_level_above(const FArray<float, 1>& edges, int n, float z) {
    int k = 1;
    while (k <= n && !(edges(k) > z)) ++k;
    return k;
}

// What the gridded writers, the sampling and the initial-condition fields read of the run:
// the settings, the paths, the meteorological grid, window and fields, the species, the
// release dimensions and the output-grid numbers. The caller builds it from the run's records.
struct OutputView {
    const run_settings& set;      // run settings as read and as derived by the checks
    const run_paths& paths;       // the output directory
    const met_grid& grid;         // meteorological grid and level heights
    const met_files& files;       // window of the two fields in memory (storage slots)
    const met_fields& met;        // air densities and orography
    const species_table& spec;    // species names, molar masses, deposition switches
    const release_dims& rel;      // release slots and age classes
    const outgrid_numbers& outn;  // origin, spacing and extent of the output grids
};
// The view of a run whose records live together in one com_mod.
inline OutputView output_view(const com_mod& c) {
    return {c.settings(), c.paths(), c.grid(), c.files(),
            c.fields(), c.spec(), c.releases(), c.outnums()};
}

// Geometry, orography and accumulators of the mother output grid (and the receptor samples,
// cleared).
void outgrid_init(const run_settings& set, const met_grid& grid, const met_fields& met,
                  const species_table& spec, const release_dims& rel, const outgrid_numbers& outn,
                  receptor_set& rec, outg_mod& og, unc_mod& u, flux_mod& fl);
// Geometry, orography and accumulators of the nested output grid.
void outgrid_init_nest(const run_settings& set, const met_grid& grid, const met_fields& met,
                       const release_dims& rel, const outgrid_numbers& outn, outg_mod& og,
                       unc_mod& u);
// The header files of the gridded output (mother or nest grid, all levels or the surface).
void writeheader(const OutputView& v, const run_report& report, const point_mod& p,
                 const outg_mod& og);
void writeheader_nest(const OutputView& v, const run_report& report, const point_mod& p,
                      const outg_mod& og);
void writeheader_surf(const OutputView& v, const run_report& report, const point_mod& p,
                      const outg_mod& og);
void writeheader_nest_surf(const OutputView& v, const run_report& report, const point_mod& p,
                           const outg_mod& og);
// The text header of the run and its release points.
void writeheader_txt(const OutputView& v, const run_report& report, const point_mod& p,
                     const outg_mod& og);
void writeheader_netcdf(const OutputView& v, const run_report& report, const point_mod& p,
                        const outg_mod& og, netcdf_output_mod& nc, bool lnest);

// Sampling of the particles due at itime onto the output grids and receptors (in og's block of
// sampled particles).
void conccalc(const OutputView& v, const particle_slots& store, receptor_set& rec,
              outg_mod& og, unc_mod& u, int itime, float weight);
// Writes the fields of one output time and clears the concentration accumulator (and the
// receptor samples); returns the relative uncertainties of the concentration, wet- and
// dry-deposition fields. The receptor files are opened when the start-up has not opened them.
void concoutput(const OutputView& v, receptor_set& rec, open_files& units, const point_mod& p,
                outg_mod& og, unc_mod& u, int itime, float outnum, float& gridtotalunc,
                float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_netcdf(const OutputView& v, receptor_set& rec, open_files& units,
                       const point_mod& p, outg_mod& og, unc_mod& u, netcdf_output_mod& nc,
                       int itime, float outnum, float& gridtotalunc, float& wetgridtotalunc,
                       float& drygridtotalunc);
void concoutput_surf(const OutputView& v, receptor_set& rec, open_files& units, run_report& report,
                     const point_mod& p, outg_mod& og, unc_mod& u, int itime, float outnum,
                     float& gridtotalunc, float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_inversion(const OutputView& v, receptor_set& rec, run_report& report,
                          const point_mod& p, outg_mod& og, unc_mod& u, int itime, float outnum,
                          float& gridtotalunc, float& wetgridtotalunc, float& drygridtotalunc);
void concoutput_nest(const OutputView& v, receptor_set& rec, const point_mod& p, outg_mod& og,
                     unc_mod& u, int itime, float outnum);
void concoutput_nest_netcdf(const OutputView& v, const point_mod& p, outg_mod& og, unc_mod& u,
                            netcdf_output_mod& nc, int itime, float outnum);
void concoutput_surf_nest(const OutputView& v, const point_mod& p, outg_mod& og, unc_mod& u,
                          int itime, float outnum);
void concoutput_inversion_nest(const OutputView& v, receptor_set& rec, run_report& report,
                               const point_mod& p, outg_mod& og, unc_mod& u, int itime,
                               float outnum);
// Adds particle i, when it is due at itime, to the initial-condition field.
void initial_cond_calc(const OutputView& v, const particle_slots& store, const outg_mod& og,
                       unc_mod& u, int itime, int i);
// The initial-condition fields of the run (one file per species, or one per release point).
void initial_cond_output(const OutputView& v, const point_mod& p, outg_mod& og, const unc_mod& u,
                         int itime);
void initial_cond_output_inversion(const OutputView& v, const point_mod& p, outg_mod& og,
                                   const unc_mod& u, int itime);

// Mean and standard deviation of `number` single-precision values (sums in single precision).
void mean_sp(const float* x_sp, int number, float& xm, float& xs);

// Release slot of the accumulators (gridunc, wetgridunc, drygridunc and their nested twins)
// that particle slot i adds to: its release point when every release point has its own slot
// (ioutputforeachrelease = 1, the rule that makes maxpointspec_act = numpoint) and the run does
// not fill the domain; otherwise 1. The sampling and the deposition kernels use this one rule;
// a value outside 1 .. maxpointspec_act (a particle whose release point no longer exists) is
// not added anywhere.
inline int release_slot(const run_settings& set, const particle_slots& store, int i) {
    if (set.ioutputforeachrelease == 1 && set.mdomainfill == 0) return store.npoint(i);
    return 1;
}

}  // namespace zx
