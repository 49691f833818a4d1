// Placeholders for procedures whose work has not been built into this program yet. Each is a
// weak definition: the real procedure, once built, replaces it at link time.
#include "driver/driver.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/meteo.hpp"
#include "output/output.hpp"
#include "particles/particles.hpp"

#define ZX_LATER __attribute__((weak))

namespace zx {

ZX_LATER void readcommand(Model&) {}
ZX_LATER void com_mod_allocate_part(Model&, int) {}
ZX_LATER void com_mod_allocate_nests(Model&) {}
ZX_LATER void readageclasses(Model&) {}
ZX_LATER void readavailable(Model&) {}
ZX_LATER void readoutgrid(Model&) {}
ZX_LATER void readoutgrid_nest(Model&) {}
ZX_LATER void readreceptors(Model&) {}
ZX_LATER void readlanduse(Model&) {}
ZX_LATER void readreleases(Model&) {}
ZX_LATER void coordtrafo(Model&) {}
ZX_LATER void openreceptors(Model&) {}

ZX_LATER void gridcheck_ecmwf(Model&) {}
ZX_LATER void gridcheck_gfs(Model&) {}
ZX_LATER void gridcheck_nests(Model&) {}
ZX_LATER void assignland(Model&) {}
ZX_LATER void readdepo(Model&) {}
// Until the land-use based velocities exist: the constant velocity of each species.
ZX_LATER void getvdep(Model& m, int, int, int, float, float, float, float, float, float, float,
                      float, float* vdepo) {
    for (int ks = 1; ks <= m.com.nspec; ++ks) vdepo[ks] = m.com.dryvel[ks];
}

ZX_LATER void timemanager(Model&, int) {}
ZX_LATER void readohfield(Model&) {}

ZX_LATER void outgrid_init(Model&) {}
ZX_LATER void outgrid_init_nest(Model&) {}
ZX_LATER void writeheader(Model&) {}
ZX_LATER void writeheader_nest(Model&) {}
ZX_LATER void writeheader_surf(Model&) {}
ZX_LATER void writeheader_nest_surf(Model&) {}
ZX_LATER void writeheader_txt(Model&) {}
ZX_LATER void writeheader_netcdf(Model&, bool) {}
ZX_LATER void conccalc(Model&, int, float) {}
ZX_LATER void concoutput(Model&, int, float, float& a, float& b, float& c) { a = b = c = 0; }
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

}  // namespace zx
