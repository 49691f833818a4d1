// Forward runs of the example case (examples/options, meteorology from tools/metgen) with the
// boundary-layer turbulence of the Langevin schemes in units of sigw (ctl = 5) and with the
// skewed convective scheme (cblflag = 1): each ends with the completion line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil.hpp"

using namespace zxtest;

namespace {

void run_case(const std::string& settings) {
    TempDir d;
    ASSERT_NO_FATAL_FAILURE(make_example_case(d));
    std::string command = read_file(d.file("options/COMMAND"));
    command = std::regex_replace(command, std::regex("CTL=-5.0,"), settings);
    write_file(d.file("options/COMMAND"), command);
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
