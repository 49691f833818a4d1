// The output grid (OUTGRID) and the nested output grid (OUTGRID_NEST): origin, spacing, size
// and the output levels, in the namelist form or the older fixed layout; checked against the
// meteorological domain and echoed as namelist files.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr int maxoutlev = 500;
constexpr float eps = 1.0e-4f;

[[noreturn]] void open_box(const std::string& file, const std::string& dir) {
    cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"" + file + "\"    #### ", dir);
}

// A grid size or spacing that no grid can have.
[[noreturn]] void size_box(const std::string& file, const std::string& what, const std::string& dir) {
    fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! FILE \"" + file + "\"    #### "),
               free_line(" #### DEFINES NO USABLE OUTPUT GRID:          #### "), free_line("####", what),
               free_line(" #### PLEASE MAKE CHANGES IN FILE ") + file, dir});
}

// Grid size and spacing: at least one cell each way, positive spacings.
void check_size(const std::string& file, const std::string& dir, int nxg, int nyg, float dxo,
                float dyo, const std::string& sfx) {
    if (nxg < 1) size_box(file, "numxgrid" + sfx + " = " + std::to_string(nxg) + " (must be >= 1)", dir);
    if (nyg < 1) size_box(file, "numygrid" + sfx + " = " + std::to_string(nyg) + " (must be >= 1)", dir);
    if (!(dxo > 0.0f)) size_box(file, "dxout" + sfx + " = " + fmt_item(dxo) + " (must be > 0)", dir);
    if (!(dyo > 0.0f)) size_box(file, "dyout" + sfx + " = " + fmt_item(dyo) + " (must be > 0)", dir);
}

// On a global meteorological grid whose longitudes run from 0 to 360, a grid given west of 0
// gets a line saying what to give instead; otherwise nothing.
void add_east_longitude_hint(const met_grid& c, float lon0, int nxg, float dxo, const char* item,
                             std::vector<std::string>& box) {
    if (!c.xglobal || std::fabs(c.xlon0) >= eps || !(lon0 + eps < c.xlon0)) return;
    const float east = lon0 + 360.0f;
    const float xr1 = c.xlon0 + static_cast<float>(c.nxmin1) * c.dx;
    char line[400];
    if (east + static_cast<float>(nxg) * dxo <= xr1 + eps)
        std::snprintf(line, sizeof line,
                      " #### THE LONGITUDES OF THIS METEOROLOGICAL GRID RUN FROM 0 TO 360: "
                      "GIVE %s = %.4f (%.4f W) INSTEAD.",
                      item, static_cast<double>(east), static_cast<double>(-lon0));
    else
        std::snprintf(line, sizeof line,
                      " #### THE LONGITUDES OF THIS METEOROLOGICAL GRID RUN FROM 0 TO 360: "
                      "GIVE %s FROM 0 TO 360 (%.4f W IS %.4f) WITH THE GRID ENDING BY 360, "
                      "OR START IT AT 0; A GRID CANNOT CROSS 0 E.",
                      item, static_cast<double>(-lon0), static_cast<double>(east));
    box.push_back(free_line(std::string(line)));
}

// The origin of an output grid: finite coordinates on the sphere.
void check_origin(const std::string& file, const std::string& dir, float lon0, float lat0,
                  const std::string& sfx) {
    auto text = [](float v) { return v != v ? std::string("NaN") : fmt_item(v); };
    if (!(lon0 >= -720.0f && lon0 <= 720.0f))
        size_box(file, "outlon0" + sfx + " = " + text(lon0) + " (must be a longitude)", dir);
    if (!(lat0 >= -90.0f && lat0 <= 90.0f))
        size_box(file, "outlat0" + sfx + " = " + text(lat0) + " (must be a latitude, -90 to 90)", dir);
}

// The horizontal definition of an output grid (mother or nest), as the file gives it.
struct GridItems {
    float& lon0;  // outlon0(n), degrees
    float& lat0;  // outlat0(n), degrees
    int& nx;      // numxgrid(n), 1
    int& ny;      // numygrid(n), 1
    float& dxo;   // dxout(n), degrees
    float& dyo;   // dyout(n), degrees
};

