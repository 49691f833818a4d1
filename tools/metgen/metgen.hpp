// metgen: synthetic meteorological input for the model and its tests.
//
// Writes a series of GRIB files (ECMWF kind: centre 98, hybrid levels with the "pv" coefficients
// in every message; NCEP kind: centre 7, isobaric levels) of one analytic atmosphere on a regular
// latitude-longitude grid, and the matching AVAILABLE list. Everything is deterministic.
//
// The whole generator lives in this header (inline), so that tests can include it and write
// their input directly; main.cpp is only the command line around it.
#pragma once

#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace metgen {

constexpr double g = 9.81;        // m s-2, as the model uses
constexpr double rd = 287.05;     // J kg-1 K-1
constexpr double deg = 3.14159265358979323846 / 180.0;

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Scalar parameters of the atmosphere. Every one of them can change linearly from file to file
// (`trend`: value of file k = value + k x trend, k = 0 for the first file).
struct Params {
    // temperature profile: sea-level temperature (K), lapse rate (K/m, 0 = isothermal),
    // height of the tropopause above sea level (m; the profile is isothermal above; <= 0: none)
    double t0 = 288.15, lapse = 0.0065, ztrop = 11000.0;
    double p0 = 101325.0;  // sea-level pressure (Pa)
    // wind: uniform/shear use u0, v0 (m/s) and dudz, dvdz (1/s, with height above ground);
    // rotation: solid-body rotation with equatorial speed urot (m/s) about an axis tilted by
    // alpha degrees from the earth's axis towards longitude 0
    double u0 = 0.0, v0 = 0.0, dudz = 0.0, dvdz = 0.0, urot = 0.0, alpha = 0.0;
    double w = 0.0;       // vertical velocity (m/s, upward), written as omega = -rho g w
    double omega = 0.0;   // or directly the pressure vertical velocity (Pa/s), added to it
    double q = 0.0;       // specific humidity (kg/kg), used when rh < 0
    double rh = -1.0;     // relative humidity (percent); < 0: take q
    double sshf = 0.0, ssr = 0.0, taux = 0.0, tauy = 0.0;  // surface fluxes (W/m2, N/m2)
    double ls = 0.0, conv = 0.0;  // large-scale and convective precipitation as the model stores
    double tcc = 0.0;            // total cloud cover (0..1)
    double clw = 0.0, ciw = 0.0; // cloud liquid and ice water (kg/kg) between zcb and zct
    double zcb = 1000.0, zct = 3000.0;  // cloud base and top above ground (m)
    double sd = 0.0;      // snow depth (m of water equivalent)
    double lsm = 1.0;     // land-sea mask (fraction of land)
    double sdor = 0.0;    // standard deviation of the subgrid orography (m)
    double hmix = 1000.0; // boundary-layer height (m), NCEP kind
    // orography: flat height (m) plus a Gaussian hill of height hill_h (m) centred at
    // (hill_lon, hill_lat) with e-folding radius hill_r (degrees)
    double oro = 0.0, hill_h = 0.0, hill_lon = 0.0, hill_lat = 0.0, hill_r = 5.0;
};

// Names by which parameters are set on the command line and given trends.
inline std::map<std::string, double Params::*> param_names() {
    return {{"t0", &Params::t0},       {"lapse", &Params::lapse}, {"ztrop", &Params::ztrop},
            {"p0", &Params::p0},       {"u0", &Params::u0},       {"v0", &Params::v0},
            {"dudz", &Params::dudz},   {"dvdz", &Params::dvdz},   {"urot", &Params::urot},
            {"alpha", &Params::alpha}, {"w", &Params::w},         {"omega", &Params::omega},
            {"q", &Params::q},         {"rh", &Params::rh},       {"sshf", &Params::sshf},
            {"ssr", &Params::ssr},     {"taux", &Params::taux},   {"tauy", &Params::tauy},
            {"ls", &Params::ls},       {"conv", &Params::conv},   {"tcc", &Params::tcc},
            {"clw", &Params::clw},     {"ciw", &Params::ciw},     {"zcb", &Params::zcb},
            {"zct", &Params::zct},     {"sd", &Params::sd},       {"lsm", &Params::lsm},
            {"sdor", &Params::sdor},   {"hmix", &Params::hmix},   {"oro", &Params::oro},
            {"hill_h", &Params::hill_h}, {"hill_lon", &Params::hill_lon},
            {"hill_lat", &Params::hill_lat}, {"hill_r", &Params::hill_r}};
}

// Per-file increments that change nothing: every parameter 0 (the defaults of Params are
// those of the atmosphere, not of its trend).
inline Params no_trend() {
    Params t;
    for (auto& [name, mp] : param_names()) t.*mp = 0.0;
    return t;
}

enum class Wind { uniform, shear, rotation };
enum class Clouds { none, liquid_ice, total };

struct Config {
    std::string out = ".";       // directory of the GRIB files and AVAILABLE
    std::string kind = "ecmwf";  // "ecmwf" or "ncep"
    int edition = 1;             // 1, 2, or 3 = mixed (level fields edition 2, the rest 1)
    // grid: first (west) longitude, first (south) latitude, spacing, points
    int nx = 11, ny = 11;
    double lon0 = 0.0, lat0 = 40.0, dx = 1.0, dy = 1.0;
    bool south_to_north = false;  // rows written south first (a layout the model refuses)
    // ECMWF kind: model levels, pressure of the model top (Pa), levels written from the ground
    // up (0 = all; fewer truncates the top), no "pv" array at all
    int nlev = 20;
    double ptop = 200.0;
    int levels_written = 0;
    bool no_pv = false;
    // NCEP kind: isobaric levels (hPa) in the order written
    std::vector<double> plevels = {1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550, 500,
                                   450,  400, 350, 300, 250, 200, 150, 100, 70,  50,  30,  20,  10};
    // time sequence
    std::string start = "2012010100";  // YYYYMMDDHH of the first file
    int step_hours = 3;
    int count = 2;
    std::string prefix;  // file names: prefix + YYMMDDHH ("EN" / "GF" by default)
    Wind wind = Wind::uniform;
    Clouds clouds = Clouds::none;
    bool fluxes = true;            // write the surface fluxes (sshf, ssr, ewss, nsss)
    std::set<std::string> omit;    // fields left out (names as in fields_of())
    // NCEP kind: level fields left out on the isobaric levels above a pressure (hPa), by name;
    // as real pressure-level products carry omega or humidity on fewer levels than the wind
    std::map<std::string, double> omit_above;
    Params p;
    Params trend = no_trend();     // per-file increments (all 0 by default)
    bool write_available = true;
    int bits = 24;                 // bits per packed value
    // Messages that real products carry besides those the model reads: temperature at 80 and
    // 100 m and wind at 20 ... 100 m above the ground (NCEP kind), wind at 100 m (ECMWF kind,
    // edition 2); each with values unlike those at 2 m and 10 m. And temperature and wind on
    // further sigma levels (NCEP kind), also unlike those at sigma 0.995.
    bool extra_heights = false;
    std::vector<double> extra_sigma;
    // Faulty files, from file number faulty_from on (0 the first): the messages of the named
    // fields on a grid moved east by the given degrees, and every message valid time_offset
    // hours after the time of the file's name and of AVAILABLE.
    int faulty_from = 0;
    std::map<std::string, double> shift_grid;
    int time_offset = 0;
};

