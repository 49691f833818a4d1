#include "shared/textformat.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace zx {

// ==========================================================================================
// Free-format output
namespace {
std::string real_text(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    std::string s = b;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string fmt_item(const std::string& s) { return s; }
std::string fmt_item(const char* s) { return s ? std::string(s) : std::string(); }
std::string fmt_item(int v) { return std::to_string(v); }
std::string fmt_item(long v) { return std::to_string(v); }
std::string fmt_item(long long v) { return std::to_string(v); }
std::string fmt_item(unsigned v) { return std::to_string(v); }
std::string fmt_item(unsigned long v) { return std::to_string(v); }
std::string fmt_item(float v) { return real_text(v, 7); }
std::string fmt_item(double v) { return real_text(v, 15); }
std::string fmt_item(bool v) { return v ? "T" : "F"; }

namespace {
thread_local std::string* said_into = nullptr;  // where this thread's lines go instead
}  // namespace

// Flushed at once: a log redirected to a file keeps every line, also when the run ends badly.
void say_line(const std::string& line) {
    if (said_into) {
        *said_into += line;
        *said_into += '\n';
        return;
    }
    std::cout << line << '\n' << std::flush;
}

void keep_said(std::string* into) { said_into = into; }

void say_kept(const std::string& lines) {
    if (said_into)
        *said_into += lines;
    else
        std::cout << lines << std::flush;
}

std::string stamp_i(long v, int width) {
    // Iw.w: at least w digits; a minus sign needs a position of its own, so a negative value
    // never fits and the field is filled with asterisks, as the Fortran runtime does.
    std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    if (v < 0) digits.insert(0, 1, '-');
    if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
    return digits;
}

std::string rtrim(const std::string& s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string pad_to(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}

std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace zx
