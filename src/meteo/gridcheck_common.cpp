// What the grid checks of every kind share: the wrap-column operations of global grids, the
// grid definition from the corners of a message with its poles, the refusals of a grid the
// model cannot use, the prompt when the file to scan cannot be opened, the echo of the mother
// domain and the check of nested grids.
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "meteo/cmapf.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/textformat.hpp"

namespace zx {

void shift_field_0(FArray<float, 2>& field, int nxf, int nyf) {
    for (int j = 0; j < nyf; ++j) field(nxf, j) = field(0, j);
}

void shift_static_fields(met_fields& f, int nxf, int nyf) {
    shift_field_0(f.oro, nxf, nyf);
    shift_field_0(f.lsm, nxf, nyf);
    shift_field_0(f.excessoro, nxf, nyf);
}

void say_mother_domain(const met_grid& grid, const std::string& heading, const std::string& between,
                       int decimals) {
    say_line(heading);
    say_line("  Longitude range: " + fixed_f(grid.xlon0, 10, decimals) + between +
             fixed_f(grid.xlon0 + static_cast<float>(grid.nx - 1) * grid.dx, 10, decimals) +
             "   Grid distance: " + fixed_f(grid.dx, 10, decimals));
    say_line("  Latitude range : " + fixed_f(grid.ylat0, 10, decimals) + between +
             fixed_f(grid.ylat0 + static_cast<float>(grid.ny - 1) * grid.dy, 10, decimals) +
             "   Grid distance: " + fixed_f(grid.dy, 10, decimals));
}

void shift_field(FArray<float, 4>& field, int nxf, int nyf, int /*nzfmax*/, int nzf,
                 int /*nmax*/, int n) {
    for (int k = 1; k <= nzf; ++k)
        for (int j = 0; j < nyf; ++j) field(nxf, j, k, n) = field(0, j, k, n);
}

void shift_field(FArray<float, 3>& field, int nxf, int nyf, int /*nzfmax*/, int nzf,
                 int /*nmax*/, int /*n*/) {
    for (int k = 1; k <= nzf; ++k)
        for (int j = 0; j < nyf; ++j) field(nxf, j, k) = field(0, j, k);
}

[[noreturn]] void gridcheck_size_box(char dir, int n, int nmax) {
    fatal_box({free_line(std::string("ZEPHYRAX error: Too many grid points in ") + dir +
                         " direction."),
               free_line("Reduce resolution of wind fields."),
               free_line("Or change parameter settings in file par_mod."), free_line(n, nmax)});
}

[[noreturn]] void met_file_box(const std::string& fname, const std::string& l1,
                               const std::string& l2) {
    std::vector<std::string> lines{free_line("ZEPHYRAX error: meteorological file " + fname),
                                   free_line(l1)};
    if (!l2.empty()) lines.push_back(free_line(l2));
    fatal_box(lines);
}

// The grid of every message must be a regular latitude-longitude grid whose rows run from west
// to east and follow each other from north to south, as the row flip of the model assumes.
void check_grid_layout(const GribReader& g, int ifield) {
    const std::string& fname = g.file();
    const std::string gtype = g.get_string("gridType");
    const std::string where = "message " + std::to_string(ifield);
    if (gtype != "regular_ll")
        met_file_box(fname, where + " holds a grid of type " + gtype + ";",
                     "only regular latitude-longitude grids can be used.");
    const int ineg = g.get_int("iScansNegatively");
    const int jpos = g.get_int("jScansPositively");
    const int jcons = g.get_int("jPointsAreConsecutive");
    if (ineg != 0 || jpos != 0 || jcons != 0)
        met_file_box(fname, where + " is not scanned from west to east in rows from north to south;",
                     "only that scanning order can be used.");
}

// The open-failure notice and prompt. "X" ends the run; any other answer retries. Without a
// terminal on standard input, or at its end, the run ends at once with the notice.
void gridcheck_open_prompt(const std::string& wfname) {
    std::vector<std::string> lines{
        "",
        free_line(" ################################################# "),
        free_line("       TRAJECTORY MODEL SUBROUTINE GRIDCHECK:"),
        free_line(" CAN NOT OPEN INPUT DATA FILE " + pad_to(wfname, 255)),
        free_line(" ################################################# "),
        "",
        "!!! PLEASE INSERT A NEW CD-ROM AND   !!!",
        "!!! PRESS ANY KEY TO CONTINUE...     !!!",
        "!!! ...OR TERMINATE ZEPHYRAX PRESSING!!!",
        "!!! THE \"X\" KEY...                   !!!",
        ""};
    if (!isatty(STDIN_FILENO)) fatal_box(lines);
    for (const auto& l : lines) say_line(l);
    std::cout.flush();
    std::string answer;
    if (!std::getline(std::cin, answer)) fatal_box(lines);  // end of input: no one to answer
    if (!answer.empty() && answer[0] == 'X') fatal_box({});
}

// Grid definition from the corner longitudes and latitudes of a message (single precision):
// longitudes brought into [-180, 180] with the last one east of the first, spacing, grid units
// per metre, the global test with the wrap column, and for a global grid the poles with their
// polar stereographic maps and switch rows.
void define_latlon_grid(met_grid& grid, float xaux1, float xaux2, float yaux1, float yaux2) {
    float xa1 = xaux1;
    if (xa1 > 180.0f) xa1 -= 360.0f;
    if (xaux2 > 180.0f) xaux2 -= 360.0f;
    if (xa1 < -180.0f) xa1 += 360.0f;
    if (xaux2 < -180.0f) xaux2 += 360.0f;
    if (xa1 > xaux2) xaux2 += 360.0f;
    grid.ylat0 = yaux1;
    grid.xlon0 = xa1;
    grid.dx = (xaux2 - xa1) / static_cast<float>(grid.nxfield - 1);
    grid.dy = (yaux2 - yaux1) / static_cast<float>(grid.ny - 1);
    grid.dxconst = 180.0f / (grid.dx * 6371000.0f * 3.1415927f);
    grid.dyconst = 180.0f / (grid.dy * 6371000.0f * 3.1415927f);
    if (std::fabs(xaux2 + grid.dx - 360.0f - xa1) < 0.001f) {
        grid.nx = grid.nxfield + 1;
        grid.xglobal = true;
        grid.nxmin1 = grid.nxfield;
        grid.nymin1 = grid.ny - 1;
        grid.xlon0 = grid.xlon0 + static_cast<float>(nxshift) * grid.dx;
        if (grid.xlon0 > 180.0f) grid.xlon0 -= 360.0f;
        if (nxshift > grid.nxfield) stop_text("nxshift in file par_mod is too large");
        if (std::fabs(yaux1 + 90.0f) < 0.001f) {
            grid.sglobal = true;
            stlmbr(grid.southpolemap, -90.0f, 0.0f);
            stcm2p(grid.southpolemap, 0.0f, 0.0f, -75.0f, 0.0f, 90.0f / grid.dy, 90.0f / grid.dy,
                   -75.0f, 180.0f);
            grid.switchsouthg = (-75.0f - grid.ylat0) / grid.dy;
        } else {
            grid.sglobal = false;
            grid.switchsouthg = 999999.0f;
        }
        if (std::fabs(yaux2 - 90.0f) < 0.001f) {
            grid.nglobal = true;
            stlmbr(grid.northpolemap, 90.0f, 0.0f);
            stcm2p(grid.northpolemap, 0.0f, 0.0f, 75.0f, 0.0f, 90.0f / grid.dy, 90.0f / grid.dy,
                   75.0f, 180.0f);
            grid.switchnorthg = (75.0f - grid.ylat0) / grid.dy;
        } else {
            grid.nglobal = false;
            grid.switchnorthg = 999999.0f;
        }
    } else {
        grid.nx = grid.nxfield;
        grid.nxmin1 = grid.nxfield - 1;
        grid.xglobal = false;
        grid.nymin1 = grid.ny - 1;
        if (grid.xlon0 > 180.0f) grid.xlon0 -= 360.0f;
        grid.sglobal = false;
        grid.nglobal = false;
        grid.switchsouthg = 999999.0f;
        grid.switchnorthg = 999999.0f;
    }
    if (nxshift >= grid.nxfield) stop_text("nxshift (par_mod) too large");
}

// Top level of the convection scheme: the first level below 5000 Pa.
void convection_top(met_grid& grid) {
    const int nlevs = grid.nuvz - 1;
    if (nlevs <= 1) {
        grid.nconvlev = 1;
        return;
    }
    int found = 0;
    for (int i = 1; i <= nlevs - 1; ++i) {
        if (grid.akz[i] + grid.bkz[i] * 101325.0f < 5000.0f) {
            found = i;
            break;
        }
    }
    if (found) {
        grid.nconvlev = found;
    } else if (nlevs == nconvlevmax) {
        grid.nconvlev = nconvlevmax - 1;
        say("Attention, convection only calculated up to ",
            (grid.akz[grid.nconvlev] + grid.bkz[grid.nconvlev] * 101325.0f) / 100.0f, " hPa");
    } else {
        grid.nconvlev = nlevs;
    }
}

int gridcheck_file(const run_settings& set, const met_files& files) {
    const int ifn = set.ideltas > 0 ? 1 : files.numbwf;
    if (ifn < 1 || ifn >= static_cast<int>(files.wfname.size()))
        fatal_box({free_line("ZEPHYRAX error: no meteorological file in the list to check.")});
    return ifn;
}

void gridcheck_nests(const run_paths& paths, met_grid& grid) {
    grid.xresoln[0] = 1.0f;
    grid.yresoln[0] = 1.0f;
    if (paths.numbnests < 1) return;
    // This build holds no nested meteorological fields.
    fatal_box(
        {free_line("ZEPHYRAX error: nested meteorological input is not available in "
                   "this build (" +
                   std::to_string(paths.numbnests) + " nests requested).")});
}

}  // namespace zx
