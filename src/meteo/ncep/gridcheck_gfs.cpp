// Grid check of the NCEP kind of meteorological input (GFS fields on isobaric levels): scans one
// GRIB file of the list once at start-up and fixes the horizontal grid, the isobaric levels of
// the eastward wind as the native levels (their pressures as level coefficients) and the
// convection top, and takes a first copy of the surface height and the land cover.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/textformat.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

const std::string gribfunction = "gridcheck_gfs";

int nint(float x) { return static_cast<int>(std::lround(x)); }

// Which of the level fields a file holds at one pressure: bit b for ncep_level_params[b].
struct LevelFields {
    float pa = 0.0f;
    unsigned bits = 0;
};
constexpr unsigned all_level_fields = (1u << std::size(ncep_level_params)) - 1u;

std::string hpa_text(float pa) { return std::to_string(nint(pa / 100.0f)); }

}  // namespace

const char* ncep_level_field_name(int param) {
    switch (param) {
        case 11: return "temperature (11)";
        case 33: return "eastward wind (33)";
        case 34: return "northward wind (34)";
        case 39: return "vertical velocity (39)";
        case 52: return "relative humidity (52)";
        default: return "field";
    }
}

GfsColumns gfs_columns(double xfirst, double xlast, int nxfield) {
    GfsColumns g;
    if (nxfield < 2) return g;
    const float x1 = static_cast<float>(xfirst);
    float x2 = static_cast<float>(xlast);
    if (x2 < 0.0f) x2 += 360.0f;
    if (!(std::fabs(x1) < 0.0001f && x2 >= 359.0f)) return g;
    // spacing of the relabelled grid, -179 .. 181 - 360/nxfield
    const float dx = (181.0f - 360.0f / static_cast<float>(nxfield) + 179.0f) /
                     static_cast<float>(nxfield - 1);
    const int i179 = nint(179.0f / dx);
    const int i180 = dx < 0.7f ? nint(180.0f / dx) + 1 : i179 + 1;
    // one to one onto 0..nxfield-1, with 179 W (= 181 E) a column of the grid
    if (i179 + i180 + 1 != nxfield) return g;
    if (std::fabs(static_cast<float>(i179) * dx - 179.0f) > 0.001f * dx) return g;
    g.relabel = true;
    g.i179 = i179;
    g.i180 = i180;
    return g;
}

namespace {

// What one scan of the file finds.
struct GfsScan {
    std::vector<float> pres;           // pressures (Pa) of the isobaric eastward-wind messages
    std::vector<LevelFields> present;  // the level fields found at each pressure
    int iumax = 0, nmsg = 0;
    MessageGrid file_grid;  // the grid of the first message
    bool got_oro = false;   // the geopotential height of the surface (7 on level type 1)
    GfsColumns cols;
    std::vector<float> zsec4;
    std::vector<double> work;
};

// The grid, from the first message whatever it holds; its size is checked before anything is
// stored.
void grid_of_first_message(const GribReader& g, const std::string& fname, met_grid& grid,
                           GfsScan& s) {
    s.file_grid = message_grid(g);
    grid.nxfield = g.get_int("numberOfPointsAlongAParallel");
    grid.ny = g.get_int("numberOfPointsAlongAMeridian");
    if (grid.nxfield < 2 || grid.ny < 2)
        met_file_box(fname, "its grid has " + std::to_string(grid.nxfield) + " x " +
                                std::to_string(grid.ny) + " points; at least 2 x 2 are needed.");
    const double x1 = g.get_real8("longitudeOfFirstGridPointInDegrees");
    const double x2 = g.get_real8("longitudeOfLastGridPointInDegrees");
    const float yaux1 = static_cast<float>(g.get_real8("latitudeOfLastGridPointInDegrees"));
    const float yaux2 = static_cast<float>(g.get_real8("latitudeOfFirstGridPointInDegrees"));
    float xaux1 = static_cast<float>(x1);
    float xaux2 = static_cast<float>(x2);
    // A last longitude coded as a negative number lies that far west of 360.
    if (xaux2 < 0.0f) xaux2 += 360.0f;
    s.cols = gfs_columns(x1, x2, grid.nxfield);
    if (s.cols.relabel) {
        xaux1 = -179.0f;
        xaux2 = 181.0f - 360.0f / static_cast<float>(grid.nxfield);
    }
    define_latlon_grid(grid, xaux1, xaux2, yaux1, yaux2);
    if (grid.nx > nxmax) gridcheck_size_box('x', grid.nx, nxmax);
    if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);
}

