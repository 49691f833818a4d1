// Per-release binary output of backward runs: for every species and release point one file,
// named by the release start, that gathers the surface-layer residence-time field of the
// release at every output time at which the release is active.
#include <set>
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

// At the first call of the run an existing "dates" is kept as "dates.old" and restarted;
// then the line of this output time is appended.
void inversion_dates(const run_paths& paths, outg_mod& og, const std::string& stamp) {
    const std::string dir = outio::output_dir(paths);
    const std::string dates = dir + "dates";
    // The test reads og.lstart, which the caller clears only after all fields are written. Later
    // calls of the run skip the restart and just append.
    if (og.lstart && outio::file_exists(dates)) {
        say("warning: replacing old dates file");
        outio::keep_dates(dir, "dates.old");
        outio::put_text_line(dates, "", false);
    }
    outio::put_text_line(dates, stamp, true);
}

// Shared by the mother and the nested grid; g.nest selects the flags, the file prefix and the log
// lines. The densities and factors in og are prepared once per call, then each species and release
// slot appends one block: the date records followed by one surface field per age class. A null
// `sums` means no totals are gathered.
void inversion_fields(const OutputView& v, run_report& report, const point_mod& p, outg_mod& og,
                      const outc::GridView& g, int itime, float outnum, outc::TotalSums* sums) {
    const bool mother = !g.nest;
    const int npsa = v.rel.maxpointspec_act;
    // Both names are references into og, so clearing an entry of startrel lasts into the next
    // call, and the mother and nested grids keep separate states. This function only reads
    // `first`; the callers reset it afterwards, so every test of it within one call agrees.
    bool& first = mother ? og.lstart : og.lnstart;
    std::vector<bool>& startrel = mother ? og.lstartrel : og.lnstartrel;
    const std::string dir = outio::output_dir(v.paths);

    // Slots are counted from 1, hence npsa + 1 elements with element 0 unused. A vector that is
    // too short is rebuilt with every slot marked as not yet started.
    if (first || static_cast<int>(startrel.size()) < npsa + 1)
        startrel.assign(static_cast<std::size_t>(npsa) + 1, true);
    say_line(outio::flags_line(mother ? "lstartrel = " : "lnstartrel = ", startrel, npsa));
    if (mother) outc::checkpoint(report, "inside concoutput_inversion ");

    int jjjjmmdd = 0, ihmmss = 0;
    // itime is in seconds and bdate in days: itime = -43200 gives bdate - 0.5, twelve hours
    // earlier.
    caldate(v.set.bdate + static_cast<double>(itime) / 86400.0, jjjjmmdd, ihmmss);
    const std::string stamp = i8_8(jjjjmmdd) + i6_6(ihmmss);
    if (mother) {
        inversion_dates(v.paths, og, stamp);
        if (first) outio::put_text_line(dir + "releases_out", "", false);
        say("after creating dates files: lstart = ", first);
    } else {
        say("outnum:", outnum);
        say("datetime:", stamp);
    }

    const outc::TotMu mu = outc::release_divisor(v.set, v.spec, v.rel, p);
    if (mother) outc::checkpoint(report, "concoutput_inversion 2");

    const int nzg = v.outn.numzgrid;
    outc::output_densities(v.grid, v.met, og, g, nzg, 2, true);
    outc::dry_ratio(og, g, nzg);
    outc::concentration_factor(v.set, og, g, nzg, outnum);
    if (mother) outc::checkpoint(report, "concoutput_inversion 3 (sd)");

    // Release points that start in the same second share one file name: the blocks of the
    // later points go into the same file after the earlier point's, never in place of them.
    std::set<std::string> opened;
    const std::string prefix = mother ? "grid_time_" : "grid_time_nest_";
    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        const std::string anspec = i3_3(ks);
        for (int kp = 1; kp <= npsa; ++kp) {
            say("itime = ", itime);
            if (!mother) say("lage(1) = ", v.rel.lage[1]);
            say("ireleasestart(kp) = ", p.ireleasestart(kp));
            say("ireleaseend(kp) = ", p.ireleaseend(kp));
            // With one age class, a release is written only while its particles can exist. For a
            // start of -7200, an end of -3600 and lage[1] = 86400, blocks appear for itime from
            // -93600 to -3600, both included. The subtraction is done in long long so that a large
            // age limit cannot overflow int. A skipped slot keeps its startrel flag and adds
            // nothing to the sums. With several age classes no slot is skipped.
            if (v.rel.nageclass == 1 &&
                (itime > p.ireleaseend(kp) ||
                 static_cast<long long>(itime) <
                     static_cast<long long>(p.ireleasestart(kp)) - v.rel.lage[1]))
                continue;

            const std::string relstamp = outio::date_stamp(v.set, p.ireleasestart(kp));
            if (mother) {
                say("areldate/areltime = ", relstamp);
            } else {
                say(relstamp);
                say(stamp);
            }

            const std::string base = relstamp + "_" + anspec;
            const std::string name = dir + prefix + base;
            const bool fresh = (startrel[kp] || !outio::file_exists(name)) &&
                               opened.count(name) == 0;
            RecordWriter f;
            outio::open_output(f, name, !fresh);
            opened.insert(name);
            // A name is listed only when its file is begun anew, not when a block is appended, and
            // the nested grid adds no lines.
            if (fresh && mother) outio::put_text_line(dir + "releases_out", base, true);
            outio::write_date_records(f, jjjjmmdd, ihmmss);
            startrel[kp] = false;

            const float tm = mu(ks, kp);
            for (int nage = 1; nage <= v.rel.nageclass; ++nage) {
                // This must precede the field below, whose lambdas read og.grid without naming
                // species, slot or class. The two false arguments switch off wet and dry
                // deposition.
                outc::class_statistics(v.outn, og, g, ks, kp, nage, false, false, sums);
                if (mother) {
                    outc::checkpoint(report, "concoutput_inversion 4 (output)");
                    outc::checkpoint(report, "concoutput_inversion (Wet deposition)");
                    outc::checkpoint(report, "concoutput_inversion (Concentrations)");
                }
                // The level argument is ignored and fixed at 1. Cells must exceed smallnum to
                // count as present. With s = 1, a grid value of 2, a factor of 3 and tm = 4, the
                // stored value is 1.5.
                sparse_field(
                    f, og.sparse_dump_i, og.sparse_dump_r, g.nx, g.ny, 1, SparseForm::firstlevel,
                    [&](int ix, int jy, int) { return og.grid(ix, jy, 1) > smallnum; },
                    [&](int ix, int jy, int, float s) {
                        return ((s * og.grid(ix, jy, 1)) * og.factor3d(ix, jy, 1)) / tm;
                    });
            }
            f.close();
        }
    }

    const std::string fname = dir + (mother ? "factor_drygrid" : "factor_drygrid_nest");
    RecordWriter f;
    // The first call replaces a ratio file that is already there; later calls append one field
    // each.
    outio::open_output(f, fname, outio::file_exists(fname) && !first);
    outc::dry_ratio_field(f, og, g.nx, g.ny, 1);
    f.close();
}

}  // namespace

