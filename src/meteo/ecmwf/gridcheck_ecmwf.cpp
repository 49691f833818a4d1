// Grid check of the ECMWF kind of meteorological input: scans one GRIB file of the list once at
// start-up and fixes the horizontal grid (size, corner, spacing, global closure, poles and the
// polar stereographic frames), the native hybrid levels and the convection top, and takes a
// first copy of the static surface fields.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/textformat.hpp"

namespace zx {

namespace {

const std::string gribfunction = "gridcheck_ecmwf";

// Values of the "pv" array at most.
constexpr std::size_t zsec2_max = 60 + 2 * nuvzmax;

// What one scan of the file finds.
struct EcmwfScan {
    std::vector<float> zsec4;
    std::vector<double> work;
    std::vector<double> zsec2;  // the hybrid coefficients ("pv") of the first message
    int iumax = 0, iwmax = 0;   // model levels of the eastward wind and the vertical velocity
    bool gotgrid = false;
    bool got_oro = false;   // the geopotential of the surface (129)
    float xaux1 = 0.0f;     // first longitude of the first message
    MessageGrid file_grid;  // the grid of the first message
};

// Size and hybrid coefficients from the first message, checked before anything is stored.
void first_message(const GribReader& g, const std::string& fname, int ni, met_grid& grid,
                   EcmwfScan& s) {
    s.file_grid = message_grid(g);
    grid.nxfield = ni;
    grid.ny = g.get_int("numberOfPointsAlongAMeridian");
    if (grid.nxfield > nxmax) gridcheck_size_box('x', grid.nxfield, nxmax);
    if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);
    if (grid.nxfield < 2 || grid.ny < 2)
        met_file_box(fname, "its grid has " + std::to_string(grid.nxfield) + " x " +
                                std::to_string(grid.ny) + " points; at least 2 x 2 are needed.");
    s.xaux1 = static_cast<float>(g.get_real8("longitudeOfFirstGridPointInDegrees"));
    const int nvc = g.get_int("numberOfVerticalCoordinateValues");
    if (nvc < 4)
        met_file_box(fname, "holds no hybrid level coefficients (pv) in its first message;",
                     "model-level data of the ECMWF kind need them.");
    if (static_cast<std::size_t>(nvc) > zsec2_max)
        met_file_box(fname,
                     "describes " + std::to_string(nvc / 2 - 1) +
                         " model levels in its hybrid coefficients;",
                     "at most " + std::to_string(zsec2_max / 2 - 1) + " can be read.");
    s.zsec2.assign(static_cast<std::size_t>(nvc), 0.0);
    g.get_double_array("pv", s.zsec2, "reading pv");
    // the coefficients are single-precision values of the model
    for (auto& v : s.zsec2) v = static_cast<float>(v);
    grid.nlev_ec = nvc / 2 - 1;
}

// Values of an identified message, which must lie on the grid of the file; returns their
// number.
std::size_t message_values(GribReader& g, const GribIdent& id, const std::string& fname,
                           int ifield, EcmwfScan& s) {
    check_message_grid(g, s.file_grid, ifield, "field " + std::to_string(id.isec1(6)));
    const std::size_t n = g.get_size("values", "size of values");
    if (n > grib_values_max)
        met_file_box(fname, "message " + std::to_string(ifield) + " holds " + std::to_string(n) +
                                " values, more than " + std::to_string(grib_values_max) + ".");
    return g.get_values(s.zsec4, s.work);
}

// Surface geopotential (129, as height), subgrid orography (160) or land-sea mask (172) of
// the message into the static fields.
void store_static_field(const std::string& fname, int ifield, int code, std::size_t nval,
                        const met_grid& grid, met_fields& met, EcmwfScan& s) {
    const std::size_t need = static_cast<std::size_t>(grid.nxfield) * grid.ny;
    if (nval != need)
        met_file_box(fname, "message " + std::to_string(ifield) + " holds " +
                                std::to_string(nval) +
                                " values; the grid of the first message has " +
                                std::to_string(need) + ".");
    FArray<float, 2>& target = code == 129 ? met.oro : code == 160 ? met.excessoro : met.lsm;
    if (code == 129) s.got_oro = true;
    for (int j = 0; j < grid.ny; ++j) {
        const std::size_t row = static_cast<std::size_t>(grid.nxfield) * (grid.ny - 1 - j);
        for (int i = 0; i < grid.nxfield; ++i) {
            const float v = s.zsec4[row + i];
            target(i, j) = code == 129 ? v / ga : v;
        }
    }
}

// One message of the scan.
void scan_message(GribReader& g, const std::string& fname, int ifield, met_grid& grid,
                  met_fields& met, EcmwfScan& s) {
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
    if (ifield == 1) first_message(g, fname, ni, grid, s);

    const std::size_t nval = id.isec1(6) != -1 ? message_values(g, id, fname, ifield, s) : 0;

    // The grid, from the first 2 m temperature
    if (id.isec1(6) == 167 && !s.gotgrid) {
        const float xaux2 = static_cast<float>(g.get_real8("longitudeOfLastGridPointInDegrees"));
        const float yaux1 = static_cast<float>(g.get_real8("latitudeOfLastGridPointInDegrees"));
        const float yaux2 = static_cast<float>(g.get_real8("latitudeOfFirstGridPointInDegrees"));
        define_latlon_grid(grid, s.xaux1, xaux2, yaux1, yaux2);
        s.gotgrid = true;
    }

    // Size of the model grid against the build maxima
    if (grid.nx > nxmax) gridcheck_size_box('x', grid.nx, nxmax);
    if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);

