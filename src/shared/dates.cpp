/*
 * Converts dates and times held as packed integers to Julian days and back, and checks such
 * integers for validity. juldate and caldate mirror each other through integer steps whose
 * products are formed in single precision by sprod, so the float rounding and truncation are part
 * of the result. caldate settles the time of day first and then hands a whole day number to
 * calendar_day. juldate stops the run on year zero but does not check month, day or time, so
 * doubtful input has to pass valid_date and valid_time beforehand.
 */
#include "shared/dates.hpp"

#include <cmath>

#include "shared/errors.hpp"
#include "shared/textformat.hpp"

namespace zx {

namespace {
// int(a x b) with the product formed in single precision and truncated toward zero.
inline int sprod(float a, int b) { return static_cast<int>(a * static_cast<float>(b)); }
}  // namespace

bool valid_date(int yyyymmdd) {
    if (yyyymmdd < 10101 || yyyymmdd > 99991231) return false;
    const int yyyy = yyyymmdd / 10000;
    const int mm = yyyymmdd / 100 % 100;
    const int dd = yyyymmdd % 100;
    if (mm < 1 || mm > 12 || dd < 1) return false;
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 has not.
    const bool leap = (yyyy % 4 == 0 && yyyy % 100 != 0) || yyyy % 400 == 0;
    return dd <= days[mm - 1] + (mm == 2 && leap ? 1 : 0);
}

bool valid_time(int hhmiss) {
    return hhmiss >= 0 && hhmiss / 10000 <= 23 && hhmiss / 100 % 100 <= 59 && hhmiss % 100 <= 59;
}

double juldate(int yyyymmdd, int hhmiss) {
    constexpr int igreg = 15 + 31 * (10 + 12 * 1582);  // 15 October 1582
    const int yyyy = yyyymmdd / 10000;
    const int mm = (yyyymmdd - 10000 * yyyy) / 100;
    const int dd = yyyymmdd - 10000 * yyyy - 100 * mm;
    const int hh = hhmiss / 10000;
    const int mi = (hhmiss - 10000 * hh) / 100;
    const int ss = hhmiss - 10000 * hh - 100 * mi;

    if (yyyy == 0) fatal_box({free_line("there is no year zero.")});

    int jy = yyyy;
    if (yyyy < 0) jy = jy + 1;
    int jm;
    if (mm > 2) {
        jm = mm + 1;
    } else {
        jy = jy - 1;
        jm = mm + 13;
    }
    // January and February count as the last months of the year before, which puts the leap day at
    // the end. 20000101 gives jy 1999 and jm 14, so 730134 + 428 + 1 + 1720995 = 2451558; the
    // Gregorian step below adds 2 - 19 + 4 and leaves 2451545.
    int julday = sprod(365.25f, jy) + sprod(30.6001f, jm) + dd + 1720995;
    if (dd + 31 * (mm + 12 * yyyy) >= igreg) {
        const int ja = sprod(0.01f, jy);
        julday = julday + 2 - ja + sprod(0.25f, ja);
    }
    return ((static_cast<double>(julday) + static_cast<double>(hh) / 24.0) +
            static_cast<double>(mi) / 1440.0) +
           static_cast<double>(ss) / 86400.0;
}

namespace {
// Calendar date of a Julian Day Number.
int calendar_day(int julday) {
    constexpr int igreg = 2299161;
    int ja;
    if (julday >= igreg) {
        const int jalpha =
            static_cast<int>((static_cast<float>(julday - 1867216) - 0.25f) / 36524.25f);
        ja = julday + 1 + jalpha - sprod(0.25f, jalpha);
    } else {
        ja = julday;
    }
    const int jb = ja + 1524;
    const int jc =
        static_cast<int>((static_cast<float>(ja - 2438346) - 122.1f) / 365.25f + 6680.0f);
    const int jd = 365 * jc + sprod(0.25f, jc);
    const int je = static_cast<int>(static_cast<float>(jb - jd) / 30.6001f);
    const int dd = jb - jd - sprod(30.6001f, je);
    int mm = je - 1;
    if (mm > 12) mm = mm - 12;
    int yyyy = jc - 4715;
    if (mm > 2) yyyy = yyyy - 1;
    if (yyyy <= 0) yyyy = yyyy - 1;  // no year zero
    return 10000 * yyyy + 100 * mm + dd;
}
}  // namespace

void caldate(double juldate, int& yyyymmdd, int& hhmiss) {
    int julday = static_cast<int>(juldate);
    const double frac = juldate - static_cast<double>(julday);
    int hh = static_cast<int>(24.0 * frac);
    int mi = static_cast<int>(1440.0 * frac - 60.0 * hh);
    // Rounding can give 60 seconds, so the carries run upward and must finish before calendar_day:
    // a fraction of 0.999999 gives 23:59:60 and ends as 00:00:00 of the next day.
    int ss = static_cast<int>(std::round((86400.0 * frac - 3600.0 * hh) - 60.0 * mi));
    if (ss == 60) {
        ss = 0;
        mi = mi + 1;
    }
    if (mi == 60) {
        mi = 0;
        hh = hh + 1;
    }
    // A time that rounds up to midnight belongs to the next day: never hour 24.
    if (hh == 24) {
        hh = 0;
        julday = julday + 1;
    }
    yyyymmdd = calendar_day(julday);
    hhmiss = 10000 * hh + 100 * mi + ss;
}

}  // namespace zx