// ---------------------------------------------------------------------------------------------
// Dates

inline long days_from_civil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
inline void civil_from_days(long z, long& y, long& m, long& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}
struct Stamp {
    long date;  // YYYYMMDD
    long hour;  // 0..23
};
// Valid time of file k: start + k x step_hours.
inline Stamp file_time(const std::string& start, long hours) {
    if (start.size() != 10 || start.find_first_not_of("0123456789") != std::string::npos)
        throw Error("metgen: --start must be YYYYMMDDHH, got '" + start + "'");
    long y = std::stol(start.substr(0, 4)), mo = std::stol(start.substr(4, 2));
    long d = std::stol(start.substr(6, 2)), h = std::stol(start.substr(8, 2));
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23)
        throw Error("metgen: --start is not a valid date and hour: '" + start + "'");
    long total = days_from_civil(y, mo, d) * 24 + h + hours;
    long dd = total >= 0 ? total / 24 : -((-total + 23) / 24);
    long hh = total - dd * 24;
    civil_from_days(dd, y, mo, d);
    return {y * 10000 + mo * 100 + d, hh};
}

// ---------------------------------------------------------------------------------------------
// The analytic atmosphere: temperature, pressure and height above sea level.

struct Atmosphere {
    Params p;
    double tt() const { return p.ztrop > 0 ? p.t0 - p.lapse * p.ztrop : 0.0; }  // at tropopause
    bool strat(double z) const { return p.ztrop > 0 && z > p.ztrop; }
    double temp(double z) const { return strat(z) ? tt() : p.t0 - p.lapse * z; }
    double pres_tropo(double z) const {
        if (std::fabs(p.lapse) < 1e-12) return p.p0 * std::exp(-g * z / (rd * p.t0));
        return p.p0 * std::pow(1.0 - p.lapse * z / p.t0, g / (rd * p.lapse));
    }
    double z_tropo(double pr) const {
        if (std::fabs(p.lapse) < 1e-12) return -rd * p.t0 / g * std::log(pr / p.p0);
        return p.t0 / p.lapse * (1.0 - std::pow(pr / p.p0, rd * p.lapse / g));
    }
    double pres(double z) const {
        if (!strat(z)) return pres_tropo(z);
        return pres_tropo(p.ztrop) * std::exp(-g * (z - p.ztrop) / (rd * tt()));
    }
    double height(double pr) const {
        if (p.ztrop > 0) {
            double pt = pres_tropo(p.ztrop);
            if (pr < pt) return p.ztrop - rd * tt() / g * std::log(pr / pt);
        }
        return z_tropo(pr);
    }
};

// Saturation vapour pressure over water (Pa), Goff-Gratch, as the model's reader uses it.
inline double ew(double x) {
    double y = 373.16 / x;
    double a = -7.90298 * (y - 1.0);
    a += 5.02808 * 0.43429 * std::log(y);
    double c = (1.0 - (1.0 / y)) * 11.344;
    c = -1.3816e-7 * (std::pow(10.0, c) - 1.0);
    double d = (1.0 - y) * 3.49149;
    d = 8.1328e-3 * (std::pow(10.0, d) - 1.0);
    return std::pow(10.0, a + c + d) * 101324.6;
}
inline double q_from_e(double e, double pr) { return 0.6220995 * e / (pr - 0.37790048 * e); }
inline double e_from_q(double q, double pr) { return q * pr / (0.6220995 + 0.37790048 * q); }

// ---------------------------------------------------------------------------------------------
// Hybrid coefficients of nlev layers: interfaces 0 (top, pressure ptop) .. nlev (ground),
// A (Pa) and B returned from the top down, as the "pv" array holds them. Interfaces are
// denser near the ground; B rises from 0 above 0.2 p0 to 1 at the ground.
inline void hybrid_coefficients(int nlev, double ptop, std::vector<double>& a,
                                std::vector<double>& b) {
    const double pref = 101325.0;
    a.assign(nlev + 1, 0.0);
    b.assign(nlev + 1, 0.0);
    for (int i = 0; i <= nlev; ++i) {
        double eta = static_cast<double>(i) / nlev;
        double pr = pref * std::exp(std::log(ptop / pref) * (1.0 - eta) * (1.0 - eta));
        double s = pr / pref;
        double bb = s > 0.2 ? std::pow((s - 0.2) / 0.8, 1.5) : 0.0;
        if (i == nlev) {
            a[i] = 0.0;
            b[i] = 1.0;
        } else {
            b[i] = bb;
            a[i] = pr - bb * pref;
        }
    }
    a[0] = ptop;
    b[0] = 0.0;
}

// ---------------------------------------------------------------------------------------------
// One field to write: identification keys of both editions and a value function.

struct Ed1Keys {
    long table = 128, param = 0, ltype = 1, level = 0;
};
struct Ed2Keys {
    long paramid = 0;  // when > 0, set "paramId" (ecCodes chooses the coding)
    long discipline = 0, category = 0, number = 0;
    long surface = 1;           // type of first fixed surface
    long scaled_value = 0;      // scaled value of the first fixed surface
    long pdt = 0;               // product definition template (8: accumulated)
};