// The level fields as the reader identifies them, pressure by pressure; like the static fields,
// each must lie on the grid of the file.
void note_level_fields(const GribReader& g, const GribIdent& rid, int ifield, GfsScan& s) {
    if (rid.isec1(7) != 100) return;
    for (std::size_t b = 0; b < std::size(ncep_level_params); ++b)
        if (rid.isec1(6) == ncep_level_params[b]) {
            check_message_grid(g, s.file_grid, ifield, ncep_level_field_name(ncep_level_params[b]));
            const float pa = static_cast<float>(rid.isec1(8)) * 100.0f;
            auto at = std::find_if(s.present.begin(), s.present.end(),
                                   [pa](const LevelFields& l) { return l.pa == pa; });
            if (at == s.present.end()) at = s.present.insert(s.present.end(), {pa, 0u});
            at->bits |= 1u << b;
        }
}

// Surface height (oro_msg) or land cover of the message into the static fields.
void store_static_field(GribReader& g, const std::string& fname, int ifield, bool oro_msg,
                        const met_grid& grid, met_fields& met, GfsScan& s) {
    check_message_grid(g, s.file_grid, ifield, oro_msg ? "surface height (7)" : "land cover (81)");
    const std::size_t nval = g.get_values(s.zsec4, s.work);
    const std::size_t need = static_cast<std::size_t>(grid.nxfield) * grid.ny;
    if (nval != need)
        met_file_box(fname, "message " + std::to_string(ifield) + " holds " +
                                std::to_string(nval) +
                                " values; the grid of the first message has " +
                                std::to_string(need) + ".");
    for (int j = 0; j < grid.ny; ++j) {
        const std::size_t row = static_cast<std::size_t>(grid.nxfield) * (grid.ny - 1 - j);
        for (int k = 0; k < grid.nxfield; ++k) {
            const int mcol = s.cols.column(k);
            if (oro_msg) {
                met.oro(mcol, j) = s.zsec4[row + k];
                met.excessoro(mcol, j) = 0.0f;
            } else {
                met.lsm(mcol, j) = s.zsec4[row + k];
            }
        }
    }
}

// One message of the scan.
void scan_message(GribReader& g, const std::string& fname, int ifield, met_grid& grid,
                  met_fields& met, GfsScan& s) {
    codes_handle* h = g.handle();
    const GribIdent id = ncep_gridcheck_table(h, gribfunction, fname);
    check_grid_layout(g, ifield);
    if (ifield == 1) grid_of_first_message(g, fname, grid, s);
    if (nxshift >= grid.nxfield) stop_text("nxshift (par_mod) too large");

    note_level_fields(g, ncep_param_table(h, gribfunction, fname), ifield, s);

    // the isobaric levels of the eastward wind
    if (id.isec1(6) == 33 && id.isec1(7) == 100) {
        ++s.iumax;
        if (s.iumax <= nuvzmax) s.pres.push_back(static_cast<float>(id.isec1(8)) * 100.0f);
    }

    // surface height and land cover
    const bool oro_msg = id.isec1(6) == 7 && id.isec1(7) == 1;
    const bool lsm_msg = id.isec1(6) == 81 && id.isec1(7) == 1;
    s.got_oro = s.got_oro || oro_msg;
    if (oro_msg || lsm_msg) store_static_field(g, fname, ifield, oro_msg, grid, met, s);
}

// One scan of the file; a failed open or read asks and starts again.
void scan_file(const std::string& fname, const std::string& listed, met_grid& grid,
               met_fields& met, GfsScan& s) {
    for (;;) {
        GribReader g(fname, gribfunction, true);
        if (!g.is_open()) {
            say_open_problem(fname, g.open_errno());
            gridcheck_open_prompt(listed);
            continue;
        }
        int ifield = 0;
        s.iumax = 0;
        s.got_oro = false;
        s.pres.clear();
        s.present.clear();
        bool read_failed = false;
        for (;;) {
            const int err = g.next();
            if (!g.handle()) {
                if (err != 0 && err != CODES_END_OF_FILE) {
                    read_failed = true;
                    say_read_problem(fname, ifield, err);
                }
                break;  // end of file
            }
            if (err != 0) {
                read_failed = true;
                say_read_problem(fname, ifield, err);
                break;
            }
            ++ifield;
            scan_message(g, fname, ifield, grid, met, s);
        }
        s.nmsg = ifield;
        if (!read_failed) return;
        g.close();
        gridcheck_open_prompt(listed);
    }
}

