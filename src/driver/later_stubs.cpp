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

ZX_LATER void readpartpositions(Model&) {}
ZX_LATER void openouttraj(Model&) {}

}  // namespace zx
