// Meteorological input: grid checks, field readers, vertical transformation, boundary-layer
// parameters, land-use fractions and deposition resistances.
#pragma once

#include "shared/model.hpp"

namespace zx {

void gridcheck_ecmwf(Model& m);
void gridcheck_gfs(Model& m);
void gridcheck_nests(Model& m);
void assignland(Model& m);
void readdepo(Model& m);

// Work arrays of one file read, on native levels: (0:nxmax-1, 0:nymax-1, 1:nuvzmax).
struct MetWork {
    FArray<float, 3> uuh, vvh, wwh, pvh;
    MetWork();
};

// Dry-deposition velocity of every species (vdepo[1..nspec], m/s) for one cell of slot n.
void getvdep(Model& m, int n, int ix, int jy, float ust, float temp, float pa, float l, float gr,
             float rh, float rr, float snow, float* vdepo);

void readwind_ecmwf(Model& m, int indj, int n, MetWork& w);
void calcpar(Model& m, int n, MetWork& w, int metdata_format);
void verttransform_ecmwf(Model& m, int n, MetWork& w);
// One listed file into slot n: reader, boundary-layer parameters, vertical transformation.
void readwind_and_process(Model& m, int indj, int n, int metdata_format, MetWork& w);

}  // namespace zx
