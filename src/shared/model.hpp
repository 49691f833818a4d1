// The whole state of one model run: one instance of every shared record, the random
// generators' internal state and the meteorological source kind.
#pragma once

#include "shared/com_mod.hpp"
#include "shared/conv_mod.hpp"
#include "shared/flux_mod.hpp"
#include "shared/hanna_mod.hpp"
#include "shared/interpol_mod.hpp"
#include "shared/netcdf_output_mod.hpp"
#include "shared/oh_mod.hpp"
#include "shared/outg_mod.hpp"
#include "shared/par_mod.hpp"
#include "shared/point_mod.hpp"
#include "shared/random_state.hpp"
#include "shared/unc_mod.hpp"
#include "shared/xmass_mod.hpp"

namespace zx {

struct Model {
    com_mod com;              // settings, meteorology, species, particles, files (com_mod.hpp)
    point_mod point;          // release points
    outg_mod outg;            // output-grid arrays and work grids
    unc_mod unc;              // concentration and deposition accumulators
    flux_mod flux;            // mass fluxes through the output-cell faces
    xmass_mod xmass;          // particle fractions carried over between releases
    conv_mod conv;            // convection column and cloud-base mass flux
    oh_mod oh;                // OH fields
    interpol_mod interpol;    // interpolation state of the particle being moved
    hanna_mod hanna;          // boundary-layer turbulence of the particle being moved
    netcdf_output_mod ncout;  // netCDF output state
    random_state rnd;         // generator states
    FArray<float, 1> rannumb;    // pool of Gaussian random numbers 1..maxrand, 1

    Model();
};

}  // namespace zx
