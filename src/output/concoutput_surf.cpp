// Surface-only binary output of one output time: the concentration (residence time) and
// mixing-ratio fields of the lowest output level with the two deposition fields, per species,
// release and age class; the density ratio of the lowest level; for the mother grid the
// "dates" line and the receptor records.
#include <string>

#include "output/output.hpp"
#include "output/output_common.hpp"
#include "output/output_files.hpp"

namespace zx {

namespace {

// The lowest output level only, the densities from storage slot 2; the file names and kinds of
// every run direction.
outc::FieldLayout surface_layout(run_report* verbose) { return {1, 2, false, verbose}; }

}  // namespace

void concoutput_surf(const OutputView& v, receptor_set& rec, open_files& units, run_report& report,
                     const point_mod& p, outg_mod& og, unc_mod& u, int itime, float outnum,
                     float& gridtotalunc, float& wetgridtotalunc, float& drygridtotalunc) {
    outc::checkpoint(report, "inside concoutput_surf ");
    // "dates" grows by one line per output time; it is not restarted here.
    outio::put_text_line(outio::output_dir(v.paths) + "dates", outio::date_stamp(v.set, itime),
                         true);

    outc::TotalSums t;
    outc::binary_fields(v, p, og, outc::mother_grid(v.outn, og, u), itime, outnum,
                        surface_layout(&report), &t);
    outc::relative_uncertainties(t, gridtotalunc, wetgridtotalunc, drygridtotalunc);

    outc::receptor_output(v, rec, units, 2, true, itime, outnum);
    u.gridunc.fill(0.0f);
}

void concoutput_surf_nest(const OutputView& v, const point_mod& p, outg_mod& og, unc_mod& u,
                          int itime, float outnum) {
    outc::binary_fields(v, p, og, outc::nest_grid(v.outn, og, u), itime, outnum,
                        surface_layout(nullptr), nullptr);
    u.griduncn.fill(0.0f);
}

}  // namespace zx