// A message header: edition, centre, keys, date. The generator's lowest level, also used by
// tests that need a message with particular keys.
struct MessageSpec {
    int edition = 1;
    long centre = 98;
    Ed1Keys e1;
    Ed2Keys e2;
    long date = 20120101, time = 0;  // dataDate, dataTime (HHMM)
    // grid (first = north-west corner unless south_to_north)
    int nx = 2, ny = 2;
    double lon0 = 0.0, lat0 = 0.0, dx = 1.0, dy = 1.0;
    bool south_to_north = false;
    std::vector<double> pv;     // hybrid coefficients (empty: none)
    int bits = 24;
};

inline void check(int err, const std::string& what) {
    if (err) throw Error("metgen: ecCodes error (" + what + "): " + codes_get_error_message(err));
}
inline void set_long(codes_handle* h, const char* key, long v) {
    check(codes_set_long(h, key, v), std::string("set ") + key + "=" + std::to_string(v));
}
inline void set_double(codes_handle* h, const char* key, double v) {
    check(codes_set_double(h, key, v), std::string("set ") + key);
}

namespace detail {
// Sets the grid, dates, hybrid coefficients and packing of a message.
inline void set_frame(codes_handle* h, const MessageSpec& s) {
    set_long(h, "centre", s.centre);
    set_long(h, "dataDate", s.date);
    set_long(h, "dataTime", s.time);
    double lat_first = s.south_to_north ? s.lat0 : s.lat0 + (s.ny - 1) * s.dy;
    double lat_last = s.south_to_north ? s.lat0 + (s.ny - 1) * s.dy : s.lat0;
    double lon_first = s.lon0, lon_last = s.lon0 + (s.nx - 1) * s.dx;
    if (s.edition == 2) {  // edition 2 holds longitudes in [0, 360)
        lon_first = std::fmod(std::fmod(lon_first, 360.0) + 360.0, 360.0);
        lon_last = std::fmod(std::fmod(lon_last, 360.0) + 360.0, 360.0);
    }
    set_long(h, "Ni", s.nx);
    set_long(h, "Nj", s.ny);
    set_long(h, "jScansPositively", s.south_to_north ? 1 : 0);
    set_double(h, "latitudeOfFirstGridPointInDegrees", lat_first);
    set_double(h, "longitudeOfFirstGridPointInDegrees", lon_first);
    set_double(h, "latitudeOfLastGridPointInDegrees", lat_last);
    set_double(h, "longitudeOfLastGridPointInDegrees", lon_last);
    set_double(h, "iDirectionIncrementInDegrees", s.dx);
    set_double(h, "jDirectionIncrementInDegrees", s.dy);
    if (!s.pv.empty()) {
        set_long(h, "PVPresent", 1);
        check(codes_set_double_array(h, "pv", s.pv.data(), s.pv.size()), "set pv");
    }
    set_long(h, "bitsPerValue", s.bits);
}
inline bool same_frame(const MessageSpec& a, const MessageSpec& b) {
    return a.edition == b.edition && a.centre == b.centre && a.date == b.date &&
           a.time == b.time && a.nx == b.nx && a.ny == b.ny && a.lon0 == b.lon0 &&
           a.lat0 == b.lat0 && a.dx == b.dx && a.dy == b.dy &&
           a.south_to_north == b.south_to_north && a.pv == b.pv && a.bits == b.bits;
}
// The ecCodes sample of each edition with the frame of the last message built, kept so that a
// series of messages on one grid is made by copying it.
struct FrameCache {
    codes_handle* h[2] = {nullptr, nullptr};
    MessageSpec spec[2];
    ~FrameCache() {
        for (auto* p : h)
            if (p) codes_handle_delete(p);
    }
};
inline codes_handle* framed(const MessageSpec& s) {
    static FrameCache cache;
    const int e = s.edition == 1 ? 0 : 1;
    if (!cache.h[e] || !same_frame(cache.spec[e], s)) {
        const char* sample = s.edition == 1 ? "regular_ll_sfc_grib1" : "regular_ll_sfc_grib2";
        codes_handle* h = codes_grib_handle_new_from_samples(nullptr, sample);
        if (!h) throw Error(std::string("metgen: no ecCodes sample ") + sample);
        try {
            set_frame(h, s);
        } catch (...) {
            codes_handle_delete(h);
            throw;
        }
        if (cache.h[e]) codes_handle_delete(cache.h[e]);
        cache.h[e] = h;
        cache.spec[e] = s;
    }
    codes_handle* h = codes_handle_clone(cache.h[e]);
    if (!h) throw Error("metgen: cannot copy an ecCodes message");
    return h;
}
}  // namespace detail

// Builds one message (handle owned by the caller) with the given values, rows as given:
// values[r * nx + i], row r = 0 the first row written.
inline codes_handle* make_message(const MessageSpec& s, const std::vector<double>& values) {
    if (values.size() != static_cast<size_t>(s.nx) * s.ny)
        throw Error("metgen: value count does not match the grid");
    codes_handle* h = detail::framed(s);
    try {
        if (s.edition == 1) {
            set_long(h, "table2Version", s.e1.table);
            set_long(h, "indicatorOfParameter", s.e1.param);
            set_long(h, "indicatorOfTypeOfLevel", s.e1.ltype);
            set_long(h, "level", s.e1.level);
        } else {
            if (s.e2.pdt) set_long(h, "productDefinitionTemplateNumber", s.e2.pdt);
            if (s.e2.paramid > 0) {
                // ecCodes codes the parameter with its own surfaces
                set_long(h, "paramId", s.e2.paramid);
            } else {
                set_long(h, "discipline", s.e2.discipline);
                set_long(h, "parameterCategory", s.e2.category);
                set_long(h, "parameterNumber", s.e2.number);
                set_long(h, "typeOfFirstFixedSurface", s.e2.surface);
                if (s.e2.surface == 1 || s.e2.surface == 101) {
                    check(codes_set_missing(h, "scaleFactorOfFirstFixedSurface"), "scale factor");
                    check(codes_set_missing(h, "scaledValueOfFirstFixedSurface"), "scaled value");
                } else {
                    // sigma levels in ten-thousandths, as NCEP codes them (9950 is 0.995)
                    set_long(h, "scaleFactorOfFirstFixedSurface", s.e2.surface == 104 ? 4 : 0);
                    set_long(h, "scaledValueOfFirstFixedSurface", s.e2.scaled_value);
                }
                set_long(h, "typeOfSecondFixedSurface", 255);
            }
        }
        check(codes_set_double_array(h, "values", values.data(), values.size()), "set values");
    } catch (...) {
        codes_handle_delete(h);
        throw;
    }
    return h;
}

