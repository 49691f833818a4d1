// The meteorological file list AVAILABLE: the run window in both directions, the order in run
// direction, capacity, gap warnings, blank lines and bad lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

using namespace zx;
using zxtest::TempDir;

namespace {

const std::string header =
    "DATE     TIME         FILENAME     REMARKS\n"
    "YYYYMMDD HHMISS\n"
    "________ ______       __________      __________\n";

// One line of the list in its fixed layout: date, time, name from column 22, a note.
std::string entry(int date, int time, const std::string& name, const std::string& note = "ON DISK") {
    // Only the prefix goes through this buffer: 8 digits, a blank, 6 digits and 6 blanks make 21
    // characters. The name is appended as a string, so it can have any length and starts in column
    // 22.
    char b[64];
    std::snprintf(b, sizeof b, "%08d %06d      ", date, time);
    return std::string(b) + name + "      " + note + "\n";
}

// Entries every `step` seconds from a start, named by their date and time.
std::string entries(int date, int time, int step, int count) {
    std::string s;
    // Each time is computed from the start in days, i * step / 86400, rather than by adding to the
    // previous one, so rounding does not build up over long lists. The product is formed in
    // double, which also keeps large i * step from overflowing int.
    const double j0 = juldate(date, time);
    for (int i = 0; i < count; ++i) {
        int d, t;
        caldate(j0 + static_cast<double>(i) * step / 86400.0, d, t);
        // The date and time in the name are not padded: midnight gives "EN20111231_0" and 06:00
        // gives "EN20120102_60000", while the date and time columns of the same line keep their
        // leading zeros.
        s += entry(d, t, "EN" + std::to_string(d) + "_" + std::to_string(t));
    }
    return s;
}

struct Case {
    TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::string list = dir.path + "/AVAILABLE";
    std::string out;
    // A run from (date, time) in run direction lasting `ideltas` seconds (negative backward).
    Case(int date, int time, int ideltas) {
        zxtest::set_path(*m, 4, list);
        m->com.bdate = juldate(date, time);
        m->com.ideltas = ideltas;
        m->com.ldirect = ideltas < 0 ? -1 : 1;
    }
    std::string read(const std::string& text) {
        zxtest::write_file(list, text);
        testing::internal::CaptureStdout();
        std::string msg;
        try {
            readavailable(m->com.files(), m->com.settings(), m->com.paths());
        } catch (const StopRun& s) {
            msg = s.text();
            EXPECT_EQ(s.status, 1);
        }
        out = testing::internal::GetCapturedStdout();
        return msg;
    }
    int count(const std::string& what) const {
        int n = 0;
        for (std::size_t p = out.find(what); p != std::string::npos; p = out.find(what, p + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST(ReadAvailable, ForwardWindowKeepsOneDayBeforeAndSixHoursAfter) {
    // The twelve entries reach one step past the window at each end: 2011-12-30 18:00 and
    // 2012-01-02 12:00 must be dropped, which leaves ten.
    Case k(20120101, 0, 86400);
    // every 6 hours from 2011-12-30 18:00 to 2012-01-02 12:00
    ASSERT_EQ(k.read(header + entries(20111230, 180000, 21600, 12)), "");
    const com_mod& c = k.m->com;
    ASSERT_EQ(c.numbwf, 10);  // 2011-12-31 00:00 .. 2012-01-02 06:00, both edges included
    // The stored list is counted from 1 to numbwf, not from 0.
    EXPECT_EQ(c.wfname[1], "EN20111231_0");
    // Times are seconds relative to the start of the run, so the field one day earlier has -86400.
    EXPECT_EQ(c.wftime[1], -86400);
    EXPECT_EQ(c.wfname[10], "EN20120102_60000");
    EXPECT_EQ(c.wftime[10], 86400 + 21600);
    for (int i = 2; i <= c.numbwf; ++i) EXPECT_EQ(c.wftime[i] - c.wftime[i - 1], 21600);
    EXPECT_EQ(c.memind[1], 1);
    EXPECT_EQ(c.memind[2], 2);
    EXPECT_EQ(c.memtime[1], 999999999);
    EXPECT_EQ(c.memtime[2], 999999999);
    // gaps of exactly 6 hours belong to the lower class: the large-gap warning, once
    EXPECT_EQ(k.count("WIND FIELDS IS BIG. THIS MAY CAUSE A DEGRADATION"), 1);
    EXPECT_EQ(k.count("TOO BIG"), 0);
}

TEST(ReadAvailable, BackwardWindowStoredLatestFirst) {
    // The margins follow the run direction: one day on the side of the start, here up to
    // 2012-01-03 00:00, and six hours beyond the end at 2012-01-01 00:00. Of the 57 hourly entries
    // the first and the last fall outside.
    Case k(20120102, 0, -86400);
    // hourly from 2011-12-31 17:00 to 2012-01-03 01:00
    ASSERT_EQ(k.read(header + entries(20111231, 170000, 3600, 57)), "");
    const com_mod& c = k.m->com;
    ASSERT_EQ(c.numbwf, 55);  // 2011-12-31 18:00 .. 2012-01-03 00:00
    EXPECT_EQ(c.wfname[1], "EN20120103_0");
    // The start is 2012-01-02 00:00, so a field one day later in the calendar has a positive time
    // although a backward run meets it first.
    EXPECT_EQ(c.wftime[1], 86400);
    EXPECT_EQ(c.wfname[55], "EN20111231_180000");
    EXPECT_EQ(c.wftime[55], -86400 - 21600);
    for (int i = 2; i <= c.numbwf; ++i) EXPECT_EQ(c.wftime[i] - c.wftime[i - 1], -3600);
    EXPECT_EQ(k.out, "");
}

TEST(ReadAvailable, NamesBlankLinesAndOrderOutsideTheWindow) {
    // The run lasts six hours and its three fields are three hours apart, so no gap warning can
    // mix with what is checked here.
    Case k(20120101, 0, 21600);
    const std::string text = header + "\n   \n" +
                             entry(20100101, 0, "OLD_LATE") +      // outside, out of order: harmless
                             entry(20120101, 0, "F1", "") +         // no note
                             "\n" +
                             entry(20120101, 30000, "F2   ON DISK") +  // note inside the field
                             entry(20120101, 60000, "F3") + "\n\n";
    ASSERT_EQ(k.read(text), "");
    const com_mod& c = k.m->com;
    ASSERT_EQ(c.numbwf, 3);
    EXPECT_EQ(c.wfname[1], "F1");
    // The note belongs to the same text field as the name, so the name has to be cut at the
    // blanks: "F2   ON DISK" gives "F2".
    EXPECT_EQ(c.wfname[2], "F2");
    EXPECT_EQ(c.wfname[3], "F3");
    EXPECT_EQ(c.wftime[2], 10800);
}

TEST(ReadAvailable, GapWarnings) {
    {
        // Three gaps of 4 hours lie above 3 and not above 6 hours. They share one quality warning,
        // and lwarntd is false once it has been printed.
        Case k(20120101, 0, 86400);
        ASSERT_EQ(k.read(header + entries(20120101, 0, 4 * 3600, 4)), "");
        EXPECT_EQ(k.count("ZEPHYRAX WARNING: TIME DIFFERENCE BETWEEN TWO"), 1);
        EXPECT_EQ(k.count("OF SIMULATION QUALITY."), 1);
        EXPECT_FALSE(k.m->com.lwarntd);
    }
    {
        // Above 6 hours the other message appears, and it is repeated for every gap: entries at 0,
        // 7, 14 and 21 hours give three.
        Case k(20120101, 0, 86400);
        ASSERT_EQ(k.read(header + entries(20120101, 0, 7 * 3600, 4)), "");
        EXPECT_EQ(k.count(" WIND FIELDS IS TOO BIG FOR TRANSPORT CALCULATION."), 3);
        EXPECT_EQ(k.count(" THEREFORE, TRAJECTORIES HAVE TO BE SKIPPED."), 3);
        EXPECT_EQ(k.count("DEGRADATION"), 0);
    }
    {
        Case k(20120101, 0, 86400);  // 3 hours exactly: no warning
        ASSERT_EQ(k.read(header + entries(20120101, 0, 3 * 3600, 4)), "");
        EXPECT_EQ(k.out, "");
    }
}

TEST(ReadAvailable, Capacity) {
    // 60 s apart, starting a day before the run: only the kept entries count
    const int run = 40 * 86400;
    std::string text = header + entries(20111201, 0, 86400, 10);  // dropped, before the window
    const std::string kept = entries(20111231, 0, 60, maxwf);
    {
        Case k(20120101, 0, run);
        ASSERT_EQ(k.read(text + kept), "");
        EXPECT_EQ(k.m->com.numbwf, maxwf);
    }
    {
        Case k(20120101, 0, run);
        int d, t;
        // The kept entries end at minute maxwf - 1, so this one falls on the next minute. It is in
        // order and inside the window, which leaves the count as the only reason to refuse it.
        caldate(juldate(20111231, 0) + maxwf * 60.0 / 86400.0, d, t);
        EXPECT_EQ(k.read(text + kept + entry(d, t, "ONE_TOO_MANY")),
                  " Number of wind fields needed is too great.\n"
                  " Reduce modelling period (file \"COMMAND\") or\n"
                  " reduce number of wind fields (file \"AVAILABLE\").");
    }
}

TEST(ReadAvailable, RefusedLists) {
    struct Row {
        std::string text;
        std::vector<std::string> expect;
    };
    const Row rows[] = {
        {header + entry(20130101, 0, "LATER"),
         {"  #### ZEPHYRAX MODEL ERROR! NO WIND FIELDS    #### \n"
          "  #### AVAILABLE FOR SELECTED TIME PERIOD.     #### "}},
        {header + entry(20120101, 0, "A") + entry(20120101, 0, "B"),
         {" ZEPHYRAX ERROR: FILE AVAILABLE IS CORRUPT.\n THE WIND FIELDS ARE NOT IN TEMPORAL ORDER.\n"
          " PLEASE CHECK FIELD B  "}},
        {header + entry(20120101, 30000, "A") + entry(20120101, 0, "B"),
         {"PLEASE CHECK FIELD B"}},
        // bad lines name the file and the line
        {header + entry(20120101, 0, "A") + "20120101 000000      \n", {"line 5", "no file name"}},
        {header + "20120101 000000       BLANK_FIRST\n", {"line 4", "no file name"}},
        {header + "2012O101 000000      A\n", {"line 4"}},
        {header + "20120101 00:00:00    A\n", {"line 4"}},
        {header + "00000000 000000      A\n", {"line 4", "the date 0 does not exist"}},
        // dates and times that are not in the calendar are refused, not normalised or dropped
        {header + entry(20120101, 0, "A") + entry(20120132, 0, "B"),
         {"line 5", "the date 20120132 does not exist"}},
        {header + entry(20121301, 0, "A"), {"line 4", "the date 20121301 does not exist"}},
        {header + entry(20110229, 0, "A"), {"line 4", "the date 20110229 does not exist"}},
        {header + "20120101 -30000      A\n", {"line 4", "the time -30000 does not exist"}},
        {header + entry(20120101, 6000, "A"), {"line 4", "the time 6000 does not exist"}},
        {header + entry(20120101, 240000, "A"), {"line 4", "the time 240000 does not exist"}},
        {"only\ntwo lines\n", {"line 3", "end of file"}},
        {header + "20120101 000000      " + std::string(256, 'x') + "\n", {"line 4", "longer than 255"}},
    };
    for (const auto& r : rows) {
        Case k(20120101, 0, 86400);
        const std::string msg = k.read(r.text);
        for (const auto& e : r.expect) EXPECT_NE(msg.find(e), std::string::npos) << e << "\n" << msg;
        if (r.expect[0].rfind("line", 0) == 0) {
            EXPECT_NE(msg.find(k.list), std::string::npos) << msg;
        }
    }
    {
        Case k(20120101, 0, 86400);
        zxtest::set_path(*k.m, 4, k.dir.path + "/NOT_THERE");
        testing::internal::CaptureStdout();
        try {
            readavailable(k.m->com.files(), k.m->com.settings(), k.m->com.paths());
            ADD_FAILURE();
        } catch (const StopRun& s) {
            EXPECT_EQ(s.text(), "  #### ZEPHYRAX MODEL ERROR! AVAILABLE FILE #### \n     " +
                                    k.dir.path + "/NOT_THERE\n  #### CANNOT BE OPENED           #### ");
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(ReadAvailable, NameFillingTheWholeField) {
    Case k(20120101, 0, 86400);
    // The longest name that is accepted; RefusedLists shows 256 characters being refused. The name
    // also ends right at the line end, with no blank or note after it.
    const std::string name(255, 'n');
    ASSERT_EQ(k.read(header + "20120101 000000      " + name + "\n"), "");
    EXPECT_EQ(k.m->com.wfname[1], name);
}
