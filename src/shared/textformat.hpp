// Formatting of the text output: free-format lines (the items separated by blanks), zero-padded
// file-name stamps, fixed-width number fields, and the blank handling of fixed-width texts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zx {

// Free-format output: a line that begins with one blank, then its items separated by blanks.
// Texts stand as they are; integers in decimal; float with 7 and double with 15 significant
// digits, a whole number with ".0" so that it still reads as a real ("50.0", "1.5e-05");
// logicals T and F.
std::string fmt_item(const std::string& s);
std::string fmt_item(const char* s);
std::string fmt_item(int v);
std::string fmt_item(long v);
std::string fmt_item(long long v);
std::string fmt_item(unsigned v);
std::string fmt_item(unsigned long v);
std::string fmt_item(float v);
std::string fmt_item(double v);
std::string fmt_item(bool v);  // "T" / "F"

template <class... A>
std::string free_line(const A&... a) {
    std::string s;
    ((s += " ", s += fmt_item(a)), ...);
    return s;
}
void say_line(const std::string& line);  // the line as it stands, plus newline, to stdout
// From now on the lines this thread says are appended to *into instead (null: to stdout
// again); say_kept writes such lines where this thread's lines go.
void keep_said(std::string* into);
void say_kept(const std::string& lines);
// Writes free_line(a...) and a newline to standard output.
template <class... A>
void say(const A&... a) {
    say_line(free_line(a...));
}

// Zero-padded stamps "(i8.8)", "(i6.6)", "(i3.3)". A value too wide for the field gives
// asterisks as the Fortran runtime would; with as many digits as the width, a negative value
// (whose sign needs a place of its own) is always too wide.
std::string stamp_i(long v, int width);
inline std::string i8_8(long v) { return stamp_i(v, 8); }
inline std::string i6_6(long v) { return stamp_i(v, 6); }
inline std::string i3_3(long v) { return stamp_i(v, 3); }

// Removes trailing blanks (Fortran trim); left-pads/right-pads to a width (blank-padded text).
std::string rtrim(const std::string& s);
std::string pad_to(const std::string& s, std::size_t width);  // cut or blank-pad on the right
std::string lower(const std::string& s);

// ------------------------------------------------------------------------------------------
// Fixed-width number fields ("i5", "f9.4", "f7.0"): right-aligned, a value too wide for its
// field written as a row of asterisks filling the field.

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
