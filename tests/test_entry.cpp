// The program entry: command line and option string, pathnames, release-time rounding, the
// meteorological source detection and the start-up sequence of the built program.
#include <eccodes.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/gributils/gribfile_centre.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/model.hpp"
#include "stop_helpers.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

// A final newline adds no empty last element, and empty text gives an empty vector, while blank
// lines in the middle are kept: "a\n\nb\n" becomes "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        // Steps over the newline. When the last line has none, e was set to the text size, so p
        // ends one past it and the loop stops.
        p = e + 1;
    }
    return out;
}

// Index of the first output line at or after `from` that contains `what`, or -1.
int find_line(const std::vector<std::string>& l, const std::string& what, int from = 0) {
    // The size is cast to int so that the index has the same signed type as the -1 result. A start
    // equal to the line count is allowed and gives -1.
    for (int i = from; i < static_cast<int>(l.size()); ++i)
        if (l[i].find(what) != std::string::npos) return i;
    return -1;
}

// Every text appears, each on a later line than the one before.
void expect_in_order(const std::string& out, const std::vector<std::string>& texts) {
    // Matching is by substring, so an entry may be just the start of a printed line, and unrelated
    // lines may lie between two matches.
    const auto l = lines_of(out);
    int at = 0;
    for (const auto& t : texts) {
        const int i = find_line(l, t, at);
        // A failed ASSERT leaves this helper only, not the test that called it, so the caller's
        // later checks still run and report their own failures.
        ASSERT_GE(i, 0) << "\"" << t << "\" missing (or out of order) in:\n" << out;
        // Moving past the matched line means one line cannot satisfy two entries. A text listed
        // twice needs two lines, and " call gridcheck" followed by " call gridcheck_nests" needs
        // two as well, although the second line contains the first text.
        at = i + 1;
    }
}

}  // namespace

// ---- command line and option string ------------------------------------------------------

TEST(CommandLine, ArgumentAndOptionTable) {
    struct Case {
        std::vector<std::string> args;
        std::string pathfile;
        int verbosity;
        bool debug;
        int info;
        std::vector<std::string> printed;  // lines expected, in order
        bool options_printed;
    };
    const std::vector<Case> cases = {
        {{}, "./pathnames", 0, false, 0, {}, false},
        {{"-v"}, "./pathnames", 1, false, 0, {}, true},
        {{"-v2"}, "./pathnames", 2, false, 0,
         {" Verbose mode 2: display more detailed information during run"}, true},
        {{"-dv"}, "./pathnames", 1, true, 0, {}, true},
        {{"-vd2"}, "./pathnames", 1, true, 0, {}, true},  // "2" not right after the "v"
        {{"-iv"}, "./pathnames", 1, false, 0, {}, true},  // not equal to "-i"
        {{"-i"}, "./pathnames", 1, false, 1,
         {" Info mode: provide detailed run specific information and stop"}, true},
        {{"-i2"}, "./pathnames", 2, false, 1,
         {" Info mode: provide more detailed run specific information and stop"}, true},
        {{"-x"}, "./pathnames", 0, false, 0, {}, true},
        {{"myrun/pathnames"}, "myrun/pathnames", 0, false, 0, {}, false},
        {{"v"}, "v", 0, false, 0, {}, false},  // no dash: a file name
        {{"run/paths", "-v2"}, "run/paths", 2, false, 0, {}, true},
        {{"run/paths", "v2"}, "run/paths", 0, false, 0, {}, false},  // options need a dash
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        SCOPED_TRACE(label);
        zx::Model m;
        testing::internal::CaptureStdout();
        const std::string opt = zx::commandline(m.com.report(), m.com.paths(), c.args);
        zx::applyoptions(m.com, opt);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m.com.pathfile, c.pathfile);
        EXPECT_EQ(m.com.verbosity, c.verbosity);
        EXPECT_EQ(m.com.debug_mode, c.debug);
        EXPECT_EQ(m.com.info_flag, c.info);
        const auto l = lines_of(out);
        if (c.options_printed) {
            ASSERT_FALSE(l.empty());
            // the whole 256-character option string follows the label
            EXPECT_EQ(l[0], " inline_options: " + zx::pad_to(opt, 256));
        } else {
            EXPECT_EQ(out.find("inline_options"), std::string::npos) << out;
        }
        expect_in_order(out, c.printed);
        if (c.verbosity < 2) {
            EXPECT_EQ(out.find("Verbose mode 2"), std::string::npos);
        }
        if (c.info == 0) {
            EXPECT_EQ(out.find("Info mode"), std::string::npos);
        }
    }
}