inline void append_message(std::FILE* f, codes_handle* h, const std::string& fname) {
    const void* buf = nullptr;
    size_t len = 0;
    check(codes_get_message(h, &buf, &len), "get message");
    if (std::fwrite(buf, 1, len, f) != len) throw Error("metgen: cannot write " + fname);
}

// ---------------------------------------------------------------------------------------------
// The fields of each kind.

enum class Q {
    t, u, v, q, rh, w, clwc, ciwc, tcw,                                // on levels
    ps, msl, t2, td2, rh2, u10, v10, sd, lsp, cp, prate, sshf, ssr, ewss, nsss,
    tcc, z, orog, sdor, lsm, hpbl, sig_t, sig_u, sig_v,                 // single level
    x_t, x_u, x_v                       // at another height or sigma level (extra messages)
};

struct FieldDef {
    std::string name;  // for --omit
    Q q;
    bool on_levels;
    Ed1Keys e1;
    Ed2Keys e2;
    bool optional_group_flux = false;
    int only_edition = 0;  // 1 or 2: the field exists in that edition only
    double height = 0.0;   // x_t, x_u, x_v: metres above the ground, or (sigma > 0) none
    double sigma = 0.0;    // x_t, x_u, x_v: the sigma level
};

// ECMWF kind: the fields of the hybrid-level reader.
inline std::vector<FieldDef> ecmwf_fields() {
    auto hyb2 = [](long c, long n) { Ed2Keys k; k.category = c; k.number = n; k.surface = 105; return k; };
    auto sfc2 = [](long c, long n, long surf, long val) {
        Ed2Keys k; k.category = c; k.number = n; k.surface = surf; k.scaled_value = val; return k; };
    auto pid = [](long id, long pdt = 0) { Ed2Keys k; k.paramid = id; k.pdt = pdt; k.surface = 1; return k; };
    auto e1 = [](long par, long lt = 1) { Ed1Keys k; k.param = par; k.ltype = lt; return k; };
    Ed2Keys lsm2; lsm2.discipline = 2; lsm2.surface = 1;
    Ed2Keys cp2 = sfc2(1, 10, 1, 0); cp2.pdt = 8;
    Ed2Keys tcw2 = hyb2(201, 31);
    return {
        {"u", Q::u, true, e1(131, 109), hyb2(2, 2)},
        {"v", Q::v, true, e1(132, 109), hyb2(2, 3)},
        {"etadot", Q::w, true, e1(77, 109), hyb2(2, 32)},
        {"t", Q::t, true, e1(130, 109), hyb2(0, 0)},
        {"q", Q::q, true, e1(133, 109), hyb2(1, 0)},
        {"clwc", Q::clwc, true, e1(246, 109), hyb2(1, 83)},
        {"ciwc", Q::ciwc, true, e1(247, 109), hyb2(1, 84)},
        {"tcw", Q::tcw, true, e1(0, 109), tcw2, false, 2},
        {"sp", Q::ps, false, e1(134), sfc2(3, 0, 1, 0)},
        {"msl", Q::msl, false, e1(151, 102), sfc2(3, 0, 101, 0)},
        {"2t", Q::t2, false, e1(167), sfc2(0, 0, 103, 2)},
        {"2d", Q::td2, false, e1(168), sfc2(0, 6, 103, 2)},
        {"10u", Q::u10, false, e1(165), sfc2(2, 2, 103, 10)},
        {"10v", Q::v10, false, e1(166), sfc2(2, 3, 103, 10)},
        {"sd", Q::sd, false, e1(141), sfc2(1, 11, 1, 0)},
        {"lsp", Q::lsp, false, e1(142), pid(142, 8)},
        {"cp", Q::cp, false, e1(143), cp2},
        {"sshf", Q::sshf, false, e1(146), pid(146, 8), true},
        {"ssr", Q::ssr, false, e1(176), pid(176, 8), true},
        {"ewss", Q::ewss, false, e1(180), pid(180, 8), true},
        {"nsss", Q::nsss, false, e1(181), pid(181, 8), true},
        {"tcc", Q::tcc, false, e1(164), pid(164)},
        {"z", Q::z, false, e1(129), sfc2(3, 4, 1, 0)},
        {"sdor", Q::sdor, false, e1(160), pid(160)},
        {"lsm", Q::lsm, false, e1(172), lsm2},
    };
}

// NCEP kind: the fields of the isobaric-level reader (edition-2 codes of its table; total
// cloud cover and the 2 m dew point exist in edition 1 only).
inline std::vector<FieldDef> ncep_fields() {
    auto e1 = [](long par, long lt, long lev = 0) { Ed1Keys k; k.table = 2; k.param = par; k.ltype = lt; k.level = lev; return k; };
    auto e2 = [](long disc, long c, long n, long surf, long val = 0) {
        Ed2Keys k; k.discipline = disc; k.category = c; k.number = n; k.surface = surf; k.scaled_value = val; return k; };
    return {
        {"u", Q::u, true, e1(33, 100), e2(0, 2, 2, 100)},
        {"v", Q::v, true, e1(34, 100), e2(0, 2, 3, 100)},
        {"w", Q::w, true, e1(39, 100), e2(0, 2, 8, 100)},
        {"t", Q::t, true, e1(11, 100), e2(0, 0, 0, 100)},
        {"rh", Q::rh, true, e1(52, 100), e2(0, 1, 1, 100)},
        {"clwmr", Q::clwc, true, e1(153, 100), e2(0, 1, 22, 100)},
        {"sp", Q::ps, false, e1(1, 1), e2(0, 3, 0, 1)},
        {"prmsl", Q::msl, false, e1(2, 102), e2(0, 3, 1, 101)},
        {"orog", Q::orog, false, e1(7, 1), e2(0, 3, 5, 1)},
        {"2t", Q::t2, false, e1(11, 105, 2), e2(0, 0, 0, 103, 2)},
        {"2d", Q::td2, false, e1(17, 105, 2), Ed2Keys{}, false, 1},
        {"2r", Q::rh2, false, e1(52, 105, 2), e2(0, 1, 1, 103, 2)},
        {"10u", Q::u10, false, e1(33, 105, 10), e2(0, 2, 2, 103, 10)},
        {"10v", Q::v10, false, e1(34, 105, 10), e2(0, 2, 3, 103, 10)},
        {"sigt", Q::sig_t, false, e1(11, 107, 9950), e2(0, 0, 0, 104, 9950)},
        {"sigu", Q::sig_u, false, e1(33, 107, 9950), e2(0, 2, 2, 104, 9950)},
        {"sigv", Q::sig_v, false, e1(34, 107, 9950), e2(0, 2, 3, 104, 9950)},
        {"prate", Q::prate, false, e1(62, 1), e2(0, 1, 7, 1)},
        {"cprat", Q::cp, false, e1(63, 1), e2(0, 1, 196, 1)},
        {"sd", Q::sd, false, e1(66, 1), e2(0, 1, 13, 1)},
        {"tcc", Q::tcc, false, e1(71, 244), Ed2Keys{}, false, 1},
        {"lsm", Q::lsm, false, e1(81, 1), e2(2, 0, 0, 1)},
        {"hpbl", Q::hpbl, false, e1(221, 1), e2(0, 3, 196, 1)},
    };
}

