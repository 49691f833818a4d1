// Julian day numbers of calendar dates and back, and the date helpers of the run.
#pragma once

namespace zx {

// Julian day of a date YYYYMMDD and time HHMISS (integer part: the Julian Day Number of the
// calendar day, Gregorian after the reform of 1582, no year zero; fraction: time since 00 UTC).
double juldate(int yyyymmdd, int hhmiss);
// Calendar date and time of a Julian day, rounded to the second.
void caldate(double juldate, int& yyyymmdd, int& hhmiss);

}  // namespace zx
