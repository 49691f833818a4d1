// Bad input found at start-up, through the program: an AVAILABLE list that leaves a time step of
// the run without meteorology, a restart dump with damaged particles or with particles outside
// this run's domain, the pathnames file in the forms editors write, a first meteorological file
// that is empty or cut inside its first message, and an output directory that is not there.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

#include "../tools/zxread/zxread_particles.hpp"
#include "badinput_fixture.hpp"

namespace zxtest {
namespace {

using Coverage = BadInputTest;
using Pathnames = BadInputTest;
using FirstFile = BadInputTest;
using OutputDir = BadInputTest;

// The AVAILABLE list of the case with the lines of the given files left out.
std::function<void(const BadCase&)> without(std::vector<std::string> files) {
    return [=](const BadCase& k) {
        const std::string name = k.dir.file("meteo/AVAILABLE");
        std::string t = read_file(name);
        for (const auto& f : files) {
            const std::size_t at = t.find(f);
            ASSERT_NE(at, std::string::npos) << f;
            const std::size_t begin = t.rfind('\n', at) + 1, end = t.find('\n', at);
            t.erase(begin, end - begin + 1);
        }
        write_file(name, t);
    };
}

// The case run backward in time, from 06 to 00 UTC, with the lines of the given files left out.
std::function<void(const BadCase&)> backward_without(std::vector<std::string> files) {
    return [=](const BadCase& k) {
        k.set("COMMAND", "LDIRECT", "-1");
        k.set("COMMAND", "IOUTPUTFOREACHRELEASE", "1");
        without(files)(k);
    };
}

TEST_F(Coverage, ListsThatLeaveATimeStepWithoutFieldsStopAtStartUp) {
    const std::string file = "ERROR in file meteo/AVAILABLE:";
    run_rows({
        {"AVAILABLE ends at 03 UTC for a run to 06 UTC", without({"EN12010106", "EN12010109"}),
         {file, "no meteorological file at or after 20120101 031500, a time step of the run, "
                "which ends at 20120101 060000",
          "the last listed for the run is EN12010103, valid at 20120101 030000"}},
        {"AVAILABLE begins after the start", without({"EN12010100"}),
         {file, "no meteorological file at or before the start of the run, 20120101 000000",
          "the first listed for the run is EN12010103, valid at 20120101 030000"}},
        {"AVAILABLE with a 9-hour gap", without({"EN12010103", "EN12010106"}),
         {file, "the meteorological files EN12010100, valid at 20120101 000000, and EN12010109, "
                "valid at 20120101 090000, are 32400 s apart, more than the 21600 s"}},
        {"AVAILABLE of one file at the start", without({"EN12010103", "EN12010106", "EN12010109"}),
         {file, "no meteorological file after the start of the run, 20120101 000000",
          "the last listed for the run is EN12010100"}},
        // backward: the start is the end of the period, the run goes back to 00 UTC
        {"backward AVAILABLE ends at 03 UTC", backward_without({"EN12010106", "EN12010109"}),
         {file, "no meteorological file at or after the start of the run, 20120101 060000"}},
        {"backward AVAILABLE begins at 03 UTC", backward_without({"EN12010100"}),
         {file, "no meteorological file at or before 20120101 024500, a time step of the run, "
                "which ends at 20120101 000000"}},
        {"backward AVAILABLE with a 9-hour gap", backward_without({"EN12010103", "EN12010106"}),
         {file, "the meteorological files EN12010109, valid at 20120101 090000, and EN12010100"}},
        // lists that cover the run: a file exactly at its end, a gap the run does not pass
        {"AVAILABLE ends at the end of the run", without({"EN12010109"}), {}, 0},
        {"backward AVAILABLE begins at the end of the run", backward_without({"EN12010109"}), {}, 0},
        {"AVAILABLE with a 12-hour gap before the start",
         [](const BadCase& k) {
             std::filesystem::copy_file(k.dir.file("meteo/EN12010100"), k.dir.file("meteo/EN11123112"));
             const std::string name = k.dir.file("meteo/AVAILABLE");
             std::string t = read_file(name);
             t.insert(t.find("20120101 000000"), "20111231 120000      EN11123112      ON DISK\n");
             write_file(name, t);
         },
         {}, 0},
    });
}

// The stop comes before the time loop: no particle has moved, the loop's own last guard is
// not reached, and information mode stops there as well.
TEST_F(Coverage, StopComesBeforeAnyParticleMoves) {
    BadCase k(base_->path);
    without({"EN12010106", "EN12010109"})(k);
    for (const std::string options : {"", " -i"}) {
        SCOPED_TRACE("options" + options);
        const RunResult r = run_command("timeout 300 " + zephyrax_bin() + " pathnames" + options, k.dir.path);
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.status, 1) << all;
        EXPECT_NE(all.find("no meteorological file at or after 20120101 031500"), std::string::npos) << all;
        EXPECT_EQ(all.find("Simulated"), std::string::npos) << all;
        EXPECT_EQ(all.find("NO METEO FIELDS AVAILABLE"), std::string::npos) << all;
        EXPECT_EQ(all.find("info only mode"), std::string::npos) << all;
    }
}

// ---- restart ---------------------------------------------------------------------------------

// The case run to 06 UTC with an end dump, once; each row continues it from there to 09 UTC
// with a release of its own.
class Restart : public BadInputTest {
protected:
    static void SetUpTestSuite() {
        BadInputTest::SetUpTestSuite();
        earlier_ = new BadCase(base_->path);
        earlier_->set("COMMAND", "IPOUT", "2");
        const RunResult r = earlier_->run();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        dump_ = zxr::read_partposit(earlier_->dir.file("output/partposit_end"), 1).at(0).particles;
    }
    static void TearDownTestSuite() {
        delete earlier_;
        earlier_ = nullptr;
        BadInputTest::TearDownTestSuite();
    }

