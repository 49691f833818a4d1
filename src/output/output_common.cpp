/*
 * Turns the accumulated particle sums into the quantities that the gridded writers store, and
 * writes the receptor records. grid_view binds either the mother or the nested grid to one set of
 * pointers, and the steps that follow loop over that view. They pass results on through the work
 * fields of og, which both grids share, so a field must be used up before the same step runs for
 * another grid, species, release slot or age class. Receptor samples take a separate path that
 * ends with their being cleared.
 */
#include "output/output_common.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "output/output.hpp"
#include "output/output_files.hpp"
#include "output/sparse.hpp"
#include "meteo/interpol.hpp"
#include "shared/fortio.hpp"
#include "shared/wallclock.hpp"

namespace zx::outc {

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A plain cast would truncate instead.
inline int nint(float v) { return static_cast<int>(std::lround(v)); }

// The receptor file kept open since start-up; when the start-up did not open it, it is
// opened here (appending) and, when new, headed with the receptor names and positions.
RecordWriter& receptor_file(const run_paths& paths, const met_grid& grid, const receptor_set& rec,
                            std::shared_ptr<RecordWriter>& h, const std::string& name) {
    // h refers to the handle kept in units, so a file opened here stays open and later output
    // times skip this block.
    if (!h) {
        const std::string fn = outio::output_dir(paths) + name;
        // Must be asked before the file is opened, since opening for append creates it and the
        // header would then never be written.
        const bool fresh = !outio::file_exists(fn);
        h = std::make_shared<RecordWriter>();
        outio::open_output(*h, fn, true);
        if (fresh) {
            Record names, pos;
            for (int i = 1; i <= rec.numreceptor; ++i) {
                // Names are fixed at 16 characters and go into one record; positions go into a
                // second as longitude, latitude pairs, converted from grid units to degrees.
                names.str(rec.receptorname[i], 16);
                pos.r4(rec.xreceptor[i] * grid.dx + grid.xlon0)
                    .r4(rec.yreceptor[i] * grid.dy + grid.ylat0);
            }
            h->write(names);
            h->write(pos);
        }
    }
    return *h;
}

}  // namespace

// The view holds pointers into og and u and copies no field, so it must not outlive them, and
// writing through it changes the run's own accumulators.
GridView grid_view(const outgrid_numbers& c, const outg_mod& og, unc_mod& u, bool nest) {
    GridView g;
    g.nest = nest;
    g.nx = nest ? c.numxgridn : c.numxgrid;
    g.ny = nest ? c.numygridn : c.numygrid;
    g.lon0 = nest ? c.outlon0n : c.outlon0;
    g.lat0 = nest ? c.outlat0n : c.outlat0;
    g.dxo = nest ? c.dxoutn : c.dxout;
    g.dyo = nest ? c.dyoutn : c.dyout;
    g.area = nest ? &og.arean : &og.area;
    g.volume = nest ? &og.volumen : &og.volume;
    g.oro = nest ? &og.orooutn : &og.oroout;
    g.gridunc = nest ? &u.griduncn : &u.gridunc;
    g.wetgridunc = nest ? &u.wetgriduncn : &u.wetgridunc;
    g.drygridunc = nest ? &u.drygriduncn : &u.drygridunc;
    return g;
}

