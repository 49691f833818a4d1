// Reader of one GRIB file of the ECMWF kind (hybrid model levels, edition 1 or 2) into one
// storage slot of the meteorological field store, on the native levels counted from the
// ground, rows south first.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/textformat.hpp"

namespace zx {

namespace {

std::string field_name(int code) {
    switch (code) {
        case 130: return "temperature (130)";
        case 131: return "eastward wind (131)";
        case 132: return "northward wind (132)";
        case 133: return "specific humidity (133)";
        case 134: return "surface pressure (134)";
        case 135: return "vertical velocity (135)";
        case 165: return "10 m eastward wind (165)";
        case 166: return "10 m northward wind (166)";
        case 167: return "2 m temperature (167)";
        case 168: return "2 m dew point (168)";
        default: return "field " + std::to_string(code);
    }
}

// How a coded value becomes the stored one: as coded, raised to 0, divided by the unit
// divisor of the message (and raised to 0), or a geopotential divided by gravity.
enum class Scale { as_coded, non_negative, per_unit, per_unit_non_negative, geopotential };

// Where the values of a message of parameter p go (full level k, half level kw, slot n), how
// they are scaled, and the switch set by any value that is not 0; no plane for a parameter
// that is not stored.
struct Store {
    FieldPlane plane;
    Scale scale = Scale::as_coded;
    bool* nonzero = nullptr;
};
Store store_of(int p, met_fields& met, MetWork& w, int k, int kw, int n, bool& hflswitch,
               bool& strswitch) {
    switch (p) {
        case 130: return {plane_of(met.tth, k, n)};
        case 131: return {plane_of(w.uuh, k)};
        case 132: return {plane_of(w.vvh, k)};
        case 133: return {plane_of(met.qvh, k, n), Scale::non_negative};
        case 134: return {plane_of(met.ps, 1, n)};
        case 135: return {plane_of(w.wwh, kw)};
        case 141: return {plane_of(met.sd, 1, n), Scale::per_unit};
        case 142: return {plane_of(met.lsprec, 1, n), Scale::non_negative};
        case 143: return {plane_of(met.convprec, 1, n), Scale::per_unit_non_negative};
        case 146: return {plane_of(met.sshf, 1, n), Scale::as_coded, &hflswitch};
        case 151: return {plane_of(met.msl, 1, n)};
        case 164: return {plane_of(met.tcc, 1, n)};
        case 165: return {plane_of(met.u10, 1, n)};
        case 166: return {plane_of(met.v10, 1, n)};
        case 167: return {plane_of(met.tt2, 1, n)};
        case 168: return {plane_of(met.td2, 1, n)};
        case 176: return {plane_of(met.ssr, 1, n), Scale::non_negative};
        case 180: return {plane_of(w.ewss), Scale::as_coded, &strswitch};
        case 181: return {plane_of(w.nsss), Scale::as_coded, &strswitch};
        case 129: return {plane_of(met.oro), Scale::geopotential};
        case 160: return {plane_of(met.excessoro)};
        case 172: return {plane_of(met.lsm)};
        case 246: return {plane_of(met.clwch, k, n)};
        case 247: return {plane_of(met.ciwch, k, n)};
        case 201031: return {plane_of(met.clwch, k, n)};
        default: return {};
    }
}

// What the reading of one file found: which of the fields used without a fallback, per
// native level, the levels of the wind, the corner check, whether the file holds the surface
// fluxes, and the grid of its first message.
struct EcmwfFound {
    std::vector<char> t, u, v, q, w;
    bool ps = false, t2 = false, td2 = false, u10 = false, v10 = false;
    int iumax = 0, iwmax = 0;
    bool gotgrid = false, hflswitch = false, strswitch = false;
    MessageGrid file_grid;  // the grid of the first message: every stored one lies on it
    EcmwfFound()
        : t(nuvzmax + 2, 0), u(nuvzmax + 2, 0), v(nuvzmax + 2, 0), q(nuvzmax + 2, 0),
          w(nwzmax + 2, 0) {}
};

const std::string gribfunction = "readwind_ecmwf";

// The first message: the grid of the file, its points and its model levels must be the run's.
void check_first_message(const GribReader& g, const std::string& fname, int ifield,
                         const met_grid& grid, EcmwfFound& f) {
    f.file_grid = message_grid(g);
    check_run_points(g, ifield, grid.nxfield, grid.ny);
    const int nlev = g.get_int("numberOfVerticalCoordinateValues") / 2 - 1;
    if (nlev != grid.nlev_ec)
        stop_in_file(fname, ifield,
                     std::to_string(nlev) + " model levels in its hybrid coefficients, "
                                            "the run's grid " + std::to_string(grid.nlev_ec),
                     "READWIND: VERTICAL DISCRETIZATION NOT CONSISTENT");
}

// The corner of the first 2 m temperature must be the run's.
void check_corner(const GribReader& g, const std::string& fname, int ifield,
                  const met_grid& grid) {
    double xauxin = g.get_real8("longitudeOfFirstGridPointInDegrees");
    if (xauxin > 180.0) xauxin -= 360.0;
    if (xauxin < -180.0) xauxin += 360.0;
    float xaux = static_cast<float>(xauxin + nxshift * static_cast<double>(grid.dx));
    if (xaux > 180.0f) xaux -= 360.0f;
    if (std::fabs(xaux - grid.xlon0) > 0.0001f)
        corner_stop(fname, ifield, true, static_cast<float>(xauxin), grid.xlon0);
    const double yauxin = g.get_real8("latitudeOfLastGridPointInDegrees");
    const float yaux = static_cast<float>(yauxin);
    if (std::fabs(yaux - grid.ylat0) > 0.0001f)
        corner_stop(fname, ifield, false, yaux, grid.ylat0);
}

// Notes what a stored message of parameter p found (k full level, kw half level).
void mark_found(int p, int k, int kw, met_fields& met, EcmwfFound& f) {
    switch (p) {
        case 130: f.t[k] = 1; break;
        case 131: f.u[k] = 1; f.iumax = std::max(f.iumax, k - 1); break;
        case 132: f.v[k] = 1; break;
        case 133: f.q[k] = 1; break;
        case 134: f.ps = true; break;
        case 135: f.w[kw] = 1; f.iwmax = std::max(f.iwmax, kw); break;
        case 165: f.u10 = true; break;
        case 166: f.v10 = true; break;
        case 167: f.t2 = true; break;
        case 168: f.td2 = true; break;
        case 246:
            met.readclouds = true;
            met.sumclouds = false;
            break;
        case 201031:
            met.readclouds = true;
            met.sumclouds = true;
            break;
        default: break;
    }
}

// The values of a message of parameter p into its field, at the level it is coded at, scaled;
// a level field on anything but a model level, and a 2 m or 10 m field at another height, is
// not stored.
void store_message(const GribIdent& id, const std::string& fname, const met_grid& grid,
                   met_fields& met, MetWork& w, int n, EcmwfFound& f) {
    const int p = id.isec1(6);
    const int level = id.isec1(8);
    const int nlev_ec = grid.nlev_ec, nxfield = grid.nxfield, ny = grid.ny;
    const bool full_level =
        p == 130 || p == 131 || p == 132 || p == 133 || p == 246 || p == 247 || p == 201031;
    const int k = nlev_ec - level + 2;
    const int kw = nlev_ec - level + 1;
    // Level fields on anything but a model level are not ours to store.
    bool skip = (full_level || p == 135) && !id.hybrid_level;
    if (!skip && full_level && (k < 2 || k > nuvzmax))
        stop_text("READWIND: " + field_name(p) + " at model level " + std::to_string(level) +
                  " in file " + fname + " lies outside the model levels 1.." +
                  std::to_string(nlev_ec));
    if (!skip && p == 135 && (kw < 1 || kw > nwzmax))
        stop_text("READWIND: " + field_name(p) + " at model level " + std::to_string(level) +
                  " in file " + fname + " lies outside the model levels 1.." +
                  std::to_string(nlev_ec));
    // The 2 m and 10 m fields must be at their own height (edition 1 codes them at the
    // surface).
    if (p == 165 || p == 166) skip = !(level == 10 || (id.gribver == 1 && level == 0));
    if (p == 167 || p == 168) skip = !(level == 2 || (id.gribver == 1 && level == 0));

    const Store st = skip ? Store{} : store_of(p, met, w, k, kw, n, f.hflswitch, f.strswitch);
    for (int j = 0; j < ny && st.plane.base; ++j) {
        const float* row = w.zsec4.data() + static_cast<long>(nxfield) * (ny - 1 - j);
        for (int i = 0; i < nxfield; ++i) {
            const float v = row[i];
            float& out = st.plane.at(i, j);
            switch (st.scale) {
                case Scale::as_coded: out = v; break;
                case Scale::non_negative: out = std::max(v, 0.0f); break;
                case Scale::per_unit: out = v / id.conversion_factor; break;
                case Scale::per_unit_non_negative:
                    out = std::max(v / id.conversion_factor, 0.0f);
                    break;
                case Scale::geopotential: out = v / ga; break;
            }
            if (st.nonzero && v != 0.0f) *st.nonzero = true;
        }
    }
    if (!skip) mark_found(p, k, kw, met, f);
}

// Every message of the file into the store; returns the number of messages.
int read_messages(GribReader& g, const std::string& listed, const std::string& fname,
                  const met_grid& grid, met_fields& met, int n, MetWork& w, EcmwfFound& f) {
    std::vector<double> dbuf;
    const long npoints = static_cast<long>(grid.nxfield) * grid.ny;
    int ifield = 0;
    for (;;) {
        const int err = g.next();
        if (!g.handle() || err != 0) {
            if (err != 0 && err != CODES_END_OF_FILE) windfield_read_failure(listed, fname, ifield, err);
            break;
        }
        ++ifield;
        codes_handle* h = g.handle();
        const GribIdent id = grib_param_table(h, EcmwfTable::reader, gribfunction, fname);
        const int p = id.isec1(6);
        const int level = id.isec1(8);
        w.validity.message(g, ifield);
        std::size_t nval = 0;
        if (p != -1) nval = g.get_values(w.zsec4, dbuf);
        if (ifield == 1) check_first_message(g, fname, ifield, grid, f);
        // (152, not stored, may come in another representation)
        if (p != -1 && p != 152) check_message_grid(g, f.file_grid, ifield, field_name(p));
        if (p != -1 && p != 152 && static_cast<long>(nval) != npoints)
            stop_text("READWIND: " + field_name(p) + " at level " + std::to_string(level) +
                      " in file " + fname + " has " + std::to_string(nval) +
                      " values, the grid has " + std::to_string(npoints));
        if (p == 167 && !f.gotgrid) {
            check_corner(g, fname, ifield, grid);
            f.gotgrid = true;
        }
        if (p != -1 && p != 152) store_message(id, fname, grid, met, w, n, f);
        g.release();
    }
    return ifield;
}

// The levels found must match the grid (checked before the profile method uses them), and
// every field read without a fallback must be in the file, on every level it is used.
void check_found(const std::string& fname, const met_grid& grid, bool all_levels,
                 const EcmwfFound& f) {
    const int nlev_ec = grid.nlev_ec, nuvz = grid.nuvz, nwz = grid.nwz;
    if (f.iumax + 1 != nuvz)
        stop_in_file(fname, 0,
                     "eastward wind up to model level " + std::to_string(f.iumax) +
                         " from the ground, the run has " + std::to_string(nuvz - 1),
                     "READWIND: NUVZ NOT CONSISTENT");
    if (f.iwmax != nwz)
        stop_in_file(fname, 0,
                     "vertical velocity up to half level " + std::to_string(f.iwmax) +
                         " from the ground, the run has " + std::to_string(nwz),
                     "READWIND: NWZ NOT CONSISTENT");
    auto missing = [&](int code, int level) {
        std::string where = level > 0 ? " at model level " + std::to_string(level) : "";
        stop_text("READWIND: " + field_name(code) + where + " missing in file " + fname);
    };
    if (!f.ps) missing(134, 0);
    if (!f.t2) missing(167, 0);
    if (!f.td2) missing(168, 0);
    if (!f.u10) missing(165, 0);
    if (!f.v10) missing(166, 0);
    for (int k = 2; k <= nuvz; ++k) {
        const int lev = nlev_ec - k + 2;
        if (!f.t[k]) missing(130, lev);
        if (!f.u[k]) missing(131, lev);
        if (!f.v[k]) missing(132, lev);
        if (!f.q[k]) missing(133, lev);
    }
    const int kwtop = all_levels ? nlev_ec : nwz;
    for (int kw = 1; kw <= kwtop; ++kw)
        if (!f.w[kw]) missing(135, nlev_ec - kw + 1);
}

// Surface stress and sensible heat flux by the profile method between 10 m and the lowest
// model level, for a file without fluxes.
void fluxes_by_profile(const std::string& fname, const std::string& listed, const met_grid& grid,
                       met_fields& met, int n, const MetWork& w) {
    if (grid.nuvz < 3)
        stop_text("READWIND: file " + fname + " has no surface fluxes and too few model " +
                  "levels (" + std::to_string(grid.nuvz - 1) + ") to derive them");
    say("WARNING: No flux data contained in GRIB file", pad_to(listed, 255));
    for (int j = 0; j <= grid.nymin1; ++j)
        for (int i = 0; i <= grid.nxmin1; ++i) {
            const float ps = met.ps(i, j, 1, n);
            const float plev1 = grid.akz[3] + grid.bkz[3] * ps;
            const float pmean = 0.5f * (ps + plev1);
            const float tv = met.tth(i, j, 3, n) * (1.0f + 0.61f * met.qvh(i, j, 3, n));
            const float fu = -287.05f * tv / ga / pmean;
            const float hlev1 = fu * (plev1 - ps);
            const float u10 = met.u10(i, j, 1, n), v10 = met.v10(i, j, 1, n);
            const float ff10m = std::sqrt(u10 * u10 + v10 * v10);
            const float fflev1 = std::sqrt(w.uuh(i, j, 3) * w.uuh(i, j, 3) + w.vvh(i, j, 3) * w.vvh(i, j, 3));
            pbl_profile(ps, met.td2(i, j, 1, n), hlev1, met.tt2(i, j, 1, n),
                        met.tth(i, j, 3, n), ff10m, fflev1, met.surfstr(i, j, 1, n),
                        met.sshf(i, j, 1, n));
            if (met.sshf(i, j, 1, n) > 200.0f) met.sshf(i, j, 1, n) = 200.0f;
            if (met.sshf(i, j, 1, n) < -400.0f) met.sshf(i, j, 1, n) = -400.0f;
        }
}

}  // namespace

void readwind_ecmwf(const run_paths& paths, const met_files& files, const met_grid& grid,
                    met_fields& met, int indj, int n, MetWork& w) {
    GribReader g;
    const WindfieldName wf = open_windfield(g, paths, files, indj, gribfunction, false);
    const std::string& fname = wf.fname;
    const int nxfield = grid.nxfield, ny = grid.ny, nlev_ec = grid.nlev_ec, nuvz = grid.nuvz,
              nwz = grid.nwz;
    w.validity = FileValidity{};

    EcmwfFound f;
    const int nmsg = read_messages(g, wf.listed, fname, grid, met, n, w, f);
    if (nmsg == 0) windfield_read_failure(wf.listed, fname, 0, 0);  // not a single GRIB message
    if (!f.gotgrid)
        fatal_box({" ***ERROR: input file needs to contain GRiB1 formattedmessages",
                   " GRIB file: " + fname + " (it holds no 2 m temperature, 167)"});

    // No vertical motion through the model top when every level is present.
    const bool all_levels = nlev_ec >= 1 && nwz == nlev_ec + 1 && nwz <= nwzmax;
    if (all_levels) {
        f.iwmax = nlev_ec + 1;
        for (int j = 0; j <= grid.nymin1; ++j)
            for (int i = 0; i <= grid.nxmin1; ++i) w.wwh(i, j, nlev_ec + 1) = 0.0f;
    }

    if (grid.xglobal) {
        shift_read_fields(met, w, nxfield, ny, nuvz, nwz, n);
        if (!met.sumclouds) shift_field(met.ciwch, nxfield, ny, nuvzmax, nuvz, 2, n);
    }

    for (int j = 0; j <= grid.nymin1; ++j)
        for (int i = 0; i <= grid.nxmin1; ++i)
            met.surfstr(i, j, 1, n) =
                std::sqrt(w.ewss(i, j) * w.ewss(i, j) + w.nsss(i, j) * w.nsss(i, j));

    check_found(fname, grid, all_levels, f);
    check_met_ranges(grid, met, w, n, fname, true);
    if (!(f.hflswitch && f.strswitch)) fluxes_by_profile(fname, wf.listed, grid, met, n, w);

    // Level 1 is the surface: the 10 m wind, the 2 m temperature and the humidity of the lowest
    // model level.
    for (int j = 0; j <= grid.nymin1; ++j)
        for (int i = 0; i <= grid.nxmin1; ++i) {
            w.uuh(i, j, 1) = met.u10(i, j, 1, n);
            w.vvh(i, j, 1) = met.v10(i, j, 1, n);
            met.qvh(i, j, 1, n) = met.qvh(i, j, 2, n);
            met.tth(i, j, 1, n) = met.tt2(i, j, 1, n);
        }
}

}  // namespace zx
