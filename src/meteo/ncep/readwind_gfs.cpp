// Reader of one GRIB file of the NCEP kind (GFS fields on isobaric levels, edition 1 or 2) into
// one storage slot of the meteorological field store: isobaric levels matched to the level
// pressures of the grid check, relative humidity turned into specific humidity, the 2 m dew
// point from the 2 m relative humidity, precipitation rates per hour, the mixing height from
// the file, and the surface fluxes from the profile method with the sigma level at 30 m.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/textformat.hpp"

namespace zx {

namespace {

const std::string gribfunction = "readwind_gfs";

// What a triple fills.
enum class Target {
    none, ps, msl, oro, tth, tt2, tlev1, td2, uuh, u10, ulev1, vvh, v10, vlev1, wwh, qvh, qvh2,
    lsprec, convprec, sd, tcc, lsm, clwch, hmix
};

Target target_of(const Isec1& s) {
    const int p = s(6), t = s(7), l = s(8);
    switch (p) {
        case 1: return t == 1 ? Target::ps : Target::none;
        case 2: return t == 102 ? Target::msl : Target::none;
        case 7: return t == 1 ? Target::oro : Target::none;
        case 11:
            if (t == 100) return Target::tth;
            if (t == 105 && l == 2) return Target::tt2;
            if (t == 107 && l == ncep_sigma_level) return Target::tlev1;
            return Target::none;
        case 17: return t == 105 && l == 2 ? Target::td2 : Target::none;
        case 33:
            if (t == 100) return Target::uuh;
            if (t == 105 && l == 10) return Target::u10;
            if (t == 107 && l == ncep_sigma_level) return Target::ulev1;
            return Target::none;
        case 34:
            if (t == 100) return Target::vvh;
            if (t == 105 && l == 10) return Target::v10;
            if (t == 107 && l == ncep_sigma_level) return Target::vlev1;
            return Target::none;
        case 39: return t == 100 ? Target::wwh : Target::none;
        case 52:
            if (t == 100) return Target::qvh;
            if (t == 105 && l == 2) return Target::qvh2;
            return Target::none;
        case 62: return t == 1 ? Target::lsprec : Target::none;
        case 63: return t == 1 ? Target::convprec : Target::none;
        case 66: return t == 1 ? Target::sd : Target::none;
        case 71: return t == 244 ? Target::tcc : Target::none;
        case 81: return t == 1 ? Target::lsm : Target::none;
        case 153: return t == 100 ? Target::clwch : Target::none;
        case 221: return t == 1 ? Target::hmix : Target::none;
        default: return Target::none;
    }
}

// The plane a target fills, at isobaric level k (levels of the run) and slot n.
FieldPlane plane_of_target(Target t, met_fields& met, MetWork& w, int k, int n) {
    switch (t) {
        case Target::ps: return plane_of(met.ps, 1, n);
        case Target::msl: return plane_of(met.msl, 1, n);
        case Target::oro: return plane_of(met.oro);
        case Target::tth: return plane_of(met.tth, k, n);
        case Target::tt2: return plane_of(met.tt2, 1, n);
        case Target::tlev1: return plane_of(w.tlev1);
        case Target::td2: return plane_of(met.td2, 1, n);
        case Target::uuh: return plane_of(w.uuh, k);
        case Target::u10: return plane_of(met.u10, 1, n);
        case Target::ulev1: return plane_of(w.ulev1);
        case Target::vvh: return plane_of(w.vvh, k);
        case Target::v10: return plane_of(met.v10, 1, n);
        case Target::vlev1: return plane_of(w.vlev1);
        case Target::wwh: return plane_of(w.wwh, k);
        case Target::qvh: return plane_of(met.qvh, k, n);
        case Target::qvh2: return plane_of(w.qvh2);
        case Target::lsprec: return plane_of(met.lsprec, 1, n);
        case Target::convprec: return plane_of(met.convprec, 1, n);
        case Target::sd: return plane_of(met.sd, 1, n);
        case Target::tcc: return plane_of(met.tcc, 1, n);
        case Target::lsm: return plane_of(met.lsm);
        case Target::clwch: return plane_of(met.clwch, k, n);
        case Target::hmix: return plane_of(met.hmix, 1, n);
        case Target::none: break;
    }
    return {};
}

const char* field_name(Target t) {
    switch (t) {
        case Target::ps: return "surface pressure (1)";
        case Target::tth: return ncep_level_field_name(11);
        case Target::tt2: return "2 m temperature (11)";
        case Target::tlev1: return "temperature on the sigma level (11)";
        case Target::uuh: return ncep_level_field_name(33);
        case Target::u10: return "10 m eastward wind (33)";
        case Target::ulev1: return "eastward wind on the sigma level (33)";
        case Target::vvh: return ncep_level_field_name(34);
        case Target::v10: return "10 m northward wind (34)";
        case Target::vlev1: return "northward wind on the sigma level (34)";
        case Target::wwh: return ncep_level_field_name(39);
        case Target::qvh: return ncep_level_field_name(52);
        case Target::clwch: return "cloud water (153)";
        case Target::hmix: return "boundary-layer height (221)";
        default: return "field";
    }
}

// What the scan of one file found: which fields (isobaric ones per level), so that nothing
// of an earlier file is taken for this one, and the grid of its first message.
struct GfsFound {
    std::vector<char> t, u, v, w, rh;  // per isobaric level 1..nuvzmax
    bool ps = false, t2 = false, u10 = false, v10 = false, tlev = false, ulev = false,
         vlev = false, hmix = false, rh2 = false;
    bool prate_total = false;  // the precipitation rate of the file is the total (edition 2)
    int iumax = 0;
    GfsColumns cols;
    MessageGrid file_grid;         // the grid of the first message: every stored one lies on it
    std::vector<int> other_sigma;  // sigma levels (x 10000) of temperature and wind not used
    GfsFound()
        : t(nuvzmax + 1, 0), u(nuvzmax + 1, 0), v(nuvzmax + 1, 0), w(nuvzmax + 1, 0),
          rh(nuvzmax + 1, 0) {}
};

// The grid of the file must be the grid of the run.
void check_first_message(const GribReader& g, const std::string& fname, int ifield,
                         const met_grid& grid, GfsFound& f) {
    f.file_grid = message_grid(g);
    check_run_points(g, ifield, grid.nxfield, grid.ny);
    const double xauxin = g.get_real8("longitudeOfFirstGridPointInDegrees");
    const double xlastin = g.get_real8("longitudeOfLastGridPointInDegrees");
    const double yauxin = g.get_real8("latitudeOfLastGridPointInDegrees");
    f.cols = gfs_columns(xauxin, xlastin, grid.nxfield);
    float xaux = static_cast<float>(xauxin) + static_cast<float>(nxshift) * grid.dx;
    if (f.cols.relabel && xaux == 0.0f) xaux = 181.0f;
    else if (xaux < 0.0f) xaux += 360.0f;
    float yaux = static_cast<float>(yauxin);
    if (yaux < 0.0f) yaux += 360.0f;
    float xaux0 = grid.xlon0, yaux0 = grid.ylat0;
    if (xaux0 < 0.0f) xaux0 += 360.0f;
    if (yaux0 < 0.0f) yaux0 += 360.0f;
    if (std::fabs(xaux - xaux0) > 0.0001f)
        corner_stop(fname, ifield, true, static_cast<float>(xauxin), grid.xlon0);
    if (std::fabs(yaux - yaux0) > 0.0001f)
        corner_stop(fname, ifield, false, static_cast<float>(yauxin), grid.ylat0);
}

// Notes what the message of target tg found (k: its isobaric level).
void mark_found(Target tg, int k, const GribIdent& id, met_fields& met, GfsFound& f) {
    switch (tg) {
        case Target::ps: f.ps = true; break;
        case Target::tth: f.t[k] = 1; break;
        case Target::tt2: f.t2 = true; break;
        case Target::tlev1: f.tlev = true; break;
        case Target::uuh: f.u[k] = 1; break;
        case Target::u10: f.u10 = true; break;
        case Target::ulev1: f.ulev = true; break;
        case Target::vvh: f.v[k] = 1; break;
        case Target::v10: f.v10 = true; break;
        case Target::vlev1: f.vlev = true; break;
        case Target::wwh: f.w[k] = 1; break;
        case Target::qvh: f.rh[k] = 1; break;
        case Target::qvh2: f.rh2 = true; break;
        case Target::hmix: f.hmix = true; break;
        case Target::lsprec: f.prate_total = id.gribver != 1; break;
        case Target::clwch:
            met.readclouds = true;
            met.sumclouds = true;
            break;
        default: break;
    }
}

// The values of the message of target tg (level k) into its field, on the grid of the file.
void store_message(GribReader& g, const std::string& fname, int ifield, const GribIdent& id,
                   Target tg, int k, const met_grid& grid, met_fields& met, int n, MetWork& w,
                   std::vector<double>& dbuf, GfsFound& f) {
    const int nxfield = grid.nxfield, ny = grid.ny;
    const std::size_t npoints = static_cast<std::size_t>(nxfield) * ny;
    std::vector<float>& zsec4 = w.zsec4;
    check_grid_layout(g, ifield);
    std::string what = field_name(tg);
    if (what == "field")
        what = "field (" + std::to_string(id.isec1(6)) + ", " + std::to_string(id.isec1(7)) +
               ", " + std::to_string(id.isec1(8)) + ")";
    check_message_grid(g, f.file_grid, ifield, what);
    const std::size_t nval = g.get_values(zsec4, dbuf);
    if (nval != npoints)
        stop_text("READWIND: " + what + " in file " + fname + " has " + std::to_string(nval) +
                  " values, the grid has " + std::to_string(npoints));
    // A point the message marks as missing has no mixing height at all.
    long nmissing = 0;
    if (tg == Target::hmix && g.try_get_long("numberOfMissing", nmissing) && nmissing > 0)
        missing_values_box(fname, "boundary-layer height (m)", nmissing);

    // The orography of this kind comes without a subgrid part.
    const FieldPlane out = plane_of_target(tg, met, w, k, n);
    const FieldPlane zero = tg == Target::oro ? plane_of(met.excessoro) : FieldPlane{};
    for (int j = 0; j < ny; ++j) {
        const float* row = zsec4.data() + static_cast<std::size_t>(nxfield) * (ny - 1 - j);
        for (int kc = 0; kc < nxfield; ++kc) {
            const int i = f.cols.column(kc);
            out.at(i, j) = row[kc];
            if (zero.base) zero.at(i, j) = 0.0f;
        }
    }
    mark_found(tg, k, id, met, f);
}

// Every message of the file into the store; returns the number of messages.
int read_messages(GribReader& g, const std::string& listed, const std::string& fname,
                  const met_grid& grid, met_fields& met, int n, MetWork& w, GfsFound& f) {
    std::vector<double> dbuf;
    int ifield = 0;
    for (;;) {
        const int err = g.next();
        if (!g.handle() || err != 0) {
            // no message and an end-of-file status: the end of the file
            if (err != 0 && (g.handle() || err != CODES_END_OF_FILE))
                windfield_read_failure(listed, fname, ifield, err);
            break;
        }
        ++ifield;
        codes_handle* h = g.handle();
        const GribIdent id = ncep_param_table(h, gribfunction, fname);
        w.validity.message(g, ifield);
        if (ifield == 1) check_first_message(g, fname, ifield, grid, f);

        const Target tg = target_of(id.isec1);
        if (tg == Target::none) {
            // temperature and wind on a sigma level other than the products' lowest
            const int p = id.isec1(6);
            if (id.isec1(7) == 107 && (p == 11 || p == 33 || p == 34) &&
                std::find(f.other_sigma.begin(), f.other_sigma.end(), id.isec1(8)) ==
                    f.other_sigma.end())
                f.other_sigma.push_back(id.isec1(8));
            g.release();
            continue;
        }

        // An isobaric message goes to the level of its pressure; a pressure that is not one of
        // the run's levels (a level above the run's top, for one) has no place in the store.
        int k = 0;
        if (id.isec1(7) == 100) {
            const float pa = static_cast<float>(id.isec1(8)) * 100.0f;
            for (int kk = 1; kk <= grid.nuvz; ++kk)
                if (grid.akz[kk] == pa) k = kk;
            if (k == 0) {
                g.release();
                continue;
            }
        }
        if (tg == Target::uuh) ++f.iumax;
        store_message(g, fname, ifield, id, tg, k, grid, met, n, w, dbuf, f);
        g.release();
    }
    return ifield;
}

// The levels found must be those of the grid, and every field used without a fallback must
// be in the file, on every level.
void check_found(const std::string& fname, const met_grid& grid, GfsFound& f) {
    const int nuvz = grid.nuvz, nwz = grid.nwz;
    const std::string levels_found = "eastward wind on " + std::to_string(f.iumax) +
                                     " isobaric levels of the run, the run has ";
    if (f.iumax != nuvz)
        stop_in_file(fname, 0, levels_found + std::to_string(nuvz), "READWIND: NUVZ NOT CONSISTENT");
    if (f.iumax != nwz)
        stop_in_file(fname, 0, levels_found + std::to_string(nwz), "READWIND: NWZ NOT CONSISTENT");
    auto missing = [&](Target t, int k) {
        const std::string where =
            k > 0 ? " at " + std::to_string(static_cast<int>(grid.akz[k] / 100.0f)) + " hPa" : "";
        stop_text("READWIND: " + std::string(field_name(t)) + where + " missing in file " + fname);
    };
    if (!f.ps) missing(Target::ps, 0);
    if (!f.t2) missing(Target::tt2, 0);
    if (!f.u10) missing(Target::u10, 0);
    if (!f.v10) missing(Target::v10, 0);
    if ((!f.tlev || !f.ulev || !f.vlev) && !f.other_sigma.empty()) {
        std::sort(f.other_sigma.begin(), f.other_sigma.end(), std::greater<int>());
        std::string held;
        for (int l : f.other_sigma)
            held += (held.empty() ? "" : ", ") + fmt_item(static_cast<float>(l) / 10000.0f);
        stop_text("READWIND: file " + fname + " holds temperature or wind on the sigma levels " +
                  held + " but not all three at sigma 0.995, the level the model uses");
    }
    if (!f.tlev) missing(Target::tlev1, 0);
    if (!f.ulev) missing(Target::ulev1, 0);
    if (!f.vlev) missing(Target::vlev1, 0);
    if (!f.hmix) missing(Target::hmix, 0);
    for (int k = 1; k <= nuvz; ++k) {
        if (!f.t[k]) missing(Target::tth, k);
        if (!f.u[k]) missing(Target::uuh, k);
        if (!f.v[k]) missing(Target::vvh, k);
        if (!f.w[k]) missing(Target::wwh, k);
        if (!f.rh[k]) missing(Target::qvh, k);
    }
}

// Specific humidity (kg/kg) from the relative humidity (percent) of the isobaric levels, and
// the 2 m dew point from the 2 m relative humidity (the Magnus formula inverted, with the
// constants of Bolton, D. (1980), Monthly Weather Review 108, 1046-1053).
void humidity_from_relative(const met_grid& grid, met_fields& met, int n, const MetWork& w) {
    const int nxfield = grid.nxfield, ny = grid.ny, nuvz = grid.nuvz;
    for (int k = 1; k <= nuvz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nxfield; ++i) {
                const float plev1 = grid.akm[k] + grid.bkm[k] * met.ps(i, j, 1, n);
                const float elev = ew(met.tth(i, j, k, n)) * met.qvh(i, j, k, n) / 100.0f;
                met.qvh(i, j, k, n) = 0.6220995f * elev / (plev1 - 0.37790048f * elev);
            }

    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nxfield; ++i) {
            const float t2 = met.tt2(i, j, 1, n);
            const float ew2 = ew(t2);
            if (w.qvh2(i, j) > 0.0f) {
                const float elev = ew2 / 100.0f * w.qvh2(i, j) / 100.0f;
                met.td2(i, j, 1, n) = 243.5f / (17.67f / std::log(elev / 6.112f) - 1.0f) + 273.0f;
            } else {
                met.td2(i, j, 1, n) = t2;
            }
        }
}

// Surface stress and sensible heat flux by the profile method, the sigma level at 30 m.
void fluxes_by_profile(const met_grid& grid, met_fields& met, int n, const MetWork& w) {
    for (int j = 0; j <= grid.nymin1; ++j)
        for (int i = 0; i <= grid.nxmin1; ++i) {
            const float u10 = met.u10(i, j, 1, n), v10 = met.v10(i, j, 1, n);
            const float ul = w.ulev1(i, j), vl = w.vlev1(i, j);
            pbl_profile(met.ps(i, j, 1, n), met.td2(i, j, 1, n), 30.0f, met.tt2(i, j, 1, n),
                        w.tlev1(i, j), std::sqrt(u10 * u10 + v10 * v10),
                        std::sqrt(ul * ul + vl * vl), met.surfstr(i, j, 1, n),
                        met.sshf(i, j, 1, n));
            if (met.sshf(i, j, 1, n) > 200.0f) met.sshf(i, j, 1, n) = 200.0f;
            if (met.sshf(i, j, 1, n) < -400.0f) met.sshf(i, j, 1, n) = -400.0f;
        }
}

// What the model derives from the fields as read: the defaults of what the file leaves out,
// the range check, humidity, precipitation in mm/h, the wrap column and the surface fluxes.
void derive_fields(const std::string& fname, const met_grid& grid, met_fields& met, int n,
                   MetWork& w, const GfsFound& f) {
    const int nxfield = grid.nxfield, ny = grid.ny, nuvz = grid.nuvz, nwz = grid.nwz;
    // Without a 2 m relative humidity the 2 m air counts as saturated.
    if (!f.rh2)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nxfield; ++i) w.qvh2(i, j) = 0.0f;

