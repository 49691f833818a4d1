// Surface-only binary output of one output time: the concentration (residence time) and
// mixing-ratio fields of the lowest output level with the two deposition fields, per species,
// release and age class; the density ratio of the lowest level; for the mother grid the
// "dates" line and the receptor records.
#include <cstdio>
#include <string>

#include "shared/dates.hpp"
#include "output/output.hpp"
#include "output/output_common.hpp"
#include "output/output_files.hpp"
#include "output/sparse.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// The field files and the density-ratio field of one grid. Densities come from storage slot 2.
void surface_fields(const OutputView& v, run_report& report, const point_mod& p, outg_mod& og,
                    const outc::GridView& g, int itime, float outnum, const std::string& adate,
                    const std::string& atime, outc::TotalSums* sums) {
    const int nxg = g.nx, nyg = g.ny;
    const std::string dir = outio::output_dir(v.paths);
    const bool mother = !g.nest;

    const outc::TotMu mu = outc::release_divisor(v.set, v.spec, v.rel, p);
    if (mother) outc::checkpoint(report, "concoutput_surf 2");

    outc::output_densities(v.grid, v.met, og, g, 1, 2, true);
    outc::dry_ratio(og, g, 1);
    outc::concentration_factor(v.set, og, g, 1, outnum);
    if (mother) outc::checkpoint(report, "concoutput_surf 3 (sd)");

    const bool conc_kind = v.set.iout_kind == 1 || v.set.iout_kind == 3 || v.set.iout_kind == 5;
    const bool pptv_kind = v.set.iout_kind == 2 || v.set.iout_kind == 3;
    const bool wet_on = v.set.ldirect > 0 && v.spec.wetdep && g.wetgridunc->allocated();
    const bool dry_on = v.set.ldirect > 0 && v.spec.drydep && g.drygridunc->allocated();
    const std::string nest = g.nest ? "nest_" : "";
    const std::string conc_prefix = v.set.ldirect == 1 ? "grid_conc_" : "grid_time_";
    const FArray<float, 2>& area = *g.area;
    const FArray<float, 3>& volume = *g.volume;

    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        const std::string stamp = adate + atime + "_" + i3_3(ks);
        RecordWriter fconc, fpptv;
        outc::open_species_files(fconc, fpptv, conc_kind, pptv_kind,
                                 dir + conc_prefix + nest + stamp,
                                 dir + "grid_pptv_" + nest + stamp, itime);
        for (int kp = 1; kp <= v.rel.maxpointspec_act; ++kp) {
            for (int nage = 1; nage <= v.rel.nageclass; ++nage) {
                outc::class_statistics(v.outn, og, g, ks, kp, nage, wet_on, dry_on, sums);
                if (mother) outc::checkpoint(report, "concoutput_surf 4 (output)");

                auto wet = [&](RecordWriter& f) {
                    outc::deposition_field(f, og, og.wetgrid, wet_on, nxg, nyg, area);
                };
                auto dry = [&](RecordWriter& f) {
                    outc::deposition_field(f, og, og.drygrid, dry_on, nxg, nyg, area);
                };
                auto present = [&](int ix, int jy, int) { return og.grid(ix, jy, 1) > smallnum; };
                if (conc_kind) {
                    if (mother) outc::checkpoint(report, "concoutput_surf (Wet deposition)");
                    wet(fconc);
                    if (mother) outc::checkpoint(report, "concoutput_surf (Dry deposition)");
                    dry(fconc);
                    if (mother) outc::checkpoint(report, "concoutput_surf (Concentrations)");
                    const float tm = mu(ks, kp);
                    sparse_field(fconc, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1,
                                 SparseForm::firstlevel, present,
                                 [&](int ix, int jy, int, float s) {
                                     return ((s * og.grid(ix, jy, 1)) * og.factor3d(ix, jy, 1)) /
                                            tm;
                                 });
                }
                if (pptv_kind) {
                    wet(fpptv);
                    dry(fpptv);
                    const float wm = v.spec.weightmolar[ks];
                    sparse_field(fpptv, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1,
                                 SparseForm::firstlevel, present,
                                 [&](int ix, int jy, int, float s) {
                                     return ((((((s * 1.0e12f) * og.grid(ix, jy, 1)) /
                                                volume(ix, jy, 1)) /
                                               outnum) *
                                              outc::weightair) /
                                             wm) /
                                            og.densityoutgrid(ix, jy, 1);
                                 });
                }
            }
        }
        if (pptv_kind) fpptv.close();
        if (conc_kind) fconc.close();
    }

    RecordWriter f;
    outio::open_output(f, dir + (g.nest ? "factor_drygrid_nest" : "factor_drygrid"), true);
    sparse_field(
        f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1, SparseForm::firstlevel,
        [&](int ix, int jy, int) {
            const float r = og.factor_drygrid(ix, jy, 1);
            return r > 1.0f || r < 1.0f;
        },
        [&](int ix, int jy, int, float s) { return s * og.factor_drygrid(ix, jy, 1); });
    f.close();
}

void output_stamp(const run_settings& set, int itime, std::string& adate, std::string& atime) {
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(set.bdate + static_cast<double>(itime) / 86400.0, jjjjmmdd, ihmmss);
    adate = i8_8(jjjjmmdd);
    atime = i6_6(ihmmss);
}

}  // namespace

void concoutput_surf(const OutputView& v, receptor_set& rec, open_files& units, run_report& report,
                     const point_mod& p, outg_mod& og, unc_mod& u, int itime, float outnum,
                     float& gridtotalunc, float& wetgridtotalunc, float& drygridtotalunc) {
    outc::checkpoint(report, "inside concoutput_surf ");
    std::string adate, atime;
    output_stamp(v.set, itime, adate, atime);

    // "dates" grows by one line per output time; it is not restarted here.
    const std::string dates = outio::output_dir(v.paths) + "dates";
    std::FILE* df = std::fopen(dates.c_str(), "a");
    if (!df) stop_text("cannot create or write the output file " + dates);
    const bool ok = std::fputs((adate + atime + "\n").c_str(), df) >= 0;
    if (std::fclose(df) != 0 || !ok) stop_text("cannot write the output file " + dates);

    gridtotalunc = wetgridtotalunc = drygridtotalunc = 0.0f;
    outc::TotalSums t;
    surface_fields(v, report, p, og, outc::mother_grid(v.outn, og, u), itime, outnum, adate, atime,
                   &t);
    if (t.grid > 0.0f) gridtotalunc = t.gridsigma / t.grid;
    if (t.wet > 0.0f) wetgridtotalunc = t.wetsigma / t.wet;
    if (t.dry > 0.0f) drygridtotalunc = t.drysigma / t.dry;

    float densityoutrecept[maxreceptor + 1] = {};
    float factor_dryrecept[maxreceptor + 1] = {};
    outc::receptor_densities(v.grid, v.met, rec, 2, densityoutrecept, factor_dryrecept);
    outc::write_receptor_records(v, rec, units, itime, outnum, densityoutrecept, factor_dryrecept);

    rec.creceptor.fill(0.0f);
    u.gridunc.fill(0.0f);
}

void concoutput_surf_nest(const OutputView& v, run_report& report, const point_mod& p, outg_mod& og,
                          unc_mod& u, int itime, float outnum) {
    std::string adate, atime;
    output_stamp(v.set, itime, adate, atime);
    surface_fields(v, report, p, og, outc::nest_grid(v.outn, og, u), itime, outnum, adate, atime,
                   nullptr);
    u.griduncn.fill(0.0f);
}

}  // namespace zx
