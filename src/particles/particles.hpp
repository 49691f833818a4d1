// Particle dumps, restart reader, fluxes and plume trajectories.
#pragma once

#include "shared/model.hpp"

namespace zx {

void readpartpositions(Model& m);
void openouttraj(Model& m);

}  // namespace zx
