// The random generators' internal states and the seed variables of their callers.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace zx
