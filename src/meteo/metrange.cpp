// Physical bounds of the meteorological fields of one file, checked once after it is read and
// before anything is derived from it: the vertical transformation divides by the surface
// pressure and the temperatures and takes logarithms of them, so a value out of range (a
// missing-value code, a unit mix-up, a damaged file) would otherwise end in a division by zero
// or in NaN positions long after the file was read.
#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

struct Range {
    float lo, hi;  // inclusive; the limits of a finite float for "any finite value"
};
constexpr float big = 3.0e38f;

// Surface pressure 100 to 1200 hPa; temperatures of 100 to 400 K (the coldest mesopause and the
// hottest ground lie inside); specific humidity up to 0.1 kg/kg (saturation at 45 C and
// 1050 hPa is about 0.07), with room below 0 for the small negative values that spectral models
// and packing leave in very dry air; horizontal winds below 1000 m/s and vertical ones below
// 1000 (Pa/s or 1/s, whichever the kind stores; the missing-value codes of GRIB producers, 9999
// and more, lie outside); ground height from the Dead Sea shore to above Everest.
constexpr Range pressure{10000.0f, 120000.0f}, temperature{100.0f, 400.0f},
    humidity{-0.01f, 0.1f}, wind{-1000.0f, 1000.0f}, vertical{-1000.0f, 1000.0f},
    ground{-1000.0f, 9000.0f}, finite{-big, big};
// Precipitation below 1000 (mm/h, or kg/m2/s as the NCEP kind reads it); cloud cover at most
// 101 (a fraction, or percent in the NCEP kind, with room for packing noise).
// Precipitation rates are not negative (the ECMWF kind raises small negative packing values to
// 0 when it reads them; the NCEP kind checks its rates before it splits the total).
constexpr Range precipitation{0.0f, 1000.0f}, cloud_cover{-1.0f, 101.0f};
// Boundary-layer height from the ground up to 10 km; relative humidity in percent, with room
// for supersaturation and packing noise; the land-sea mask a fraction.
constexpr Range mixing_height{0.0f, 10000.0f}, relative{-1.0f, 200.0f}, fraction{0.0f, 1.0f};

bool inside(float v, Range r) { return v >= r.lo && v <= r.hi; }  // false for NaN

// The first of the n values from p on that lies outside r (a NaN included), or -1. The row is
// looked at as a whole first, in a loop the compiler turns into vector instructions, and value
// by value only when it holds such a value: a file's check then takes a few milliseconds less,
// on the critical path at the start of a run.
int first_outside(const float* p, int n, Range r) {
    unsigned out = 0;
    for (int i = 0; i < n; ++i) out |= static_cast<unsigned>(!((p[i] >= r.lo) & (p[i] <= r.hi)));
    if (out == 0) return -1;
    for (int i = 0; i < n; ++i)
        if (!inside(p[i], r)) return i;
    return -1;
}

[[noreturn]] void range_box(const std::string& fname, const std::string& field,
                            const std::string& level, const std::string& what) {
    fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! METEOROLOGICAL FIELD OUT OF RANGE #### "),
               free_line(" #### file:  " + fname),
               free_line(" #### field: " + field + (level.empty() ? "" : ", " + level)),
               free_line(" #### " + what),
               free_line(" #### THE FILE IS DAMAGED OR NOT OF THE KIND OR UNITS EXPECTED    #### ")});
}

[[noreturn]] void out_of_range(const std::string& fname, const std::string& field,
                               const std::string& level, int i, int j, float v, Range r) {
    const std::string value = std::isnan(v) ? std::string("NaN") : fmt_item(v);
    const std::string bounds = r.lo > -big  ? "from " + fmt_item(r.lo) + " to " + fmt_item(r.hi)
                               : r.hi < big ? "at most " + fmt_item(r.hi)
                                            : std::string("a finite number");
    range_box(fname, field, level,
              "value " + value + " at grid column " + std::to_string(i) + ", row " +
                  std::to_string(j) + " (from the south); it must be " + bounds);
}

}  // namespace

void missing_values_box(const std::string& fname, const std::string& field, long count) {
    range_box(fname, field, "",
              std::to_string(count) + " grid points marked missing in the message (its bitmap); " +
                  "every point must hold a value");
}

