// The NCEP kind as a meteorological source.
#include "meteo/ncep/ncep.hpp"

namespace zx {

const MetSource ncep_source{
    .kind = MetKind::ncep,
    .name = "NCEP",
    .centre = 7,
    .gridcheck = gridcheck_gfs,
    .readwind = readwind_gfs,
    .verttransform = verttransform_gfs,
    .hybrid_levels = false,
    .reads_mixing_height = true,
    .level_pressure = &met_fields::pplev,
};

}  // namespace zx