void concoutput_inversion(const OutputView& v, receptor_set& rec, run_report& report,
                          const point_mod& p, outg_mod& og, unc_mod& u, int itime, float outnum,
                          float& gridtotalunc, float& wetgridtotalunc, float& drygridtotalunc) {
    outc::TotalSums t;
    inversion_fields(v, report, p, og, outc::mother_grid(v.outn, og, u), itime, outnum, &t);
    outc::relative_uncertainties(t, gridtotalunc, wetgridtotalunc, drygridtotalunc);
    // Cleared only now, because inversion_fields needs the flag for "dates", "releases_out", the
    // slot flags and the ratio file.
    og.lstart = false;
    say("after writing output files: lstart = ", og.lstart);
    u.gridunc.fill(0.0f);
    rec.creceptor.fill(0.0f);
}

// Works on lnstart and lnstartrel, so it neither needs nor changes the mother grid's flags, and it
// yields no uncertainty totals.
void concoutput_inversion_nest(const OutputView& v, receptor_set& rec, run_report& report,
                               const point_mod& p, outg_mod& og, unc_mod& u, int itime,
                               float outnum) {
    inversion_fields(v, report, p, og, outc::nest_grid(v.outn, og, u), itime, outnum, nullptr);
    og.lnstart = false;
    u.griduncn.fill(0.0f);
    rec.creceptor.fill(0.0f);
}

}  // namespace zx
