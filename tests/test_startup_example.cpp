// The example case of examples/options: information mode runs the whole start-up on it
// (with meteorology from tools/metgen and the land-use inventory from tools/mkland) and stops.
#include <gtest/gtest.h>

#include <string>

#include "testutil.hpp"

using namespace zxtest;

// Builds the example case in a temporary directory, runs the program there once with -i, then
// checks its exit status, its printed text and the files left under output/.
TEST(ExampleCase, InformationModeRunsTheWholeStartUp) {
    if (!file_exists(tool_bin("metgen")) || !file_exists(tool_bin("mkland")))
        GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    TempDir d;
    // A fatal failure inside the helper only returns from the helper; this wrapper also ends the
    // test, so the program never runs on a half-built case.
    ASSERT_NO_FATAL_FAILURE(make_example_case(d));

    const RunResult r = run_command(zephyrax_bin() + " pathnames -i", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Releasepoints :  2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" SPECIES:   1  AIRTRACER   (GAS) "), std::string::npos);
    EXPECT_NE(r.out.find(" Total mass released: 1.5000000E+06"), std::string::npos);
    EXPECT_EQ(r.out.find("NOTICE: RELEASE POINT OUT OF DOMAIN"), std::string::npos);
    const std::size_t info = r.out.find(" info only mode (stop)");
    EXPECT_NE(info, std::string::npos);
    // Checks presence as well as order: a missing kernel line gives npos, the largest size_t,
    // which is never below info.
    EXPECT_LT(r.out.find(" Concentrations are calculated using kernel"), info);
    for (const char* f : {"COMMAND.namelist", "RELEASES.namelist", "SPECIES_001.namelist",
                          "OUTGRID.namelist", "RECEPTORS.namelist", "receptor_conc"})
        EXPECT_TRUE(file_exists(d.file(std::string("output/") + f))) << f;
    EXPECT_NE(read_file(d.file("output/RECEPTORS.namelist")).find("ZUGSPITZE"), std::string::npos);
}