TEST(CommandLine, MoreThanTwoArgumentsGiveUsageAndStatusOne) {
    zx::Model m;
    const zx::StopRun s = stop_of([&] { zx::commandline(m.com.report(), m.com.paths(),
                                                        {"pathnames", "-v", "extra"}); });
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.to_stderr);
    EXPECT_NE(s.text().find("usage: zephyrax"), std::string::npos) << s.text();
}

// The fields have a fixed width of 256 characters, so the blanks are trimmed before the text is
// taken apart.
TEST(CommandLine, VersionTextIsBlankPaddedTo256) {
    zx::Model m;
    zx::setversion(m.com);
    ASSERT_EQ(m.com.zephversion.size(), 256u);
    ASSERT_EQ(m.com.zephversion_major.size(), 256u);
    const std::string v = zx::rtrim(m.com.zephversion);
    const std::string major = zx::rtrim(m.com.zephversion_major);
    // With a start position of 0, rfind can match only at index 0, which makes this a prefix test.
    // It is an ASSERT because the substr below relies on the prefix being there.
    ASSERT_EQ(v.rfind("Version " + major + ".", 0), 0u) << v;
    // ".m (YYYY-MM-DD)": 15 characters after the major number
    const std::string tail = v.substr(8 + major.size());
    // The count is 1 for the dot, 1 for the minor digit, 1 for the blank and 12 for the date in
    // brackets. A minor number of two digits would give 16 and fail here.
    EXPECT_EQ(tail.size(), 15u) << tail;
    EXPECT_EQ(tail[2], ' ');
    EXPECT_EQ(tail[3], '(');
    EXPECT_EQ(tail.back(), ')');
}

// ---- release times on the synchronisation interval --------------------------------------

TEST(ReleaseTimes, RoundToNearestMultipleOfSyncInterval) {
    // A time t, the interval lsync, whose sign follows the run direction, and the multiple of it
    // that must come out.
    struct Case {
        int t, lsync, expect;
    };
    // Worked through: -1350 / -900 is 1.5, which rounds to 2, and 2 * -900 is -1800. 1349 / 900 is
    // about 1.499, which rounds to 1 and gives 900. In the last row, double precision would give
    // 8388608.5, then 8388609, and so 16777218 instead of 16777216.
    const std::vector<Case> cases = {
        {450, 900, 900},        // half: away from zero
        {-450, 900, -900},
        {-1350, -900, -1800},   // backward run: stays a multiple of the negative interval
        {-450, -900, -900},
        {449, 900, 0},
        {1349, 900, 900},
        {0, 900, 0},
        {86400, 900, 86400},
        {-86400, -900, -86400},
        // The quotient is formed in single precision: 16777217 becomes 16777216.0f, so the
        // quotient is exactly 8388608 (in double it would be a half and round up).
        {16777217, 2, 16777216},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zx::discretize_release_time(c.t, c.lsync), c.expect)
            << c.t << " on " << c.lsync;
}

// ---- pathnames -----------------------------------------------------------------------------

