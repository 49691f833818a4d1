// Initial-condition fields of backward runs through the time loop: every release's field, the
// particles' mass where they ended (by leaving, by age, or alive at the end of the run) over
// the released quantity, sums to 1 when no particle ends off the output grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

TEST(InitialConditions, EachReleaseFieldSumsToOne) {
    struct Case {
        const char* what;
        bool ageclasses, per_release_files;
    };
    const Case cases[] = {
        {"one age class, every particle ends at the end of the run", false, false},
        {"age limit of 2.5 h: most end by age, some at the end", true, false},
        {"files per release", false, true},
        {"files per release with the age limit", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunCase r;
        if (!r.available()) GTEST_SKIP() << "model or metgen not built";
        r.meteo = regional_meteo("--wind shear:3,2,0.002,-0.001");
        r.cmd["LDIRECT"] = "-1";
        r.cmd["IOUTPUTFOREACHRELEASE"] = "1";
        r.cmd["LINIT_COND"] = "2";    // the mass itself, not over the air density
        r.cmd["IND_RECEPTOR"] = "2";  // the released quantity as mass, not mixing ratio
        r.cmd["IPOUT"] = "1";
        r.origin = 21600;  // the backward run starts at 6 h
        if (k.per_release_files) {
            r.cmd["SURF_ONLY"] = "1";
            r.cmd["LINVERSIONOUT"] = "1";
        }
        if (k.ageclasses) {
            r.cmd["LAGESPECTRA"] = "1";
            r.ageclasses = "&AGECLASS\n NAGECLASS=1,\n LAGE=9000,\n /\n";
        }
        // the output grid covers the whole meteorological grid and height
        r.outgrid =
            " OUTLON0=-2.0,\n OUTLAT0=38.0,\n NUMXGRID=40,\n NUMYGRID=30,\n DXOUT=0.5,\n"
            " DYOUT=0.5,\n OUTHEIGHTS=500.0, 2000.0, 60000.0,\n";
        r.releases = {Release{.time1 = "040000",
                              .time2 = "050000",
                              .z1 = 0,
                              .z2 = 500,
                              .parts = 1500,
                              .name = "RECEPTOR1"},
                      Release{.time1 = "020000",
                              .time2 = "030000",
                              .lon1 = 6.9,
                              .lon2 = 7.1,
                              .z1 = 1000,
                              .z2 = 2000,
                              .mass = 3.0,
                              .parts = 1500,
                              .name = "RECEPTOR2"}};
        r.run();
        const zxr::Header h = r.header();
        std::vector<std::vector<float>> fields;
        if (k.per_release_files) {
            for (const char* stamp : {"20120101040000", "20120101020000"}) {
                const auto f = zxr::read_initial_release_file(
                    r.out(std::string("grid_initial_") + stamp + "_001"), h);
                EXPECT_EQ(f.date, 20120101);
                EXPECT_EQ(f.time, 0);
                fields.push_back(f.fields.at(0));
            }
        } else {
            const auto f = zxr::read_initial_file(r.out("grid_initial_001"), h);
            EXPECT_EQ(f.itime, -21600);
            fields = f.fields;
        }
        ASSERT_EQ(fields.size(), 2u);
        for (std::size_t kp = 0; kp < 2; ++kp) {
            double sum = 0;
            for (float v : fields[kp]) sum += v;
            // the float sums of 1500 particles' shares
            EXPECT_NEAR(sum, 1.0, 2e-5) << "release " << kp + 1;
        }
        // with the age limit the particles of the first release have ended by age an hour
        // before the end, those of the second are still alive then
        const auto late = r.dump(-18000);
        std::size_t first = 0;
        for (const auto& q : late) first += q.npoint == 1;
        EXPECT_EQ(first, k.ageclasses ? 0u : 1500u);
        EXPECT_EQ(late.size() - first, 1500u);
    }
}