    static void continued(const BadCase& k) {
        for (const char* f : {"header", "partposit_end"})
            std::filesystem::copy_file(earlier_->dir.file(std::string("output/") + f),
                                       k.dir.file(std::string("output/") + f));
        k.set("COMMAND", "IPIN", "1");
        k.replace("COMMAND", "IBTIME=000000", "IBTIME=060000");
        k.replace("COMMAND", "IETIME=060000", "IETIME=090000");
        k.replace("RELEASES", "ITIME1=000730", "ITIME1=063000");
        k.replace("RELEASES", "ITIME2=020000", "ITIME2=070000");
        k.replace("RELEASES", "PARTS=10000", "PARTS=100");
    }
    // The continued case with one field of the record of particle i (1: release number,
    // 2-4: longitude, latitude, height, 13: mass) set to v.
    template <class T>
    static std::function<void(const BadCase&)> damaged(int i, int field, T v) {
        static_assert(sizeof(T) == 4);
        return [=](const BadCase& k) {
            continued(k);
            const std::string name = k.dir.file("output/partposit_end");
            std::string t = read_file(name);
            // a time record of 4 bytes, then records of 13 values, each framed by its length
            const std::size_t at = 12 + static_cast<std::size_t>(i - 1) * 60 + 4 +
                                   4 * static_cast<std::size_t>(field - 1);
            ASSERT_LT(at + 4, t.size());
            std::memcpy(&t[at], &v, 4);
            write_file(name, t);
        };
    }

    static BadCase* earlier_;
    static std::vector<zxr::DumpParticle> dump_;
};

BadCase* Restart::earlier_ = nullptr;
std::vector<zxr::DumpParticle> Restart::dump_;

TEST_F(Restart, DamagedParticlesAreRefusedByName) {
    const std::string file = "ERROR in file output/partposit_end:";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    run_rows({
        {"dump as written", continued, {}, 0},
        {"longitude 1e30", damaged(17, 2, 1.0e30f),
         {file, "particle 17 (record 18): the longitude 1e+30 is not a number from -720.0 to 720.0"}},
        {"longitude NaN", damaged(1, 2, nan), {file, "particle 1 (record 2): the longitude NaN"}},
        {"latitude NaN", damaged(3, 3, nan), {file, "particle 3 (record 4): the latitude NaN"}},
        {"latitude 95", damaged(4, 3, 95.0f), {file, "particle 4 (record 5): the latitude 95.0 is not"}},
        {"height 1e30", damaged(5, 4, 1.0e30f), {file, "particle 5 (record 6): the height 1e+30"}},
        {"height NaN", damaged(6, 4, nan), {file, "particle 6 (record 7): the height NaN"}},
        {"height -3 m", damaged(7, 4, -3.0f), {file, "the height -3.0 is not a number from 0.0"}},
        {"release 5000000", damaged(8, 1, int32_t{5000000}),
         {file, "particle 8 (record 9): the release number 5000000 is not one of this run's "
                "release points 1 to 1"}},
        {"release -5", damaged(9, 1, int32_t{-5}), {file, "particle 9 (record 10): the release number -5"}},
        {"mass NaN", damaged(2000, 13, nan),
         {file, "particle 2000 (record 2001): the mass NaN of species 1 is not a finite number"}},
    });
}

// Continued on a domain that begins at 6 E, east of part of the plume: the particles west of
// it are counted with their mass, as the dump has them, and the run goes on without them.
TEST_F(Restart, ParticlesOutsideASmallerDomainAreReported) {
    ASSERT_GT(dump_.size(), 9000u);
    int outside = 0;
    double mass = 0;
    for (const auto& p : dump_)
        if (p.lon < 6.0f) {
            ++outside;
            mass += p.xmass[0];
        }
    ASSERT_GT(outside, 100);
    ASSERT_LT(outside, static_cast<int>(dump_.size()) - 100);

    BadCase k(base_->path);
    continued(k);
    k.remake_meteo("--kind ecmwf --nx 15 --ny 16 --lon0 6 --lat0 40 --count 4 --step-hours 3 "
                   "--start 2012010100 --wind uniform:5,2");
    k.replace("OUTGRID", "OUTLON0=1.0", "OUTLON0=6.5");
    k.replace("RELEASES", "LON1=4.9", "LON1=9.9");
    k.replace("RELEASES", "LON2=5.1", "LON2=10.1");
    k.replace("RECEPTORS", "LON=5.0", "LON=7.0");
    const RunResult r = k.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "WARNING: " + std::to_string(outside) + " of the " +
                             std::to_string(dump_.size()) + " particles of output/partposit_end lie "
                             "outside this run's domain and are not taken over; their mass: AIRTRACER ";
    const std::size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << said << "\n" << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(at + said.size())), mass, 1e-6 * mass);
    // one line, at start-up
    EXPECT_EQ(r.out.find("outside this run's domain", at + said.size()), std::string::npos);
    EXPECT_LT(at, r.out.find("Simulated")) << r.out;
}

