// Output-grid set-up: cell areas, volumes and face areas, the mean orography under each cell,
// and the layout of every accumulator and work field of the gridded output.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "output/output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Lays an array out; a failure stops the run with the array's line (every later step needs
// the array, so going on without it cannot succeed).
template <class A, class... B>
void layout(A& a, const std::string& failure_line, B... b) {
    try {
        a.allocate(b...);
    } catch (const std::bad_alloc&) {
        fatal_box({free_line(failure_line)});
    }
}

// Horizontal area of the cells of one row (m2), and the layer-independent part of the faces.
// All in single precision as the model's volumes and concentrations rely on it.
float row_area(float lat0, float dyo, float dxo, int jy) {
    const float ylat = lat0 + (static_cast<float>(jy) + 0.5f) * dyo;
    const float ylatp = ylat + 0.5f * dyo;
    const float ylatm = ylat - 0.5f * dyo;
    float hzone;
    if (ylatm < 0.0f && ylatp > 0.0f) {
        hzone = dyo * r_earth * pi180;
    } else {
        const float cp = std::cos(ylatp * pi180);
        const float cm = std::cos(ylatm * pi180);
        const float sp = std::sqrt(1.0f - cp * cp);
        const float sm = std::sqrt(1.0f - cm * cm);
        if (cm > cp)
            hzone = r_earth * (sp - sm);
        else
            hzone = r_earth * (sm - sp);
    }
    // 2 pi r_earth as a single-precision number
    constexpr float circumference = 40030176.0f;
    return circumference * hzone * dxo / 360.0f;
}

float layer_thickness(const outg_mod& og, int kz) {
    if (kz == 1) return og.outheight(1);
    return og.outheight(kz) - og.outheight(kz - 1);
}

// Mean terrain height under an output cell from 10 x 10 bilinear samples of the
// meteorological orography.
float cell_orography(const met_grid& grid, const met_fields& met, float lon0, float lat0, float dxo,
                     float dyo, int ix, int jy) {
    float oroh = 0.0f;
    for (int jjy = 1; jjy <= 10; ++jjy) {
        const float ylat = lat0 + (static_cast<float>(jy) + static_cast<float>(jjy) / 10.0f -
                                   0.05f) * dyo;
        const float yl = (ylat - grid.ylat0) / grid.dy;
        for (int iix = 1; iix <= 10; ++iix) {
            const float xlon = lon0 + (static_cast<float>(ix) + static_cast<float>(iix) / 10.0f -
                                       0.05f) * dxo;
            const float xl = (xlon - grid.xlon0) / grid.dx;
            // This build has no meteorological nests, so every sample comes from oro.
            const int i = static_cast<int>(xl);
            const int j = static_cast<int>(yl);
            const float ddx = xl - static_cast<float>(i);
            const float ddy = yl - static_cast<float>(j);
            oroh += (1.0f - ddx) * (1.0f - ddy) * met.oro(i, j);
            oroh += ddx * (1.0f - ddy) * met.oro(i + 1, j);
            oroh += (1.0f - ddx) * ddy * met.oro(i, j + 1);
            oroh += ddx * ddy * met.oro(i + 1, j + 1);
        }
    }
    return oroh / 100.0f;
}

// Whether a geometry array is laid out for an output grid of nx x ny (x nz) cells.
bool fits(const FArray<float, 2>& a, int nx, int ny) {
    return a.allocated() && a.extent(0) == nx && a.extent(1) == ny;
}
bool fits(const FArray<float, 3>& a, int nx, int ny, int nz) {
    return a.allocated() && a.extent(0) == nx && a.extent(1) == ny && a.extent(2) == nz;
}