TEST(Pathnames, EntriesCutAtFirstBlankAndDirectoriesGetASlash) {
    TempDir d;
    // The longest path that is accepted, with its slash already in place. The next test uses 120
    // characters to check the other side of the limit.
    const std::string p119 = "/" + std::string(117, 'a') + "/";  // 119 characters
    ASSERT_EQ(p119.size(), 119u);
    // The four lines cover different endings: a remark plus a carriage return after the blank, a
    // directory without its slash, a path of full length on a very long line, and a plain file
    // name. The fifth line would be noticed if reading went on.
    write_file(d.file("pathnames"),
               "/data/options/   options directory\r\n"
               "/data/out\n" +
                   p119 + "  a comment that takes the line well beyond 120 characters "
                          "......................................\n"
                          "/data/AVAILABLE\n"
                          "lines after the fourth are not read\n");
    zx::Model m;
    m.com.pathfile = d.file("pathnames");
    testing::internal::CaptureStdout();
    zx::readpaths(m.com);
    const std::string out = testing::internal::GetCapturedStdout();

    // Entries are counted from 1, matching the lines of the file. The stored length must agree
    // with the cut and padded path, so "/data/out" with 9 characters ends up as 10.
    EXPECT_EQ(m.com.path[1], "/data/options/");
    EXPECT_EQ(m.com.length[1], 14);
    EXPECT_EQ(m.com.path[2], "/data/out/");
    EXPECT_EQ(m.com.length[2], 10);
    EXPECT_EQ(m.com.path[3], p119);
    EXPECT_EQ(m.com.length[3], 119);
    EXPECT_EQ(m.com.path[4], "/data/AVAILABLE");  // a file name: no slash added
    EXPECT_EQ(m.com.length[4], 15);
    // Four lines describe the main grid only, so no nests are counted.
    EXPECT_EQ(m.com.numbnests, 0);
    // The whole output is compared, which also proves that only the second entry was padded: the
    // AVAILABLE entry has no final slash either and must not cause a warning.
    EXPECT_EQ(out,
              " WARNING: path not ending in /\n"
              " /data/out\n"
              " fix: padded with /\n"
              " /data/out/\n"
              " length(i) increased 1\n");
}

