// Random generators. Each keeps one internal state (in random_state) shared by all callers;
// every caller passes its own seed variable. A negative seed re-initialises the shared state.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/random_state.hpp"

namespace zx {

float ran1(int32_t& idum, random_state& st);
float ran3(int32_t& idum, random_state& st);
float gasdev(int32_t& idum, random_state& st);
void gasdev1(int32_t& idum, float& random1, float& random2, random_state& st);

// Fills the pool rannumb(1..maxrand) with Gaussian deviates clipped to +-3, drawn with the
// program's fixed seed from the generator state st (once, at program start-up), then centred.
// Every particle reads the same pool, so a sample mean of the pool (about 1e-3, an ordinary
// sampling accident) would drift all particles alike: the vertical Langevin equation integrates
// it into a steady vertical velocity that grows as the sub-steps shrink.
void fill_random_pool(FArray<float, 1>& rannumb, random_state& st);

// Shifts and scales the pool to mean 0 and variance 1 (to single precision), its deviates
// kept within +-3.
void centre_random_pool(FArray<float, 1>& rannumb);

}  // namespace zx
