// GRIB message access through ecCodes and the reduction of every message, of edition 1 or 2,
// to one edition-1-style identification triple isec1 (parameter code, level type, level).
#pragma once

#include <eccodes.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zx {

// The identification triple, indexed by its positions in the edition-1 product definition
// section: isec1(6) parameter code, isec1(7) level type, isec1(8) level. -1 in isec1(6) marks
// an undefined message, which is never stored.
struct Isec1 {
    std::array<int32_t, 3> v{-1, -1, -1};
    int32_t& operator()(int k) { return v[static_cast<std::size_t>(k - 6)]; }
    int32_t operator()(int k) const { return v[static_cast<std::size_t>(k - 6)]; }
};

// The sigma level of the NCEP products' lowest-level temperature and wind, 0.995, as isec1(8)
// holds it (sigma x 10000).
inline constexpr int32_t ncep_sigma_level = 9950;

// What a routine needs of one identified message.
struct GribIdent {
    Isec1 isec1;
    float conversion_factor = 1.0f;  // divisor of the values (ECMWF-kind field readers)
    int32_t gribver = 0;             // "editionNumber"
    // The message lies on a model (hybrid) level: edition-1 level type 109, or edition-2 type of
    // the first fixed surface 105. Level fields on any other level are not stored.
    bool hybrid_level = false;
};

// The two variants of the ECMWF-kind table.
enum class EcmwfTable {
    gridcheck,  // grid checks: stress numbers 17 / 18, no row for 152, "***ERROR" text
    reader,     // field readers: stress numbers 38 / 37, 152 recognised, "***WARNING" text
};

// ---------------------------------------------------------------------------------------------
// Status checks. A failing ecCodes status ends the run with ecCodes' report, naming the routine
// (gribfunction), what it was doing (griberrormsg) and, when given, the file.
void grib_check(int status, const std::string& gribfunction, const std::string& griberrormsg,
                const std::string& file = "");

// Checked key reads (grib_get_int, grib_get_real8, grib_get_string, grib_get_real4_array).
int32_t grib_get_int(codes_handle* h, const char* key, const std::string& gribfunction,
                     const std::string& file = "");
double grib_get_real8(codes_handle* h, const char* key, const std::string& gribfunction,
                      const std::string& file = "");
std::string grib_get_string(codes_handle* h, const char* key, const std::string& gribfunction,
                            const std::string& file = "");
// Reads "values" into the first n entries of out (resized when smaller); returns the count.
std::size_t grib_get_values(codes_handle* h, std::vector<float>& out, std::vector<double>& work,
                            const std::string& gribfunction, const std::string& file = "");
// Unchecked integer read: the value, or `fallback` when the key cannot be read.
int32_t grib_get_int_or(codes_handle* h, const char* key, int32_t fallback);

// The level of the first fixed surface of an edition-2 message from its scaled value and scale
// factor: a pressure in Pa (type 100), a height in m (103), sigma x 10000 (104, so that sigma
// 0.995 is 9950 as in edition 1) or the value itself for other types; -1 when the value is
// missing, not a whole number in these units, or out of the integer range.
int32_t surface_level(codes_handle* h, int32_t typsurf);

// ---------------------------------------------------------------------------------------------
// The classification tables on given key values (edition 2). Pure functions.

// ECMWF kind: isec1(6) of a message with these codes (-1 when no row matches) and its divisor.
// height: the height of a first surface of type 103 in metres (see surface_level); the rows of
// that type match only at 2 m (temperature, dew point) and 10 m (wind components).
int32_t ecmwf_param_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                         int32_t height, int32_t parid, EcmwfTable variant,
                         float& conversion_factor);
// NCEP kind, field reader and grid check: the triple (all -1 when no row matches). valsurf is
// the level of the first surface as surface_level gives it; isec1(8) holds hPa for isobaric
// levels (type 100), metres above the ground (105, from type 103) and sigma x 10000 (107, from
// type 104), as edition 1 codes them.
Isec1 ncep_param_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                      int32_t valsurf);
Isec1 ncep_gridcheck_code(int32_t discipl, int32_t parcat, int32_t parnum, int32_t typsurf,
                          int32_t valsurf);

// ---------------------------------------------------------------------------------------------
// Identification of one message, done once per message before anything else is read from it.

// ECMWF kind (grid checks and field readers). Edition 1: "indicatorOfParameter" (77 becomes
// 135) and "level"; edition 2: the table, with the line for an undefined message and the
// "parId" line when "paramId" disagrees. Every key read is checked.
GribIdent grib_param_table(codes_handle* h, EcmwfTable variant, const std::string& gribfunction,
                           const std::string& file = "");
// NCEP kind, field reader: edition 1 the three keys as they stand, edition 2 the table;
// statuses are not examined (a key that cannot be read matches no row).
GribIdent ncep_param_table(codes_handle* h);
// The same with every key read checked (a failed read stops, naming the routine and file).
GribIdent ncep_param_table(codes_handle* h, const std::string& gribfunction,
                           const std::string& file = "");
// NCEP kind, grid check: edition 1 the three keys, edition 2 its three rows; checked reads.
GribIdent ncep_gridcheck_table(codes_handle* h, const std::string& gribfunction,
                               const std::string& file = "");

}  // namespace zx
