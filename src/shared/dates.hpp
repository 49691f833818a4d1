// Julian day numbers of calendar dates and back, and the date helpers of the run.
#pragma once

namespace zx {

// Julian day of a date YYYYMMDD and time HHMISS (integer part: the Julian Day Number of the
// calendar day, Gregorian after the reform of 1582, no year zero; fraction: time since 00 UTC).
double juldate(int yyyymmdd, int hhmiss);
// Calendar date and time of a Julian day, rounded to the second.
void caldate(double juldate, int& yyyymmdd, int& hhmiss);

// A day that exists in the calendar: YYYYMMDD with year 1 to 9999, month 1 to 12 and a day of
// that month (29 February only in leap years of the Gregorian calendar).
bool valid_date(int yyyymmdd);
// A time of day HHMISS: hours 0 to 23, minutes and seconds 0 to 59.
bool valid_time(int hhmiss);

}  // namespace zx