    // Static fields and the levels present
    const int code = id.isec1(6);
    if (code == 129 || code == 160 || code == 172)
        store_static_field(fname, ifield, code, nval, grid, met, s);
    if (code == 131 || code == 135) {
        // only model-level messages whose level lies within the model levels count
        const bool level_ok = (id.gribver != 1 || id.hybrid_level) && id.isec1(8) >= 1 &&
                              id.isec1(8) <= grid.nlev_ec;
        if (level_ok) {
            const int k = grid.nlev_ec - id.isec1(8) + 1;
            if (code == 131) s.iumax = std::max(s.iumax, k);
            else s.iwmax = std::max(s.iwmax, k);
        }
    }
}

// One scan of the file; a failed open or read asks and starts again.
void scan_file(const std::string& fname, const std::string& listed, met_grid& grid,
               met_fields& met, EcmwfScan& s) {
    for (;;) {
        GribReader g(fname, gribfunction);
        if (!g.is_open()) {
            say_open_problem(fname, g.open_errno());
            gridcheck_open_prompt(listed);
            continue;
        }
        int ifield = 0;
        s.gotgrid = false;
        s.got_oro = false;
        s.xaux1 = 0.0f;
        s.file_grid = MessageGrid{};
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
            scan_message(g, fname, ifield, grid, met, s);
        }
        if (!read_failed) return;
        g.close();
        gridcheck_open_prompt(listed);
    }
}

// After the last message: the grid, the surface geopotential and the levels found.
void check_scan(const std::string& fname, met_grid& grid, const EcmwfScan& s) {
    if (!s.gotgrid)
        fatal_box({free_line("***ERROR: input file needs to contain GRiB1 formattedmessages"),
                   free_line("GRIB file: " + fname)});

    // Without it the ground would silently lie at sea level everywhere.
    if (!s.got_oro)
        met_file_box(fname, "holds no geopotential of the surface (field 129), which gives",
                     "the height of the ground: the first file of the list must hold it.");

    grid.nuvz = s.iumax;
    grid.nwz = s.iwmax;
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
}

// Half levels from "pv" (A from the model top down, then B), counted from the ground:
// half level k is model interface nlev_ec + 1 - k (interface 0 the top, nlev_ec the ground).
// Every half level the full levels and the vertical velocity use is filled, also when the
// top of the atmosphere is cut off and the vertical velocity has no extra top level. Then the
// full levels, with level 1 at the ground, as the model levels.
void hybrid_coefficients(const std::vector<double>& zsec2, met_grid& grid) {
    const int nlev = grid.nlev_ec;
    const int nhalf = std::max(grid.nwz, grid.nuvz + 1);
    for (int k = 1; k <= nhalf; ++k) {
        grid.akm[k] = static_cast<float>(zsec2[static_cast<std::size_t>(nlev + 1 - k)]);
        grid.bkm[k] = static_cast<float>(zsec2[static_cast<std::size_t>(nlev + 1 - k + nlev + 1)]);
    }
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
}

}  // namespace

void gridcheck_ecmwf(const run_settings& set, const run_paths& paths, const met_files& files,
                     met_grid& grid, met_fields& met) {
    const int ifn = gridcheck_file(set, files);
    const std::string wfn = rtrim(files.wfname[ifn]);
    const std::string fname = path_entry(paths, 3) + wfn;

    EcmwfScan s;
    scan_file(fname, files.wfname[ifn], grid, met, s);
    check_scan(fname, grid, s);

    if (grid.xglobal) shift_static_fields(met, grid.nxfield, grid.ny);

    say_line(" Vertical levels in ECMWF data: " + fixed_i(grid.nuvz + 1, 7) + fixed_i(grid.nwz, 7));
    say_line("");
    say_mother_domain(grid, " Mother domain:", " to ", 5);
    say_line("");

    hybrid_coefficients(s.zsec2, grid);
    convection_top(grid);
    check_listed_times(set, paths, files);
}

}  // namespace zx
