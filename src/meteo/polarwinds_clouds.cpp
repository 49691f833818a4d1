// Winds of the polar rows in the frame of the polar stereographic maps, the pole rows, and
// the diagnosis of precipitating clouds for wet deposition.
#include <algorithm>
#include <cmath>

#include "meteo/cmapf.hpp"
#include "meteo/meteo.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Winds of rows jfirst..jlast of level iz of slot n in the frame of the polar stereographic map.
void polar_rows(com_mod& c, const MapRecord& map, int jfirst, int jlast, int iz, int n) {
    for (int jy = jfirst; jy <= jlast; ++jy) {
        const float ylat = c.ylat0 + static_cast<float>(jy) * c.dy;
        for (int ix = 0; ix <= c.nxmin1; ++ix) {
            const float xlon = c.xlon0 + static_cast<float>(ix) * c.dx;
            cc2gll(map, ylat, xlon, c.uu(ix, jy, iz, n), c.vv(ix, jy, iz, n),
                   c.uupol(ix, jy, iz, n), c.vvpol(ix, jy, iz, n));
        }
    }
}

// Both kinds of source share the sections; they differ in the lines printed and in the cloud
// ice, which only the ECMWF kind reads separately.
void polarwinds_clouds(Model& m, int n, bool ncep) {
    com_mod& c = m.com;
    const int nx = c.nx, ny = c.ny, nz = c.nz;
    constexpr float pi_ = 3.1415927f, twopi = 6.2831855f;
    const int ic = nx / 2 - 1;

    if (c.nglobal) {
        for (int iz = 1; iz <= nz; ++iz) {
            polar_rows(c, c.northpolemap, std::max(static_cast<int>(c.switchnorthg) - 2, 0),
                       c.nymin1, iz, n);
            // One wind at the pole, rebuilt from one column.
            const int jy = c.nymin1;
            const float xlon = c.xlon0 + static_cast<float>(ic) * c.dx;
            const float xlonr = xlon * pi_ / 180.0f;
            const float u = c.uu(ic, jy, iz, n), v = c.vv(ic, jy, iz, n);
            const float ffpol = std::sqrt(u * u + v * v);
            float ddpol;
            if (v < 0.0f) ddpol = std::atan(u / v) - xlonr;
            else if (v > 0.0f) ddpol = pi_ + std::atan(u / v) - xlonr;
            else ddpol = (u > 0.0f ? 1.5f * pi_ : pi_ / 2.0f) - xlonr;  // the limit v -> 0
            if (ddpol < 0.0f) ddpol = twopi + ddpol;
            if (ddpol > twopi) ddpol = ddpol - twopi;
            const float uuaux = -ffpol * std::sin(pi_ + ddpol);
            const float vvaux = -ffpol * std::cos(pi_ + ddpol);
            float uupolaux, vvpolaux;
            cc2gll(c.northpolemap, 90.0f, 180.0f, uuaux, vvaux, uupolaux, vvpolaux);
            float wsum = 0.0f;
            for (int ix = 0; ix <= c.nxmin1; ++ix) {
                c.uupol(ix, jy, iz, n) = uupolaux;
                c.vvpol(ix, jy, iz, n) = vvpolaux;
                wsum += c.ww(ix, ny - 2, iz, n);
            }
            for (int ix = 0; ix <= c.nxmin1; ++ix) c.ww(ix, jy, iz, n) = wsum / static_cast<float>(nx);
        }
    }

    if (c.sglobal) {
        for (int iz = 1; iz <= nz; ++iz) {
            polar_rows(c, c.southpolemap, 0,
                       std::min(static_cast<int>(c.switchsouthg) + 3, c.nymin1), iz, n);
            const int jy = 0;
            const float xlon = c.xlon0 + static_cast<float>(ic) * c.dx;
            const float xlonr = xlon * pi_ / 180.0f;
            const float u = c.uu(ic, jy, iz, n), v = c.vv(ic, jy, iz, n);
            const float ffpol = std::sqrt(u * u + v * v);
            float ddpol;
            if (v < 0.0f) ddpol = std::atan(u / v) + xlonr;
            else if (v > 0.0f) ddpol = pi_ + std::atan(u / v) + xlonr;
            else ddpol = (u > 0.0f ? 1.5f * pi_ : pi_ / 2.0f) + xlonr;  // the limit v -> 0
            if (ddpol < 0.0f) ddpol = twopi + ddpol;
            if (ddpol > twopi) ddpol = ddpol - twopi;
            const float uuaux = ffpol * std::sin(pi_ - ddpol);
            const float vvaux = -ffpol * std::cos(pi_ - ddpol);
            float uupolaux, vvpolaux;
            // The north map with these two formulas gives the south map's components.
            cc2gll(c.northpolemap, -90.0f, 180.0f, uuaux, vvaux, uupolaux, vvpolaux);
            float wsum = 0.0f;
            for (int ix = 0; ix <= c.nxmin1; ++ix) {
                c.uupol(ix, jy, iz, n) = uupolaux;
                c.vvpol(ix, jy, iz, n) = vvpolaux;
                wsum += c.ww(ix, 1, iz, n);
            }
            for (int ix = 0; ix <= c.nxmin1; ++ix) c.ww(ix, jy, iz, n) = wsum / static_cast<float>(nx);
        }
    }

    // ---- clouds ---------------------------------------------------------------------------
    if (c.readclouds) {
        say_line(ncep ? " Global NCEP fields: using cloud water"
                      : " Global ECMWF fields: using cloud water");
        for (int jy = 0; jy <= c.nymin1; ++jy)
            for (int ix = 0; ix <= c.nxmin1; ++ix) {
                c.ctwc(ix, jy, n) = 0.0f;
                for (int kz = 1; kz <= nz; ++kz) {
                    c.clw(ix, jy, kz, n) = 0.0f;
                    c.clouds(ix, jy, kz, n) = 0;
                    if (!ncep && !c.sumclouds) c.clwc(ix, jy, kz, n) += c.ciwc(ix, jy, kz, n);
                }
            }
        // Base of the highest cloudy layer, carried from column to column; before the first
        // cloudy column it lies below every level, so no level counts as below a cloud.
        float cloudh_min = -1.0f;
        for (int jy = 0; jy <= c.nymin1; ++jy)
            for (int ix = 0; ix <= c.nxmin1; ++ix) {
                const float lsp = c.lsprec(ix, jy, 1, n), convp = c.convprec(ix, jy, 1, n);
                for (int kz = 1; kz <= nz - 1; ++kz)
                    if (c.clwc(ix, jy, kz, n) > 0.0f) {
                        c.clw(ix, jy, kz, n) = c.clwc(ix, jy, kz, n) * c.rho(ix, jy, kz, n) *
                                               (c.height[kz + 1] - c.height[kz]);
                        c.ctwc(ix, jy, n) += c.clw(ix, jy, kz, n);
                        cloudh_min = std::fmin(c.height[kz + 1], c.height[kz]);
                    }
                if (lsp > 0.01f || convp > 0.01f) {
                    for (int kz = nz; kz >= 2; --kz) {
                        int8_t code = 0;
                        if (c.clw(ix, jy, kz, n) > 0.0f) code = lsp >= convp ? 3 : 2;
                        else if (cloudh_min >= c.height[kz]) code = lsp >= convp ? 5 : 4;
                        if (c.height[kz] >= 19000.0f) code = 0;
                        c.clouds(ix, jy, kz, n) = code;
                    }
                }
            }
    } else {
        say_line(ncep ? " Global NCEP fields: using cloud water from Parameterization"
                      : " Global fields: using cloud water from Parameterization");
        for (int jy = 0; jy <= c.nymin1; ++jy)
            for (int ix = 0; ix <= c.nxmin1; ++ix) {
                const float lsp = c.lsprec(ix, jy, 1, n), convp = c.convprec(ix, jy, 1, n);
                bool rain_cloud_above = false;
                for (int kz = nz; kz >= 2; --kz) {
                    const float t = c.tt(ix, jy, kz, n);
                    const float pressure = c.rho(ix, jy, kz, n) * r_air * t;
                    const float rh = c.qv(ix, jy, kz, n) / f_qvsat(pressure, t);
                    int8_t code = 0;
                    if (rh > 0.8f) {
                        if (lsp > 0.01f || convp > 0.01f) {
                            rain_cloud_above = true;
                            code = lsp >= convp ? 3 : 2;
                        } else {
                            code = 1;
                        }
                    } else if (rain_cloud_above) {
                        code = lsp >= convp ? 5 : 4;
                    }
                    c.clouds(ix, jy, kz, n) = code;
                }
            }
    }
}

}  // namespace

void polarwinds_clouds_ecmwf(Model& m, int n) { polarwinds_clouds(m, n, false); }
void polarwinds_clouds_gfs(Model& m, int n) { polarwinds_clouds(m, n, true); }

}  // namespace zx
