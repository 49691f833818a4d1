// Forward runs of the example case (examples/options, meteorology from tools/metgen) with the
// boundary-layer turbulence of the Langevin schemes in units of sigw (ctl = 5) and with the
// skewed convective scheme (cblflag = 1): each ends with the completion line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "testutil.hpp"

using namespace zxtest;

namespace {

void run_case(const std::string& settings) {
    TempDir d;
    std::filesystem::copy(source_dir() + "/examples/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(d.file("output"));
    std::string command = read_file(d.file("options/COMMAND"));
    command = std::regex_replace(command, std::regex("CTL=-5.0,"), settings);
    write_file(d.file("options/COMMAND"), command);
    ASSERT_EQ(run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path).status, 0);
    const RunResult g = run_command(tool_bin("metgen") +
                                        " --out meteo --kind ecmwf --nx 31 --ny 26 --lon0 -5"
                                        " --lat0 35 --dx 1 --dy 1 --count 3 --step-hours 3"
                                        " --start 2012010100 --wind uniform:5,2",
                                    d.path);
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
    const RunResult r = run_command(zephyrax_bin() + " pathnames", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string done = " CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!\n";
    ASSERT_GE(r.out.size(), done.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - done.size()), done) << r.out;
    EXPECT_NE(r.out.find("21600 Seconds simulated:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NaN"), std::string::npos);
    EXPECT_TRUE(file_exists(d.file("output/grid_conc_20120101060000_001")));
}

}  // namespace

TEST(TurbulentRun, ExampleCaseCompletes) {
    if (!file_exists(tool_bin("metgen")) || !file_exists(tool_bin("mkland")))
        GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    for (const char* s : {"CTL=5.0,", "CTL=5.0, CBLFLAG=1,"}) {
        SCOPED_TRACE(s);
        run_case(s);
    }
}