    // The file's fluxes are not used: the profile method gives stress and heat flux.
    for (int j = 0; j < nymax; ++j)
        for (int i = 0; i < nxmax; ++i) {
            met.sshf(i, j, 1, n) = 0.0f;
            met.ssr(i, j, 1, n) = 0.0f;
            w.ewss(i, j) = 0.0f;
            w.nsss(i, j) = 0.0f;
        }

    check_met_ranges(grid, met, w, n, fname, false);

    // An edition-2 precipitation rate is the total: the large-scale part is what exceeds the
    // convective rate.
    if (f.prate_total)
        for (int j = 0; j <= grid.nymin1; ++j)
            for (int i = 0; i < nxfield; ++i) {
                const float ls = met.lsprec(i, j, 1, n), cv = met.convprec(i, j, 1, n);
                met.lsprec(i, j, 1, n) = ls > cv ? ls - cv : 0.0f;
            }

    humidity_from_relative(grid, met, n, w);

    if (grid.xglobal) {
        shift_read_fields(met, w, nxfield, ny, nuvz, nwz, n);
        // the fields of the sigma level and the mixing height this kind reads as well
        for (auto* fl : {&w.ulev1, &w.vlev1, &w.tlev1, &w.qvh2}) shift_field_0(*fl, nxfield, ny);
        shift_field(met.hmix, nxfield, ny, 1, 1, 2, n);
    }

