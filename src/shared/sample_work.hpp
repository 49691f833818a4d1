// Work records of the sampling of the particles onto the output grids: what each sampled
// particle adds, and to which cells, worked out before it is added.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/par_mod.hpp"

namespace zx {

// The cells of one output grid that a particle adds to: nothing (outside the grid), the whole
// into its cell (ix, jy) near the grid edge and while the particle is young, otherwise spread
// by a uniform kernel one cell wide over the four cells it overlaps, from (ix, jy) towards
// (ix + sx, jy + sy), with the shares wx, wy that stay in the own column and row. Cells of the
// kernel outside the grid are left out when it is added.
struct SampleCells {
    enum : uint8_t { none = 0, whole = 1, kernel = 2 };
    int32_t ix = 0, jy = 0;  // index
    float wx = 0.0f, wy = 0.0f;  // 1
    uint8_t kind = none;
    int8_t sx = 0, sy = 0;  // -1 or 1
};

// One sampled particle of a block: whether it adds to the grids and whether it may add to a
// receptor (sampled, within a kernel), the offset of cell (0, 0) at its level, release, class
// and age in the mother accumulator (elements), its cells there, and what it adds per species
// for a sampling weight of 1 (kg m3/kg).
struct ParticleSample {
    long base = 0;
    SampleCells cells;
    bool adds = false;
    bool at_receptor = false;
    float addend[maxspec] = {};
};

// One addition of a sample onto a grid cell: the element of the mother accumulator (off >= 0)
// or of the nested one (~off), and the value added.
struct SampleAdd {
    int32_t off;
    float val;
};

// How the adding of the samples onto one output grid is shared between the threads: its cells,
// row after row, in bins of bin_cells consecutive cells; the cell additions that fell in each
// bin at the last sampling; and from them the band (thread) of each bin, for bands of about equal
// work. Which thread adds to a cell does not change what the cell gets: every cell is added to
// by one thread, in slot order.
struct SampleBalance {
    int nxg = 0, nyg = 0;
    int bin_cells = 1, nbins = 0;
    std::vector<long> load;               // per bin
    std::vector<uint8_t> band_of_bin;     // per bin
    std::vector<int> thread_load;         // per thread and bin, the sampling under way
    long bin(int cx, int cy) const { return (static_cast<long>(cy) * nxg + cx) / bin_cells; }
    int band(int cx, int cy) const { return band_of_bin[bin(cx, cy)]; }
};

// The same particle on the nested output grid.
struct NestSample {
    long base = 0;
    SampleCells cells;
};

}  // namespace zx
