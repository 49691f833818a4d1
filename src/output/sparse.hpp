// Run-length form of the gridded fields of the binary output. A field is four records: the
// number of runs, the linear index of the first cell of each run, the number of stored cells,
// and the stored values, whose sign bit is positive in odd runs and negative in even runs.
// Cells are visited level by level (outermost), row by row, column by column (innermost); a
// run goes on across the end of a row and of a level as long as the cells are stored.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "shared/farray.hpp"
#include "shared/fortio.hpp"

namespace zx {

// Smallest positive normal single-precision number: the presence limit of a stored cell.
constexpr float smallnum = 1.1754944e-38f;

// Linear index of the cells: 2-D fields ix + jy*nx; 3-D fields ix + jy*nx + kz*nx*ny with
// levels from 1 (so a 3-D field never holds an index below nx*ny); fields of the first level
// only use the 3-D form with kz = 1.
enum class SparseForm { twod, threed, firstlevel };

struct SparseCounts {
    int32_t sp_count_i = 0;
    int32_t sp_count_r = 0;
};

// Writes the four records of one field held in dump_i / dump_r (1-based work vectors).
void write_sparse_records(RecordWriter& out, const FArray<int32_t, 1>& dump_i,
                          const FArray<float, 1>& dump_r, const SparseCounts& n);

// Encodes one field of nx x ny cells (times nz levels for the 3-D form; 1 level otherwise)
// into the work vectors and writes its four records. present(ix, jy, kz) tells whether a cell
// is stored; value(ix, jy, kz, sp_fact) gives its stored value with the run sign as a factor
// (each writer applies the factors in its own order). kz runs from 1.
template <class Present, class Value>
SparseCounts sparse_field(RecordWriter& out, FArray<int32_t, 1>& dump_i, FArray<float, 1>& dump_r,
                          int nx, int ny, int nz, SparseForm form, Present&& present,
                          Value&& value) {
    SparseCounts n;
    bool sp_zer = true;
    float sp_fact = -1.0f;
    int32_t* di = dump_i.data() - dump_i.lbound(0);  // di[1] is dump_i(1)
    float* dr = dump_r.data() - dump_r.lbound(0);
    const int nlev = form == SparseForm::threed ? nz : 1;
    const int32_t plane = static_cast<int32_t>(nx) * ny;
    for (int kz = 1; kz <= nlev; ++kz) {
        const int32_t base = form == SparseForm::twod ? 0 : kz * plane;
        for (int jy = 0; jy < ny; ++jy) {
            for (int ix = 0; ix < nx; ++ix) {
                if (present(ix, jy, kz)) {
                    if (sp_zer) {
                        ++n.sp_count_i;
                        di[n.sp_count_i] = ix + jy * nx + base;
                        sp_fact = -sp_fact;
                    }
                    ++n.sp_count_r;
                    dr[n.sp_count_r] = value(ix, jy, kz, sp_fact);
                    sp_zer = false;
                } else {
                    sp_zer = true;
                }
            }
        }
    }
    write_sparse_records(out, dump_i, dump_r, n);
    return n;
}

// Reads a field back: `field` holds ncells values (prefilled with the value of a cell that is
// not stored) for the linear indices first_index .. first_index + ncells - 1. The first value
// opens run 1, each change of the sign bit opens the next run; a stored value is its
// magnitude. False when the field is not well formed (run count and sign changes disagree,
// more values than cells, an index outside the field).
bool sparse_decode(const std::vector<int32_t>& sparse_i, const std::vector<float>& sparse_r,
                   long first_index, std::vector<float>& field);

}  // namespace zx