// Before reading: no grid (a spacing of -1 tells an empty group from one that gives the grid).
void clear_grid(const GridItems& g) {
    g.lon0 = g.lat0 = 0.0f;
    g.nx = g.ny = 0;
    g.dyo = 0.0f;
    g.dxo = -1.0f;
}

// The six items of the group, named with the suffix sfx ("" mother, "n" nest).
void bind_grid(Namelist& nl, const GridItems& g, const std::string& sfx) {
    nl.add("outlon0" + sfx, g.lon0)
        .add("outlat0" + sfx, g.lat0)
        .add("numxgrid" + sfx, g.nx)
        .add("numygrid" + sfx, g.ny)
        .add("dxout" + sfx, g.dxo)
        .add("dyout" + sfx, g.dyo);
}

// The upper-right corners of the output grid (xr, yr) and of the meteorological grid
// (xr1, yr1), and whether the output grid leaves the meteorological one.
struct GridExtent {
    float xr, yr, xr1, yr1;
    bool outside;
};
GridExtent grid_extent(const met_grid& c, const GridItems& g) {
    GridExtent e{};
    e.xr = g.lon0 + static_cast<float>(g.nx) * g.dxo;
    e.yr = g.lat0 + static_cast<float>(g.ny) * g.dyo;
    e.xr1 = c.xlon0 + static_cast<float>(c.nxmin1) * c.dx;
    e.yr1 = c.ylat0 + static_cast<float>(c.nymin1) * c.dy;
    e.outside = g.lon0 + eps < c.xlon0 || g.lat0 + eps < c.ylat0 || e.xr > e.xr1 + eps ||
                e.yr > e.yr1 + eps;
    return e;
}

// The header of the older layout, lines 1 to 29.
void read_old_header(TextFile& f, float& lon0, float& lat0, int& nxg, int& nyg, float& dxo,
                     float& dyo) {
    skplin(8, f);
    FortranFormat("(4x,f11.4)").read(f, {&lon0}, "outlon0");
    skplin(3, f);
    FortranFormat("(4x,f11.4)").read(f, {&lat0}, "outlat0");
    skplin(3, f);
    FortranFormat("(4x,i5)").read(f, {&nxg}, "numxgrid");
    skplin(3, f);
    FortranFormat("(4x,i5)").read(f, {&nyg}, "numygrid");
    skplin(3, f);
    FortranFormat("(4x,f12.5)").read(f, {&dxo}, "dxout");
    skplin(3, f);
    FortranFormat("(4x,f12.5)").read(f, {&dyo}, "dyout");
}

// Three skipped lines and one level of the older layout; false at the end of the file.
bool read_old_level(TextFile& f, float& level) {
    std::string line;
    for (int k = 0; k < 3; ++k)
        if (!f.getline(line)) return false;
    if (!f.getline(line)) return false;
    FortranFormat("(4x,f7.1)").read(line, {&level}, f.name(), f.line_no(), "output level");
    return true;
}

}  // namespace

