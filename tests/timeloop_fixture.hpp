// Meteorological grids and fields made in memory for the tests of the time loop, the window,
// the interpolation, the release and the particle step: regional and global latitude-longitude
// grids (with the polar frames of a global grid), analytic winds in both storage slots, and a
// particle store.
#pragma once

#include <cmath>
#include <functional>

#include "shared/random.hpp"
#include "meteo/cmapf.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/model.hpp"

namespace zxtest {

using zx::Bounds;
using zx::Model;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRearth = 6371000.0;

// Model levels (m above ground) of the test atmospheres.
inline void set_levels(Model& m) {
    const float h[] = {0,    100,  300,  600,   1000,  1500,  2000,  3000,  4000,  5000,
                       6500, 8000, 10000, 12000, 14000, 16000, 18000, 21000, 25000, 30000};
    auto& c = m.com;
    c.nz = static_cast<int>(sizeof h / sizeof h[0]);
    c.nuvz = c.nz;
    c.nwz = c.nz;
    c.nmixz = 8;
    for (int k = 1; k <= c.nz; ++k) c.height[k] = h[k - 1];
}

// A regional grid of nx x ny points from (xlon0, ylat0) with spacing dx, dy degrees.
inline void regional_grid(Model& m, int nx, int ny, float dx, float dy, float xlon0, float ylat0) {
    auto& c = m.com;
    c.nx = nx;
    c.ny = ny;
    c.nxfield = nx;
    c.nxmin1 = nx - 1;
    c.nymin1 = ny - 1;
    c.dx = dx;
    c.dy = dy;
    c.xlon0 = xlon0;
    c.ylat0 = ylat0;
    c.dxconst = 180.0f / (dx * 6371000.0f * 3.1415927f);
    c.dyconst = 180.0f / (dy * 6371000.0f * 3.1415927f);
    c.xglobal = c.sglobal = c.nglobal = false;
    c.switchnorthg = c.switchsouthg = 999999.0f;
    set_levels(m);
}

// The global 2-degree grid from 0 E and 90 S, reaching both poles, with its polar frames.
inline void global_grid(Model& m) {
    auto& c = m.com;
    const float d = 2.0f;
    c.nxfield = 180;
    c.nx = 181;
    c.ny = 91;
    c.nxmin1 = 180;
    c.nymin1 = 90;
    c.dx = c.dy = d;
    c.xlon0 = 0.0f;
    c.ylat0 = -90.0f;
    c.dxconst = 180.0f / (d * 6371000.0f * 3.1415927f);
    c.dyconst = 180.0f / (d * 6371000.0f * 3.1415927f);
    c.xglobal = c.sglobal = c.nglobal = true;
    zx::stlmbr(c.southpolemap, -90.0f, 0.0f);
    zx::stcm2p(c.southpolemap, 0, 0, -75, 0, 90 / d, 90 / d, -75, 180);
    c.switchsouthg = (-75.0f - c.ylat0) / d;
    zx::stlmbr(c.northpolemap, 90.0f, 0.0f);
    zx::stcm2p(c.northpolemap, 0, 0, 75, 0, 90 / d, 90 / d, 75, 180);
    c.switchnorthg = (75.0f - c.ylat0) / d;
    set_levels(m);
}

// Fills both slots with a wind given as eastward and northward components (m/s) of latitude
// and longitude (degrees), uniform in height, with the polar-frame components near the poles;
// mixing height, tropopause, temperature, density and pressure of a plain atmosphere.
inline void fill_wind(Model& m, const std::function<void(double lat, double lon, double& u,
                                                        double& v)>& wind,
                      float hmix = 100.0f, float tropopause = 10000.0f) {
    auto& c = m.com;
    for (int n = 1; n <= 2; ++n)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                const double lat = c.ylat0 + jy * c.dy;
                const double lon = c.xlon0 + ix * c.dx;
                double u, v;
                wind(lat, lon, u, v);
                // polar-frame components; at the pole itself those of a point just beside it
                if (c.xglobal && (lat > 60.0 || lat < -60.0)) {
                    const double latp = std::max(-89.9, std::min(89.9, lat));
                    double up, vp;
                    wind(latp, lon, up, vp);
                    float ug, vg;
                    zx::cc2gll(lat > 0 ? c.northpolemap : c.southpolemap,
                               static_cast<float>(latp), static_cast<float>(lon),
                               static_cast<float>(up), static_cast<float>(vp), ug, vg);
                    for (int k = 1; k <= c.nz; ++k) {
                        c.uupol(ix, jy, k, n) = ug;
                        c.vvpol(ix, jy, k, n) = vg;
                    }
                }
                for (int k = 1; k <= c.nz; ++k) {
                    c.uu(ix, jy, k, n) = static_cast<float>(u);
                    c.vv(ix, jy, k, n) = static_cast<float>(v);
                    c.ww(ix, jy, k, n) = 0.0f;
                    const float t = 288.0f - 0.0065f * std::min(c.height[k], 11000.0f);
                    const float p = 101325.0f * std::exp(-c.height[k] / 8000.0f);
                    c.tt(ix, jy, k, n) = t;
                    c.prs(ix, jy, k, n) = p;
                    c.rho(ix, jy, k, n) = p / (287.05f * t);
                }
                c.hmix(ix, jy, 1, n) = hmix;
                c.tropopause(ix, jy, 1, n) = tropopause;
            }
}

// Lays out the particle store (all slots free) and fills the random pool.
inline void particle_store(Model& m) {
    auto& c = m.com;
    const Bounds P{1, zx::maxpart};
    for (auto* a : {&c.itra1, &c.npoint, &c.nclass, &c.idt, &c.itramem, &c.itrasplit}) a->allocate(P);
    c.xtra1.allocate(P);
    c.ytra1.allocate(P);
    c.ztra1.allocate(P);
    c.xmass1.allocate(P, Bounds{1, zx::maxspec});
    for (auto* a : {&c.uap, &c.ucp, &c.uzp, &c.us, &c.vs, &c.ws}) a->allocate(P);
    c.cbt.allocate(P);
    c.itra1.fill(zx::free_slot);
    c.numpart = 0;
}

inline void random_pool(Model& m) { zx::fill_random_pool(m.rannumb, m.rnd); }

// Run settings of a plain forward run without turbulence in the mixed layer.
inline void plain_settings(Model& m, int ldirect, int lsynctime, int ideltas) {
    auto& c = m.com;
    c.ldirect = ldirect;
    c.lsynctime = c.lsynctime_eff = std::abs(lsynctime);
    c.lsynctime_dir = ldirect * c.lsynctime;
    c.ideltas = ideltas;
    c.nspec = 1;
    c.ctl = 5.0f;
    c.ctl_inv = 1.0f / 5.0f;
    c.mintime = 0;
    c.turbswitch = true;
    c.lsettling = 0;
    c.mdomainfill = 0;
    c.nageclass = 1;
    c.lage[1] = 999999999;
    c.itsplit = 999999999;
    c.d_trop = 0.0f;
    c.d_strat = 0.0f;
    c.memtime[1] = 0;
    c.memtime[2] = ldirect * 10 * 86400;
    c.memind[1] = 1;
    c.memind[2] = 2;
    c.lwindinterv = 10800;
}

// Longitude and latitude (degrees) of a grid position.
inline double lon_of(const Model& m, double x) { return m.com.xlon0 + x * m.com.dx; }
inline double lat_of(const Model& m, double y) { return m.com.ylat0 + y * m.com.dy; }

}  // namespace zxtest
