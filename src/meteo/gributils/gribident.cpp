#include "meteo/gributils/gribident.hpp"

#include <algorithm>
#include <cmath>

#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

// Callers use the value they read straight after this call without testing the status again, so
// they rely on fatal_box not returning. The file line is added only when a name was given.
void grib_check(int status, const std::string& gribfunction, const std::string& griberrormsg,
                const std::string& file) {
    if (status == CODES_SUCCESS) return;
    std::vector<std::string> lines;
    lines.push_back(free_line("ecCodes error in " + gribfunction + ": " + griberrormsg));
    lines.push_back(free_line(std::string(codes_get_error_message(status))));
    if (!file.empty()) lines.push_back(free_line("GRIB file: " + file));
    fatal_box(lines);
}

// ecCodes delivers a long, which is narrowed here, so the key's value has to fit 32 bits.
int32_t grib_get_int(codes_handle* h, const char* key, const std::string& gribfunction,
                     const std::string& file) {
    long v = 0;
    grib_check(codes_get_long(h, key, &v), gribfunction, std::string("reading key ") + key, file);
    return static_cast<int32_t>(v);
}

double grib_get_real8(codes_handle* h, const char* key, const std::string& gribfunction,
                      const std::string& file) {
    double v = 0.0;
    grib_check(codes_get_double(h, key, &v), gribfunction, std::string("reading key ") + key, file);
    return v;
}

std::string grib_get_string(codes_handle* h, const char* key, const std::string& gribfunction,
                            const std::string& file) {
    char buf[256];
    // On entry len is the capacity of the buffer; a value that does not fit makes ecCodes return
    // an error, which goes to grib_check.
    size_t len = sizeof buf;
    grib_check(codes_get_string(h, key, buf, &len), gribfunction,
               std::string("reading key ") + key, file);
    return std::string(buf);
}

// Both vectors grow but never shrink, so they can be reused from message to message without
// reallocating. After a field of 400 values, one of 100 leaves out at size 400 with old data from
// index 100 on; use the returned count, not out.size().
std::size_t grib_get_values(codes_handle* h, std::vector<float>& out, std::vector<double>& work,
                            const std::string& gribfunction, const std::string& file) {
    size_t n = 0;
    grib_check(codes_get_size(h, "values", &n), gribfunction, "size of values", file);
    if (work.size() < n) work.resize(n);
    if (out.size() < n) out.resize(n);
    // Passed in as the capacity and overwritten with the number of values decoded.
    size_t len = n;
    grib_check(codes_get_double_array(h, "values", work.data(), &len), gribfunction,
               "reading values", file);
    for (size_t k = 0; k < len; ++k) out[k] = static_cast<float>(work[k]);
    return len;
}

// Every failure gives the fallback, not just an absent key, and nothing is reported.
int32_t grib_get_int_or(codes_handle* h, const char* key, int32_t fallback) {
    long v = 0;
    if (codes_get_long(h, key, &v) != CODES_SUCCESS) return fallback;
    return static_cast<int32_t>(v);
}

int32_t surface_level(codes_handle* h, int32_t typsurf) {
    long factor = 0, scaled = 0;
    if (codes_get_long(h, "scaledValueOfFirstFixedSurface", &scaled) != CODES_SUCCESS) return -1;
    if (codes_get_long(h, "scaleFactorOfFirstFixedSurface", &factor) != CODES_SUCCESS) return -1;
    if (scaled == CODES_MISSING_LONG) return -1;
    if (factor == CODES_MISSING_LONG) factor = 0;
    if (factor < -9 || factor > 9) return -1;
    const double value = static_cast<double>(scaled) * std::pow(10.0, -static_cast<double>(factor));
    // sigma in ten-thousandths, as edition 1 codes it; heights and pressures as they stand
    const double level = typsurf == 104 ? value * 1.0e4 : value;
    const double whole = std::round(level);
    if (std::fabs(level - whole) > 1.0e-6 * std::max(1.0, std::fabs(level))) return -1;
    if (std::fabs(whole) > 2.0e9) return -1;
    return static_cast<int32_t>(whole);
}

// ---------------------------------------------------------------------------------------------

