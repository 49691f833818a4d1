// Placeholders for procedures whose work has not been built into this program yet. Each is a
// weak definition: the real procedure, once built, replaces it at link time.
#include "driver/driver.hpp"
#include "dynamics/advance.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/meteo.hpp"
#include "output/output.hpp"
#include "particles/particles.hpp"

#define ZX_LATER __attribute__((weak))

namespace zx {

}  // namespace zx
