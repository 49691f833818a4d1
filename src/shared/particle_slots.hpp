// The particle store (slots 1..maxpart): positions, times, masses, turbulent velocities and
// the accumulators of the averaged dump.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct particle_slots {
    int numpart = 0;
    FArray<int32_t, 1> itra1, npoint, nclass, idt, itramem, itrasplit;
    FArray<double, 1> xtra1, ytra1;
    FArray<float, 1> ztra1;
    FArray<float, 2> xmass1;  // (1:maxpart, 1:maxspec)
    FArray<float, 1> uap, ucp, uzp, us, vs, ws;
    FArray<int16_t, 1> cbt;
    // averaged-dump accumulators, only with ipout = 3
    FArray<int32_t, 1> npart_av;
    FArray<float, 1> part_av_cartx, part_av_carty, part_av_cartz, part_av_z, part_av_topo,
        part_av_pv, part_av_qv, part_av_tt, part_av_rho, part_av_tro, part_av_hmix, part_av_uu,
        part_av_vv, part_av_energy;
    // deposition weight of backward deposition runs: (1:maxpart, 1:maxspec)
    FArray<float, 2> xscav_frac1;
};

}  // namespace zx