    for (int j = 0; j <= grid.nymin1; ++j)
        for (int i = 0; i <= grid.nxmin1; ++i) {
            met.convprec(i, j, 1, n) *= 3600.0f;
            met.lsprec(i, j, 1, n) *= 3600.0f;
        }

    fluxes_by_profile(grid, met, n, w);
}

}  // namespace

void readwind_gfs(const run_paths& paths, const met_files& files, const met_grid& grid,
                  met_fields& met, int indj, int n, MetWork& w) {
    GribReader g;
    const WindfieldName wf = open_windfield(g, paths, files, indj, gribfunction, true);

    // Cloud water is taken level by level; levels the file does not hold have none.
    for (int k = 1; k <= grid.nuvz; ++k)
        for (int j = 0; j < grid.ny; ++j)
            for (int i = 0; i < grid.nxfield; ++i) met.clwch(i, j, k, n) = 0.0f;
    w.validity = FileValidity{};

    GfsFound found;
    const int nmsg = read_messages(g, wf.listed, wf.fname, grid, met, n, w, found);
    g.close();
    if (nmsg == 0) windfield_read_failure(wf.listed, wf.fname, 0, 0);  // not a single GRIB message

    check_found(wf.fname, grid, found);
    derive_fields(wf.fname, grid, met, n, w, found);
}

}  // namespace zx