void check_met_ranges(const met_grid& grid, const met_fields& met, const MetWork& w, int n,
                      const std::string& fname, bool ecmwf) {
    // the NCEP kind holds relative humidity in qvh when the fields are checked
    const bool relative_humidity = !ecmwf;
    const int nx = grid.nxfield, ny = grid.ny;
    auto level_name = [&](int k) {
        if (ecmwf) return "model level " + std::to_string(grid.nlev_ec - k + 2);
        return "isobaric level " + fmt_item(grid.akm[k] / 100.0f) + " hPa";
    };
    // Each row of a field holds nx values one after the other; the first value out of range,
    // in the order of the rows from the south, stops the run.
    auto rows = [&](auto&& row, const char* name, Range r, const auto& level) {
        for (int j = 0; j < ny; ++j) {
            const float* p = row(j);
            const int i = first_outside(p, nx, r);
            if (i >= 0) out_of_range(fname, name, level(), i, j, p[i], r);
        }
    };
    auto surface = [&](const FArray<float, 4>& f, const char* name, Range r) {
        rows([&](int j) { return &f(0, j, 1, n); }, name, r, [] { return std::string(); });
    };
    auto plane = [&](const FArray<float, 2>& f, const char* name, Range r,
                     const std::string& level = "") {
        rows([&](int j) { return &f(0, j); }, name, r, [&] { return level; });
    };
    const int k0 = ecmwf ? 2 : 1;  // the ECMWF kind fills level 1 from the 2 m and 10 m fields
    auto levels4 = [&](const FArray<float, 4>& f, const char* name, Range r) {
        for (int k = k0; k <= grid.nuvz; ++k)
            rows([&](int j) { return &f(0, j, k, n); }, name, r, [&] { return level_name(k); });
    };
    // The vertical velocity of the ECMWF kind lies on the half levels, one below the others.
    auto levels3 = [&](const FArray<float, 3>& f, const char* name, Range r, int kfirst, int klast,
                       int shift) {
        for (int k = kfirst; k <= klast; ++k)
            rows([&](int j) { return &f(0, j, k); }, name, r,
                 [&] { return level_name(k + shift); });
    };

    surface(met.ps, "surface pressure (Pa)", pressure);
    surface(met.tt2, "2 m temperature (K)", temperature);
    levels4(met.tth, "temperature (K)", temperature);
    if (ecmwf) surface(met.td2, "2 m dew point (K)", temperature);
    levels4(met.qvh, relative_humidity ? "relative humidity (%)" : "specific humidity (kg/kg)",
            relative_humidity ? relative : humidity);
    levels3(w.uuh, "eastward wind (m/s)", wind, k0, grid.nuvz, 0);
    levels3(w.vvh, "northward wind (m/s)", wind, k0, grid.nuvz, 0);
    // the top half level of the ECMWF kind is set to 0 by the reader, not read
    levels3(w.wwh, "vertical velocity", vertical, 1,
            ecmwf ? std::min(grid.nwz, grid.nlev_ec) : grid.nwz, ecmwf ? 1 : 0);
    surface(met.u10, "10 m eastward wind (m/s)", wind);
    surface(met.v10, "10 m northward wind (m/s)", wind);
    plane(met.oro, "height of the ground (m)", ground);
    for (const auto& [f, name] :
         {std::pair<const FArray<float, 4>*, const char*>{&met.msl, "mean sea-level pressure"},
          {&met.sd, "snow depth"},
          {&met.sshf, "surface sensible heat flux"},
          {&met.ssr, "surface solar radiation"}})
        surface(*f, name, finite);
    plane(met.lsm, "land-sea mask", fraction);
    if (!ecmwf) {
        // the NCEP kind's own fields: the lowest sigma level, the 2 m humidity, the mixing height
        const std::string sigma = "sigma level 0.995";
        plane(w.tlev1, "temperature (K)", temperature, sigma);
        plane(w.ulev1, "eastward wind (m/s)", wind, sigma);
        plane(w.vlev1, "northward wind (m/s)", wind, sigma);
        plane(w.qvh2, "2 m relative humidity (%)", relative);
        surface(met.hmix, "boundary-layer height (m)", mixing_height);
    }
    surface(met.tcc, "total cloud cover", cloud_cover);
    // (the NCEP kind's rates per second as read, the total rate not yet split)
    surface(met.lsprec, ecmwf ? "large-scale precipitation" : "precipitation rate", precipitation);
    surface(met.convprec, ecmwf ? "convective precipitation" : "convective precipitation rate",
            precipitation);
    plane(w.ewss, "eastward surface stress", finite);
    plane(w.nsss, "northward surface stress", finite);
}

}  // namespace zx
