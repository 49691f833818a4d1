// Test helpers for the meteorological fields: a grid laid out in the model as the grid check
// leaves it for a hybrid-level source, and analytic native-level columns.
#pragma once

#include <cmath>
#include <vector>

#include "../tools/metgen/metgen.hpp"
#include "convection_fixture.hpp"
#include "meteo/cmapf.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/meteo.hpp"
#include "meteo/ncep/ncep.hpp"

namespace mftest {

// Grid of nxfield x ny points from (lon0, lat0) with spacings dx, dy and nlev hybrid levels
// (metgen's coefficients, model top ptop), every level present.
inline void set_grid(zx::Model& m, int nxfield, int ny, float lon0, float lat0, float dx,
                     float dy, int nlev, double ptop = 200.0) {
    zx::com_mod& c = m.com;
    c.nxfield = nxfield;
    c.ny = ny;
    c.dx = dx;
    c.dy = dy;
    c.ylat0 = lat0;
    float xaux1 = lon0 > 180.0f ? lon0 - 360.0f : lon0;
    float xaux2 = lon0 + (nxfield - 1) * dx;
    if (xaux2 > 180.0f) xaux2 -= 360.0f;
    if (xaux1 > xaux2) xaux2 += 360.0f;
    c.xlon0 = xaux1;
    c.xglobal = std::fabs(xaux2 + dx - 360.0f - xaux1) < 0.001f;
    c.nx = c.xglobal ? nxfield + 1 : nxfield;
    c.nxmin1 = c.nx - 1;
    c.nymin1 = ny - 1;
    c.dxconst = 180.0f / (dx * 6371000.0f * 3.1415927f);
    c.dyconst = 180.0f / (dy * 6371000.0f * 3.1415927f);
    c.sglobal = c.xglobal && std::fabs(lat0 + 90.0f) < 0.001f;
    c.nglobal = c.xglobal && std::fabs(lat0 + (ny - 1) * dy - 90.0f) < 0.001f;
    c.switchsouthg = c.sglobal ? (-75.0f - lat0) / dy : 999999.0f;
    c.switchnorthg = c.nglobal ? (75.0f - lat0) / dy : 999999.0f;
    // Polar stereographic maps placing 75 degrees latitude at longitudes 0 and 180 on the grid
    // positions (0, 0) and (90/dy, 90/dy).
    if (c.sglobal) {
        zx::stlmbr(c.southpolemap, -90.0f, 0.0f);
        zx::stcm2p(c.southpolemap, 0.0f, 0.0f, -75.0f, 0.0f, 90.0f / dy, 90.0f / dy, -75.0f, 180.0f);
    }
    if (c.nglobal) {
        zx::stlmbr(c.northpolemap, 90.0f, 0.0f);
        zx::stcm2p(c.northpolemap, 0.0f, 0.0f, 75.0f, 0.0f, 90.0f / dy, 90.0f / dy, 75.0f, 180.0f);
    }

    std::vector<double> a, b;
    metgen::hybrid_coefficients(nlev, ptop, a, b);  // interfaces from the top down
    c.nlev_ec = nlev;
    c.nwz = nlev + 1;
    for (int i = 1; i <= c.nwz; ++i) {
        c.akm[c.nwz - i + 1] = static_cast<float>(a[i - 1]);
        c.bkm[c.nwz - i + 1] = static_cast<float>(b[i - 1]);
    }
    zxtest::full_levels_between(c, nlev);
    c.nz = c.nuvz;
    for (int k = 1; k <= c.nz; ++k) {
        c.aknew[k] = c.akz[k];
        c.bknew[k] = c.bkz[k];
    }
    c.init_height = true;
}

// Grid set from a metgen configuration.
inline void set_grid(zx::Model& m, const metgen::Config& g) {
    set_grid(m, g.nx, g.ny, static_cast<float>(g.lon0), static_cast<float>(g.lat0),
             static_cast<float>(g.dx), static_cast<float>(g.dy), g.nlev, g.ptop);
}

// Pressure of native level k at surface pressure ps.
inline double plev(const zx::Model& m, int k, double ps) {
    return m.com.akz[k] + m.com.bkz[k] * ps;
}

}  // namespace mftest
