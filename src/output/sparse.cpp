/*
 * Writes a field in run-length form and expands such a form back into a dense vector. Each data
 * record follows a record with its length. The decoder walks the values with one current cell,
 * which steps by one while the sign bit holds and jumps to the next run's start when it flips.
 */
#include "output/sparse.hpp"

#include <cmath>

namespace zx {

void write_sparse_records(RecordWriter& out, const FArray<int32_t, 1>& dump_i,
                          const FArray<float, 1>& dump_r, const SparseCounts& n) {
    // Shifts the base so that index 1 is the first element, whatever the lower bound.
    const int32_t* di = dump_i.data() - dump_i.lbound(0);
    const float* dr = dump_r.data() - dump_r.lbound(0);
    Record r;
    r.i4(n.sp_count_i);
    out.write(r);
    out.write(di + 1, sizeof(int32_t) * static_cast<std::size_t>(n.sp_count_i));
    r.clear();
    r.i4(n.sp_count_r);
    out.write(r);
    out.write(dr + 1, sizeof(float) * static_cast<std::size_t>(n.sp_count_r));
}

// Example: starts {5, 9}, values {2, 3, -4} and first_index 5 fill cells 0, 1 and 4 with 2, 3 and
// 4.
bool sparse_decode(const std::vector<int32_t>& sparse_i, const std::vector<float>& sparse_r,
                   long first_index, std::vector<float>& field) {
    if (sparse_r.empty()) return sparse_i.empty();
    if (sparse_i.empty()) return false;
    std::size_t run = 0;
    long cell = static_cast<long>(sparse_i[0]) - first_index;
    bool sign = std::signbit(sparse_r[0]);
    for (std::size_t k = 0; k < sparse_r.size(); ++k) {
        const float v = sparse_r[k];
        if (k > 0) {
            if (std::signbit(v) != sign) {
                sign = std::signbit(v);
                ++run;
                if (run >= sparse_i.size()) return false;
                cell = static_cast<long>(sparse_i[run]) - first_index;
            } else {
                ++cell;
            }
        }
        if (cell < 0 || cell >= static_cast<long>(field.size())) return false;
        field[static_cast<std::size_t>(cell)] = std::fabs(v);
    }
    // Starts left unused mean a malformed field.
    return run + 1 == sparse_i.size();
}

}  // namespace zx
