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

ZX_LATER void readohfield(Model&) {}

// Particle dynamics still to come: chemistry, domain filling and the quasi-Lagrangian dump.
ZX_LATER void ohreaction(Model&, int, int, int) {}
ZX_LATER void gethourlyoh(Model&, int) {}
ZX_LATER void init_domainfill(Model&) {}
ZX_LATER void boundcond_domainfill(Model&, int, int) {}
ZX_LATER void partoutput_short(Model&, int) {}

}  // namespace zx