// Cell areas, cell volumes and mean orography of an output grid (mother or nest) of nx x ny
// cells from (lon0, lat0) with spacing dxo, dyo; areas and volumes depend only on the row.
void cell_geometry(const met_grid& grid, const met_fields& met, const outgrid_numbers& outn,
                   const outg_mod& og, float lon0, float lat0, float dxo, float dyo, int nx, int ny,
                   FArray<float, 2>& area, FArray<float, 3>& volume, FArray<float, 2>& oro) {
    for (int jy = 0; jy < ny; ++jy) {
        const float gridarea = row_area(lat0, dyo, dxo, jy);
        for (int ix = 0; ix < nx; ++ix) {
            area(ix, jy) = gridarea;
            for (int kz = 1; kz <= outn.numzgrid; ++kz)
                volume(ix, jy, kz) = gridarea * layer_thickness(og, kz);
        }
    }
    for (int jy = 0; jy < ny; ++jy)
        for (int ix = 0; ix < nx; ++ix)
            oro(ix, jy) = cell_orography(grid, met, lon0, lat0, dxo, dyo, ix, jy);
}

}  // namespace

void outgrid_init(const run_settings& set, const met_grid& grid, const met_fields& met,
                  const species_table& spec, const release_dims& rel, const outgrid_numbers& outn,
                  receptor_set& rec, outg_mod& og, unc_mod& u, flux_mod& fl) {
    const int nxg = outn.numxgrid, nyg = outn.numygrid, nzg = outn.numzgrid;

    // The geometry arrays are laid out by the output-grid reader; lay out any that a caller
    // left unset or sized for other grid numbers.
    const Bounds X{0, nxg - 1}, Y{0, nyg - 1}, Z{1, nzg};
    auto fits2 = [&](const FArray<float, 2>& a) { return fits(a, nxg, nyg); };
    auto fits3 = [&](const FArray<float, 3>& a) { return fits(a, nxg, nyg, nzg); };
    if (!fits2(og.area)) layout(og.area, "ERROR: could not allocate area", X, Y);
    if (!fits2(og.oroout)) layout(og.oroout, "ERROR: could not allocate oroout", X, Y);
    if (!fits3(og.volume)) layout(og.volume, "ERROR: could not allocate volume", X, Y, Z);
    if (!fits3(og.areaeast)) layout(og.areaeast, "ERROR: could not allocate areaeast", X, Y, Z);
    if (!fits3(og.areanorth))
        layout(og.areanorth, "ERROR: could not allocate areanorth", X, Y, Z);

    // Cell geometry and orography; the areas of the cell faces (for the fluxes) depend only on
    // the row.
    cell_geometry(grid, met, outn, og, outn.outlon0, outn.outlat0, outn.dxout, outn.dyout, nxg, nyg,
                  og.area, og.volume, og.oroout);
    for (int jy = 0; jy < nyg; ++jy) {
        const float ylat = outn.outlat0 + (static_cast<float>(jy) + 0.5f) * outn.dyout;
        const float coslat = std::cos(ylat * pi180);
        for (int ix = 0; ix < nxg; ++ix) {
            for (int kz = 1; kz <= nzg; ++kz) {
                const float t = layer_thickness(og, kz);
                og.areaeast(ix, jy, kz) = outn.dyout * r_earth * pi180 * t;
                og.areanorth(ix, jy, kz) = coslat * outn.dxout * r_earth * pi180 * t;
            }
        }
    }

    // Layout of the accumulators.
    const Bounds S{1, maxspec}, P{1, rel.maxpointspec_act}, U{1, nclassunc}, A{1, maxageclass};
    if (set.iflux == 1)
        layout(fl.flux, "ERROR: could not allocate flux array ", Bounds{1, 6}, X, Y, Z,
               Bounds{1, spec.nspec}, P, Bounds{1, rel.nageclass});
    layout(u.gridunc, "ERROR: could not allocate gridunc", X, Y, Z, S, P, U, A);
    if (set.ldirect > 0) {
        layout(u.wetgridunc, "ERROR: could not allocate wetgridunc", X, Y, S, P, U, A);
        layout(u.drygridunc, "ERROR: could not allocate drygridunc", X, Y, S, P, U, A);
    }
    say("Allocating fields for global output (x,y): ", outn.numxgrid, outn.numygrid);
    say("Allocating fields for nested output (x,y): ", outn.numxgridn, outn.numygridn);

    const int wx = std::max(outn.numxgrid, outn.numxgridn),
              wy = std::max(outn.numygrid, outn.numygridn);
    const Bounds WX{0, wx - 1}, WY{0, wy - 1};
    layout(og.gridsigma, "ERROR: could not allocate gridsigma", WX, WY, Z);
    layout(og.grid, "ERROR: could not allocate grid", WX, WY, Z);
    layout(og.densityoutgrid, "ERROR: could not allocate densityoutgrid", WX, WY, Z);
    layout(og.densitydrygrid, "ERROR: could not allocate densitydrygrid", WX, WY, Z);
    layout(og.factor_drygrid, "ERROR: could not allocate factor_drygrid", WX, WY, Z);
    layout(og.factor3d, "ERROR: could not allocate factor3d", WX, WY, Z);
    // The product is a 4-byte integer in the file layout (run-start indices are int32).
    const long ncells = static_cast<long>(wx) * wy * nzg;
    if (ncells > 2147483647L) fatal_box({free_line("ERROR: could not allocate sparse_dump_r")});
    const Bounds N{1, ncells};
    layout(og.sparse_dump_r, "ERROR: could not allocate sparse_dump_r", N);
    layout(og.sparse_dump_u, "ERROR: could not allocate sparse_dump_u", N);
    layout(og.sparse_dump_i, "ERROR: could not allocate sparse_dump_i", N);
    if (set.ldirect > 0) {
        layout(og.wetgridsigma, "ERROR: could not allocate wetgridsigma", WX, WY);
        layout(og.drygridsigma, "ERROR: could not allocate drygridsigma", WX, WY);
        layout(og.wetgrid, "ERROR: could not allocate wetgrid", WX, WY);
        layout(og.drygrid, "ERROR: could not allocate drygrid", WX, WY);
    }
    if (set.linit_cond_eff > 0)
        layout(u.init_cond, "ERROR: could not allocate init_cond", X, Y, Z, S, P);

    // Clearing. The layout hands out zero-filled memory; clear what the run reuses.
    for (int ks = 1; ks <= spec.nspec; ++ks)
        for (int i = 1; i <= rec.numreceptor; ++i) rec.creceptor(i, ks) = 0.0f;
    u.gridunc.fill(0.0f);
    if (set.ldirect > 0) {
        u.wetgridunc.fill(0.0f);
        u.drygridunc.fill(0.0f);
    }
    if (set.iflux == 1) fl.flux.fill(0.0f);
    if (set.linit_cond_eff > 0) u.init_cond.fill(0.0f);
}