int32_t ecmwf_param_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                         int32_t height, int32_t parid, EcmwfTable variant,
                         float& conversion_factor) {
    conversion_factor = 1.0f;
    const bool reader = variant == EcmwfTable::reader;
    const int32_t stress_e = reader ? 38 : 17;
    const int32_t stress_n = reader ? 37 : 18;
    // Rows in the order of the table: the first that matches decides.
    if (parcat == 0 && parnum == 0 && typsurf == 105) return 130;   // T on model levels
    if (parcat == 2 && parnum == 2 && typsurf == 105) return 131;   // U
    if (parcat == 2 && parnum == 3 && typsurf == 105) return 132;   // V
    if (parcat == 1 && parnum == 0 && typsurf == 105) return 133;   // Q
    if (parcat == 3 && parnum == 0 && typsurf == 1) return 134;     // surface pressure
    if (parcat == 2 && parnum == 32) return 135;                    // eta dot
    if (parcat == 128 && parnum == 77) return 135;                  // the same, local coding
    if (parcat == 3 && parnum == 0 && typsurf == 101) return 151;   // mean sea-level pressure
    // Above the ground only the 2 m and 10 m heights: a 100 m wind is another field.
    const bool at2 = typsurf == 103 && height == 2, at10 = typsurf == 103 && height == 10;
    if (parcat == 0 && parnum == 0 && at2) return 167;              // 2 m temperature
    if (parcat == 0 && parnum == 6 && at2) return 168;              // 2 m dew point
    if (parcat == 2 && parnum == 2 && at10) return 165;             // 10 m U
    if (parcat == 2 && parnum == 3 && at10) return 166;             // 10 m V
    if (parcat == 1 && parnum == 83 && typsurf == 105) return 246;  // cloud liquid water
    if (parcat == 1 && parnum == 84 && typsurf == 105) return 247;  // cloud ice water
    if (parcat == 201 && parnum == 31 && typsurf == 105) return 201031;  // total cloud water
    if (parcat == 1 && parnum == 11 && typsurf == 1) {              // snow depth
        conversion_factor = 1000.0f;
        return 141;
    }
    if ((parcat == 6 && parnum == 1) || parid == 164) return 164;   // total cloud cover
    if ((parcat == 1 && parnum == 9) || parid == 142) return 142;   // large-scale precipitation
    if (parcat == 1 && parnum == 10) {                              // convective precipitation
        conversion_factor = 1000.0f;
        return 143;
    }
    if (parcat == 0 && parnum == 11 && typsurf == 1) return 146;    // sensible heat flux
    if (parcat == 4 && parnum == 9 && typsurf == 1) return 176;     // net solar radiation
    if ((parcat == 2 && parnum == stress_e) || parid == 180) return 180;  // eastward stress
    if ((parcat == 2 && parnum == stress_n) || parid == 181) return 181;  // northward stress
    if (parcat == 3 && parnum == 4) return 129;                     // surface geopotential
    if ((parcat == 3 && parnum == 7) || parid == 160) return 160;   // subgrid orography
    if (reader && parnum == 152) return 152;                        // recognised, not stored
    if (parcat == 0 && parnum == 0 && typsurf == 1 && discipl == 2) return 172;  // land-sea mask
    return -1;
}

Isec1 ncep_param_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                      int32_t valsurf) {
    Isec1 r;
    auto set = [&r](int32_t a, int32_t b, int32_t c) {
        r(6) = a;
        r(7) = b;
        r(8) = c;
        return r;
    };
    const int32_t hpa = valsurf / 100;  // isobaric: Pa to hPa, truncated toward zero
    if (parcat == 0 && parnum == 0) {
        if (typsurf == 100) return set(11, 100, hpa);
        if (typsurf == 103) return set(11, 105, valsurf);
        if (typsurf == 104) return set(11, 107, valsurf);
    }
    if (parcat == 2 && parnum == 2) {
        if (typsurf == 100) return set(33, 100, hpa);
        if (typsurf == 103) return set(33, 105, valsurf);
        if (typsurf == 104) return set(33, 107, valsurf);
    }
    if (parcat == 2 && parnum == 3) {
        if (typsurf == 100) return set(34, 100, hpa);
        if (typsurf == 103) return set(34, 105, valsurf);
        if (typsurf == 104) return set(34, 107, valsurf);
    }
    if (parcat == 2 && parnum == 8 && typsurf == 100) return set(39, 100, hpa);
    if (parcat == 1 && parnum == 1) {
        if (typsurf == 100) return set(52, 100, hpa);
        if (typsurf == 103) return set(52, 105, valsurf);
    }
    if (parcat == 1 && parnum == 7 && typsurf == 1) return set(62, 1, 0);
    if (parcat == 1 && parnum == 196 && typsurf == 1) return set(63, 1, 0);
    if (parcat == 1 && parnum == 13 && typsurf == 1) return set(66, 1, 0);
    if (parcat == 1 && parnum == 22 && typsurf == 100) return set(153, 100, hpa);
    if (parcat == 3 && parnum == 0 && typsurf == 1) return set(1, 1, 0);
    if (parcat == 3 && parnum == 1 && typsurf == 101) return set(2, 102, 0);
    if (parcat == 3 && parnum == 5 && typsurf == 1) return set(7, 1, 0);
    if (parcat == 3 && parnum == 196 && typsurf == 1) return set(221, 1, 0);
    if (discipl == 2 && parcat == 0 && parnum == 0 && typsurf == 1) return set(81, 1, 0);
    return r;
}