// The extra messages of Config::extra_heights and Config::extra_sigma.
inline std::vector<FieldDef> extra_fields(const std::string& kind, bool heights,
                                          const std::vector<double>& sigmas) {
    std::vector<FieldDef> v;
    auto add = [&](const char* name, Q q, long p1, long ltype, long lev1, long cat, long num,
                   long surf, long val, double height, double sigma, int only) {
        FieldDef f{name, q, false, Ed1Keys{}, Ed2Keys{}};
        f.e1.table = kind == "ncep" ? 2 : 128;
        f.e1.param = p1; f.e1.ltype = ltype; f.e1.level = lev1;
        f.e2.category = cat; f.e2.number = num; f.e2.surface = surf; f.e2.scaled_value = val;
        f.height = height; f.sigma = sigma; f.only_edition = only;
        v.push_back(f);
    };
    if (heights && kind == "ncep") {
        for (long z : {80L, 100L}) add("xt", Q::x_t, 11, 105, z, 0, 0, 103, z, z, 0.0, 0);
        for (long z : {20L, 30L, 40L, 50L, 80L, 100L}) {
            add("xu", Q::x_u, 33, 105, z, 2, 2, 103, z, z, 0.0, 0);
            add("xv", Q::x_v, 34, 105, z, 2, 3, 103, z, z, 0.0, 0);
        }
    }
    if (heights && kind == "ecmwf") {  // 100u, 100v: edition 2 codes them as winds at 100 m
        add("xu", Q::x_u, 0, 1, 0, 2, 2, 103, 100, 100.0, 0.0, 2);
        add("xv", Q::x_v, 0, 1, 0, 2, 3, 103, 100, 100.0, 0.0, 2);
    }
    if (kind == "ncep")
        for (double sg : sigmas) {
            const long lev = std::lround(sg * 10000.0);
            add("xt", Q::x_t, 11, 107, lev, 0, 0, 104, lev, 0.0, sg, 0);
            add("xu", Q::x_u, 33, 107, lev, 2, 2, 104, lev, 0.0, sg, 0);
            add("xv", Q::x_v, 34, 107, lev, 2, 3, 104, lev, 0.0, sg, 0);
        }
    return v;
}

// ---------------------------------------------------------------------------------------------
// The generator.

class Generator {
public:
    explicit Generator(const Config& c) : c_(c) {
        if (c_.kind != "ecmwf" && c_.kind != "ncep")
            throw Error("metgen: --kind must be ecmwf or ncep, got '" + c_.kind + "'");
        if (c_.edition < 1 || c_.edition > 3) throw Error("metgen: --edition must be 1, 2 or mixed");
        if (c_.nx < 2 || c_.ny < 2) throw Error("metgen: the grid needs at least 2 x 2 points");
        if (c_.dx <= 0 || c_.dy <= 0) throw Error("metgen: --dx and --dy must be positive");
        if (c_.kind == "ecmwf" && (c_.nlev < 1 || c_.nlev > 200))
            throw Error("metgen: --nlev must be 1..200");
        if (c_.levels_written < 0 || c_.levels_written > c_.nlev)
            throw Error("metgen: --levels-written must be 0..nlev");
        if (c_.count < 1) throw Error("metgen: --count must be at least 1");
        if (c_.kind == "ncep" && c_.plevels.empty()) throw Error("metgen: no isobaric levels");
        if (c_.prefix.empty()) c_.prefix = c_.kind == "ecmwf" ? "EN" : "GF";
        hybrid_coefficients(c_.nlev, c_.ptop, a_, b_);
    }

    // Writes every file and AVAILABLE; returns the file names (without directory).
    std::vector<std::string> run() {
        std::filesystem::create_directories(c_.out);
        std::vector<std::string> names;
        std::vector<Stamp> times;
        for (int k = 0; k < c_.count; ++k) {
            Stamp st = file_time(c_.start, static_cast<long>(k) * c_.step_hours);
            char nm[64];
            std::snprintf(nm, sizeof nm, "%s%06ld%02ld", c_.prefix.c_str(), st.date % 1000000,
                          st.hour);
            write_file(k, st, nm);
            names.push_back(nm);
            times.push_back(st);
        }
        if (c_.write_available) {
            std::string av = c_.out + "/AVAILABLE";
            std::FILE* f = std::fopen(av.c_str(), "w");
            if (!f) throw Error("metgen: cannot write " + av);
            std::fprintf(f, "DATE     TIME         FILENAME     REMARKS\n");
            std::fprintf(f, "YYYYMMDD HHMISS\n");
            std::fprintf(f, "________ ______       __________      __________\n");
            for (size_t k = 0; k < names.size(); ++k)
                std::fprintf(f, "%08ld %02ld0000      %s      ON DISK\n", times[k].date,
                             times[k].hour, names[k].c_str());
            std::fclose(f);
        }
        return names;
    }

    // Hybrid coefficients from the top down (interfaces 0..nlev).
    const std::vector<double>& a() const { return a_; }
    const std::vector<double>& b() const { return b_; }

