// Work records of the sampling of the particles onto the output grids: what each sampled
// particle adds, and to which cells, worked out before it is added.
#pragma once

#include "shared/par_mod.hpp"

namespace zx {

// The cells of one output grid that a particle adds to: whole into its cell near the grid edge
// and while the particle is young, otherwise spread by a uniform kernel one cell wide over the
// four cells it overlaps (w: the shares; 1 for the whole). Cells outside the grid are left out.
struct GridCells {
    int n = 0;                   // cells, 0..4
    int cx[4] = {}, cy[4] = {};  // their columns and rows, index
    float w[4] = {};             // their shares, 1
};

// One sampled particle.
struct ParticleSample {
    int i = 0;          // slot
    bool adds = false;  // whether it adds to the grids
    bool at_receptor = false;  // whether it may add to a receptor (sampled, within a kernel)
    // offsets of cell (0, 0) at its level, release, class and age in the mother and nested
    // accumulators, elements
    long base = 0, basen = 0;
    GridCells cells, cellsn;     // its cells on the mother and nested grids
    float addend[maxspec] = {};  // what it adds per species for a sampling weight of 1, kg m3/kg
};

}  // namespace zx