// What the file must hold: messages, the surface height, between 3 and nuvzmax levels of the
// eastward wind, each once. Sorts the levels from the ground up: largest pressure first,
// whatever order the file has.
void check_scan(const std::string& fname, met_grid& grid, GfsScan& s) {
    if (s.nmsg == 0) met_file_box(fname, "holds no GRIB messages.");
    if (!s.got_oro)
        met_file_box(fname, "holds no geopotential height of the surface (field 7 on level type 1),",
                     "which gives the height of the ground: the first file of the list must hold it.");
    grid.nuvz = grid.nwz = grid.nlev_ec = s.iumax;

    if (grid.nx > nxmax) gridcheck_size_box('x', grid.nx, nxmax);
    if (grid.ny > nymax) gridcheck_size_box('y', grid.ny, nymax);
    if (grid.nuvz > nuvzmax)
        fatal_box({free_line("ZEPHYRAX error: Too many u,v grid points in z direction."),
                   free_line("Reduce resolution of wind fields."),
                   free_line("Or change parameter settings in file par_mod."),
                   free_line(grid.nuvz, nuvzmax)});
    if (grid.nuvz < 3)
        met_file_box(fname,
                     "holds eastward wind on " + std::to_string(grid.nuvz) + " isobaric levels;",
                     "at least 3 are needed.");

    std::vector<float>& pres = s.pres;
    std::sort(pres.begin(), pres.end(), std::greater<float>());
    for (std::size_t k = 1; k < pres.size(); ++k)
        if (pres[k] == pres[k - 1])
            met_file_box(fname,
                         "holds the eastward wind at " +
                             std::to_string(static_cast<int>(pres[k] / 100.0f)) +
                             " hPa more than once;",
                         "each isobaric level must appear once.");
}

// The run's levels: from the ground up to the highest level at which the file holds every
// level field; the levels above are left out (the reader skips their messages).
void keep_complete_levels(const std::string& fname, met_grid& grid, GfsScan& s) {
    std::vector<float>& pres = s.pres;
    std::size_t nrun = 0;
    unsigned lacking = 0;
    for (; nrun < pres.size(); ++nrun) {
        const float pa = pres[nrun];
        const auto at = std::find_if(s.present.begin(), s.present.end(),
                                     [pa](const LevelFields& l) { return l.pa == pa; });
        const unsigned bits = at == s.present.end() ? 0u : at->bits;
        if (bits != all_level_fields) {
            lacking = all_level_fields & ~bits;
            break;
        }
    }
    std::string lacking_text;
    for (std::size_t b = 0; b < std::size(ncep_level_params); ++b)
        if (lacking & (1u << b))
            lacking_text += (lacking_text.empty() ? "" : ", ") +
                            std::string(ncep_level_field_name(ncep_level_params[b]));
    if (nrun < 3)  // then a level of the eastward wind lacks a field
        met_file_box(fname,
                     "holds every level field from the ground up on " + std::to_string(nrun) +
                         " isobaric levels; at least 3 are needed;",
                     "at " + hpa_text(pres[nrun]) + " hPa " + lacking_text + " missing.");
    if (nrun < pres.size()) {
        std::string left;
        for (std::size_t k = nrun; k < pres.size(); ++k)
            left += (k == nrun ? "" : ", ") + hpa_text(pres[k]);
        say_line(" NCEP data: levels " + left + " hPa left out (" + lacking_text +
                 " missing at " + hpa_text(pres[nrun]) + " hPa); top of the run: " +
                 hpa_text(pres[nrun - 1]) + " hPa");
        pres.resize(nrun);
        grid.nuvz = grid.nwz = grid.nlev_ec = static_cast<int>(nrun);
    }
}

// The pressures of the isobaric levels as level coefficients (b = 0), the same on the
// half levels, the full levels and the model levels.
void isobaric_coefficients(const std::vector<float>& pres, met_grid& grid) {
    for (int k = 1; k <= grid.nwz; ++k) {
        grid.bkm[k] = 0.0f;
        grid.akm[k] = pres[static_cast<std::size_t>(k - 1)];
    }
    for (int k = 1; k <= grid.nuvz; ++k) {
        grid.akz[k] = grid.akm[k];
        grid.bkz[k] = grid.bkm[k];
    }
    grid.nz = grid.nuvz;
    for (int k = 1; k <= grid.nz; ++k) {
        grid.aknew[k] = grid.akz[k];
        grid.bknew[k] = grid.bkz[k];
    }
}

}  // namespace

void gridcheck_gfs(const run_settings& set, const run_paths& paths, const met_files& files,
                   met_grid& grid, met_fields& met) {
    if (paths.numbnests > 0)
        fatal_box({free_line(" ###########################################"),
                   free_line(" ZEPHYRAX ERROR SUBROUTINE GRIDCHECK:"),
                   free_line(" NO NESTED WINDFIELDAS ALLOWED FOR GFS!      "),
                   free_line(" ###########################################")});

    const int ifn = gridcheck_file(set, files);
    const std::string fname = path_entry(paths, 3) + rtrim(files.wfname[ifn]);

    GfsScan s;
    scan_file(fname, files.wfname[ifn], grid, met, s);
    check_scan(fname, grid, s);
    keep_complete_levels(fname, grid, s);

    if (grid.xglobal) shift_static_fields(met, grid.nxfield, grid.ny);

    say_line("");
    say_line("");
    say_line("Vertical levels in NCEP data: " + fixed_i(grid.nuvz, 7) + fixed_i(grid.nwz, 7));
    say_line("");
    say_mother_domain(grid, "Mother domain:", " ", 2);
    say_line("");

    isobaric_coefficients(s.pres, grid);
    convection_top(grid);
    check_listed_times(set, paths, files);
}

}  // namespace zx