// A three-row subset of ncep_param_code that yields the same triples for those rows; keep the two
// in step. Other messages, such as temperature on surface 100, keep the initial triple.
Isec1 ncep_gridcheck_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                          int32_t valsurf) {
    Isec1 r;
    if (parcat == 2 && parnum == 2 && typsurf == 100) {
        r(6) = 33;
        r(7) = 100;
        r(8) = valsurf / 100;
    } else if (parcat == 3 && parnum == 5 && typsurf == 1) {
        r(6) = 7;
        r(7) = 1;
        r(8) = 0;
    } else if (discipl == 2 && parcat == 0 && parnum == 0 && typsurf == 1) {
        r(6) = 81;
        r(7) = 1;
        r(8) = 0;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

GribIdent grib_param_table(codes_handle* h, EcmwfTable variant, const std::string& gribfunction,
                           const std::string& file) {
    GribIdent id;
    id.gribver = grib_get_int(h, "editionNumber", gribfunction, file);
    if (id.gribver == 1) {
        id.isec1(6) = grib_get_int(h, "indicatorOfParameter", gribfunction, file);
        id.isec1(8) = grib_get_int(h, "level", gribfunction, file);
        if (id.isec1(6) == 77) id.isec1(6) = 135;  // eta dot
        id.hybrid_level = grib_get_int(h, "indicatorOfTypeOfLevel", gribfunction, file) == 109;
        return id;
    }
    const int32_t discipl = grib_get_int(h, "discipline", gribfunction, file);
    const int32_t parcat = grib_get_int(h, "parameterCategory", gribfunction, file);
    const int32_t parnum = grib_get_int(h, "parameterNumber", gribfunction, file);
    const int32_t typsurf = grib_get_int(h, "typeOfFirstFixedSurface", gribfunction, file);
    const int32_t valsurf = grib_get_int(h, "level", gribfunction, file);
    const int32_t parid = grib_get_int(h, "paramId", gribfunction, file);
    id.isec1(8) = valsurf;
    id.hybrid_level = typsurf == 105;
    const int32_t height = typsurf == 103 ? surface_level(h, typsurf) : -1;
    id.isec1(6) = ecmwf_param_code(discipl, parcat, parnum, typsurf, height, parid, variant,
                                   id.conversion_factor);
    if (id.isec1(6) == -1) {
        say(variant == EcmwfTable::reader ? "***WARNING: undefined GRiB2 message found!"
                                          : "***ERROR: undefined GRiB2 message found!",
            discipl, parcat, parnum, typsurf);
    }
    if (parid != id.isec1(6) && parid != 77) say("parId", parid, "isec1(6)", id.isec1(6));
    return id;
}

namespace {

// The NCEP-kind triple of one message: edition 1 the three keys as they stand, edition 2 the
// discipline, category, number and first surface turned into a triple by `code`. `get` reads
// one integer key, `level` the level of a first surface of the given type.
template <class Get, class Level, class Code>
GribIdent ncep_identify(Get get, Level level, Code code) {
    GribIdent id;
    id.gribver = get("editionNumber");
    if (id.gribver == 1) {
        id.isec1(6) = get("indicatorOfParameter");
        id.isec1(7) = get("indicatorOfTypeOfLevel");
        id.isec1(8) = get("level");
        return id;
    }
    const int32_t discipl = get("discipline");
    const int32_t parcat = get("parameterCategory");
    const int32_t parnum = get("parameterNumber");
    const int32_t typsurf = get("typeOfFirstFixedSurface");
    id.isec1 = code(discipl, parcat, parnum, typsurf, level(typsurf));
    return id;
}

}  // namespace

GribIdent ncep_param_table(codes_handle* h) {
    return ncep_identify([h](const char* key) { return grib_get_int_or(h, key, -1); },
                         [h](int32_t typsurf) { return surface_level(h, typsurf); },
                         ncep_param_code);
}

GribIdent ncep_param_table(codes_handle* h, const std::string& gribfunction,
                           const std::string& file) {
    return ncep_identify([&](const char* key) { return grib_get_int(h, key, gribfunction, file); },
                         [h](int32_t typsurf) { return surface_level(h, typsurf); },
                         ncep_param_code);
}

GribIdent ncep_gridcheck_table(codes_handle* h, const std::string& gribfunction,
                               const std::string& file) {
    return ncep_identify([&](const char* key) { return grib_get_int(h, key, gribfunction, file); },
                         [h](int32_t typsurf) { return surface_level(h, typsurf); },
                         ncep_gridcheck_code);
}

}  // namespace zx
