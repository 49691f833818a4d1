// OH climatology and the two hourly OH fields.
#pragma once

#include <array>

#include "shared/farray.hpp"

namespace zx {

struct oh_mod {
    FArray<float, 4> OH_field;
    FArray<float, 4> OH_hourly;
    std::array<int, 3> memOHtime{};
    int nxOH = 0, nyOH = 0, nzOH = 0;
};

}  // namespace zx
