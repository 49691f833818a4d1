// Grid check of the ECMWF kind of meteorological input: scans one GRIB file of the list once at
// start-up and fixes the horizontal grid (size, corner, spacing, global closure, poles and the
// polar stereographic frames), the native hybrid levels and the convection top, and takes a
// first copy of the static surface fields. Also the wrap-column operations of global grids and
// the check of nested grids.
#include <eccodes.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "meteo/cmapf.hpp"
#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "shared/errors.hpp"
#include "shared/textformat.hpp"
#include "shared/fortio.hpp"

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

namespace {

const std::string gribfunction = "gridcheck_ecmwf";

// Values of the "pv" array at most.
constexpr std::size_t zsec2_max = 60 + 2 * nuvzmax;

}  // namespace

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

void gridcheck_ecmwf(const run_settings& set, const run_paths& paths, const met_files& files,
                     met_grid& grid, met_fields& met) {
    const int ifn = set.ideltas > 0 ? 1 : files.numbwf;
    if (ifn < 1 || ifn >= static_cast<int>(files.wfname.size()))
        fatal_box({free_line("ZEPHYRAX error: no meteorological file in the list to check.")});
    const std::string wfn = rtrim(files.wfname[ifn]);
    const std::string fname = path_entry(paths, 3) + wfn;

    std::vector<float> zsec4;
    std::vector<double> work;
    std::vector<double> zsec2;
    int iumax = 0, iwmax = 0;
    bool gotgrid = false;
    bool got_oro = false;  // the geopotential of the surface (129)

    for (;;) {  // one scan of the file; a failed open or read asks and starts again
        GribReader g(fname, gribfunction);
        if (!g.is_open()) {
            say_open_problem(fname, g.open_errno());
            gridcheck_open_prompt(files.wfname[ifn]);
            continue;
        }
        int ifield = 0;
        gotgrid = false;
        got_oro = false;
        float xaux1 = 0.0f;
        MessageGrid file_grid;  // the grid of the first message
        bool read_failed = false;
        for (;;) {
            const int err = g.next();
            if (err != 0) {
                read_failed = true;
                say_read_problem(fname, ifield, err);
                break;
            }
            if (!g.handle()) break;  // end of file
            ++ifield;
            codes_handle* h = g.handle();

            // Identification of the message and its grid layout
            const GribIdent id = grib_param_table(h, EcmwfTable::gridcheck, gribfunction, fname);
            check_grid_layout(g, ifield);

            // Points along a parallel: a message beyond the build maximum is reported
            const int ni = g.get_int("numberOfPointsAlongAParallel");
            if (ifield > 1 && ni > nxmax) {
                say("ZEPHYRAX error: Too many grid points in x direction.");
                say("Reduce resolution of wind fields.");
                say("Or change parameter settings in file ecmwf_mod.");
                say(grid.nx, nxmax);
            }

            // Size and hybrid coefficients from the first message, checked before anything
            // is stored
            if (ifield == 1) {
                file_grid = message_grid(g);
                grid.nxfield = ni;
                grid.ny = g.get_int("numberOfPointsAlongAMeridian");
                if (grid.nxfield > nxmax) gridcheck_size_box('x', grid.nxfield, nxmax);
                if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);
                if (grid.nxfield < 2 || grid.ny < 2)
                    met_file_box(fname, "its grid has " + std::to_string(grid.nxfield) + " x " +
                                            std::to_string(grid.ny) +
                                            " points; at least 2 x 2 are needed.");
                xaux1 = static_cast<float>(g.get_real8("longitudeOfFirstGridPointInDegrees"));
                const int nvc = g.get_int("numberOfVerticalCoordinateValues");
                if (nvc < 4)
                    met_file_box(fname, "holds no hybrid level coefficients (pv) in its first message;",
                             "model-level data of the ECMWF kind need them.");
                if (static_cast<std::size_t>(nvc) > zsec2_max)
                    met_file_box(fname, "describes " + std::to_string(nvc / 2 - 1) +
                                        " model levels in its hybrid coefficients;",
                             "at most " + std::to_string(zsec2_max / 2 - 1) + " can be read.");
                zsec2.assign(static_cast<std::size_t>(nvc), 0.0);
                g.get_double_array("pv", zsec2, "reading pv");
                // the coefficients are single-precision values of the model
                for (auto& v : zsec2) v = static_cast<float>(v);
                grid.nlev_ec = nvc / 2 - 1;
            }

            // Values of an identified message, which must lie on the grid of the file
            std::size_t nval = 0;
            if (id.isec1(6) != -1) {
                check_message_grid(g, file_grid, ifield, "field " + std::to_string(id.isec1(6)));
                const std::size_t n = g.get_size("values", "size of values");
                if (n > grib_values_max)
                    met_file_box(fname, "message " + std::to_string(ifield) + " holds " +
                                        std::to_string(n) + " values, more than " +
                                        std::to_string(grib_values_max) + ".");
                nval = g.get_values(zsec4, work);
            }

            // The grid, from the first 2 m temperature
            if (id.isec1(6) == 167 && !gotgrid) {
                const float xaux2 =
                    static_cast<float>(g.get_real8("longitudeOfLastGridPointInDegrees"));
                const float yaux1 =
                    static_cast<float>(g.get_real8("latitudeOfLastGridPointInDegrees"));
                const float yaux2 =
                    static_cast<float>(g.get_real8("latitudeOfFirstGridPointInDegrees"));
                define_latlon_grid(grid, xaux1, xaux2, yaux1, yaux2);
                gotgrid = true;
            }

            // Size of the model grid against the build maxima
            if (grid.nx > nxmax) gridcheck_size_box('x', grid.nx, nxmax);
            if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);

            // Static fields and the levels present
            const int code = id.isec1(6);
            if (code == 129 || code == 160 || code == 172) {
                const std::size_t need = static_cast<std::size_t>(grid.nxfield) * grid.ny;
                if (nval != need)
                    met_file_box(fname, "message " + std::to_string(ifield) + " holds " +
                                        std::to_string(nval) + " values; the grid of the first message has " +
                                        std::to_string(need) + ".");
                FArray<float, 2>& target = code == 129   ? met.oro
                                           : code == 160 ? met.excessoro
                                                         : met.lsm;
                if (code == 129) got_oro = true;
                for (int j = 0; j < grid.ny; ++j) {
                    const std::size_t row =
                        static_cast<std::size_t>(grid.nxfield) * (grid.ny - 1 - j);
                    for (int i = 0; i < grid.nxfield; ++i) {
                        const float v = zsec4[row + i];
                        target(i, j) = code == 129 ? v / ga : v;
                    }
                }
            }
            if (code == 131 || code == 135) {
                // only model-level messages whose level lies within the model levels count
                const bool level_ok = (id.gribver != 1 || id.hybrid_level) && id.isec1(8) >= 1 &&
                                      id.isec1(8) <= grid.nlev_ec;
                if (level_ok) {
                    const int k = grid.nlev_ec - id.isec1(8) + 1;
                    if (code == 131) iumax = std::max(iumax, k);
                    else iwmax = std::max(iwmax, k);
                }
            }
        }
        if (!read_failed) break;
        g.close();
        gridcheck_open_prompt(files.wfname[ifn]);
    }

    // after the last message
    if (!gotgrid)
        fatal_box({free_line("***ERROR: input file needs to contain GRiB1 formattedmessages"),
                   free_line("GRIB file: " + fname)});

    // Without it the ground would silently lie at sea level everywhere.
    if (!got_oro)
        met_file_box(fname, "holds no geopotential of the surface (field 129), which gives",
                     "the height of the ground: the first file of the list must hold it.");

    grid.nuvz = iumax;
    grid.nwz = iwmax;
    if (grid.nuvz == grid.nlev_ec) grid.nwz = grid.nlev_ec + 1;

    if (grid.nuvz + 1 > nuvzmax)
        fatal_box({free_line("ZEPHYRAX error: Too many u,v grid points in z direction."),
                   free_line("Reduce resolution of wind fields."),
                   free_line("Or change parameter settings in file par_mod."),
                   free_line(grid.nuvz + 1, nuvzmax)});
    if (grid.nwz > nwzmax)
        fatal_box({free_line("ZEPHYRAX error: Too many w grid points in z direction."),
                   free_line("Reduce resolution of wind fields."),
                   free_line("Or change parameter settings in file par_mod."),
                   free_line(grid.nwz, nwzmax)});
    if (grid.nuvz < 1) met_file_box(fname, "holds no eastward wind on model levels.");

    if (grid.xglobal) shift_static_fields(met, grid.nxfield, grid.ny);

    say_line(" Vertical levels in ECMWF data: " + fixed_i(grid.nuvz + 1, 7) + fixed_i(grid.nwz, 7));
    say_line("");
    say_mother_domain(grid, " Mother domain:", " to ", 5);
    say_line("");

    // Half levels from "pv" (A from the model top down, then B), counted from the ground:
    // half level k is model interface nlev_ec + 1 - k (interface 0 the top, nlev_ec the ground).
    // Every half level the full levels and the vertical velocity use is filled, also when the
    // top of the atmosphere is cut off and the vertical velocity has no extra top level.
    const int nlev = grid.nlev_ec;
    const int nhalf = std::max(grid.nwz, grid.nuvz + 1);
    for (int k = 1; k <= nhalf; ++k) {
        grid.akm[k] = static_cast<float>(zsec2[static_cast<std::size_t>(nlev + 1 - k)]);
        grid.bkm[k] = static_cast<float>(zsec2[static_cast<std::size_t>(nlev + 1 - k + nlev + 1)]);
    }
    // full levels: level 1 is the ground
    grid.akz[1] = 0.0f;
    grid.bkz[1] = 1.0f;
    for (int i = 1; i <= grid.nuvz; ++i) {
        grid.akz[i + 1] = 0.5f * (grid.akm[i] + grid.akm[i + 1]);
        grid.bkz[i + 1] = 0.5f * (grid.bkm[i] + grid.bkm[i + 1]);
    }
    grid.nuvz = grid.nuvz + 1;
    grid.nz = grid.nuvz;
    for (int k = 1; k <= grid.nz; ++k) {
        grid.aknew[k] = grid.akz[k];
        grid.bknew[k] = grid.bkz[k];
    }

    // top level of the convection scheme
    const int nlevs = grid.nuvz - 1;
    if (nlevs <= 1) {
        grid.nconvlev = 1;
    } else {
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

    check_listed_times(set, paths, files);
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