TEST(Pathnames, BadFilesStopWithAClearMessage) {
    struct Case {
        std::string name;
        std::string content;  // "<dir>" makes the pathnames a directory, "<none>" no file
        std::vector<std::string> expect;
    };
    // One character over the limit of 119. It is used both as a directory and as a file name,
    // since the limit holds for each kind of entry.
    const std::string p120 = "/" + std::string(119, 'b');
    const std::vector<Case> cases = {
        {"missing", "<none>",
         {"  #### TRAJECTORY MODEL ERROR! FILE \"pathnames\"#### ",
          "  #### CANNOT BE OPENED IN THE CURRENT WORKING #### ",
          "  #### DIRECTORY.                              #### "}},
        {"directory", "<dir>", {"CANNOT BE OPENED IN THE CURRENT WORKING"}},
        {"three lines", "/o/\n/out/\n/met/\n", {"line 4", "AVAILABLE file is missing"}},
        {"empty file", "", {"line 1", "options directory is missing"}},
        {"leading blank", "/o/\n /out/\n/met/\n/met/AVAILABLE\n", {"line 2", "begins with a blank"}},
        {"empty line", "/o/\n/out/\n\n/met/AVAILABLE\n", {"line 3"}},
        {"path of 120 characters", "/o/\n/out/\n" + p120 + "\n/met/AVAILABLE\n",
         {"line 3", "longer than 119 characters"}},
        {"long file name", "/o/\n/out/\n/met/\n" + p120 + " comment\n",
         {"line 4", "longer than 119 characters"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string name = d.file("pathnames");
        // A directory does exist under that name but cannot be read as a text file. It must lead
        // to the same message as an absent file.
        if (c.content == "<dir>")
            std::filesystem::create_directory(name);
        else if (c.content != "<none>")
            write_file(name, c.content);
        zx::Model m;
        m.com.pathfile = name;
        const zx::StopRun s = stop_of([&] { zx::readpaths(m.com); });
        EXPECT_EQ(s.status, 1);
        // These messages belong on standard output, unlike the usage text, which goes to standard
        // error.
        EXPECT_FALSE(s.to_stderr);
        const std::string t = s.text();
        for (const auto& e : c.expect) EXPECT_NE(t.find(e), std::string::npos) << t;
        // The two cases that cannot be opened have a fixed message that says "pathnames" and not
        // the real path, so the full name is looked for only when the content was at fault.
        if (c.content != "<none>" && c.content != "<dir>") {
            EXPECT_NE(t.find(name), std::string::npos) << "file not named: " << t;
        }
    }
}

// ---- meteorological source detection ------------------------------------------------------

namespace {

// One GRIB message cloned from an ecCodes sample with the given originating centre.
void write_grib(const std::string& file, const char* sample, long centre) {
    // The null context selects the default one of ecCodes. The handle belongs to this function and
    // has to be released with codes_handle_delete after the message is written.
    codes_handle* h = codes_grib_handle_new_from_samples(nullptr, sample);
    ASSERT_NE(h, nullptr) << sample;
    ASSERT_EQ(codes_set_long(h, "centre", centre), CODES_SUCCESS);
    // Mode "w" replaces what was in the file, so it holds exactly this one message.
    ASSERT_EQ(codes_write_message(h, file.c_str(), "w"), CODES_SUCCESS);
    codes_handle_delete(h);
}

}  // namespace

TEST(SourceDetection, CentreOfFirstMessage) {
    TempDir d;
    write_grib(d.file("ec.grb"), "GRIB1", 98);
    write_grib(d.file("ec2.grb"), "GRIB2", 98);
    write_grib(d.file("ncep.grb"), "GRIB2", 7);
    write_grib(d.file("other.grb"), "GRIB2", 34);
    write_file(d.file("empty.grb"), "");
    write_file(d.file("text.grb"), "not a GRIB file\n");
    EXPECT_EQ(zx::gribfile_centre(d.file("ec.grb")), 98L);
    EXPECT_EQ(zx::gribfile_centre(d.file("ec2.grb")), 98L);
    EXPECT_EQ(zx::gribfile_centre(d.file("ncep.grb")), 7L);
    EXPECT_EQ(zx::gribfile_centre(d.file("other.grb")), 34L);
    EXPECT_EQ(zx::gribfile_centre(d.file("empty.grb")), zx::no_centre);
    EXPECT_EQ(zx::gribfile_centre(d.file("text.grb")), zx::no_centre);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zx::gribfile_centre(d.file("absent.grb")), zx::no_centre);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " WARNING: problem opening GRIB file: " + d.file("absent.grb") + "\n");
    std::filesystem::create_directory(d.file("dir.grb"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(zx::gribfile_centre(d.file("dir.grb")), zx::no_centre);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " WARNING: problem opening GRIB file: " + d.file("dir.grb") + "\n");
}

// The source of the run is the one whose centre the first listed file comes from, chosen once
// and said on stdout; a file of any other centre stops the run naming the centres read.
TEST(SourceDetection, SourceOfTheFirstFile) {
    TempDir d;
    write_grib(d.file("ec.grb"), "GRIB1", 98);
    write_grib(d.file("ncep.grb"), "GRIB2", 7);
    write_grib(d.file("other.grb"), "GRIB2", 34);
    zx::Model m;
    m.com.path[3] = d.path + "/";
    m.com.length[3] = static_cast<int>(m.com.path[3].size());
    const struct {
        const char* file;
        const zx::MetSource* src;
        const char* said;
    } rows[] = {{"ec.grb", &zx::ecmwf_source, " ECMWF metdata detected\n"},
                {"ncep.grb", &zx::ncep_source, " NCEP metdata detected\n"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        m.com.wfname = {"", r.file};
        testing::internal::CaptureStdout();
        const zx::MetSource& src = zx::detectformat(m.com.files(), m.com.paths());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.said);
        EXPECT_EQ(&src, r.src);
    }
    m.com.wfname = {"", "other.grb"};
    const zx::StopRun s = stop_of([&] { zx::detectformat(m.com.files(), m.com.paths()); });
    EXPECT_NE(s.text().find("first meteorological file " + d.file("other.grb") +
                            " has a first GRIB message that cannot be read or comes from a "
                            "centre other than ECMWF (98) and NCEP (7)"),
              std::string::npos)
        << s.text();
    EXPECT_NE(s.text().find("Unknown metdata format"), std::string::npos);
}

// ---- the program ---------------------------------------------------------------------------

namespace {

// A six-hour forward run. Its dates and times must fit both the two entries written by make_case
// and the values in progress_to_detection, so a change here has to be repeated there.
const char* const command_fixture =
    "&COMMAND\n"
    " LDIRECT=1,\n"
    " IBDATE=20000101, IBTIME=000000,\n"
    " IEDATE=20000101, IETIME=060000,\n"
    " LOUTSTEP=3600, LOUTAVER=3600, LOUTSAMPLE=900,\n"
    " ITSPLIT=99999999, LSYNCTIME=900, CTL=-5.0, IFINE=4,\n"
    " IOUT=1, IPOUT=0, LSUBGRID=1, LCONVECTION=1, LAGESPECTRA=0,\n"
    " IPIN=0, IOUTPUTFOREACHRELEASE=0, IFLUX=0, MDOMAINFILL=0,\n"
    " IND_SOURCE=1, IND_RECEPTOR=1, MQUASILAG=0, NESTED_OUTPUT=0,\n"
    " LINIT_COND=0, SURF_ONLY=0,\n"
    " /\n";

// A run directory: pathnames, options/COMMAND, output/, meteo/AVAILABLE listing `first` (and
// a second time a few hours later). The meteorological files themselves are the caller's.
void make_case(const TempDir& d, const std::string& first) {
    // The directory entries end in a slash, so no padding warning is mixed into the program
    // output.
    write_file(d.file("pathnames"), d.path + "/options/\n" + d.path + "/output/\n" + d.path +
                                        "/meteo/\n" + d.path + "/meteo/AVAILABLE\n");
    write_file(d.file("options/COMMAND"), command_fixture);
    std::filesystem::create_directories(d.file("output"));
    std::filesystem::create_directories(d.file("meteo"));
    // Three heading lines come before the entries. The second entry takes the first name with a
    // "b" added, so "FIRST" also needs "FIRSTb" once a run gets beyond detection.
    write_file(d.file("meteo/AVAILABLE"),
               "DATE     TIME         FILENAME     REMARKS\n"
               "YYYYMMDD HHMISS\n"
               "________ ______      __________   __________________\n"
               "20000101 000000      " + first + "      ON DISK\n"
               "20000101 060000      " + first + "b     ON DISK\n");
}

// Progress lines of a "-v" run up to detection, shared by the two tests below. Times are printed
// as plain integers, so 000000 in COMMAND shows up as 0 and 060000 as 60000.
const std::vector<std::string> progress_to_detection = {
    " Welcome to ZEPHYRAX Version ", " inline_options: -v", " nxmax= 181", " nymax= 91",
    " nzmax= 92", " nxshift= 0", " call readpaths", " call readcommand", "     ldirect= 1",
    "     ibdate,ibtime= 20000101 0", "     iedate,ietime= 20000101 60000",
    " call readageclasses", " call readavailable", " call detectformat"};

}  // namespace

TEST(Program, FatalStopsExitWithStatusOne) {
    TempDir d;  // no pathnames here
    // Without arguments the program looks for ./pathnames in its working directory, which is the
    // empty temporary one. The welcome line must still come out before the stop.
    const RunResult r = run_command(zephyrax_bin(), d.path);
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.out, {" Welcome to ZEPHYRAX Version ",
                            "  #### TRAJECTORY MODEL ERROR! FILE \"pathnames\"#### "});
    // Three arguments stop the run with the usage text, and this time the message is read from the
    // error stream.
    const RunResult u = run_command(zephyrax_bin() + " a b c", d.path);
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find("usage: zephyrax"), std::string::npos) << u.err;
}