void outgrid_init_nest(const run_settings& set, const met_grid& grid, const met_fields& met,
                       const release_dims& rel, const outgrid_numbers& outn, outg_mod& og,
                       unc_mod& u) {
    const int nxg = outn.numxgridn, nyg = outn.numygridn, nzg = outn.numzgrid;
    const Bounds X{0, nxg - 1}, Y{0, nyg - 1}, Z{1, nzg};
    const Bounds S{1, maxspec}, P{1, rel.maxpointspec_act}, U{1, nclassunc}, A{1, maxageclass};

    layout(u.griduncn, "ERROR:could not allocate nested gridunc", X, Y, Z, S, P, U, A);
    if (set.ldirect > 0) {
        layout(u.wetgriduncn, "ERROR:could not allocate nested wetgridunc", X, Y, S, P, U, A);
        layout(u.drygriduncn, "ERROR:could not allocate nested drygridunc", X, Y, S, P, U, A);
    }
    if (!fits(og.arean, nxg, nyg)) {
        layout(og.arean, "ERROR: could not allocate arean", X, Y);
        layout(og.orooutn, "ERROR: could not allocate orooutn", X, Y);
    }
    if (!fits(og.volumen, nxg, nyg, nzg))
        layout(og.volumen, "ERROR: could not allocate volumen", X, Y, Z);

    cell_geometry(grid, met, outn, og, outn.outlon0n, outn.outlat0n, outn.dxoutn, outn.dyoutn, nxg,
                  nyg, og.arean, og.volumen, og.orooutn);

    u.griduncn.fill(0.0f);
    if (set.ldirect > 0) {
        u.wetgriduncn.fill(0.0f);
        u.drygriduncn.fill(0.0f);
    }
}

}  // namespace zx