// Air density at the middle height of each output layer, taken from a single model column per cell
// with linear weights in the vertical. densitydrygrid is left untouched unless with_dry is set.
void output_densities(const met_grid& grid, const met_fields& met, outg_mod& og, const GridView& g,
                      int nlev, int slot, bool with_dry) {
    for (int kz = 1; kz <= nlev; ++kz) {
        // The first layer begins at the ground. With upper edges of 100 and 500, the middle
        // heights are 50 and 300.
        const float halfheight = kz == 1 ? 0.5f * og.outheight(1)
                                         : 0.5f * (og.outheight(kz) + og.outheight(kz - 1));
        // the pair of model levels strictly around the middle height; the top pair when the
        // middle height lies on a model level, below the first or above the last
        const int above = level_above(grid, halfheight);
        const bool between = above <= grid.nz && grid.height[above - 1] < halfheight;
        // The floor of 2 keeps kzz - 1 at level 1 or higher.
        const int kzz = between ? above : std::max(grid.nz, 2);
        const float dz1 = halfheight - grid.height[kzz - 1];
        const float dz2 = grid.height[kzz] - halfheight;
        const float dz = dz1 + dz2;
        for (int jy = 0; jy < g.ny; ++jy) {
            // Nearest model row to the cell's lower edge: lat0 = 40, jy = 2 and dyo = 0.5 give 41,
            // which with ylat0 = -90 and dy = 1 is row 131. The clamp gives the border row to
            // cells outside the model grid.
            const int jjy =
                std::clamp(nint((g.lat0 + static_cast<float>(jy) * g.dyo - grid.ylat0) / grid.dy),
                           0, grid.nymin1);
            for (int ix = 0; ix < g.nx; ++ix) {
                const int iix = std::clamp(
                    nint((g.lon0 + static_cast<float>(ix) * g.dxo - grid.xlon0) / grid.dx), 0,
                    grid.nxmin1);
                // Each level is weighted by the distance to the other one. For levels at 100 and
                // 200 and a middle height of 130, dz1 = 30 and dz2 = 70, so the upper density
                // counts 0.3 and the lower 0.7.
                og.densityoutgrid(ix, jy, kz) =
                    (met.rho(iix, jjy, kzz, slot) * dz1 + met.rho(iix, jjy, kzz - 1, slot) * dz2) /
                    dz;
                if (with_dry)
                    og.densitydrygrid(ix, jy, kz) = (met.rho_dry(iix, jjy, kzz, slot) * dz1 +
                                                     met.rho_dry(iix, jjy, kzz - 1, slot) * dz2) /
                                                    dz;
            }
        }
    }
}

// Moist over dry density. Needs output_densities to have run with with_dry for the same view and
// at least nlev levels, as both fields are read from og.
void dry_ratio(outg_mod& og, const GridView& g, int nlev) {
    for (int kz = 1; kz <= nlev; ++kz)
        for (int jy = 0; jy < g.ny; ++jy)
            for (int ix = 0; ix < g.nx; ++ix)
                og.factor_drygrid(ix, jy, kz) =
                    og.densityoutgrid(ix, jy, kz) / og.densitydrygrid(ix, jy, kz);
}

// Factor per cell from accumulated sum to output value. Forward, a volume of 2e9 and outnum = 4
// give 500 / 4 = 125. Otherwise the factor is the same in every cell: loutaver = 3600 and outnum =
// 4 give 900. outnum must not be zero.
void concentration_factor(const run_settings& c, outg_mod& og, const GridView& g, int nlev,
                          float outnum) {
    const float back = static_cast<float>(c.loutaver) / outnum;
    for (int kz = 1; kz <= nlev; ++kz)
        for (int jy = 0; jy < g.ny; ++jy)
            for (int ix = 0; ix < g.nx; ++ix)
                og.factor3d(ix, jy, kz) =
                    c.ldirect == 1 ? (1.0e12f / (*g.volume)(ix, jy, kz)) / outnum : back;
}

// Flat table indexed ks * (npsa + 1) + kp, both counted from 1, so row 0 and column 0 are padding;
// with npsa = 3, species 2 and slot 1 sit at entry 9. A forward run keeps the 1.0 everywhere,
// which makes dividing by it harmless. Note that xmass takes the release point first.
TotMu release_divisor(const run_settings& set, const species_table& spec, const release_dims& rel,
                      const point_mod& p) {
    TotMu t;
    t.npsa = rel.maxpointspec_act;
    t.v.assign(static_cast<std::size_t>((spec.nspec + 1) * (t.npsa + 1)), 1.0f);
    if (set.ldirect != 1)
        for (int ks = 1; ks <= spec.nspec; ++ks)
            for (int kp = 1; kp <= t.npsa; ++kp)
                t.v[static_cast<std::size_t>(ks * (t.npsa + 1) + kp)] = p.xmass(kp, ks);
    return t;
}

