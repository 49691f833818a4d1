// Random generators. Each keeps one internal state (in random_state) shared by all callers;
// every caller passes its own seed variable. A negative seed re-initialises the shared state.
#pragma once

#include <cstdint>

#include "shared/model.hpp"

namespace zx {

float ran1(int32_t& idum, random_state& st);
float ran3(int32_t& idum, random_state& st);
float gasdev(int32_t& idum, random_state& st);
void gasdev1(int32_t& idum, float& random1, float& random2, random_state& st);

// Fills the pool of maxrand Gaussian deviates clipped to +-3 (program start-up, step 1).
void fill_random_pool(Model& m);

}  // namespace zx
