// Winds of the polar rows in the frame of the polar stereographic maps, the pole rows, and
// the diagnosis of precipitating clouds for wet deposition.
#include <algorithm>
#include <cmath>
#include <vector>

#include "meteo/cmapf.hpp"
#include "meteo/meteo.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// The turns of the winds of rows jfirst..jlast into the frame of the polar stereographic map,
// point by point (the same at every level).
std::vector<WindTurn> row_turns(const met_grid& grid, const MapRecord& map, int jfirst, int jlast) {
    std::vector<WindTurn> t;
    for (int jy = jfirst; jy <= jlast; ++jy) {
        const float ylat = grid.ylat0 + static_cast<float>(jy) * grid.dy;
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            const float xlon = grid.xlon0 + static_cast<float>(ix) * grid.dx;
            t.push_back(cc2gll_turn(map, ylat, xlon));
        }
    }
    return t;
}

// Winds of rows jfirst..jlast of level iz of slot n in the frame of the polar stereographic map,
// turned by the turns of those rows (as cc2gll turns them).
void polar_rows(const met_grid& grid, met_fields& met, const std::vector<WindTurn>& turns,
                int jfirst, int jlast, int iz, int n) {
    const WindTurn* t = turns.data();
    for (int jy = jfirst; jy <= jlast; ++jy)
        for (int ix = 0; ix <= grid.nxmin1; ++ix, ++t) {
            const float ue = met.uu(ix, jy, iz, n), vn = met.vv(ix, jy, iz, n);
            met.uupol(ix, jy, iz, n) = static_cast<float>(ue * t->a + vn * t->b);
            met.vvpol(ix, jy, iz, n) = static_cast<float>(vn * t->a - ue * t->b);
        }
}

constexpr float pi_ = 3.1415927f, twopi = 6.2831855f;

// Direction (radians, 0..2 pi) of the wind (u, v) at the pole in the frame turned by `turn`
// (the longitude of the column it is taken from, with the sign of the hemisphere).
float pole_direction(float u, float v, float turn) {
    float ddpol;
    if (v < 0.0f) ddpol = std::atan(u / v) + turn;
    else if (v > 0.0f) ddpol = pi_ + std::atan(u / v) + turn;
    else ddpol = (u > 0.0f ? 1.5f * pi_ : pi_ / 2.0f) + turn;  // the limit v -> 0
    if (ddpol < 0.0f) ddpol = twopi + ddpol;
    if (ddpol > twopi) ddpol = ddpol - twopi;
    return ddpol;
}

// Pole row jy of level iz: the one polar wind everywhere, and the vertical velocity the mean
// of row jw next to it.
void fill_pole_row(const met_grid& grid, met_fields& met, int jy, int jw, int iz, int n,
                   float uupolaux, float vvpolaux) {
    float wsum = 0.0f;
    for (int ix = 0; ix <= grid.nxmin1; ++ix) {
        met.uupol(ix, jy, iz, n) = uupolaux;
        met.vvpol(ix, jy, iz, n) = vvpolaux;
        wsum += met.ww(ix, jw, iz, n);
    }
    for (int ix = 0; ix <= grid.nxmin1; ++ix)
        met.ww(ix, jy, iz, n) = wsum / static_cast<float>(grid.nx);
}

// The northern polar rows; one wind at the pole, rebuilt from one column.
void north_polar_rows(const met_grid& grid, met_fields& met, int n) {
    const int ic = grid.nx / 2 - 1;
    const int jfirst = std::max(static_cast<int>(grid.switchnorthg) - 2, 0), jlast = grid.nymin1;
    const std::vector<WindTurn> turns = row_turns(grid, grid.northpolemap, jfirst, jlast);
    for (int iz = 1; iz <= grid.nz; ++iz) {
        polar_rows(grid, met, turns, jfirst, jlast, iz, n);
        const int jy = grid.nymin1;
        const float xlon = grid.xlon0 + static_cast<float>(ic) * grid.dx;
        const float xlonr = xlon * pi_ / 180.0f;
        const float u = met.uu(ic, jy, iz, n), v = met.vv(ic, jy, iz, n);
        const float ffpol = std::sqrt(u * u + v * v);
        const float ddpol = pole_direction(u, v, -xlonr);
        const float uuaux = -ffpol * std::sin(pi_ + ddpol);
        const float vvaux = -ffpol * std::cos(pi_ + ddpol);
        float uupolaux, vvpolaux;
        cc2gll(grid.northpolemap, 90.0f, 180.0f, uuaux, vvaux, uupolaux, vvpolaux);
        fill_pole_row(grid, met, jy, grid.ny - 2, iz, n, uupolaux, vvpolaux);
    }
}

// The southern polar rows, likewise.
void south_polar_rows(const met_grid& grid, met_fields& met, int n) {
    const int ic = grid.nx / 2 - 1;
    const int jlast = std::min(static_cast<int>(grid.switchsouthg) + 3, grid.nymin1);
    const std::vector<WindTurn> turns = row_turns(grid, grid.southpolemap, 0, jlast);
    for (int iz = 1; iz <= grid.nz; ++iz) {
        polar_rows(grid, met, turns, 0, jlast, iz, n);
        const int jy = 0;
        const float xlon = grid.xlon0 + static_cast<float>(ic) * grid.dx;
        const float xlonr = xlon * pi_ / 180.0f;
        const float u = met.uu(ic, jy, iz, n), v = met.vv(ic, jy, iz, n);
        const float ffpol = std::sqrt(u * u + v * v);
        const float ddpol = pole_direction(u, v, xlonr);
        const float uuaux = ffpol * std::sin(pi_ - ddpol);
        const float vvaux = -ffpol * std::cos(pi_ - ddpol);
        float uupolaux, vvpolaux;
        // The north map with these two formulas gives the south map's components.
        cc2gll(grid.northpolemap, -90.0f, 180.0f, uuaux, vvaux, uupolaux, vvpolaux);
        fill_pole_row(grid, met, jy, 1, iz, n, uupolaux, vvpolaux);
    }
}

