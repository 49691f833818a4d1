// The particle store (slots 1..maxpart): positions, times, masses, turbulent velocities and
// the accumulators of the averaged dump.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct particle_slots {
    int numpart = 0;  // highest slot in use, index
    // per slot 1..maxpart:
    FArray<int32_t, 1> itra1;      // time the particle has reached, s (free_slot when free)
    FArray<int32_t, 1> npoint;     // release point, index
    FArray<int32_t, 1> nclass;     // uncertainty class, index
    FArray<int32_t, 1> idt;        // time step, s
    FArray<int32_t, 1> itramem;    // release time, s
    FArray<int32_t, 1> itrasplit;  // time of the next split, s
    FArray<double, 1> xtra1;       // position in x, grid units
    FArray<double, 1> ytra1;       // position in y, grid units
    FArray<float, 1> ztra1;        // height above ground, m
    FArray<float, 2> xmass1;       // mass per species (1:maxpart, 1:maxspec), kg
    FArray<float, 1> uap, ucp, uzp;  // turbulent velocity components u, v, w, m/s
    FArray<float, 1> us, vs, ws;     // standard deviations of u, v, w at the last step, m/s
    FArray<int16_t, 1> cbt;          // sign of the vertical velocity memory, 1 (-1 reflected)
    // averaged-dump accumulators (sums over the steps of one output interval), only with ipout = 3
    FArray<int32_t, 1> npart_av;     // steps summed, 1
    FArray<float, 1> part_av_cartx, part_av_carty, part_av_cartz;  // unit vector of the position, 1
    FArray<float, 1> part_av_z;       // height above ground, m
    FArray<float, 1> part_av_topo;    // orography, m
    FArray<float, 1> part_av_pv;      // potential vorticity, pvu
    FArray<float, 1> part_av_qv;      // specific humidity, kg/kg
    FArray<float, 1> part_av_tt;      // temperature, K
    FArray<float, 1> part_av_rho;     // air density, kg/m3
    FArray<float, 1> part_av_tro;     // tropopause height, m
    FArray<float, 1> part_av_hmix;    // mixing height, m
    FArray<float, 1> part_av_uu;      // wind towards east, m/s
    FArray<float, 1> part_av_vv;      // wind towards north, m/s
    FArray<float, 1> part_av_energy;  // energy of the particle (laid out, not filled)
    // deposition weight of backward deposition runs (1:maxpart, 1:maxspec), 1
    FArray<float, 2> xscav_frac1;
};

}  // namespace zx
