// The example case of examples/options: information mode runs the whole start-up on it
// (with meteorology from tools/metgen and the land-use inventory from tools/mkland) and stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.hpp"

using namespace zxtest;

TEST(ExampleCase, InformationModeRunsTheWholeStartUp) {
    if (!file_exists(tool_bin("metgen")) || !file_exists(tool_bin("mkland")))
        GTEST_SKIP() << "tools/metgen or tools/mkland not built";
    TempDir d;
    std::filesystem::copy(source_dir() + "/examples/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(d.file("output"));
    const RunResult inv = run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path);
    ASSERT_EQ(inv.status, 0) << inv.err;
    // -5 to 25 E, 35 to 60 N, 3-hourly from the run start
    const RunResult g = run_command(tool_bin("metgen") +
                                        " --out meteo --kind ecmwf --nx 31 --ny 26 --lon0 -5"
                                        " --lat0 35 --dx 1 --dy 1 --count 3 --step-hours 3"
                                        " --start 2012010100 --wind uniform:5,2",
                                    d.path);
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");

    const RunResult r = run_command(zephyrax_bin() + " pathnames -i", d.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Releasepoints :  2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" SPECIES:   1  AIRTRACER   (GAS) "), std::string::npos);
    EXPECT_NE(r.out.find(" Total mass released: 1.5000000E+06"), std::string::npos);
    EXPECT_EQ(r.out.find("NOTICE: RELEASE POINT OUT OF DOMAIN"), std::string::npos);
    const std::size_t info = r.out.find(" info only mode (stop)");
    EXPECT_NE(info, std::string::npos);
    EXPECT_LT(r.out.find(" Concentrations are calculated using kernel"), info);
    for (const char* f : {"COMMAND.namelist", "RELEASES.namelist", "SPECIES_001.namelist",
                          "OUTGRID.namelist", "RECEPTORS.namelist", "receptor_conc"})
        EXPECT_TRUE(file_exists(d.file(std::string("output/") + f))) << f;
    EXPECT_NE(read_file(d.file("output/RECEPTORS.namelist")).find("ZUGSPITZE"), std::string::npos);
}
