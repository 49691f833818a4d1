// Release constants of this build. The version text of a run is
// "Version " + major + "." + minor + " (" + date + ")": the part after the major number is a
// fixed 15-character text, so the minor number is one character.
#pragma once

namespace zx {

inline constexpr const char* release_major = "1";
inline constexpr const char* release_minor = "0";
inline constexpr const char* release_date = "2026-12-26";  // YYYY-MM-DD

}  // namespace zx
