// Build constants: capacities of the build, physical constants, file units.
#pragma once

#include <cstdint>

namespace zx {

// Capacities of the meteorological grid.
constexpr int nxmax = 181;  // grid columns, 1
constexpr int nymax = 91;  // grid rows, 1
constexpr int nuvzmax = 92;  // levels of the wind as read, 1
constexpr int nwzmax = 92;  // levels of the vertical wind as read, 1
constexpr int nzmax = 92;  // transformed levels, 1
constexpr int nxshift = 0;  // columns a global grid is shifted by, 1
constexpr int nconvlevmax = nuvzmax - 1;  // levels of the convection scheme, 1
constexpr int na = nconvlevmax + 1;  // levels of the convection work arrays, 1

// Nested meteorological input does not exist in this build.
constexpr int maxnests = 0;  // nested meteorological grids, 1
constexpr int nxmaxn = 0;  // columns of a nested grid, 1
constexpr int nymaxn = 0;  // rows of a nested grid, 1

// Particles, species, classes, receptors, files.
constexpr int maxpart = 1000000;  // particle slots, 1
constexpr int maxspec = 1;  // species, 1
constexpr int maxageclass = 1;  // age classes, 1
constexpr int nclassunc = 1;  // uncertainty classes, 1
constexpr int maxreceptor = 20;  // receptors, 1
constexpr int maxwf = 50000;  // meteorological files in the list, 1
constexpr int numwfmem = 2;  // field storage slots, 1
constexpr int maxcolumn = 3000;  // particles per boundary column of the domain fill, 1
constexpr int maxrand = 1000000;  // random numbers in the pool, 1
constexpr int maxpoint = 1000;  // names kept per release point; later points share the last

// Land use and aerosol size classes.
constexpr int numclass = 13;  // land-use classes, 1
constexpr int ni = 11;  // aerosol size classes, 1
constexpr int numpf = 1;  // precipitation fields

// Time and mixing-height limits.
constexpr int idiffmax = 21600;  // largest gap between meteorological files, s
constexpr int idiffnorm = 10800;  // gap between meteorological files that earns a warning
constexpr int numpath = 4;  // path entries of the pathnames file, 1
constexpr int minstep = 1;  // smallest internal time step of the particles (s)
constexpr float hmixmin = 100.0f;  // smallest mixing height, m
constexpr float hmixmax = 4500.0f;  // largest mixing height, m

// Physical constants. Further constants are added here with the values the physics uses.
constexpr float pi = 3.14159265f;  // 1
constexpr float r_earth = 6.371e6f;  // radius of the earth, m
constexpr float r_air = 287.05f;  // gas constant of dry air, J kg-1 K-1
constexpr float ga = 9.81f;  // gravity, m/s2
constexpr float cpa = 1004.6f;  // specific heat of dry air at constant pressure, J kg-1 K-1
constexpr float karman = 0.4f;  // von Karman constant, 1
constexpr float pi180 = pi / 180.0f;  // radians per degree, 1/degree
// Default diffusivities (m2/s), also settable in COMMAND.
constexpr float d_trop_default = 50.0f;  // m2/s
constexpr float d_strat_default = 0.1f;  // m2/s

// Particle-store markers.
constexpr int32_t free_slot = -999999999;  // itra1 of a free particle slot, s
constexpr int32_t no_time = 999999999;  // memtime of an empty field slot, s

}  // namespace zx
