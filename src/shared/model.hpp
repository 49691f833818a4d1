// The whole state of one model run: one instance of every shared record, the random
// generators' internal state and the meteorological source kind.
#pragma once

#include <array>
#include <cstdint>

#include "shared/com_mod.hpp"
#include "shared/conv_mod.hpp"
#include "shared/flux_mod.hpp"
#include "shared/hanna_mod.hpp"
#include "shared/interpol_mod.hpp"
#include "shared/met_kind.hpp"
#include "shared/netcdf_output_mod.hpp"
#include "shared/oh_mod.hpp"
#include "shared/outg_mod.hpp"
#include "shared/par_mod.hpp"
#include "shared/point_mod.hpp"
#include "shared/unc_mod.hpp"
#include "shared/xmass_mod.hpp"

namespace zx {

// Internal states of the random generators; each generator keeps one state shared by all
// of its callers, the callers keep their own seed variables.
struct random_state {
    // ran1: the 32-entry shuffle table and the last output
    std::array<int32_t, 32> ran1_iv{};
    int32_t ran1_iy = 0;
    // ran3: the 55-entry subtractive table and its two indices
    std::array<int32_t, 56> ran3_ma{};
    int32_t ran3_inext = 0, ran3_inextp = 0;
    int32_t ran3_iff = 0;
    // gasdev / gasdev1: the spare deviate of the polar method
    int32_t gasdev_iset = 0;
    float gasdev_gset = 0.0f;
    // seed variables of the callers that keep theirs for the whole run
    int32_t idum_initialize = -7;  // ran3 (and gasdev) of the new-particle initialisation
    int32_t idum_advance = -7;     // ran3 of the particle step
    int32_t idum_release = -7;     // ran1 of the particle release
    int32_t idum_readpart = -8;    // ran1 of the restart reader (uncertainty classes)
    int32_t idum_redist = -88;     // ran3 of the convective redistribution
    int32_t idum_domainfill = -11;  // ran1 of the initial domain fill
    int32_t idum_boundcond = -11;   // ran1 of the domain-filling boundary inflow
};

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
    MetKind metdata_format = MetKind::unknown;  // kind of meteorological input, detected at start-up

    Model();
};

}  // namespace zx