void readoutgrid(outgrid_numbers& outn, outg_mod& o, const met_grid& grid, const run_paths& paths) {
    const std::string optdir = path_entry(paths, 1);
    const std::string outdir = path_entry(paths, 2);
    const std::string fname = optdir + "OUTGRID";

    // Levels not given stay negative.
    std::vector<float> outheights(maxoutlev, -1.0f);
    const GridItems g{outn.outlon0, outn.outlat0, outn.numxgrid, outn.numygrid, outn.dxout,
                      outn.dyout};
    clear_grid(g);

    // The namelist form.
    TextFile f;
    if (!f.open(fname)) open_box("OUTGRID", optdir);
    Namelist nl("outgrid");
    bind_grid(nl, g, "");
    nl.add("outheights", outheights.data(), maxoutlev);
    const int st = nl.read(f);
    if (st > 0) input_error(fname, 0, "group &outgrid: " + nl.error());
    f.close();

    // The older layout
    // A file written as a namelist is not read again as the older layout, whatever it holds.
    const bool oldlayout = st != 0 || (outn.dxout <= 0.0f && !file_contains(fname, "&outgrid"));
    if (oldlayout) {
        if (!f.open(fname)) open_box("OUTGRID", optdir);
        read_old_header(f, outn.outlon0, outn.outlat0, outn.numxgrid, outn.numygrid, outn.dxout,
                        outn.dyout);
    }
    check_origin("OUTGRID", optdir, outn.outlon0, outn.outlat0, "");
    check_size("OUTGRID", optdir, outn.numxgrid, outn.numygrid, outn.dxout, outn.dyout, "");

    // Inside the meteorological domain
    if (const GridExtent e = grid_extent(grid, g); e.outside) {
        std::vector<std::string> box{
            free_line(outn.outlon0, outn.outlat0),
            free_line(e.xr1, e.yr1, grid.xlon0, grid.ylat0, e.xr, e.yr, outn.dxout, outn.dyout),
            free_line(" #### ZEPHYRAX MODEL ERROR! PART OF OUTPUT    ####"),
            free_line(" #### GRID IS OUTSIDE MODEL DOMAIN. CHANGE    ####"),
            free_line(" #### FILE OUTGRID IN DIRECTORY               ####"),
            optdir};
        add_east_longitude_hint(grid, outn.outlon0, outn.numxgrid, outn.dxout, "OUTLON0", box);
        fatal_box(box);
    }

    // Number of levels
    int nlev = 0;
    if (oldlayout) {
        float level = 0.0f;
        while (read_old_level(f, level) && level != 0.0f) ++nlev;
    } else {
        while (nlev < maxoutlev && outheights[static_cast<std::size_t>(nlev)] >= 0.0f) ++nlev;
    }
    if (nlev < 1 || nlev > maxoutlev) {
        fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! YOUR SPECIFICATION#### "),
                   free_line(" #### OF OUTPUT LEVELS IS CORRUPT:            #### "),
                   nlev < 1 ? free_line(" #### NO OUTPUT LEVEL IS GIVEN.               #### ")
                            : free_line("#### MORE THAN", maxoutlev, "LEVELS ARE GIVEN:", nlev),
                   free_line(" #### PLEASE MAKE CHANGES IN FILE OUTGRID.    #### ")});
    }
    outn.numzgrid = nlev;

    // The level heights.
    o.outheight.allocate(Bounds{1, outn.numzgrid});
    o.outheighthalf.allocate(Bounds{1, outn.numzgrid});
    if (oldlayout) {
        f.rewind();
        skplin(29, f);
        for (int k = 1; k <= outn.numzgrid; ++k) {
            float level = 0.0f;
            read_old_level(f, level);
            o.outheight(k) = level;
            outheights[static_cast<std::size_t>(k - 1)] = level;
        }
        f.close();
    } else {
        for (int k = 1; k <= outn.numzgrid; ++k)
            o.outheight(k) = outheights[static_cast<std::size_t>(k - 1)];
    }
    const std::vector<float> unread_heights = outheights;
    outheights.resize(static_cast<std::size_t>(outn.numzgrid));

    // The echo
    Namelist echo("outgrid");
    bind_grid(echo, g, "");
    echo.add("outheights", outheights.data(), outn.numzgrid);
    if (!echo.write_file(outdir + "OUTGRID.namelist")) open_box("OUTGRID", outdir);

    // Strictly increasing levels
    for (int k = 2; k <= outn.numzgrid; ++k) {
        if (o.outheight(k - 1) >= o.outheight(k)) {
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! YOUR SPECIFICATION#### "),
                       free_line(" #### OF OUTPUT LEVELS IS CORRUPT AT LEVEL    #### "),
                       free_line(" #### ", k, "                              #### "),
                       free_line(" #### PLEASE MAKE CHANGES IN FILE OUTGRID.    #### ")});
        }
    }

    // Levels are tops of layers above ground: the first above 0, every one a finite number, and
    // nothing after the list but the unset entries.
    {
        auto bad_level = [&](int k, float v) {
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! YOUR SPECIFICATION#### "),
                       free_line(" #### OF OUTPUT LEVELS IS CORRUPT AT LEVEL    #### "),
                       free_line(" #### ", k, "                              #### "),
                       free_line(" #### OUTHEIGHTS =", v != v ? std::string("NaN") : fmt_item(v),
                                 "(M): LEVELS MUST BE FINITE, THE FIRST ABOVE 0"),
                       free_line(" #### PLEASE MAKE CHANGES IN FILE OUTGRID.    #### "), fname});
        };
        for (int k = 1; k <= outn.numzgrid; ++k)
            if (!std::isfinite(o.outheight(k)) || o.outheight(k) <= 0.0f) bad_level(k, o.outheight(k));
        // The list ends at its first negative entry; a NaN there is no end but a fault.
        if (!oldlayout && outn.numzgrid < maxoutlev) {
            const float v = unread_heights[static_cast<std::size_t>(outn.numzgrid)];
            if (v != v) bad_level(outn.numzgrid + 1, v);
        }
    }

    // Half levels and the shift against the meteorological grid.
    o.outheighthalf(1) = 0.5f * o.outheight(1);
    for (int k = 2; k <= outn.numzgrid; ++k)
        o.outheighthalf(k) = 0.5f * (o.outheight(k - 1) + o.outheight(k));
    outn.xoutshift = grid.xlon0 - outn.outlon0;
    outn.youtshift = grid.ylat0 - outn.outlat0;
    const Bounds X{0, outn.numxgrid - 1}, Y{0, outn.numygrid - 1}, Z{1, outn.numzgrid};
    o.oroout.allocate(X, Y);
    o.area.allocate(X, Y);
    o.volume.allocate(X, Y, Z);
    o.areaeast.allocate(X, Y, Z);
    o.areanorth.allocate(X, Y, Z);
}

