// Fixed-width number fields of the formatted text output ("i5", "f9.4", "f7.0"): right-aligned,
// a value too wide for its field written as a row of asterisks filling the field.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace zx {

// Integer in `width` columns.
inline void put_i(std::string& out, long v, int width) {
    char b[32];
    const int n = std::snprintf(b, sizeof b, "%*ld", width, v);
    if (n > width) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    out.append(b, static_cast<std::size_t>(n));
}

// Real with `decimals` digits after the point in `width` columns. With no decimals the point
// still ends the number ("123."); a leading zero before the point is dropped when only that
// makes the number fit; not-a-number and infinities are written as words when they fit.
inline void put_f(std::string& out, double v, int width, int decimals) {
    std::string s;
    if (std::isnan(v)) {
        s = "NaN";
    } else if (std::isinf(v)) {
        s = width >= 9 || (v > 0 && width >= 8) ? (v < 0 ? "-Infinity" : "Infinity")
                                                : (v < 0 ? "-Inf" : "Inf");
    } else {
        char b[400];
        std::snprintf(b, sizeof b, "%.*f", decimals, v);
        s = b;
        if (decimals == 0) s += '.';
        if (static_cast<int>(s.size()) > width) {
            if (s.rfind("0.", 0) == 0)
                s.erase(0, 1);
            else if (s.rfind("-0.", 0) == 0)
                s.erase(1, 1);
        }
    }
    if (static_cast<int>(s.size()) > width) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    out.append(static_cast<std::size_t>(width) - s.size(), ' ');
    out += s;
}

// The same as strings: fixed_i(v, 7) is "(i7)", fixed_f(v, 10, 5) is "(f10.5)".
inline std::string fixed_i(long v, int width) {
    std::string s;
    put_i(s, v, width);
    return s;
}
inline std::string fixed_f(double v, int width, int decimals) {
    std::string s;
    put_f(s, v, width, decimals);
    return s;
}

}  // namespace zx
