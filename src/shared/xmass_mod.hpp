// Fraction of a particle carried over between release steps, per release point.
#pragma once

#include "shared/farray.hpp"

namespace zx {

struct xmass_mod {
    FArray<double, 1> xmasssave;  // 1..numpoint
};

}  // namespace zx