    // Analytic values at one point of file k (exposed for tests).
    double lon(int i) const { return c_.lon0 + i * c_.dx; }
    double lat(int j) const { return c_.lat0 + j * c_.dy; }  // j = 0 south
    Params params(int k) const {
        Params p = c_.p;
        for (auto& [name, mp] : param_names()) p.*mp += k * (c_.trend.*mp);
        return p;
    }
    double orography(const Params& p, double lo, double la) const {
        double h = p.oro;
        if (p.hill_h != 0.0) {
            double dlo = std::remainder(lo - p.hill_lon, 360.0) * std::cos(la * deg);
            double dla = la - p.hill_lat;
            h += p.hill_h * std::exp(-(dlo * dlo + dla * dla) / (p.hill_r * p.hill_r));
        }
        return h;
    }
    // wind at height zag above ground
    void wind(const Params& p, double lo, double la, double zag, double& u, double& v) const {
        switch (c_.wind) {
            case Wind::uniform: u = p.u0; v = p.v0; break;
            case Wind::shear: u = p.u0 + p.dudz * zag; v = p.v0 + p.dvdz * zag; break;
            case Wind::rotation: {
                double al = p.alpha * deg, ph = la * deg, lm = lo * deg;
                u = p.urot * (std::cos(ph) * std::cos(al) + std::sin(ph) * std::cos(lm) * std::sin(al));
                v = -p.urot * std::sin(lm) * std::sin(al);
                break;
            }
        }
    }
    double spec_hum(const Params& p, double t, double pr) const {
        if (p.rh >= 0) return q_from_e(p.rh / 100.0 * ew(t), pr);
        return p.q;
    }
    double rel_hum(const Params& p, double t, double pr) const {
        if (p.rh >= 0) return p.rh;
        return 100.0 * e_from_q(p.q, pr) / ew(t);
    }

private:
    bool wanted(const FieldDef& f) const {
        if (c_.omit.count(f.name)) return false;
        if (f.optional_group_flux && !c_.fluxes) return false;
        if (c_.kind == "ecmwf") {
            if (f.q == Q::clwc || f.q == Q::ciwc) return c_.clouds == Clouds::liquid_ice;
            if (f.q == Q::tcw) return c_.clouds == Clouds::total;
        } else {
            if (f.q == Q::clwc) return c_.clouds != Clouds::none;
        }
        return true;
    }
    int edition_of(const FieldDef& f) const {
        if (c_.edition == 3) return f.on_levels ? 2 : 1;
        return c_.edition;
    }

    // Value of quantity q at one point (level pressure pr for level fields; level index
    // for the vertical velocity's interface).
    double point_value(const FieldDef& f, const Params& p, const Atmosphere& at, double lo,
                       double la, double pr, int ed) const {
        const double h = orography(p, lo, la);
        const double ps = at.pres(h);
        auto above = [&](double z) { return std::max(z - h, 0.0); };
        double u = 0.0, v = 0.0;
        switch (f.q) {
            case Q::t: return at.temp(at.height(pr));
            case Q::u: wind(p, lo, la, above(at.height(pr)), u, v); return u;
            case Q::v: wind(p, lo, la, above(at.height(pr)), u, v); return v;
            case Q::q: return spec_hum(p, at.temp(at.height(pr)), pr);
            case Q::rh: return rel_hum(p, at.temp(at.height(pr)), pr);
            case Q::w: {
                double t = at.temp(at.height(pr));
                double qq = spec_hum(p, t, pr);
                double rho = pr / (rd * t * (1.0 + 0.61 * qq));
                return p.omega - rho * g * p.w;
            }
            case Q::clwc: case Q::ciwc: case Q::tcw: {
                double zag = at.height(pr) - h;
                if (zag < p.zcb || zag > p.zct) return 0.0;
                if (f.q == Q::clwc) return p.clw;
                if (f.q == Q::ciwc) return p.ciw;
                return p.clw + p.ciw;
            }
            case Q::ps: return ps;
            case Q::msl: return p.p0;
            case Q::t2: return at.temp(h + 2.0);
            case Q::td2: {
                double pr2 = at.pres(h + 2.0), t2 = at.temp(h + 2.0);
                double e = std::max(e_from_q(spec_hum(p, t2, pr2), pr2), 1e-3);
                return 243.5 / (17.67 / std::log(e / 611.2) - 1.0) + 273.15;
            }
            case Q::rh2: return rel_hum(p, at.temp(h + 2.0), at.pres(h + 2.0));
            case Q::u10: wind(p, lo, la, 10.0, u, v); return u;
            case Q::v10: wind(p, lo, la, 10.0, u, v); return v;
            case Q::sig_t: return at.temp(at.height(0.995 * ps));
            case Q::sig_u: wind(p, lo, la, above(at.height(0.995 * ps)), u, v); return u;
            case Q::sig_v: wind(p, lo, la, above(at.height(0.995 * ps)), u, v); return v;
            // other heights and sigma levels: their own profile values, moved well off those of
            // the 2 m, 10 m and sigma 0.995 fields so that taking one for the other shows
            case Q::x_t: case Q::x_u: case Q::x_v: {
                const double z = f.sigma > 0.0 ? at.height(f.sigma * ps) : h + f.height;
                wind(p, lo, la, above(z), u, v);
                if (f.q == Q::x_t) return at.temp(z) + 25.0;
                return f.q == Q::x_u ? u + 12.0 : v - 9.0;
            }
            case Q::sd: return (c_.kind == "ecmwf" && ed == 2) ? p.sd * 1000.0 : p.sd;
            case Q::lsp: return p.ls;
            case Q::cp:
                if (c_.kind == "ncep") return p.conv / 3600.0;  // rate per second
                return ed == 2 ? p.conv * 1000.0 : p.conv;
            case Q::prate:  // edition 2: the total rate; edition 1: the large-scale rate
                return (ed == 2 ? p.ls + p.conv : p.ls) / 3600.0;
            case Q::sshf: return p.sshf;
            case Q::ssr: return p.ssr;
            case Q::ewss: return p.taux;
            case Q::nsss: return p.tauy;
            case Q::tcc: return c_.kind == "ncep" ? 100.0 * p.tcc : p.tcc;
            case Q::z: return g * h;
            case Q::orog: return h;
            case Q::sdor: return p.sdor;
            case Q::lsm: return p.lsm;
            case Q::hpbl: return p.hmix;
        }
        return 0.0;
    }

