// The run settings file COMMAND: namelist and both older line layouts, defaults, the echo
// COMMAND.namelist, the checks of the settings and the values derived from them, and the
// program's start-up in information mode.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <eccodes.h>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

using namespace zx;
using zxtest::TempDir;

namespace {

// An options and an output directory, and a model whose paths point at them.
struct Case : zxtest::RunDirs {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    Case() { set_paths(*m); }
    void set_path(int i, const std::string& p) { zxtest::set_path(*m, i, p); }
    void command(const std::string& text) { zxtest::write_file(opt + "COMMAND", text); }
    std::string echo() const { return zxtest::read_file(out + "COMMAND.namelist"); }
    // Runs readcommand; returns the message of a stop, or "" when it returned.
    std::string read(int* status = nullptr) {
        try {
            readcommand(m->com.settings(), m->com.slots(), m->com.paths(), m->com.report());
        } catch (const StopRun& s) {
            if (status) *status = s.status;
            return s.text();
        }
        return "";
    }
};

std::string nml(const std::string& items) { return "&command\n" + items + "\n/\n"; }

// Reads a COMMAND group of the items, which must stop the run with a box holding `expect`;
// returns the box.
std::string expect_refused(Case& k, const std::string& items, const std::string& expect) {
    k.command(nml(items));
    int status = 0;
    testing::internal::CaptureStdout();
    const std::string msg = k.read(&status);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << items;
    EXPECT_NE(msg.find(expect), std::string::npos) << items << "\n" << msg;
    return msg;
}

// The 25 values of the fixed layouts, each with a note after it as users write them.
const std::vector<std::string> fixed_values = {
    "1                 LDIRECT  direction",  // ldirect
    "20120101 060000   begin",               // ibdate ibtime
    "20120102 000000   end",                 // iedate ietime
    "7200    loutstep", "3600    loutaver", "1800    loutsample", "86400   itsplit",
    "900     lsynctime", "-4.0    ctl",      "3       ifine",      "9       iout",
    "1       ipout",    "0       lsubgrid", "0       lconvection", "0       lagespectra",
    "0       ipin",     "0       ioutputforeachrelease", "0       iflux",
    "0       mdomainfill", "1       ind_source", "1       ind_receptor", "0       mquasilag",
    "0       nested_output", "0       linit_cond", "0       surf_only"};

// Shared by both fixed layouts, which must lead to the same settings. It checks the values as
// read, the values derived from them, and defaults such as ipoutfac, d_trop and d_strat, for which
// these layouts have no line.
void expect_fixed_values(const com_mod& c) {
    EXPECT_EQ(c.ldirect, 1);
    EXPECT_EQ(c.ibdate, 20120101);
    EXPECT_EQ(c.ibtime, 60000);
    EXPECT_EQ(c.iedate, 20120102);
    EXPECT_EQ(c.ietime, 0);
    EXPECT_EQ(c.loutstep, 7200);
    EXPECT_EQ(c.loutaver, 3600);
    EXPECT_EQ(c.loutsample, 1800);
    EXPECT_EQ(c.itsplit, 86400);
    EXPECT_EQ(c.lsynctime, 900);
    EXPECT_FLOAT_EQ(c.ctl_inv, -0.25f);  // inverse of -4
    EXPECT_EQ(c.ifine_eff, 1);           // no turbulence time-scale control: one sub-step
    EXPECT_EQ(c.iout_kind, 1);           // 9 selects netCDF
    // The request for netCDF came from iout, which is 8 + 1. It shows in netcdfout and iout_kind,
    // while iout stays 9 and lnetcdfout stays 0 as settings that were read.
    EXPECT_EQ(c.netcdfout, 1);
    // as read
    EXPECT_FLOAT_EQ(c.ctl, -4.0f);
    EXPECT_EQ(c.ifine, 3);
    EXPECT_EQ(c.iout, 9);
    EXPECT_EQ(c.lnetcdfout, 0);
    EXPECT_EQ(c.ipout, 1);
    EXPECT_EQ(c.ipoutfac, 1);
    EXPECT_EQ(c.lsubgrid, 0);
    EXPECT_EQ(c.lconvection, 0);
    EXPECT_EQ(c.ipin, 0);
    EXPECT_EQ(c.ioutputforeachrelease, 0);
    EXPECT_EQ(c.iflux, 0);
    EXPECT_EQ(c.surf_only, 0);
    EXPECT_FLOAT_EQ(c.d_trop, 50.0f);
    EXPECT_FLOAT_EQ(c.d_strat, 0.1f);
    // From 2012-01-01 06:00 to 2012-01-02 00:00 is 18 hours, or 64800 s.
    EXPECT_EQ(c.ideltas, 18 * 3600);
}

}  // namespace

