// Rows of a grid worked on every core, for a pass whose work may end the run: a stop raised in
// a row leaves the parallel region (which no exception may cross) and is raised again after
// it, the one of the lowest row, which is the one a pass in order would have met first.
#pragma once

#include <climits>
#include <exception>

namespace zx {

template <class Row>
void rows_on_every_core(int first, int last, Row row) {
    std::exception_ptr failure;
    int failed_row = INT_MAX;
#pragma omp parallel for schedule(static)
    for (int j = first; j <= last; ++j) {
        try {
            row(j);
        } catch (...) {
#pragma omp critical(zx_rows_on_every_core)
            if (j < failed_row) {
                failed_row = j;
                failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zx