    void write_file(int k, const Stamp& st, const std::string& name) {
        const std::string fname = c_.out + "/" + name;
        std::FILE* f = std::fopen(fname.c_str(), "wb");
        if (!f) throw Error("metgen: cannot create " + fname);
        Params p = params(k);
        Atmosphere at{p};
        std::vector<double> pv;
        if (c_.kind == "ecmwf" && !c_.no_pv) {
            pv = a_;
            pv.insert(pv.end(), b_.begin(), b_.end());
        }
        auto defs = c_.kind == "ecmwf" ? ecmwf_fields() : ncep_fields();
        for (const auto& x : extra_fields(c_.kind, c_.extra_heights, c_.extra_sigma))
            defs.push_back(x);
        const bool faulty = k >= c_.faulty_from;
        const Stamp valid = faulty && c_.time_offset
                                ? file_time(c_.start, static_cast<long>(k) * c_.step_hours +
                                                          c_.time_offset)
                                : st;
        std::vector<double> vals(static_cast<size_t>(c_.nx) * c_.ny);
        try {
            for (const auto& fd : defs) {
                if (!wanted(fd)) continue;
                const int ed = edition_of(fd);
                if (fd.only_edition && fd.only_edition != ed) continue;  // no coding in this edition
                MessageSpec s;
                s.edition = ed;
                s.centre = c_.kind == "ecmwf" ? 98 : 7;
                s.e1 = fd.e1;
                s.e2 = fd.e2;
                s.date = valid.date;
                s.time = valid.hour * 100;
                const auto moved = c_.shift_grid.find(fd.name);
                const double shift = faulty && moved != c_.shift_grid.end() ? moved->second : 0.0;
                s.nx = c_.nx; s.ny = c_.ny; s.lon0 = c_.lon0 + shift; s.lat0 = c_.lat0;
                s.dx = c_.dx; s.dy = c_.dy; s.south_to_north = c_.south_to_north;
                s.pv = pv;
                s.bits = c_.bits;
                // levels: ECMWF model levels L (1 top .. nlev ground), NCEP isobaric levels
                std::vector<int> levels;
                if (!fd.on_levels) levels = {0};
                else if (c_.kind == "ecmwf") {
                    int nw = c_.levels_written ? c_.levels_written : c_.nlev;
                    for (int L = c_.nlev - nw + 1; L <= c_.nlev; ++L) levels.push_back(L);
                } else {
                    const auto cut = c_.omit_above.find(fd.name);
                    for (size_t i = 0; i < c_.plevels.size(); ++i)
                        if (cut == c_.omit_above.end() || c_.plevels[i] >= cut->second)
                            levels.push_back(static_cast<int>(i));
                }
                for (int L : levels) {
                    if (fd.on_levels) {
                        if (c_.kind == "ecmwf") {
                            s.e1.level = L;
                            s.e2.scaled_value = L;
                        } else {
                            double hpa = c_.plevels[L];
                            s.e1.level = std::lround(hpa);
                            s.e2.scaled_value = std::lround(hpa * 100.0);
                        }
                    }
                    for (int r = 0; r < c_.ny; ++r) {
                        int j = c_.south_to_north ? r : c_.ny - 1 - r;  // model row (0 south)
                        for (int i = 0; i < c_.nx; ++i) {
                            double lo = lon(i), la = lat(j);
                            double pr = 0.0;
                            if (fd.on_levels) {
                                double ps = at.pres(orography(p, lo, la));
                                if (c_.kind == "ncep") pr = c_.plevels[L] * 100.0;
                                else if (fd.q == Q::w) pr = a_[L] + b_[L] * ps;  // lower interface
                                else pr = 0.5 * (a_[L - 1] + b_[L - 1] * ps + a_[L] + b_[L] * ps);
                            }
                            vals[static_cast<size_t>(r) * c_.nx + i] = point_value(fd, p, at, lo, la, pr, ed);
                        }
                    }
                    codes_handle* h = make_message(s, vals);
                    try {
                        append_message(f, h, fname);
                    } catch (...) {
                        codes_handle_delete(h);
                        throw;
                    }
                    codes_handle_delete(h);
                }
            }
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
    }

    Config c_;
    std::vector<double> a_, b_;
};

inline std::vector<std::string> generate(const Config& c) { return Generator(c).run(); }

// ---------------------------------------------------------------------------------------------
// Command line.

inline std::vector<double> numbers(const std::string& s, const std::string& opt) {
    std::vector<double> v;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char* end = nullptr;
        double d = std::strtod(item.c_str(), &end);
        if (item.empty() || *end) throw Error("metgen: " + opt + ": '" + item + "' is not a number");
        v.push_back(d);
    }
    return v;
}

inline void parse_params(const std::string& s, Params& p, const std::string& opt) {
    auto names = param_names();
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        auto c = item.find(':');
        if (c == std::string::npos) throw Error("metgen: " + opt + ": expected NAME:VALUE, got '" + item + "'");
        auto it = names.find(item.substr(0, c));
        if (it == names.end()) throw Error("metgen: " + opt + ": unknown parameter '" + item.substr(0, c) + "'");
        p.*(it->second) = numbers(item.substr(c + 1), opt).at(0);
    }
}

inline const char* usage() {
    return "usage: metgen --out DIR [--kind ecmwf|ncep] [--edition 1|2|mixed] [grid] [levels]\n"
           "              [time] [atmosphere]   (see tools/metgen/README.md)\n";
}

