// Julian dates of calendar dates and back.
#include <gtest/gtest.h>

#include <cmath>

#include "shared/dates.hpp"
#include "shared/errors.hpp"

using zx::caldate;
using zx::juldate;

namespace {
std::pair<int, int> cal(double j) {
    int d = 0, t = 0;
    caldate(j, d, t);
    return {d, t};
}
}  // namespace

TEST(Dates, JulianDayNumbersOfKnownDays) {
    // Midnight gives the day's Julian Day Number without fraction, noon half a day more.
    EXPECT_EQ(juldate(20000101, 0), 2451545.0);
    EXPECT_EQ(juldate(20000101, 60000), 2451545.25);
    EXPECT_EQ(juldate(20000101, 120000), 2451545.5);
    EXPECT_EQ(juldate(19700101, 0), 2440588.0);  // the Unix epoch
    EXPECT_EQ(juldate(18581117, 0), 2400001.0);  // the modified Julian date's origin is noon before
    EXPECT_EQ(juldate(10101, 0), 1721424.0);     // 1 January of year 1 (Julian calendar)
    EXPECT_EQ(juldate(20000229, 0) + 1, juldate(20000301, 0));
    EXPECT_EQ(juldate(19000228, 0) + 1, juldate(19000301, 0));  // 1900 is no leap year
    EXPECT_EQ(juldate(20240229, 0) + 1, juldate(20240301, 0));
    EXPECT_EQ(juldate(20000101, 235959), 2451545.0 + 86399.0 / 86400.0);
    EXPECT_EQ(cal(2451545.0), std::make_pair(20000101, 0));
    EXPECT_EQ(cal(2451545.25), std::make_pair(20000101, 60000));
    EXPECT_EQ(cal(2451545.5), std::make_pair(20000101, 120000));
}

TEST(Dates, GregorianReformAndNoYearZero) {
    // The last Julian day and the first Gregorian day are consecutive.
    EXPECT_EQ(juldate(15821015, 0), 2299161.0);
    EXPECT_EQ(juldate(15821004, 0), 2299160.0);
    EXPECT_EQ(cal(2299161.0), std::make_pair(15821015, 0));
    EXPECT_EQ(cal(2299160.0), std::make_pair(15821004, 0));
    EXPECT_EQ(cal(2299160.75), std::make_pair(15821004, 180000));
    // Julian calendar before the reform: 1500 is a leap year there.
    EXPECT_EQ(juldate(15000228, 0) + 2, juldate(15000301, 0));
    // The day before 1 January of year 1 is 31 December of year -1.
    EXPECT_EQ(cal(1721424.0), std::make_pair(10101, 0));
    EXPECT_EQ(cal(1721423.0), std::make_pair(-10000 + 1231, 0));
    for (int d : {0, 9999, 1231, -9999}) {
        try {
            juldate(d, 0);
            ADD_FAILURE() << d << " was accepted";
        } catch (const zx::StopRun& s) {
            EXPECT_EQ(s.text(), " there is no year zero.");
            EXPECT_FALSE(s.to_stderr);
            EXPECT_EQ(s.status, 1);
        }
    }
}

TEST(Dates, OutOfRangeDaysAndMonthsEnterTheFormulaAsTheyAre) {
    EXPECT_EQ(juldate(20000132, 0), juldate(20000201, 0));
    EXPECT_EQ(juldate(20001301, 0), juldate(20010101, 0));
    EXPECT_EQ(juldate(20000100, 0), juldate(19991231, 0));
}

TEST(Dates, RoundTripOverEveryDayAndEverySecond) {
    // every day from 1606 to 2100 at midnight and at a time of day
    const double j0 = juldate(16060101, 0), j1 = juldate(21001231, 0);
    int prev = 0;
    for (double j = j0; j <= j1; j += 1.0) {
        auto [d, t] = cal(j);
        ASSERT_EQ(t, 0) << j;
        ASSERT_GT(d, prev) << j;  // dates increase day by day
        prev = d;
        ASSERT_EQ(juldate(d, 0), j) << d;
        ASSERT_EQ(cal(juldate(d, 173015)), std::make_pair(d, 173015)) << d;
    }
    // every second of a few days, among them leap days and the ends of the range
    for (int d : {16060101, 15821015, 19000228, 20000229, 20121231, 21001231}) {
        for (int s = 0; s < 86400; ++s) {
            const int hms = 10000 * (s / 3600) + 100 * (s / 60 % 60) + s % 60;
            ASSERT_EQ(cal(juldate(d, hms)), std::make_pair(d, hms)) << d << " " << hms;
        }
    }
}

TEST(Dates, SecondsAreRoundedAndNeverGiveHour24) {
    const double day = juldate(20001231, 0);
    EXPECT_EQ(cal(day + 59.5 / 86400.0), std::make_pair(20001231, 100));
    EXPECT_EQ(cal(day + 0.49 / 86400.0), std::make_pair(20001231, 0));
    EXPECT_EQ(cal(day + 3599.6 / 86400.0), std::make_pair(20001231, 10000));
    // A hair below midnight rounds up to the next day's 00:00:00, never to 24:00:00.
    EXPECT_EQ(cal(day + 86399.6 / 86400.0), std::make_pair(20010101, 0));
    EXPECT_EQ(cal(std::nextafter(day + 1.0, 0.0)), std::make_pair(20010101, 0));
    EXPECT_EQ(cal(juldate(15821004, 0) + 86399.7 / 86400.0), std::make_pair(15821015, 0));
    // model times as the callers form them: a start date plus seconds
    const double bdate = juldate(20000101, 0);
    EXPECT_EQ(cal(bdate + 10800.0 / 86400.0), std::make_pair(20000101, 30000));
    EXPECT_EQ(cal(bdate - 10800.0 / 86400.0), std::make_pair(19991231, 210000));
    EXPECT_EQ(cal(bdate + 366.0 * 86400.0 / 86400.0), std::make_pair(20010101, 0));
}