// Reduces the nclassunc classes of each cell to a mean and a spread for one species, release slot
// and age class, overwriting the previous result in og. The totals in sums are added to and not
// reset, so the caller must zero them before the first call of a series.
void class_statistics(const outgrid_numbers& c, outg_mod& og, const GridView& g, int ks, int kp,
                      int nage, bool wet, bool dry, TotalSums* sums) {
    const int nzg = c.numzgrid;
    float classes[nclassunc];
    TotalSums unused;  // the sums when the caller wants none
    TotalSums& s = sums ? *sums : unused;
    // one deposition accumulator of the cell into its mean and spread, added to the sums
    auto deposition = [&](const FArray<float, 6>& acc, FArray<float, 2>& mean,
                          FArray<float, 2>& sigma, float& sum, float& sumsigma, int ix, int jy) {
        // The class index of the accumulators starts at 1, the local array at 0.
        for (int k = 0; k < nclassunc; ++k) classes[k] = acc(ix, jy, ks, kp, k + 1, nage);
        mean_sp(classes, nclassunc, mean(ix, jy), sigma(ix, jy));
        sum += mean(ix, jy);
        sumsigma += sigma(ix, jy);
    };
    for (int jy = 0; jy < g.ny; ++jy) {
        for (int ix = 0; ix < g.nx; ++ix) {
            // outgrid_init lays out the deposition accumulators and their work fields only for
            // ldirect > 0, so wet and dry must be false in other runs.
            if (wet)
                deposition(*g.wetgridunc, og.wetgrid, og.wetgridsigma, s.wet, s.wetsigma, ix, jy);
            if (dry)
                deposition(*g.drygridunc, og.drygrid, og.drygridsigma, s.dry, s.drysigma, ix, jy);
            for (int kz = 1; kz <= nzg; ++kz) {
                for (int k = 0; k < nclassunc; ++k)
                    classes[k] = (*g.gridunc)(ix, jy, kz, ks, kp, k + 1, nage);
                mean_sp(classes, nclassunc, og.grid(ix, jy, kz), og.gridsigma(ix, jy, kz));
                s.grid += og.grid(ix, jy, kz);
                s.gridsigma += og.gridsigma(ix, jy, kz);
            }
        }
    }
}

namespace {

// Air density and moist-to-dry density ratio at model level 1 of the column nearest to each
// receptor, storage slot `slot` (entries 1 .. numreceptor).
void receptor_densities(const met_grid& grid, const met_fields& met, const receptor_set& rec,
                        int slot, float* densityoutrecept, float* factor_dryrecept) {
    // Receptor positions are already in grid units, so rounding gives the nearest column: 12.6
    // becomes 13. The clamp keeps receptors beyond the edge on the border column.
    for (int i = 1; i <= rec.numreceptor; ++i) {
        const int iix = std::clamp(nint(rec.xreceptor[i]), 0, grid.nxmin1);
        const int jjy = std::clamp(nint(rec.yreceptor[i]), 0, grid.nymin1);
        densityoutrecept[i] = met.rho(iix, jjy, 1, slot);
        if (factor_dryrecept)
            factor_dryrecept[i] = densityoutrecept[i] / met.rho_dry(iix, jjy, 1, slot);
    }
}

// The receptor records of one output time: mixing ratios into "receptor_pptv" (iout 2 or 3),
// then concentrations into "receptor_conc" (iout 1, 3 or 5), and the density ratios into
// "factor_dryreceptor" when they are given. A receptor file that the start-up has not opened
// is opened here.
void write_receptor_records(const OutputView& v, const receptor_set& rec, open_files& units,
                            int itime, float outnum, const float* densityoutrecept,
                            const float* factor_dryrecept) {
    const int nr = rec.numreceptor;
    // Without receptors no file is opened or created; receptor_output still clears the samples.
    if (nr < 1) return;
    Record t;
    // The same time record goes ahead of the data in every file written below.
    t.i4(itime);
    if (v.set.iout_kind == 2 || v.set.iout_kind == 3) {
        RecordWriter& f =
            receptor_file(v.paths, v.grid, rec, units.unitoutreceptppt, "receptor_pptv");
        f.write(t);
        for (int ks = 1; ks <= v.spec.nspec; ++ks) {
            Record r;
            // The concentration is divided by air density and scaled by the ratio of molar masses.
            // A sample of 2e-12 with outnum = 2 gives 1; for a species as heavy as weightair and a
            // density of 1.25 the result is 0.8.
            for (int i = 1; i <= nr; ++i)
                r.r4(((((1.0e12f * rec.creceptor(i, ks)) / outnum) * weightair) /
                      v.spec.weightmolar[ks]) /
                     densityoutrecept[i]);
            f.write(r);
        }
    }
    if (v.set.iout_kind == 1 || v.set.iout_kind == 3 || v.set.iout_kind == 5) {
        RecordWriter& f = receptor_file(v.paths, v.grid, rec, units.unitoutrecept, "receptor_conc");
        f.write(t);
        for (int ks = 1; ks <= v.spec.nspec; ++ks) {
            Record r;
            for (int i = 1; i <= nr; ++i) r.r4((1.0e12f * rec.creceptor(i, ks)) / outnum);
            f.write(r);
        }
    }
    if (factor_dryrecept) {
        // Unlike the two files above, this one has no handle in units: it is opened for append,
        // given two records and closed at each output time.
        RecordWriter f;
        outio::open_output(f, outio::output_dir(v.paths) + "factor_dryreceptor", true);
        f.write(t);
        Record r;
        for (int i = 1; i <= nr; ++i) r.r4(factor_dryrecept[i]);
        f.write(r);
        f.close();
    }
}

}  // namespace

