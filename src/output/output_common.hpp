// Code shared by the gridded writers of one output time: the view of an output grid (mother
// or nested), the air density of the output cells, the class statistics of the accumulators,
// the release divisor, the concentration multiplier, the receptor records and the timing
// checkpoints of the verbose runs.
#pragma once

#include <string>
#include <vector>

#include "output/output.hpp"
#include "shared/farray.hpp"
#include "shared/fortio.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_grid.hpp"
#include "shared/open_files.hpp"
#include "shared/outg_mod.hpp"
#include "shared/outgrid_numbers.hpp"
#include "shared/point_mod.hpp"
#include "shared/receptor_set.hpp"
#include "shared/release_dims.hpp"
#include "shared/run_report.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"
#include "shared/unc_mod.hpp"

namespace zx::outc {

constexpr float weightair = 28.97f;  // molar mass of air (g/mol)

// One output grid as the writers see it.
struct GridView {
    bool nest = false;
    int nx = 0, ny = 0;
    float lon0 = 0, lat0 = 0, dxo = 0, dyo = 0;
    const FArray<float, 2>* area = nullptr;
    const FArray<float, 3>* volume = nullptr;
    const FArray<float, 2>* oro = nullptr;
    FArray<float, 7>* gridunc = nullptr;
    FArray<float, 6>* wetgridunc = nullptr;  // laid out in forward runs only
    FArray<float, 6>* drygridunc = nullptr;
};
// The mother grid (nest false) or the nested grid (nest true).
GridView grid_view(const outgrid_numbers& c, const outg_mod& og, unc_mod& u, bool nest);
inline GridView mother_grid(const outgrid_numbers& c, const outg_mod& og, unc_mod& u) {
    return grid_view(c, og, u, false);
}
inline GridView nest_grid(const outgrid_numbers& c, const outg_mod& og, unc_mod& u) {
    return grid_view(c, og, u, true);
}

// Air density (and, with `with_dry`, dry-air density) at the middle of the output layers
// 1 .. nlev above the meteorological column nearest to the south-west corner of each cell,
// from storage slot `slot`: linear between the two model levels around the mid-height
// (extrapolated from the top two levels above the highest one).
void output_densities(const met_grid& grid, const met_fields& met, outg_mod& og, const GridView& g,
                      int nlev, int slot, bool with_dry);

// factor_drygrid = densityoutgrid / densitydrygrid on levels 1 .. nlev.
void dry_ratio(outg_mod& og, const GridView& g, int nlev);

// The multiplier that turns sampled mass into the output quantity, levels 1 .. nlev:
// (1e12 / volume) / outnum in forward runs, |loutaver| / outnum in backward runs.
void concentration_factor(const run_settings& c, outg_mod& og, const GridView& g, int nlev,
                          float outnum);

// The release divisor per species and release slot: 1 in forward runs, the quantity released
// at the release point in backward runs.
struct TotMu {
    int npsa = 1;
    std::vector<float> v;
    float operator()(int ks, int kp) const {
        return v[static_cast<std::size_t>(ks * (npsa + 1) + kp)];
    }
};
TotMu release_divisor(const run_settings& set, const species_table& spec, const release_dims& rel,
                      const point_mod& p);

// Sums of the means and spreads over the uncertainty classes.
struct TotalSums {
    float grid = 0, gridsigma = 0, wet = 0, wetsigma = 0, dry = 0, drysigma = 0;
};

// Means and spreads over the uncertainty classes of species ks, release slot kp and age class
// nage, cell by cell (rows outer, columns inner): the wet and dry deposition when asked for,
// then every level of the sampled mass; each added to `sums` when it is given.
void class_statistics(const outgrid_numbers& c, outg_mod& og, const GridView& g, int ks, int kp,
                      int nage, bool wet, bool dry, TotalSums* sums);

// The receptor records of one output time at the densities of storage slot `slot` (with the
// density ratios into "factor_dryreceptor" when `with_dry`), then the receptor samples
// start afresh.
void receptor_output(const OutputView& v, receptor_set& rec, open_files& units, int slot,
                     bool with_dry, int itime, float outnum);

// What sets the field files of the full output and of the surface-only output apart.
struct FieldLayout {
    int nlev = 1;  // output levels written: all of them, or the lowest
    int slot = 2;  // storage slot of the air densities
    // backward deposition runs name their files "grid_drydep_" or "grid_wetdep_" and write
    // no mixing ratios
    bool deposition_runs = true;
    run_report* verbose = nullptr;  // the timing checkpoints of the surface-only writer, or none
};
// The full output: every level, the densities of the later time level of the window.
inline FieldLayout full_layout(const OutputView& v) {
    return {v.outn.numzgrid, v.files.memind[2], true, nullptr};
}

// The binary field files of one output time on grid g (concentrations or residence times,
// mixing ratios, deposition; "factor_drygrid" or "factor_drygrid_nest") on the levels of the
// layout, adding the class sums to `sums` when it is given. Leaves the accumulators as they
// are.
void binary_fields(const OutputView& v, const point_mod& p, outg_mod& og, const GridView& g,
                   int itime, float outnum, const FieldLayout& layout, TotalSums* sums);

// Opens the species files of one output time that are asked for (concentrations or residence
// times, mixing ratios), each starting with the record of the output time.
void open_species_files(RecordWriter& fconc, RecordWriter& fpptv, bool conc, bool pptv,
                        const std::string& conc_name, const std::string& pptv_name, int itime);
// One deposition field of the class statistics (og.wetgrid or og.drygrid) as a sparse 2-D
// record set, in 1e-12 kg m-2 scaled by s: cells above smallnum when `on`, none otherwise.
void deposition_field(RecordWriter& f, outg_mod& og, const FArray<float, 2>& dep, bool on,
                      int nxg, int nyg, const FArray<float, 2>& area);
// The density-ratio field og.factor_drygrid on levels 1 .. nlev of an nxg x nyg grid as a
// sparse record set: the cells whose ratio is not 1.
void dry_ratio_field(RecordWriter& f, outg_mod& og, int nxg, int nyg, int nlev);
// The relative uncertainties of the concentration, wet- and dry-deposition fields from the
// class sums (0 where a sum is 0).
void relative_uncertainties(const TotalSums& t, float& gridtotalunc, float& wetgridtotalunc,
                            float& drygridtotalunc);
// A timing checkpoint of the verbose runs (verbosity exactly 1): the label, then the clock
// count since the reference in ticks.
void checkpoint(run_report& report, const std::string& label);

}  // namespace zx::outc