TEST(ReadCommand, NamelistWithOnlyLdirectTakesEveryDefault) {
    Case k;
    // The one item that has no default; BadInputNamesFileLineAndItem shows the stop when it is
    // left out.
    k.command(nml(" ldirect = 1"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(k.read(), "");
    testing::internal::GetCapturedStdout();
    const com_mod& c = k.m->com;
    EXPECT_EQ(c.ibdate, 20000101);
    EXPECT_EQ(c.iedate, 20000102);
    EXPECT_EQ(c.loutstep, 10800);
    EXPECT_EQ(c.loutaver, 10800);
    EXPECT_EQ(c.loutsample, 900);
    EXPECT_EQ(c.lsynctime, 900);
    EXPECT_EQ(c.itsplit, 999999999);
    EXPECT_EQ(c.iout, 3);
    EXPECT_EQ(c.ipin, 1);
    EXPECT_EQ(c.ioutputforeachrelease, 1);
    EXPECT_EQ(c.iflux, 1);
    EXPECT_EQ(c.lsubgrid, 1);
    EXPECT_EQ(c.lconvection, 1);
    EXPECT_EQ(c.lnetcdfout, 0);
    EXPECT_EQ(c.ohfields_path, "../../zephin/");
    EXPECT_FLOAT_EQ(c.d_trop, 50.0f);
    EXPECT_FLOAT_EQ(c.d_strat, 0.1f);
    // derived
    EXPECT_FALSE(c.turbswitch);
    // The default ifine of 4 has no effect while turbswitch is off: the effective value is 1, and
    // fine is its inverse.
    EXPECT_EQ(c.ifine_eff, 1);
    EXPECT_FLOAT_EQ(c.fine, 1.0f);
    // The default ctl of -5 is inverted to -0.2 and keeps its sign. A ratio that is not positive
    // goes with method 0 and a mintime equal to lsynctime.
    EXPECT_FLOAT_EQ(c.ctl_inv, -0.2f);
    EXPECT_EQ(c.method, 0);
    EXPECT_EQ(c.mintime, 900);
    EXPECT_EQ(c.ind_rel, 0);
    EXPECT_EQ(c.ind_samp, 0);
    EXPECT_EQ(c.loutstep_dir, 10800);
    EXPECT_DOUBLE_EQ(c.bdate, juldate(20000101, 0));
    EXPECT_DOUBLE_EQ(c.edate, juldate(20000102, 0));
    EXPECT_EQ(c.ideltas, 86400);

    // The echo holds all 34 items with the values as read (ctl before its inversion).
    const std::string e = k.echo();
    const char* items[] = {"LDIRECT", "IBDATE", "IBTIME", "IEDATE", "IETIME", "LOUTSTEP",
                           "LOUTAVER", "LOUTSAMPLE", "ITSPLIT", "LSYNCTIME", "CTL", "IFINE",
                           "IOUT", "IPOUT", "IPOUTFAC", "LSUBGRID", "LCONVECTION", "LAGESPECTRA",
                           "IPIN", "IOUTPUTFOREACHRELEASE", "IFLUX", "MDOMAINFILL", "IND_SOURCE",
                           "IND_RECEPTOR", "MQUASILAG", "NESTED_OUTPUT", "LINIT_COND",
                           "LNETCDFOUT", "SURF_ONLY", "CBLFLAG", "LINVERSIONOUT",
                           "OHFIELDS_PATH", "D_TROP", "D_STRAT"};
    // The blank in front and the " =" behind make the whole name match, so IPOUTFAC cannot stand
    // in for a missing IPOUT.
    for (const char* it : items) EXPECT_NE(e.find(std::string(" ") + it + " ="), std::string::npos) << it;
    EXPECT_NE(e.find("CTL = -5"), std::string::npos) << e;
    // The value from the input, or here its default, not the effective 1 derived above.
    EXPECT_NE(e.find("IFINE = 4"), std::string::npos) << e;
}

TEST(ReadCommand, EchoReadBackGivesTheSameSettingsAndEcho) {
    Case k;
    // The items mix upper and lower case, one pair has only a blank between them, and the quoted
    // path contains a blank. All of this must survive the way through the echo.
    k.command(nml(" LDIRECT=-1, ibdate=20120105 ibtime=120000, iedate=20120106, ietime=0,\n"
                  " loutstep=7200, loutaver=7200, loutsample=3600, lsynctime=1800,\n"
                  " ctl=3.5, ifine=2, iout=13, ipout=3, ipoutfac=2, lagespectra=1, ipin=0,\n"
                  " ind_receptor=2, linit_cond=2, cblflag=0, linversionout=1,\n"
                  " ohfields_path='/data/oh fields/', d_trop=25.5, d_strat=0.25"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(k.read(), "");
    testing::internal::GetCapturedStdout();
    const std::string first = k.echo();
    const com_mod a = k.m->com;
    EXPECT_NE(first.find("IOUT = 13"), std::string::npos) << first;       // as read
    EXPECT_NE(first.find("LOUTSTEP = 7200"), std::string::npos) << first;  // positive as read
    // A backward run gets its sign in the separate _dir value. The echo has to keep 7200, or the
    // second pass would start from other input than the first.
    EXPECT_EQ(a.loutstep_dir, -7200);
    // 13 is 8 + 5: netCDF with output kind 5.
    EXPECT_EQ(a.iout_kind, 5);
    EXPECT_EQ(a.loutstep, 7200);
    EXPECT_EQ(a.iout, 13);
    EXPECT_EQ(a.ohfields_path, "/data/oh fields/");

    Case k2;
    // The echo of the first run becomes the input of the second.
    k2.command(first);
    testing::internal::CaptureStdout();
    ASSERT_EQ(k2.read(), "");
    testing::internal::GetCapturedStdout();
    // Comparing the whole text covers every echoed item at once, including those not checked one
    // by one below, and shows that writing and reading lose no digits.
    EXPECT_EQ(k2.echo(), first);
    const com_mod& b = k2.m->com;
    EXPECT_EQ(b.ldirect, a.ldirect);
    EXPECT_EQ(b.ibtime, a.ibtime);
    EXPECT_EQ(b.loutsample, a.loutsample);
    EXPECT_FLOAT_EQ(b.ctl, a.ctl);
    EXPECT_FLOAT_EQ(b.d_trop, 25.5f);
    EXPECT_FLOAT_EQ(b.d_strat, 0.25f);
    EXPECT_EQ(b.ohfields_path, a.ohfields_path);
    // Twelve hours backward, so both runs must hold -43200.
    EXPECT_EQ(b.ideltas, a.ideltas);
}

TEST(ReadCommand, ShortFixedLayout) {
    Case k;
    std::string t;
    for (int i = 1; i <= 7; ++i) t += "header line " + std::to_string(i) + " LDIRECT\n";
    for (const auto& v : fixed_values) t += v + "\n";
    t += "999 a line after the layout is never read\n";
    k.command(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(k.read(), "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" COMMAND in old short format, please update to namelist format"),
              std::string::npos);
    expect_fixed_values(k.m->com);
    EXPECT_NE(k.echo().find("IOUT = 9"), std::string::npos);
}

TEST(ReadCommand, LongFixedLayout) {
    Case k;
    std::string t;
    for (int i = 1; i <= 8; ++i) t += "header " + std::to_string(i) + "\n";
    for (std::size_t v = 0; v < fixed_values.size(); ++v) {
        t += fixed_values[v] + "\n";
        if (v + 1 < fixed_values.size())
            t += "    comment on LDIRECT and the rest\n    more comment\n    1 2 3\n";
    }
    k.command(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(k.read(), "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" COMMAND in old long format, please update to namelist format"),
              std::string::npos);
    expect_fixed_values(k.m->com);
}

TEST(ReadCommand, LdirectWordOnLine10OnlyInUpperCaseWithinFiftyColumns) {
    // Both variants must still be taken for the short layout. The first has the word in lower
    // case; in the second it follows 15 + 40 characters, so it begins in column 56, past the 50
    // that are searched.
    for (const std::string& line10 :
         {std::string("20120102 000000   ldirect in lower case"),
          "20120102 000000" + std::string(40, ' ') + "LDIRECT"}) {
        Case k;
        std::string t;
        for (int i = 1; i <= 7; ++i) t += "h\n";
        for (std::size_t v = 0; v < fixed_values.size(); ++v)
            t += (v == 2 ? line10 : fixed_values[v]) + "\n";
        k.command(t);
        testing::internal::CaptureStdout();
        EXPECT_EQ(k.read(), "");
        EXPECT_NE(testing::internal::GetCapturedStdout().find("old short format"), std::string::npos);
        expect_fixed_values(k.m->com);
    }
}

TEST(ReadCommand, BadInputNamesFileLineAndItem) {
    struct Row {
        std::string text;
        std::vector<std::string> expect;
    };
    std::string shortfile = "a\nb\nc\n";
    std::string letter;
    for (int i = 1; i <= 7; ++i) letter += "h\n";
    for (std::size_t v = 0; v < fixed_values.size(); ++v)
        letter += (v == 3 ? std::string("seven thousand") : fixed_values[v]) + "\n";
    std::string truncated;
    for (int i = 1; i <= 7; ++i) truncated += "h\n";
    // Twelve values end with ipout, so the file runs out where lsubgrid is due, and the message
    // must name that item.
    for (std::size_t v = 0; v < 12; ++v) truncated += fixed_values[v] + "\n";
    const Row rows[] = {
        // namelist files are never read as a fixed layout
        {nml(" ldirect=1, loutstap=3600"), {"line 2", "loutstap"}},
        {nml(" ldirect=1,\n iout=three"), {"line 3", "iout", "three"}},
        {nml(" ibdate=20120101"), {"ldirect is missing or 0"}},
        {nml(" ldirect=0"), {"ldirect is missing or 0"}},
        {"&COMMAND\n ldirect=1,\n", {"no closing"}},
        // fixed layouts
        {shortfile, {"line 4", "end of file"}},
        {letter, {"line 11", "loutstep"}},
        {truncated, {"end of file", "lsubgrid"}},
    };
    for (const auto& r : rows) {
        Case k;
        // Each text is written exactly as given, because some rows are namelists and others fixed
        // layouts.
        k.command(r.text);
        int status = 0;
        testing::internal::CaptureStdout();
        const std::string msg = k.read(&status);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1) << r.text;
        EXPECT_NE(msg.find(k.opt + "COMMAND"), std::string::npos) << msg;
        for (const auto& e : r.expect) EXPECT_NE(msg.find(e), std::string::npos) << e << "\n" << msg;
        // The echo is written only after the whole input has been read. A stop while reading must
        // not leave one behind.
        EXPECT_FALSE(zxtest::file_exists(k.out + "COMMAND.namelist"));
    }
}

TEST(ReadCommand, OpenFailuresNameTheDirectory) {
    {
        Case k;  // no COMMAND
        const std::string msg = k.read();
        // The whole text is compared, so the message must end with the directory and nothing after
        // it.
        EXPECT_EQ(msg, "  #### ZEPHYRAX MODEL ERROR! FILE \"COMMAND\"    #### \n"
                       "  #### CANNOT BE OPENED IN THE DIRECTORY       #### \n" +
                           k.opt);
    }
    {
        Case k;  // a directory of that name is no file either
        // Writing a file below it creates COMMAND as a directory. On Linux a directory can be
        // opened for reading, so a successful open alone does not prove that there is a file.
        zxtest::write_file(k.opt + "COMMAND/.keep", "");
        EXPECT_NE(k.read().find("FILE \"COMMAND\"    #### \n"), std::string::npos);
    }
    {
        Case k;
        k.command(nml("ldirect=1"));
        // Path 2 is the output directory. The input is good here; it is the echo that cannot be
        // created, and the message has to name this directory instead of the options one.
        k.set_path(2, k.dir.path + "/missing/");
        const std::string msg = k.read();
        EXPECT_NE(msg.find("FILE \"COMMAND\""), std::string::npos);
        EXPECT_NE(msg.find("\n" + k.dir.path + "/missing/"), std::string::npos) << msg;
    }
}

// Every refused combination stops with its own box, after the echo has been written.
TEST(ReadCommand, ChecksRefuseWithTheirBox) {
    struct Row {
        std::string items;
        std::string expect;
    };
    const std::string bw = "ldirect=-1, iout=1, ";
    const Row rows[] = {
        {bw + "linit_cond=5", "FOR LINIT_COND IN FILE \"COMMAND\"."},
        {"ldirect=1, ibdate=20120102, iedate=20120101", "BEGINNING DATE"},
        {"ldirect=1, ibdate=20120101, ibtime=120000, iedate=20120101, ietime=110000",
         "BEGINNING TIME"},
        {"ldirect=1, iout=0", "IOUT MUST BE 1, 2, 3, 4 OR 5 FOR"},
        {"ldirect=1, iout=8", "IOUT MUST BE 1, 2, 3, 4 OR 5 FOR"},
        {"ldirect=1, iout=14", "IOUT MUST BE 1, 2, 3, 4 OR 5 FOR"},
        {"ldirect=1, iout=9, surf_only=1", "EXISTS ONLY IN THE BINARY FORM"},
        {"ldirect=1, iout=1, lnetcdfout=1, surf_only=1", "EXISTS ONLY IN THE BINARY FORM"},
        {"ldirect=1, iout=2, ind_source=2", "VOLUME MIXING RATIO ONLY SUPPORTED"},
        {"ldirect=1, ioutputforeachrelease=2", "IOUTPUTFOREACHRELEASE MUST BE 0 OR 1!"},
        {bw + "ioutputforeachrelease=2", "IOUTPUTFOREACHRELEASE MUST BE 0 OR 1!"},
        {"ldirect=1, iout=1, mquasilag=1", "OUTPUTFOREACHRELEASE AND QUASILAGRANGIAN"},
        {bw + "ioutputforeachrelease=0, mquasilag=1", "FOR BACKWARD RUNS, QUASILAGRANGIAN MODE"},
        {bw + "ioutputforeachrelease=0", "FOR BACKWARD RUNS, IOUTPUTFOREACHRLEASE"},
        {"ldirect=1, mdomainfill=1", "FOR DOMAIN FILLING RUNS OUTPUT FOR"},
        {"ldirect=1, mdomainfill=2", "FOR DOMAIN FILLING RUNS OUTPUT FOR"},
        {"ldirect=1, linversionout=1", "INVERSION OUTPUT FORMAT ONLY FOR"},
        {"ldirect=-1", "FOR BACKWARD RUNS, IOUT MUST BE 1,4,OR 5"},
        {"ldirect=1, mdomainfill=2, ioutputforeachrelease=0, iout=4",
         "FOR DOMAIN-FILLING TRAJECTORY OPTION"},
        {"ldirect=1, ipout=4", "IPOUT MUST BE 0, 1, 2 OR 3!"},
        {"ldirect=1, ipout=-1", "IPOUT MUST BE 0, 1, 2 OR 3!"},
        {"ldirect=1, lconvection=2", "LCONVECTION MUST BE SET TO EITHER 1 OR 0"},
        {"ldirect=1, lsynctime=5401", "TIME IS TOO LONG. MAKE IT SHORTER."},
        {"ldirect=1, loutaver=0", " #### ZERO. "},
        {"ldirect=1, lsynctime=0", "LSYNCTIME MUST BE GREATER THAN ZERO."},
        {"ldirect=1, lsynctime=-900", "LSYNCTIME MUST BE GREATER THAN ZERO."},
        {"ldirect=1, loutstep=-10800, loutaver=-10800", "LOUTSTEP MUST BE GREATER THAN ZERO."},
        {"ldirect=1, loutaver=-1800", "LOUTAVER MUST BE GREATER THAN ZERO."},
        {"ldirect=1, loutsample=0", "LOUTSAMPLE MUST BE GREATER THAN ZERO."},
        {"ldirect=1, loutaver=14400", "GREATER THAN INTERVAL OF OUTPUT."},
        {"ldirect=1, loutsample=14400", "GREATER THAN TIME AVERAGE OF OUTPUT."},
        {"ldirect=1, loutaver=10000", "AVERAGING TIME OF #### \n  #### CONCENTRATION FIELD MUST BE A MULTIPLE"},
        {"ldirect=1, loutaver=900", "CONCENTRATION FIELD MUST BE AT LEAST"},
        {"ldirect=1, loutstep=11000", "CONCENTRATION FIELDS MUST BE A MULTIPLE"},
        {"ldirect=1, loutsample=1000", "SAMPLING TIME OF  #### \n  #### CONCENTRATION FIELD MUST BE A MULTIPLE"},
        // averaging intervals 450..3150 s: no step of 900 s ever samples or closes them
        {"ldirect=1, loutstep=3600, loutaver=2700", "NOTHING IS EVER SAMPLED OR WRITTEN."},
        {bw + "loutstep=3600, loutaver=2700", "FIRST INTERVAL (S): 450 3150"},
        {"ldirect=1, loutstep=4500, loutaver=3600", "NOTHING IS EVER SAMPLED OR WRITTEN."},
        {"ldirect=1, itsplit=3600", "PARTICLES IS TOO SHORT."},
        {"ldirect=1, ioutputforeachrelease=0, mquasilag=1, iout=4", "IF MQUASILAG=1, PLUME"},
        {"ldirect=2", "FILE \"COMMAND\" MUST BE EITHER -1 OR 1."},
        {"ldirect=1, ibdate=19000101, iedate=19700101", "THE RUN IS LONGER THAN 2147483647 S"},
    };
    for (const auto& r : rows) {
        Case k;
        const std::string msg = expect_refused(k, r.items, r.expect);
        // box lines in free format: one blank before the text
        EXPECT_TRUE(msg.rfind("  ####", 0) == 0 || msg.rfind(" ####", 0) == 0) << msg;
        EXPECT_NE(k.echo().find("&COMMAND"), std::string::npos) << r.items;
    }
}

TEST(ReadCommand, ScheduleOnTheStepsIsAccepted) {
    // Intervals whose ends fall on steps of lsynctime pass, also with odd multiples.
    const char* ok[] = {"loutstep=3600, loutaver=3600, loutsample=900",
                        "loutstep=3600, loutaver=1800, loutsample=900",
                        "loutstep=2700, loutaver=2700, loutsample=900",
                        "loutstep=1800, loutaver=1800, loutsample=1800"};
    for (const char* items : ok) {
        Case k;
        k.command(nml(std::string("ldirect=1, lsynctime=900, ") + items));
        EXPECT_EQ(k.read(), "") << items;
    }
}

TEST(ReadCommand, DerivedValuesForwardAndBackward) {
    {
        Case k;  // backward run: negative times, start at the end date
        // The dates stay at their defaults, 2000-01-01 to 2000-01-02.
        k.command(nml("ldirect=-1, iout=1"));
        ASSERT_EQ(k.read(), "");
        const com_mod& c = k.m->com;
        // Forward runs with default settings have 0 for both of these; here the release side is 1
        // and the sampling side -1.
        EXPECT_EQ(c.ind_rel, 1);
        EXPECT_EQ(c.ind_samp, -1);
        EXPECT_EQ(c.loutstep_dir, -10800);
        EXPECT_EQ(c.loutaver_dir, -10800);
        EXPECT_EQ(c.loutsample_dir, -900);
        EXPECT_EQ(c.lsynctime_dir, -900);
        EXPECT_EQ(c.mintime, 900);
        EXPECT_EQ(c.loutstep, 10800);
        // the intervals as read stay positive
        EXPECT_EQ(c.loutaver, 10800);
        EXPECT_EQ(c.loutsample, 900);
        EXPECT_EQ(c.lsynctime, 900);
        EXPECT_EQ(c.lsynctime_eff, 900);
        // The start and end of the run are swapped against the input, so the run counts down from
        // the later date.
        EXPECT_DOUBLE_EQ(c.bdate, juldate(20000102, 0));
        EXPECT_DOUBLE_EQ(c.edate, juldate(20000101, 0));
        EXPECT_EQ(c.ideltas, -86400);
        // This array is set up only for the backward deposition modes, ind_receptor 3 and 4, and
        // stays unallocated otherwise.
        EXPECT_FALSE(c.xscav_frac1.allocated());
    }
    {
        Case k;  // forward, with begin and end at the same time
        // The value 5 for linit_cond is refused in a backward run. Going forward it has no
        // meaning, so it is accepted and the effective value becomes 0. Equal begin and end are
        // accepted too and give a run of length 0.
        k.command(nml("ldirect=1, ibdate=20120301, ibtime=063000, iedate=20120301, ietime=063000, "
                      "linit_cond=5, iout=9, ctl=0.05"));
        ASSERT_EQ(k.read(), "");
        const com_mod& c = k.m->com;
        EXPECT_EQ(c.ideltas, 0);
        EXPECT_EQ(c.linit_cond_eff, 0);
        EXPECT_EQ(c.linit_cond, 5);  // as read
        EXPECT_EQ(c.netcdfout, 1);
        EXPECT_EQ(c.iout_kind, 1);
        // A positive ctl is not enough to turn this on: 0.05 leaves it off, while 0.5 further down
        // turns it on. The method and mintime do change already at 0.05.
        EXPECT_FALSE(c.turbswitch);
        EXPECT_EQ(c.ifine_eff, 1);
        EXPECT_FLOAT_EQ(c.ctl_inv, 20.0f);
        EXPECT_EQ(c.iout, 9);
        EXPECT_FLOAT_EQ(c.ctl, 0.05f);
        EXPECT_EQ(c.method, 1);
        EXPECT_EQ(c.mintime, 1);
    }
    {
        Case k;  // a ratio of 0 means fixed steps, not an infinite inverse
        k.command(nml("ldirect=1, ctl=0"));
        ASSERT_EQ(k.read(), "");
        const com_mod& c = k.m->com;
        EXPECT_TRUE(std::isfinite(c.ctl_inv));
        // Zero is handled like a negative ratio, so everything that tests the sign of ctl_inv
        // takes the branch for fixed steps, with mintime equal to lsynctime.
        EXPECT_LE(c.ctl_inv, 0.0f);
        EXPECT_EQ(c.method, 0);
        EXPECT_EQ(c.mintime, 900);
        EXPECT_FALSE(c.turbswitch);
    }
    {
        Case k;  // ctl 0.5 turns on the time-scale control with the sub-steps as given
        k.command(nml("ldirect=1, ctl=0.5, ifine=0"));
        ASSERT_EQ(k.read(), "");
        EXPECT_TRUE(k.m->com.turbswitch);
        // An ifine of 0 is raised to 1, which keeps its inverse, fine, finite.
        EXPECT_EQ(k.m->com.ifine_eff, 1);
        EXPECT_FLOAT_EQ(k.m->com.ctl_inv, 2.0f);
    }
}

TEST(ReadCommand, SkewedConvectiveSchemeAdjustsTimeSteps) {
    {
        Case k;
        // With this scheme the default ctl of -5 and ifine of 4 are not used as given: the ratio
        // becomes 5 and the sub-steps 11, and their product is the 55 that is printed.
        k.command(nml("ldirect=1, cblflag=1"));
        testing::internal::CaptureStdout();
        ASSERT_EQ(k.read(), "");
        const std::string out = testing::internal::GetCapturedStdout();
        const com_mod& c = k.m->com;
        EXPECT_NE(out.find("TLu/dt has been set to 5"), std::string::npos);
        EXPECT_NE(out.find("ifine has been re-set to 11"), std::string::npos) << out;
        EXPECT_NE(out.find("TLW/dt is  55"), std::string::npos) << out;
        EXPECT_NE(out.find("lsynctime is  900"), std::string::npos) << out;
        EXPECT_EQ(c.ifine_eff, 11);
        EXPECT_FLOAT_EQ(c.fine, 1.0f / 11.0f);
        EXPECT_FLOAT_EQ(c.ctl_inv, 0.2f);
        // as read, for the echo
        EXPECT_EQ(c.ifine, 4);
        EXPECT_FLOAT_EQ(c.ctl, -5.0f);
        // The replaced ratio is positive, so the time-scale control is on although the ctl that
        // was read is negative.
        EXPECT_TRUE(c.turbswitch);
        EXPECT_EQ(c.method, 1);
        EXPECT_EQ(c.mintime, 1);
    }
    {
        Case k;  // capped at 1200 s: the later multiple checks use 1200
        // A loutsample of 1200 is no multiple of the 3600 that was read, but it is one of the
        // capped 1200. The run is accepted only because the checks use the effective step.
        k.command(nml("ldirect=1, cblflag=1, lsynctime=3600, loutsample=1200"));
        testing::internal::CaptureStdout();
        ASSERT_EQ(k.read(), "");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.m->com.lsynctime_eff, 1200);
        EXPECT_EQ(k.m->com.lsynctime_dir, 1200);
        EXPECT_EQ(k.m->com.lsynctime, 3600);
    }
    {
        Case k;
        // The same run with the default loutsample of 900, which is no multiple of 1200, has to be
        // refused.
        k.command(nml("ldirect=1, cblflag=1, lsynctime=3600"));
        testing::internal::CaptureStdout();
        EXPECT_NE(k.read().find("SAMPLING TIME OF"), std::string::npos);
        testing::internal::GetCapturedStdout();
    }
}

TEST(ReadCommand, BackwardDepositionModesAndInformationLines) {
    // Mode 3 is wet and mode 4 is dry deposition; each must set its own flag and leave the other
    // one off.
    for (int mode : {3, 4}) {
        Case k;
        k.command(nml("ldirect=-1, iout=1, ind_receptor=" + std::to_string(mode)));
        testing::internal::CaptureStdout();
        ASSERT_EQ(k.read(), "");
        const std::string out = testing::internal::GetCapturedStdout();
        const com_mod& c = k.m->com;
        EXPECT_EQ(c.ind_rel, mode);
        EXPECT_EQ(c.wetbkdep, mode == 3);
        EXPECT_EQ(c.drybkdep, mode == 4);
        ASSERT_TRUE(c.xscav_frac1.allocated());
        // Sized by the fixed limits for particles and species, since the actual numbers are not
        // part of COMMAND.
        EXPECT_EQ(c.xscav_frac1.extent(0), maxpart);
        EXPECT_EQ(c.xscav_frac1.extent(1), maxspec);
        EXPECT_NE(out.find(mode == 3 ? "  #### ZEPHYRAX WET DEPOSITION BACKWARD MODE    #### "
                                     : "  #### ZEPHYRAX DRY DEPOSITION BACKWARD MODE    #### "),
                  std::string::npos)
            << out;
    }
    {
        Case k;  // forward: only the sampling conversion changes
        k.command(nml("ldirect=1, iout=1, ind_receptor=3"));
        ASSERT_EQ(k.read(), "");
        // The default is 0. The deposition flags and the array belong to backward runs, so they
        // stay unset here.
        EXPECT_EQ(k.m->com.ind_samp, -1);
        EXPECT_FALSE(k.m->com.wetbkdep);
        EXPECT_FALSE(k.m->com.xscav_frac1.allocated());
    }
    // The terrain notice appears at verbosity 0 and is left out at 1. Both cases switch lsubgrid
    // off, which is what brings the notice up.
    for (int verbosity : {0, 1}) {
        Case k;
        k.m->com.verbosity = verbosity;
        k.command(nml("ldirect=1, lsubgrid=0"));
        testing::internal::CaptureStdout();
        ASSERT_EQ(k.read(), "");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("SUBGRIDSCALE TERRAIN EFFECT IS") != std::string::npos, verbosity == 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The program in information mode, on a case with COMMAND, AVAILABLE and one GRIB file of the
// ECMWF centre, listed at the start and at the end of the run.

namespace {

void write_grib_centre98(const std::string& name) {
    // The sample message that comes with ecCodes saves keeping a data file with the tests. The
    // ASSERT macros return from the function they stand in, so this helper has to return void, and
    // a failure here does not end the calling test.
    codes_handle* h = codes_grib_handle_new_from_samples(nullptr, "GRIB1");
    ASSERT_NE(h, nullptr);
    // 98 is the code of ECMWF in the WMO table of centres, and it is what the detection is
    // expected to recognise.
    ASSERT_EQ(codes_set_long(h, "centre", 98), 0);
    const void* msg = nullptr;
    size_t size = 0;
    // The pointer refers to memory owned by the handle, so the bytes must be written out before
    // the handle is deleted.
    ASSERT_EQ(codes_get_message(h, &msg, &size), 0);
    std::ofstream o(name, std::ios::binary);
    o.write(static_cast<const char*>(msg), static_cast<std::streamsize>(size));
    codes_handle_delete(h);
}

struct RunCase {
    TempDir dir;
    RunCase(const std::string& command) {
        const std::string d = dir.path;
        zxtest::write_file(d + "/pathnames",
                           d + "/options/\n" + d + "/output/\n" + d + "/met/\n" + d + "/AVAILABLE\n");
        zxtest::write_file(d + "/output/.keep", "");
        zxtest::write_file(d + "/options/COMMAND", command);
        zxtest::write_file(d + "/AVAILABLE",
                           "DATE     TIME         FILENAME     REMARKS\n"
                           "YYYYMMDD HHMISS\n"
                           "________ ______       __________      __________\n"
                           "20120101 000000      EN12010100      ON DISK\n"
                           "20120101 060000      EN12010100      ON DISK\n");
        zxtest::write_file(d + "/met/.keep", "");
        write_grib_centre98(d + "/met/EN12010100");
    }
    zxtest::RunResult run() {
        return zxtest::run_command(zxtest::zephyrax_bin() + " pathnames -i", dir.path);
    }
};

}  // namespace

TEST(ReadCommandProgram, InformationModeReachesTheSourceDetection) {
    // The single field at 2012-01-01 00:00 lies at the start of this six-hour run, so the window
    // is not empty and the program gets as far as opening the GRIB file.
    RunCase rc(nml(" ldirect=1, ibdate=20120101, ibtime=0, iedate=20120101, ietime=060000,\n"
                   " loutstep=3600, loutaver=3600, iout=1, ipin=0"));
    const auto r = rc.run();
    const std::size_t det = r.out.find("ECMWF metdata detected");
    ASSERT_NE(det, std::string::npos) << r.out << r.err;
    // If the text is missing, find returns npos, the largest value, so this check also fails when
    // the call was never reported.
    EXPECT_LT(r.out.find("call readavailable"), det);
    // The search starts at the detection line, so only a call reported after it counts. This shows
    // that the program went on past the detection.
    EXPECT_NE(r.out.find("call com_mod_allocate_nests", det), std::string::npos) << r.out;
    EXPECT_TRUE(zxtest::file_exists(rc.dir.path + "/output/COMMAND.namelist"));
}

TEST(ReadCommandProgram, BadCommandStopsWithItsBox) {
    struct Row {
        std::string command;
        std::string expect;
        // Whether an echo file must be left behind: true for settings refused by the checks, which
        // run after the echo, and false for input that could not be read at all.
        bool echo;
    };
    const Row rows[] = {
        {nml(" ldirect=1, iout=8"), "  #### IOUT MUST BE 1, 2, 3, 4 OR 5 FOR        #### ", true},
        {nml(" ldirect=1, lsynctime=900, loutstep=3600, loutaver=2700"),
         "NOTHING IS EVER SAMPLED OR WRITTEN.", true},
        {nml(" ldirect=1, iout=9, surf_only=1"), "EXISTS ONLY IN THE BINARY FORM", true},
        {nml(" ldirect=1, lsynctim=900"), "unknown item lsynctim", false},
        {nml(" ibdate=20120101"), "ldirect is missing or 0", false},
    };
    for (const auto& row : rows) {
        RunCase rc(row.command);
        const auto r = rc.run();
        EXPECT_EQ(r.status, 1) << row.command << r.out << r.err;
        // The program prints the text of the stop on standard output, not on the error stream.
        EXPECT_NE(r.out.find(row.expect), std::string::npos) << row.command << r.out << r.err;
        // The stop has to come before any meteorological data are looked at.
        EXPECT_EQ(r.out.find("metdata detected"), std::string::npos);
        EXPECT_EQ(zxtest::file_exists(rc.dir.path + "/output/COMMAND.namelist"), row.echo)
            << row.command;
    }
}

// Settings that break several rules at once stop at the first of them in the order of the
// checks: the step control, the direction's units, the dates, the output options, the
// intervals, the switches, the run length.
TEST(ReadCommand, FirstBrokenRuleStops) {
    const struct {
        std::string items;
        std::string expect;
    } rows[] = {
        {"ldirect=1, ctl=NaN, ibdate=20111232", "CTL = NaN IS NOT ALLOWED"},
        {"ldirect=-1, iout=1, linit_cond=5, ibdate=20111232", "FOR LINIT_COND IN FILE"},
        {"ldirect=1, ibdate=20111232, iout=0", "BEGINNING DATE 20111232 DOES NOT"},
        {"ldirect=1, iout=9, surf_only=1, ipout=4", "EXISTS ONLY IN THE BINARY FORM"},
        {"ldirect=1, ipout=4, lconvection=2", "IPOUT MUST BE 0, 1, 2 OR 3!"},
        {"ldirect=1, lconvection=2, lsynctime=0", "LCONVECTION MUST BE SET TO EITHER 1 OR 0"},
        {"ldirect=1, loutaver=900, loutstep=11000", "CONCENTRATION FIELD MUST BE AT LEAST"},
        {"ldirect=1, loutstep=3600, loutaver=2700, itsplit=60", "NOTHING IS EVER SAMPLED"},
        {"ldirect=1, iout=1, itsplit=3600, ind_source=3", "PARTICLES IS TOO SHORT."},
        {"ldirect=1, iout=1, ind_source=3, ipoutfac=0", "IND_SOURCE = 3 IS NOT ALLOWED"},
        {"ldirect=1, ipoutfac=0, ibdate=19000101, iedate=19700101", "IPOUTFAC = 0 IS NOT"},
    };
    for (const auto& r : rows) {
        Case k;
        expect_refused(k, r.items, r.expect);
    }
}
