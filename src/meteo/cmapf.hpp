// Conformal map projections (Lambert conformal cone with the polar stereographic and Mercator
// limits), used for the two polar stereographic frames of a global grid that reaches a pole.
//
// A map record holds nine 4-byte reals (element k of the record is index k-1 here):
//   [0] cone constant gamma (sine of the tangent latitude: 1 north polar, -1 south polar)
//   [1] reference longitude (degrees, in (-180, 180])
//   [2], [3] grid x and y of the projection origin
//   [4], [5] cosine and sine of the rotation from the projection axes to the grid axes
//   [6] kilometres per grid unit where the projection is true to scale
//   [7], [8] eta limits at latitude 89 and -89 on the reference longitude: 2 eta - gamma eta^2
// Angles are in degrees, latitudes positive north, longitudes positive east. Arguments and
// results are single precision; the inner quantities are formed in double precision except
// those the formulas keep in single precision.
#pragma once

#include <array>

namespace zx {

using MapRecord = std::array<float, 9>;

namespace cmapf {
inline constexpr float rearth = 6371.2f;                // earth radius, km
inline constexpr float radpdg = 0.01745329238474369f;   // radians per degree
inline constexpr float dgprad = 57.2957763671875f;      // degrees per radian
inline constexpr float pi = 3.1415927410125732f;
inline constexpr float almst1 = 0.9999998807907104f;    // 1 - 2^-23: sine of latitude at the pole
}  // namespace cmapf

// `value` folded into the half-open range from the smaller bound (excluded) to the larger.
float cspanf(float value, float begin, float end);
// A cone tangent at latitude tnglat with reference longitude xlong; grid = normalised coordinates.
void stlmbr(MapRecord& strcmp, float tnglat, float xlong);
// Places the grid so that (xlat1, xlong1) falls on (x1, y1) and (xlat2, xlong2) on (x2, y2).
void stcm2p(MapRecord& strcmp, float x1, float y1, float xlat1, float xlong1, float x2, float y2,
            float xlat2, float xlong2);
// Latitude-longitude to grid coordinates and back (xlong folded into (-180, 180]).
void cll2xy(const MapRecord& strcmp, float xlat, float xlong, float& x, float& y);
void cxy2ll(const MapRecord& strcmp, float x, float y, float& xlat, float& xlong);
// Eastward and northward components (ue, vn) at a point to components along the grid axes.
void cc2gll(const MapRecord& strcmp, float xlat, float xlong, float ue, float vn, float& ug,
            float& vg);
// The turn cc2gll gives the wind components at (xlat, xlong): ug = ue a + vn b,
// vg = vn a - ue b, in double precision. It depends on the position only, so that the winds of
// many levels at one point can share it.
struct WindTurn {
    double a, b;
};
WindTurn cc2gll_turn(const MapRecord& strcmp, float xlat, float xlong);
// Kilometres represented by one grid unit at latitude xlat (xlong is not used).
float cgszll(const MapRecord& strcmp, float xlat, float xlong);
// The projection proper: latitude-longitude to normalised coordinates (xi, eta) and back.
void cnllxy(const MapRecord& strcmp, float xlat, float xlong, float& xi, float& eta);
void cnxyll(const MapRecord& strcmp, double xi, double eta, float& xlat, float& xlong);

}  // namespace zx
