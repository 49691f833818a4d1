// Build constants: capacities of the build, physical constants, file units.
#pragma once

#include <cstdint>

namespace zx {

// Capacities of the meteorological grid.
constexpr int nxmax = 181;
constexpr int nymax = 91;
constexpr int nuvzmax = 92;
constexpr int nwzmax = 92;
constexpr int nzmax = 92;
constexpr int nxshift = 0;
constexpr int nconvlevmax = nuvzmax - 1;
constexpr int na = nconvlevmax + 1;

// Nested meteorological input does not exist in this build.
constexpr int maxnests = 0;
constexpr int nxmaxn = 0;
constexpr int nymaxn = 0;

// Particles, species, classes, receptors, files.
constexpr int maxpart = 1000000;
constexpr int maxspec = 1;
constexpr int maxageclass = 1;
constexpr int nclassunc = 1;
constexpr int maxreceptor = 20;
constexpr int maxwf = 50000;
constexpr int numwfmem = 2;
constexpr int maxcolumn = 3000;
constexpr int maxrand = 1000000;
constexpr int maxpoint = 1000;  // names kept per release point; later points share the last

// Land use and aerosol size classes.
constexpr int numclass = 13;
constexpr int ni = 11;
constexpr int numpf = 1;  // precipitation fields

// Time and mixing-height limits.
constexpr int idiffmax = 21600;
constexpr int idiffnorm = 10800;  // gap between meteorological files that earns a warning
constexpr int numpath = 4;
constexpr int minstep = 1;  // smallest internal time step of the particles (s)
constexpr float hmixmin = 100.0f;
constexpr float hmixmax = 4500.0f;

// Physical constants. Further constants are added here with the values the physics uses.
constexpr float pi = 3.14159265f;
constexpr float r_earth = 6.371e6f;
constexpr float r_air = 287.05f;
constexpr float ga = 9.81f;
constexpr float cpa = 1004.6f;
constexpr float karman = 0.4f;
constexpr float pi180 = pi / 180.0f;
// Default diffusivities (m2/s), also settable in COMMAND.
constexpr float d_trop_default = 50.0f;
constexpr float d_strat_default = 0.1f;

// Particle-store markers.
constexpr int32_t free_slot = -999999999;
constexpr int32_t no_time = 999999999;

}  // namespace zx