TEST(Program, UnknownSourceStopsAfterDetection) {
    // The kind selects what is put in place of the first meteorological file. For "absent" none of
    // the branches below writes anything, so the listed file does not exist.
    struct Case {
        std::string name;
        std::string kind;  // "centre34", "empty", "text", "absent"
    };
    for (const Case& c : std::vector<Case>{{"centre 34", "centre34"},
                                           {"no message", "empty"},
                                           {"not GRIB", "text"},
                                           {"cannot open", "absent"}}) {
        SCOPED_TRACE(c.name);
        TempDir d;
        make_case(d, "EN00010100");
        const std::string f = d.file("meteo/EN00010100");
        if (c.kind == "centre34") write_grib(f, "GRIB2", 34);
        if (c.kind == "empty") write_file(f, "");
        if (c.kind == "text") write_file(f, "no GRIB message in here\n");
        const RunResult r = run_command(zephyrax_bin() + " -v", d.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // A copy, since each kind adds its own ending. The open warning, if there is one, has to
        // stand between the detection call and the final message.
        auto order = progress_to_detection;
        if (c.kind == "absent") order.push_back(" WARNING: problem opening GRIB file: " + f);
        order.push_back(" Unknown metdata format");
        expect_in_order(r.out, order);
        // The run must end at detection: neither the next start-up step nor a detected source may
        // appear.
        EXPECT_EQ(r.out.find("call com_mod_allocate_nests"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("metdata detected"), std::string::npos);
    }
}

TEST(Program, DetectedSourceIsReportedAtEveryVerbosity) {
    struct Case {
        const char* sample;
        long centre;
        std::string line;
    };
    // One row for each known source, which also covers both GRIB editions through the program
    // itself.
    for (const Case& c : std::vector<Case>{{"GRIB1", 98, " ECMWF metdata detected"},
                                           {"GRIB2", 7, " NCEP metdata detected"}}) {
        SCOPED_TRACE(c.line);
        TempDir d;
        make_case(d, "FIRST");
        // Both listed files are written here, because a known source lets the run continue past
        // detection to the grid check.
        write_grib(d.file("meteo/FIRST"), c.sample, c.centre);
        write_grib(d.file("meteo/FIRSTb"), c.sample, c.centre);

        const RunResult q = run_command(zephyrax_bin(), d.path);
        expect_in_order(q.out, {" Welcome to ZEPHYRAX Version ", c.line});
        // At verbosity 0 the progress lines are silent, while the detected source is still
        // printed.
        EXPECT_EQ(q.out.find("call "), std::string::npos) << q.out;  // verbosity 0

        // The sample fields are no real meteorology: whatever the later steps say, the
        // detection comes first and the process ends in an orderly way.
        const RunResult r = run_command(zephyrax_bin() + " -v", d.path);
        auto order = progress_to_detection;
        order.push_back(c.line);
        order.push_back(" call com_mod_allocate_nests");
        order.push_back(" call gridcheck");
        expect_in_order(r.out, order);
        // Either status is accepted because the outcome of the later steps is not the subject
        // here. Any other status fails the test.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.out << r.err;
    }
}

// ---- a complete case ------------------------------------------------------------------------

namespace {

// The example case of scripts/example.sh: the option files of tests/data/entry/options, an
// empty land-use inventory and metgen meteorology of the given kind, paths relative to the
// case directory. False when metgen is not built (or fails, which is a test failure).
bool make_full_case(const TempDir& d, const std::string& kind) {
    // Checked first, so that nothing is created when the tool is not there and the caller can
    // skip.
    if (!file_exists(tool_bin("metgen"))) return false;
    copy_case_options(d, "tests/data/entry/options");
    write_empty_landuse(d.file("options/IGBP_int1.dat"));
    // Three fields at steps of three hours from 00 give 00, 03 and 06, which cover the run from
    // 20120101 0 to 20120101 60000 that startup_lines expects.
    const RunResult g =
        make_meteo(d, "--kind " + kind + " --count 3 --step-hours 3 --start 2012010100 --wind uniform:5,2");
    // Recorded before returning, so a failing metgen still marks the test as failed although the
    // caller then takes its skip branch.
    EXPECT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
    return g.status == 0;
}

// The start-up sequence shared by the "-i", "-i2" and "-v" runs. The list is in program order, so
// a new or moved step has to be placed at the matching position.
std::vector<std::string> startup_lines(const std::string& detected, bool receptors_line) {
    std::vector<std::string> l = {
        " call readpaths", " call readcommand", "     ldirect= 1",
        "     ibdate,ibtime= 20120101 0", "     iedate,ietime= 20120101 60000",
        " call readageclasses", " call readavailable", " call detectformat", detected,
        " call com_mod_allocate_nests", " call gridcheck", " call gridcheck_nests",
        " call readoutgrid"};
    // Added between readoutgrid and readlanduse, where the line is printed. Adding it at the end
    // would break the order check.
    if (receptors_line) l.push_back(" call readreceptors");
    for (const char* s : {" call readlanduse", " call assignland", " call readreleases",
                          " call readdepo", " call coordtrafo",
                          " Initialize all particles to non-existent",
                          " numpart=0, numparticlecount=0", " call outgrid_init",
                          " call writeheader", " call openreceptors", " discretize release times",
                          " Initialize cloud-base mass fluxes for the convection scheme",
                          " Concentrations are calculated using kernel"})
        l.push_back(s);
    return l;
}

}  // namespace

TEST(Program, InformationModeRunsTheStartUpAndStops) {
    struct Case {
        std::string kind, detected;
    };
    for (const Case& c : std::vector<Case>{{"ecmwf", " ECMWF metdata detected"},
                                           {"ncep", " NCEP metdata detected"}}) {
        SCOPED_TRACE(c.kind);
        TempDir d;
        // GTEST_SKIP returns from the whole test, so the second kind is not tried either.
        if (!make_full_case(d, c.kind)) GTEST_SKIP() << "no meteorology from tools/metgen";

        // The path file is given by name here, relative to the working directory d.path, which
        // leaves the second argument for the option.
        const RunResult r = run_command(zephyrax_bin() + " pathnames -i", d.path);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> order = {
            " Welcome to ZEPHYRAX Version ", " inline_options: -i",
            " Info mode: provide detailed run specific information and stop", " nxmax= 181"};
        for (const auto& s : startup_lines(c.detected, true)) order.push_back(s);
        order.push_back(" info only mode (stop)");
        expect_in_order(r.out, order);
        // Information mode goes through the full start-up but must stop before the time loop. The
        // clock lines belong to verbosity 2, so they must be absent here too.
        EXPECT_EQ(r.out.find("call timemanager"), std::string::npos);
        EXPECT_EQ(r.out.find("SYSTEM_CLOCK"), std::string::npos);
        EXPECT_EQ(r.out.find("CONGRATULATIONS"), std::string::npos);

        // -i2: verbosity 2 adds the wall-clock lines and leaves out "call readreceptors"
        const RunResult r2 = run_command(zephyrax_bin() + " pathnames -i2", d.path);
        EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
        order = {" Info mode: provide more detailed run specific information and stop"};
        for (const auto& s : startup_lines(c.detected, false)) order.push_back(s);
        // Placed after the last start-up line, this asks for one more clock line just before the
        // stop.
        order.push_back(" SYSTEM_CLOCK");
        order.push_back(" info only mode (stop)");
        expect_in_order(r2.out, order);
        EXPECT_EQ(r2.out.find("call readreceptors"), std::string::npos) << r2.out;
        // A separate pass for the clock lines between the steps. The ordered check above would
        // accept a run without them, since it allows for unlisted lines but does not require them.
        expect_in_order(r2.out, {" call readcommand", " SYSTEM_CLOCK", " call readageclasses",
                                 " SYSTEM_CLOCK", " call readavailable", " call gridcheck",
                                 " SYSTEM_CLOCK", " call gridcheck_nests"});
    }
}

// The path without the early stop: the same start-up as in information mode, followed by the time
// loop and the closing message.
TEST(Program, VerboseRunGoesThroughTheTimeLoopToCompletion) {
    TempDir d;
    if (!make_full_case(d, "ecmwf")) GTEST_SKIP() << "no meteorology from tools/metgen";
    const RunResult r = run_command(zephyrax_bin() + " -v", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> order = {" Welcome to ZEPHYRAX Version ", " inline_options: -v"};
    for (const auto& s : startup_lines(" ECMWF metdata detected", true)) order.push_back(s);
    order.push_back(" call timemanager");
    // Printed from inside the time loop, so it shows that the loop body was entered and not just
    // announced.
    order.push_back(" timemanager> call wetdepo");
    order.push_back(" CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!");
    expect_in_order(r.out, order);
    EXPECT_EQ(r.out.find("info only mode"), std::string::npos);
}

TEST(Program, ReceptorRecordsThatCannotBeWrittenFailTheRun) {
    // receptor_conc leads to /dev/full: its records stay in the write buffer during the short
    // run and are refused when the file is closed at the end. The run must not report success.
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir d;
    if (!make_full_case(d, "ecmwf")) GTEST_SKIP() << "no meteorology from tools/metgen";
    // The link is made before the run, so that opening receptor_conc for writing follows it to the
    // device. The output directory must exist by then, because create_symlink does not create
    // parent directories.
    std::filesystem::create_symlink("/dev/full", d.file("output/receptor_conc"));
    // Run without options, so the message about the failed file has to appear even at verbosity 0.
    const RunResult r = run_command(zephyrax_bin(), d.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("receptor_conc"), std::string::npos) << r.out;
    // The closing message may come only after the file has been closed successfully. Printing it
    // earlier would announce success for lost records.
    EXPECT_EQ(r.out.find("CONGRATULATIONS"), std::string::npos) << r.out;
}