inline Config parse_args(const std::vector<std::string>& args) {
    Config c;
    auto need = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) throw Error("metgen: " + args[i] + " needs a value");
        return args[++i];
    };
    auto num = [&](size_t& i) { const std::string& o = args[i]; return numbers(need(i), o).at(0); };
    auto inum = [&](size_t& i) {
        const std::string& o = args[i];
        double d = numbers(need(i), o).at(0);
        if (d != std::floor(d)) throw Error("metgen: " + o + " needs a whole number");
        return static_cast<int>(d);
    };
    bool global = false;
    double gdx = 0, gdy = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--out") c.out = need(i);
        else if (a == "--kind") c.kind = need(i);
        else if (a == "--edition") {
            std::string e = need(i);
            c.edition = e == "1" ? 1 : e == "2" ? 2 : e == "mixed" ? 3 : 0;
            if (!c.edition) throw Error("metgen: --edition must be 1, 2 or mixed");
        } else if (a == "--nx") c.nx = inum(i);
        else if (a == "--ny") c.ny = inum(i);
        else if (a == "--lon0") c.lon0 = num(i);
        else if (a == "--lat0") c.lat0 = num(i);
        else if (a == "--dx") c.dx = num(i);
        else if (a == "--dy") c.dy = num(i);
        else if (a == "--global") {
            auto v = numbers(need(i), a);
            global = true;
            gdx = v.at(0);
            gdy = v.size() > 1 ? v[1] : v[0];
        } else if (a == "--south-to-north") c.south_to_north = true;
        else if (a == "--nlev") c.nlev = inum(i);
        else if (a == "--ptop") c.ptop = num(i);
        else if (a == "--levels-written") c.levels_written = inum(i);
        else if (a == "--no-pv") c.no_pv = true;
        else if (a == "--plevels") c.plevels = numbers(need(i), a);
        else if (a == "--start") c.start = need(i);
        else if (a == "--step-hours") c.step_hours = inum(i);
        else if (a == "--count") c.count = inum(i);
        else if (a == "--prefix") c.prefix = need(i);
        else if (a == "--wind") {
            std::string s = need(i);
            auto col = s.find(':');
            std::string kind = s.substr(0, col);
            std::vector<double> v = col == std::string::npos ? std::vector<double>{} : numbers(s.substr(col + 1), a);
            if (kind == "uniform" && v.size() == 2) { c.wind = Wind::uniform; c.p.u0 = v[0]; c.p.v0 = v[1]; }
            else if (kind == "shear" && v.size() == 4) {
                c.wind = Wind::shear; c.p.u0 = v[0]; c.p.v0 = v[1]; c.p.dudz = v[2]; c.p.dvdz = v[3];
            } else if (kind == "rotation" && (v.size() == 1 || v.size() == 2)) {
                c.wind = Wind::rotation; c.p.urot = v[0]; c.p.alpha = v.size() > 1 ? v[1] : 0.0;
            } else throw Error("metgen: --wind must be uniform:U,V or shear:U,V,DUDZ,DVDZ or rotation:U[,ALPHA]");
        } else if (a == "--t0") c.p.t0 = num(i);
        else if (a == "--lapse") c.p.lapse = num(i);
        else if (a == "--isothermal") { c.p.lapse = 0.0; c.p.ztrop = 0.0; }
        else if (a == "--ztrop") c.p.ztrop = num(i);
        else if (a == "--p0") c.p.p0 = num(i);
        else if (a == "--w") c.p.w = num(i);
        else if (a == "--omega") c.p.omega = num(i);
        else if (a == "--q") { c.p.q = num(i); c.p.rh = -1.0; }
        else if (a == "--rh") c.p.rh = num(i);
        else if (a == "--fluxes") {
            std::string s = need(i);
            if (s == "none") c.fluxes = false;
            else {
                auto v = numbers(s, a);
                if (v.size() != 4) throw Error("metgen: --fluxes must be none or SSHF,SSR,TAUX,TAUY");
                c.fluxes = true; c.p.sshf = v[0]; c.p.ssr = v[1]; c.p.taux = v[2]; c.p.tauy = v[3];
            }
        } else if (a == "--precip") {
            auto v = numbers(need(i), a);
            if (v.size() != 2) throw Error("metgen: --precip must be LS,CONV");
            c.p.ls = v[0]; c.p.conv = v[1];
        } else if (a == "--clouds") {
            std::string s = need(i);
            if (s == "none") c.clouds = Clouds::none;
            else if (s == "liquid-ice") c.clouds = Clouds::liquid_ice;
            else if (s == "total") c.clouds = Clouds::total;
            else throw Error("metgen: --clouds must be none, liquid-ice or total");
        } else if (a == "--cloud") {
            auto v = numbers(need(i), a);
            if (v.size() < 3 || v.size() > 4) throw Error("metgen: --cloud must be ZBASE,ZTOP,CLW[,CIW]");
            c.p.zcb = v[0]; c.p.zct = v[1]; c.p.clw = v[2]; c.p.ciw = v.size() > 3 ? v[3] : 0.0;
        } else if (a == "--tcc") c.p.tcc = num(i);
        else if (a == "--sd") c.p.sd = num(i);
        else if (a == "--lsm") c.p.lsm = num(i);
        else if (a == "--sdor") c.p.sdor = num(i);
        else if (a == "--hmix") c.p.hmix = num(i);
        else if (a == "--oro") c.p.oro = num(i);
        else if (a == "--hill") {
            auto v = numbers(need(i), a);
            if (v.size() != 4) throw Error("metgen: --hill must be H,LON,LAT,RADIUS");
            c.p.hill_h = v[0]; c.p.hill_lon = v[1]; c.p.hill_lat = v[2]; c.p.hill_r = v[3];
        } else if (a == "--set") parse_params(need(i), c.p, a);
        else if (a == "--trend") parse_params(need(i), c.trend, a);
        else if (a == "--omit") {
            std::stringstream ss(need(i));
            std::string item;
            while (std::getline(ss, item, ',')) c.omit.insert(item);
        } else if (a == "--omit-above") {
            // HPA:name,name,...
            const std::string v = need(i);
            const auto colon = v.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
                throw Error("metgen: --omit-above must be HPA:name[,name...]");
            const double hpa = numbers(v.substr(0, colon), a).at(0);
            std::stringstream ss(v.substr(colon + 1));
            std::string item;
            while (std::getline(ss, item, ',')) c.omit_above[item] = hpa;
        } else if (a == "--bits") c.bits = inum(i);
        else if (a == "--no-available") c.write_available = false;
        else if (a == "--extra-heights") c.extra_heights = true;
        else if (a == "--extra-sigma") c.extra_sigma = numbers(need(i), a);
        else if (a == "--faulty-from") c.faulty_from = inum(i);
        else if (a == "--time-offset") c.time_offset = inum(i);
        else if (a == "--shift-grid") {
            const std::string& v = need(i);
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                throw Error("metgen: --shift-grid must be DEG:name[,name...]");
            const double deg = numbers(v.substr(0, colon), a).at(0);
            std::stringstream ss(v.substr(colon + 1));
            std::string item;
            while (std::getline(ss, item, ',')) c.shift_grid[item] = deg;
        }
        else throw Error(std::string("metgen: unknown option '") + a + "'\n" + usage());
    }
    if (global) {
        if (gdx <= 0 || gdy <= 0) throw Error("metgen: --global needs a positive spacing");
        c.dx = gdx; c.dy = gdy;
        c.nx = static_cast<int>(std::lround(360.0 / gdx));
        c.ny = static_cast<int>(std::lround(180.0 / gdy)) + 1;
        c.lon0 = 0.0; c.lat0 = -90.0;
    }
    return c;
}

}  // namespace metgen
