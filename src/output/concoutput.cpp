// Gridded binary output of one output time: concentrations (forward runs) or residence times
// (backward runs), mixing ratios, wet and dry deposition per species, release and age class,
// with the side files of the output time ("dates", "factor_drygrid", the receptor records and
// "factor_dryreceptor").
#include <algorithm>
#include <cmath>
#include <vector>

#include "shared/dates.hpp"
#include "output/output.hpp"
#include "output/output_common.hpp"
#include "output/output_files.hpp"
#include "output/sparse.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

void mean_sp(const float* x_sp, int number, float& xm, float& xs) {
    constexpr float eps = 1.0e-30f;
    float sum = 0.0f, sumsq = 0.0f;
    for (int i = 0; i < number; ++i) {
        sum += x_sp[i];
        sumsq += x_sp[i] * x_sp[i];
    }
    const float n = static_cast<float>(number);
    xm = sum / n;
    const float s = sumsq - (sum * sum) / n;
    xs = s < eps ? 0.0f : std::sqrt(s / (n - 1.0f));
}

// The field files of one output time on one output grid (mother or nested): one file per
// species of concentrations (residence times) and, when asked for, of mixing ratios, each
// holding the wet and dry deposition and the field of every release slot and age class on the
// levels of the layout, then the density-ratio field ("factor_drygrid" or
// "factor_drygrid_nest"). The class sums are added to `sums` when it is given.
void outc::binary_fields(const OutputView& v, const point_mod& p, outg_mod& og,
                         const outc::GridView& g, int itime, float outnum,
                         const outc::FieldLayout& layout, outc::TotalSums* sums) {
    const int nxg = g.nx, nyg = g.ny, nzg = layout.nlev;
    const std::string dir = outio::output_dir(v.paths);
    auto mark = [&](const char* label) {
        if (layout.verbose) outc::checkpoint(*layout.verbose, label);
    };

    // Output time and its stamps.
    const std::string tstamp = outio::date_stamp(v.set, itime);

    // Divisor per species and release slot: the quantity released in a backward run.
    const int npsa = v.rel.maxpointspec_act;
    const outc::TotMu mu = outc::release_divisor(v.set, v.spec, v.rel, p);
    mark("concoutput_surf 2");

    // Air densities on the output grid, their ratio and the concentration multiplier.
    outc::output_densities(v.grid, v.met, og, g, nzg, layout.slot, true);
    outc::dry_ratio(og, g, nzg);
    outc::concentration_factor(v.set, og, g, nzg, outnum);
    mark("concoutput_surf 3 (sd)");

    const bool bkdep = layout.deposition_runs && (v.set.wetbkdep || v.set.drybkdep);
    const bool conc_kind = v.set.iout_kind == 1 || v.set.iout_kind == 3 || v.set.iout_kind == 5;
    const bool pptv_kind = (v.set.iout_kind == 2 || v.set.iout_kind == 3) && !bkdep;
    const bool wet_on = v.set.ldirect > 0 && v.spec.wetdep && g.wetgridunc->allocated();
    const bool dry_on = v.set.ldirect > 0 && v.spec.drydep && g.drygridunc->allocated();
    const std::string nest = g.nest ? "nest_" : "";
    const std::string conc_prefix = bkdep && v.set.drybkdep   ? "grid_drydep_"
                                    : bkdep && v.set.wetbkdep ? "grid_wetdep_"
                                    : v.set.ldirect == 1      ? "grid_conc_"
                                                              : "grid_time_";
    const FArray<float, 2>& area = *g.area;
    const FArray<float, 3>& volume = *g.volume;

    // Species files.
    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        const std::string anspec = i3_3(ks);
        const std::string stamp = tstamp + "_" + anspec;
        RecordWriter fconc, fpptv;
        outc::open_species_files(fconc, fpptv, conc_kind, pptv_kind,
                                 dir + conc_prefix + nest + stamp,
                                 dir + "grid_pptv_" + nest + stamp, itime);

        for (int kp = 1; kp <= npsa; ++kp) {
            for (int nage = 1; nage <= v.rel.nageclass; ++nage) {
                outc::class_statistics(v.outn, og, g, ks, kp, nage, wet_on, dry_on, sums);
                mark("concoutput_surf 4 (output)");

                auto wet = [&](RecordWriter& f) {
                    outc::deposition_field(f, og, og.wetgrid, wet_on, nxg, nyg, area);
                };
                auto dry = [&](RecordWriter& f) {
                    outc::deposition_field(f, og, og.drygrid, dry_on, nxg, nyg, area);
                };
                auto grid_present = [&](int ix, int jy, int kz) {
                    return og.grid(ix, jy, kz) > smallnum;
                };
                if (conc_kind) {
                    mark("concoutput_surf (Wet deposition)");
                    wet(fconc);
                    mark("concoutput_surf (Dry deposition)");
                    dry(fconc);
                    mark("concoutput_surf (Concentrations)");
                    const float tm = mu(ks, kp);
                    sparse_field(fconc, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nzg,
                                 SparseForm::threed, grid_present,
                                 [&](int ix, int jy, int kz, float s) {
                                     return ((og.grid(ix, jy, kz) * s) *
                                             og.factor3d(ix, jy, kz)) /
                                            tm;
                                 });
                }
                if (pptv_kind) {
                    wet(fpptv);
                    dry(fpptv);
                    const float wm = v.spec.weightmolar[ks];
                    sparse_field(fpptv, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nzg,
                                 SparseForm::threed, grid_present,
                                 [&](int ix, int jy, int kz, float s) {
                                     return ((((((1.0e12f * s) * og.grid(ix, jy, kz)) /
                                                volume(ix, jy, kz)) /
                                               outnum) *
                                              outc::weightair) /
                                             wm) /
                                            og.densityoutgrid(ix, jy, kz);
                                 });
                }
            }
        }
        if (conc_kind) fconc.close();
        if (pptv_kind) fpptv.close();
    }

    // The density ratio of the output grid.
    RecordWriter f;
    outio::open_output(f, dir + (g.nest ? "factor_drygrid_nest" : "factor_drygrid"), true);
    outc::dry_ratio_field(f, og, nxg, nyg, nzg);
    f.close();
}

void concoutput(const OutputView& v, receptor_set& rec, open_files& units, const point_mod& p,
                outg_mod& og, unc_mod& u, int itime, float outnum, float& gridtotalunc,
                float& wetgridtotalunc, float& drygridtotalunc) {
    // The line of the output time in "dates".
    outio::write_dates_line(v.paths, og, outio::date_stamp(v.set, itime));

    // The field files with the sums of the uncertainty estimate.
    outc::TotalSums t;
    outc::binary_fields(v, p, og, outc::mother_grid(v.outn, og, u), itime, outnum,
                        outc::full_layout(v), &t);

    // Relative uncertainties.
    outc::relative_uncertainties(t, gridtotalunc, wetgridtotalunc, drygridtotalunc);

    // Receptor records, at the densities of the later time level.
    outc::receptor_output(v, rec, units, v.files.memind[2], true, itime, outnum);

    // The sampled mass of the interval is used; the deposition goes on accumulating.
    u.gridunc.fill(0.0f);
}

}  // namespace zx