// ---- pathnames, first file, output directory -------------------------------------------------

TEST_F(Pathnames, FormsOfEditorsAreRead) {
    auto pathnames = [](std::string text) {
        return [=](const BadCase& k) { write_file(k.dir.file("pathnames"), text); };
    };
    const std::string bom = "\xEF\xBB\xBF";
    run_rows({
        {"byte-order mark, tabs and carriage returns",
         pathnames(bom + "options/\t\r\noutput/\t\t# results\r\nmeteo/\r\nmeteo/AVAILABLE\t\r\n"), {}, 0},
        {"byte-order mark and tabs in AVAILABLE",
         [](const BadCase& k) {
             const std::string name = k.dir.file("meteo/AVAILABLE");
             const std::string t = read_file(name);
             std::string out = "\xEF\xBB\xBF";
             std::size_t from = 0;
             for (std::size_t at = t.find("EN1201010"); at != std::string::npos; at = t.find("EN1201010", from)) {
                 out += t.substr(from, at + 10 - from) + "\t";  // a tab after each file name
                 from = at + 10;
             }
             write_file(name, out + t.substr(from));
         },
         {}, 0},
        {"entry begins with a tab", pathnames("options/\n\toutput/\nmeteo/\nmeteo/AVAILABLE\n"),
         {"ERROR in file ./pathnames, line 2:", "the output directory is missing"}},
    });
}

TEST_F(FirstFile, UnknownFormatNamesTheFile) {
    auto cut = [](double fraction) { return [=](const BadCase& k) { k.cut_meteo("EN12010100", fraction); }; };
    run_rows({
        {"first file empty", cut(0.0),
         {"first meteorological file meteo/EN12010100 is empty", "Unknown metdata format"}},
        {"first file cut inside its first message", cut(0.002),
         {"first meteorological file meteo/EN12010100 has a first GRIB message that cannot be read",
          "Unknown metdata format"}},
        {"first file of text",
         [](const BadCase& k) { write_file(k.dir.file("meteo/EN12010100"), "not GRIB\n"); },
         {"first meteorological file meteo/EN12010100 has a first GRIB message", "Unknown metdata format"}},
    });
}

TEST_F(OutputDir, MissingDirectoryIsNamedWithThePathNotWritten) {
    run_rows({
        {"no output directory", [](const BadCase& k) { std::filesystem::remove_all(k.dir.file("output")); },
         {"ERROR: cannot write output/COMMAND.namelist: No such file or directory",
          "FILE \"COMMAND\"", "CANNOT BE OPENED IN THE DIRECTORY", "output/"}},
        {"output directory is a file",
         [](const BadCase& k) {
             std::filesystem::remove_all(k.dir.file("output"));
             write_file(k.dir.file("output"), "");
         },
         {"ERROR: cannot write output/COMMAND.namelist: Not a directory", "CANNOT BE OPENED"}},
    });
}

}  // namespace
}  // namespace zxtest
