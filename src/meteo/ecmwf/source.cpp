// The ECMWF kind as a meteorological source.
#include "meteo/ecmwf/ecmwf.hpp"

namespace zx {

const MetSource ecmwf_source{
    .kind = MetKind::ecmwf,
    .name = "ECMWF",
    .centre = 98,
    .gridcheck = gridcheck_ecmwf,
    .readwind = readwind_ecmwf,
    .verttransform = verttransform_ecmwf,
    .hybrid_levels = true,
    .reads_mixing_height = false,
    .level_pressure = &met_fields::prs,
};

}  // namespace zx