// Cloud codes from the cloud water read (with the cloud ice added where the ECMWF kind reads
// it separately): the cloud water of each column, then below-cloud layers under the base of
// the highest cloudy layer.
void clouds_from_water(const met_grid& grid, met_fields& met, int n, bool ncep) {
    const int nz = grid.nz;
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy <= grid.nymin1; ++jy)
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            met.ctwc(ix, jy, n) = 0.0f;
            for (int kz = 1; kz <= nz; ++kz) {
                met.clw(ix, jy, kz, n) = 0.0f;
                met.clouds(ix, jy, kz, n) = 0;
                if (!ncep && !met.sumclouds) met.clwc(ix, jy, kz, n) += met.ciwc(ix, jy, kz, n);
            }
        }
    // Base of the highest cloudy layer, carried from column to column in the order of the
    // rows; before the first cloudy column it lies below every level, so no level counts as
    // below a cloud. The cloud water of each column first, on every core, with the base of
    // its own highest cloudy layer; then the base each column sees, in order; then the
    // cloud codes, on every core.
    const int nxc = grid.nxmin1 + 1, ncol = nxc * (grid.nymin1 + 1);
    std::vector<float> cloudh(static_cast<std::size_t>(std::max(ncol, 0)), -1.0f);
    std::vector<char> cloudy(cloudh.size(), 0);
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy <= grid.nymin1; ++jy)
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            const std::size_t col = static_cast<std::size_t>(jy) * nxc + ix;
            for (int kz = 1; kz <= nz - 1; ++kz)
                if (met.clwc(ix, jy, kz, n) > 0.0f) {
                    met.clw(ix, jy, kz, n) = met.clwc(ix, jy, kz, n) * met.rho(ix, jy, kz, n) *
                                             (grid.height[kz + 1] - grid.height[kz]);
                    met.ctwc(ix, jy, n) += met.clw(ix, jy, kz, n);
                    cloudh[col] = std::fmin(grid.height[kz + 1], grid.height[kz]);
                    cloudy[col] = 1;
                }
        }
    float carried = -1.0f;
    for (std::size_t col = 0; col < cloudh.size(); ++col) {
        if (cloudy[col]) carried = cloudh[col];
        cloudh[col] = carried;
    }
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy <= grid.nymin1; ++jy)
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            const float cloudh_min = cloudh[static_cast<std::size_t>(jy) * nxc + ix];
            const float lsp = met.lsprec(ix, jy, 1, n), convp = met.convprec(ix, jy, 1, n);
            if (lsp > 0.01f || convp > 0.01f) {
                for (int kz = nz; kz >= 2; --kz) {
                    int8_t code = 0;
                    if (met.clw(ix, jy, kz, n) > 0.0f)
                        code = lsp >= convp ? 3 : 2;
                    else if (cloudh_min >= grid.height[kz])
                        code = lsp >= convp ? 5 : 4;
                    if (grid.height[kz] >= 19000.0f) code = 0;
                    met.clouds(ix, jy, kz, n) = code;
                }
            }
        }
}

// Cloud codes from the relative humidity where no cloud water is read.
void clouds_from_humidity(const met_grid& grid, met_fields& met, int n) {
    const int nz = grid.nz;
    // Each column by itself: the rows are shared out between the cores.
#pragma omp parallel for schedule(static)
    for (int jy = 0; jy <= grid.nymin1; ++jy)
        for (int ix = 0; ix <= grid.nxmin1; ++ix) {
            const float lsp = met.lsprec(ix, jy, 1, n), convp = met.convprec(ix, jy, 1, n);
            bool rain_cloud_above = false;
            for (int kz = nz; kz >= 2; --kz) {
                const float t = met.tt(ix, jy, kz, n);
                const float pressure = met.rho(ix, jy, kz, n) * r_air * t;
                const float rh = met.qv(ix, jy, kz, n) / f_qvsat(pressure, t);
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
                met.clouds(ix, jy, kz, n) = code;
            }
        }
}

// Both kinds of source share the sections; they differ in the lines printed and in the cloud
// ice, which only the ECMWF kind reads separately.
void polarwinds_clouds(const met_grid& grid, met_fields& met, int n, bool ncep) {
    if (grid.nglobal) north_polar_rows(grid, met, n);
    if (grid.sglobal) south_polar_rows(grid, met, n);

    if (met.readclouds) {
        say_line(ncep ? " Global NCEP fields: using cloud water"
                      : " Global ECMWF fields: using cloud water");
        clouds_from_water(grid, met, n, ncep);
    } else {
        say_line(ncep ? " Global NCEP fields: using cloud water from Parameterization"
                      : " Global fields: using cloud water from Parameterization");
        clouds_from_humidity(grid, met, n);
    }
}

}  // namespace

// Needs the winds, density and heights on model levels, so it can run only once these are filled
// for slot n.
void polarwinds_clouds_ecmwf(const met_grid& grid, met_fields& met, int n) {
    polarwinds_clouds(grid, met, n, false);
}
void polarwinds_clouds_gfs(const met_grid& grid, met_fields& met, int n) {
    polarwinds_clouds(grid, met, n, true);
}

}  // namespace zx
