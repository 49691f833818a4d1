// Reaction with the hydroxyl radical: the OH climatology file, the hourly OH fields scaled by
// the clear-sky photolysis rate of the hour, and the solar geometry behind them.
#pragma once

#include <string>

#include "shared/run_settings.hpp"

namespace zx {

// Name of the OH climatology under the configured OH directory.
inline const char* const oh_file_name = "OH_FIELDS/OH_variables.bin";
// Full path of the climatology of a run: the OH directory followed directly by the name.
std::string oh_file_path(const run_settings& rs);

// Solar zenith angle (degrees) at latitude ylat and longitude xlon (degrees) at Julian date jul.
float zenithangle(float ylat, float xlon, double jul);
// Clear-sky J(O1D) photolysis rate (1/s) at solar zenith angle sza (degrees); 0 at night.
float photo_o1d(float sza);

// Index (1..n) of the entry of v[1..n] nearest to x, the lowest one on a tie. `ascending` says
// that v never decreases, which allows a bisection with the same result as a full scan.
int nearest_index(const float* v, int n, bool ascending, float x);

}  // namespace zx
