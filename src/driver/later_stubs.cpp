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

ZX_LATER void gridcheck_gfs(Model&) {}

ZX_LATER void readohfield(Model&) {}

ZX_LATER void writeheader_netcdf(Model&, bool) {}
ZX_LATER void concoutput_netcdf(Model&, int, float, float& a, float& b, float& c) { a = b = c = 0; }
ZX_LATER void concoutput_surf(Model&, int, float, float& a, float& b, float& c) { a = b = c = 0; }
ZX_LATER void concoutput_inversion(Model&, int, float, float& a, float& b, float& c) { a = b = c = 0; }
ZX_LATER void concoutput_nest(Model&, int, float) {}
ZX_LATER void concoutput_nest_netcdf(Model&, int, float) {}
ZX_LATER void concoutput_surf_nest(Model&, int, float) {}
ZX_LATER void concoutput_inversion_nest(Model&, int, float) {}
ZX_LATER void initial_cond_calc(Model&, int, int) {}
ZX_LATER void initial_cond_output(Model&, int) {}
ZX_LATER void initial_cond_output_inversion(Model&, int) {}

ZX_LATER void readpartpositions(Model&) {}
ZX_LATER void openouttraj(Model&) {}
ZX_LATER void partoutput(Model&, int) {}
ZX_LATER void partpos_average(Model&, int, int) {}
ZX_LATER void partoutput_average(Model&, int) {}
ZX_LATER void calcfluxes(Model&, int, int, float, float, float) {}
ZX_LATER void fluxoutput(Model&, int) {}
ZX_LATER void plumetraj(Model&, int) {}

// Particle dynamics still to come: wet deposition and chemistry, convection, domain filling
// and the quasi-Lagrangian dump.
ZX_LATER void wetdepo(Model&, int, int, int) {}
ZX_LATER void ohreaction(Model&, int, int, int) {}
ZX_LATER void gethourlyoh(Model&, int) {}
ZX_LATER void convmix(Model&, int, int) {}
ZX_LATER void init_domainfill(Model&) {}
ZX_LATER void boundcond_domainfill(Model&, int, int) {}
ZX_LATER void partoutput_short(Model&, int) {}
ZX_LATER void writeprecip(Model&, int, int) {}
ZX_LATER void get_wetscav(Model&, int, int, int, int, int, float*, int64_t*, int64_t*,
                          float& wetscav) { wetscav = 0.0f; }

}  // namespace zx
