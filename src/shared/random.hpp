// Random generators. Each keeps one internal state (in random_state) shared by all callers;
// every caller passes its own seed variable. A negative seed re-initialises the shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/farray.hpp"
#include "shared/random_state.hpp"

namespace zx {

float ran1(int32_t& idum, random_state& st);
float ran3(int32_t& idum, random_state& st);
float gasdev(int32_t& idum, random_state& st);
void gasdev1(int32_t& idum, float& random1, float& random2, random_state& st);

// Fills the pool rannumb(1..maxrand) with Gaussian deviates drawn with the program's fixed
// seed from the generator state st (once, at program start-up), whitens their spectrum, clips
// them to +-3 and centres them. Every particle reads the same pool, in long runs of consecutive
// entries from a random start, so the pool's sampling accidents act on all particles alike: a
// sample mean (about 1e-3) would be integrated by the vertical Langevin equation into a steady
// vertical velocity, and sample autocorrelations (about 1e-3 at each lag) would put the
// variance of the velocity, a sum over the last T / (2 dt) deviates, a few per cent off. The
// whitened pool has mean 0 and no circular autocorrelation at any lag.
void fill_random_pool(FArray<float, 1>& rannumb, random_state& st);

// The same in two parts: the draws, which are all of it that reads or changes the generator
// state st, and the rest (whitening, clipping, centring), which needs only the deviates.
// fill_random_pool(rannumb, st) is finish_random_pool(draw_random_pool(st), rannumb).
std::vector<double> draw_random_pool(random_state& st);
void finish_random_pool(std::vector<double> x, FArray<float, 1>& rannumb);

// Shifts and scales the pool to mean 0 and variance 1 (to single precision), its deviates
// kept within +-3.
void centre_random_pool(FArray<float, 1>& rannumb);

}  // namespace zx
