// Binary field files of the nested output grid at an output time: the files of the mother
// grid's writer, named "..._nest_", on the nested cells, with their own density-ratio file.
#include "output/output.hpp"
#include "output/output_common.hpp"

namespace zx {

void concoutput_nest(Model& m, int itime, float outnum) {
    outc::binary_fields(m, outc::nest_grid(m.com, m.outg, m.unc), itime, outnum, nullptr);
    m.unc.griduncn.fill(0.0f);
    m.com.creceptor.fill(0.0f);
}

}  // namespace zx
