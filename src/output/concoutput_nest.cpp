// Binary field files of the nested output grid at an output time: the files of the mother
// grid's writer, named "..._nest_", on the nested cells, with their own density-ratio file.
#include "output/output.hpp"
#include "output/output_common.hpp"

namespace zx {

void concoutput_nest(const OutputView& v, receptor_set& rec, const point_mod& p, outg_mod& og,
                     unc_mod& u, int itime, float outnum) {
    outc::binary_fields(v, p, og, outc::nest_grid(v.outn, og, u), itime, outnum,
                        outc::full_layout(v), nullptr);
    u.griduncn.fill(0.0f);
    rec.creceptor.fill(0.0f);
}

}  // namespace zx
