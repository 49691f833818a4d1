// Fraction of a particle carried over between release steps, per release point.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct xmass_mod {
    FArray<double, 1> xmasssave;  // particles not yet released per point 1..numpoint, 1
};

}  // namespace zx