void readoutgrid_nest(outgrid_numbers& outn, outg_mod& o, const met_grid& grid,
                      const run_paths& paths) {
    const std::string optdir = path_entry(paths, 1);
    const std::string outdir = path_entry(paths, 2);
    const std::string fname = optdir + "OUTGRID_NEST";

    const GridItems g{outn.outlon0n, outn.outlat0n, outn.numxgridn, outn.numygridn,
                      outn.dxoutn, outn.dyoutn};
    clear_grid(g);

    TextFile f;
    if (!f.open(fname)) open_box("OUTGRID", optdir);
    Namelist nl("outgridn");
    bind_grid(nl, g, "n");
    const int st = nl.read(f);
    if (st > 0) input_error(fname, 0, "group &outgridn: " + nl.error());
    f.close();
    if (st != 0 || (outn.dxoutn <= 0.0f && !file_contains(fname, "&outgridn"))) {
        if (!f.open(fname)) open_box("OUTGRID", optdir);
        read_old_header(f, outn.outlon0n, outn.outlat0n, outn.numxgridn, outn.numygridn,
                        outn.dxoutn, outn.dyoutn);
        f.close();
    }

    Namelist echo("outgridn");
    bind_grid(echo, g, "n");
    if (!echo.write_file(outdir + "OUTGRID_NEST.namelist")) open_box("OUTGRID", outdir);

    check_origin("OUTGRID_NEST", optdir, outn.outlon0n, outn.outlat0n, "n");
    check_size("OUTGRID_NEST", optdir, outn.numxgridn, outn.numygridn, outn.dxoutn, outn.dyoutn,
               "n");

    const Bounds X{0, outn.numxgridn - 1}, Y{0, outn.numygridn - 1}, Z{1, outn.numzgrid};
    o.orooutn.allocate(X, Y);
    o.arean.allocate(X, Y);
    o.volumen.allocate(X, Y, Z);

    if (grid_extent(grid, g).outside) {
        std::vector<std::string> box{free_line(" #### ZEPHYRAX MODEL ERROR! PART OF OUTPUT    ####"),
                                     free_line(" #### NEST IS OUTSIDE MODEL DOMAIN. CHANGE    ####"),
                                     free_line(" #### FILE OUTGRID IN DIRECTORY               ####"),
                                     optdir};
        add_east_longitude_hint(grid, outn.outlon0n, outn.numxgridn, outn.dxoutn, "OUTLON0N", box);
        fatal_box(box);
    }
    outn.xoutshiftn = grid.xlon0 - outn.outlon0n;
    outn.youtshiftn = grid.ylat0 - outn.outlat0n;
}

}  // namespace zx