// The local arrays have one entry more than maxreceptor because receptors count from 1;
// numreceptor must not exceed maxreceptor. Call it once per output time, after everything else
// that reads creceptor, since the samples of all species are zeroed at the end.
void receptor_output(const OutputView& v, receptor_set& rec, open_files& units, int slot,
                     bool with_dry, int itime, float outnum) {
    float densityoutrecept[maxreceptor + 1] = {};
    float factor_dryrecept[maxreceptor + 1] = {};
    float* dry = with_dry ? factor_dryrecept : nullptr;
    receptor_densities(v.grid, v.met, rec, slot, densityoutrecept, dry);
    write_receptor_records(v, rec, units, itime, outnum, densityoutrecept, dry);
    rec.creceptor.fill(0.0f);
}

// Opens only the files asked for and starts each with the output time. A writer whose switch is
// off stays as it was passed in, so the caller must test the same switch before writing to it.
void open_species_files(RecordWriter& fconc, RecordWriter& fpptv, bool conc, bool pptv,
                        const std::string& conc_name, const std::string& pptv_name, int itime) {
    Record first;
    first.i4(itime);
    if (conc) {
        outio::open_output(fconc, conc_name, false);
        fconc.write(first);
    }
    if (pptv) {
        outio::open_output(fpptv, pptv_name, false);
        fpptv.write(first);
    }
}

// With on false, no cell passes the test and dep is never read, yet sparse_field is still called
// for the field. A deposition of 3e-6 on an area of 1.5e6 gives 3e6 / 1.5e6 = 2, times the factor
// s that sparse_field hands in.
void deposition_field(RecordWriter& f, outg_mod& og, const FArray<float, 2>& dep, bool on,
                      int nxg, int nyg, const FArray<float, 2>& area) {
    sparse_field(
        f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1, SparseForm::twod,
        [&](int ix, int jy, int) { return on && dep(ix, jy) > smallnum; },
        [&](int ix, int jy, int, float s) { return ((1.0e12f * s) * dep(ix, jy)) / area(ix, jy); });
}

void dry_ratio_field(RecordWriter& f, outg_mod& og, int nxg, int nyg, int nlev) {
    sparse_field(
        f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nlev, SparseForm::threed,
        [&](int ix, int jy, int kz) {
            // Cells with a ratio of exactly 1 are left out. The two comparisons also leave out
            // NaN, which a single test for inequality with 1 would let through.
            const float r = og.factor_drygrid(ix, jy, kz);
            return r > 1.0f || r < 1.0f;
        },
        [&](int ix, int jy, int kz, float s) { return og.factor_drygrid(ix, jy, kz) * s; });
}

// Summed spread over summed mean, so 5 over 20 gives 0.25. A total that is zero or negative gives
// 0 and avoids the division.
void relative_uncertainties(const TotalSums& t, float& gridtotalunc, float& wetgridtotalunc,
                            float& drygridtotalunc) {
    gridtotalunc = t.grid > 0.0f ? t.gridsigma / t.grid : 0.0f;
    wetgridtotalunc = t.wet > 0.0f ? t.wetsigma / t.wet : 0.0f;
    drygridtotalunc = t.dry > 0.0f ? t.drysigma / t.dry : 0.0f;
}

// Prints only at verbosity 1 exactly, not at higher values. read_clock comes first because
// clock_ticks takes its count from report.
void checkpoint(run_report& report, const std::string& label) {
    if (report.verbosity != 1) return;
    say(label);
    read_clock(report);
    say("SYSTEM_CLOCK", static_cast<long long>(clock_ticks(report)));
}

}  // namespace zx::outc
