// Release points, species files and the species-derived constants, and the conversion of the
// release boxes to grid units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/model.hpp"
#include "stop_helpers.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

// The smallest description the tests need: a gas without removal. The molar weight is given
// because mixing ratio output refuses a species without one.
const char* kAirTracer =
    "&SPECIES_PARAMS\n PSPECIES=\"AIRTRACER\",\n PWEIGHTMOLAR=29.0,\n /\n";

// A run directory with options/ (and options/SPECIES/) and output/.
struct RunDir : RunDirs {
    zx::Model m;
    // The SPECIES directory has to exist before the constructor writes species 1 into it at the
    // end. Every run thus starts with a usable tracer, and a test that needs another one calls
    // species(1, ...) before reading.
    RunDir() {
        std::filesystem::create_directories(opt + "SPECIES");
        set_paths(m);
        auto& c = m.com;
        // a forward run of 2012-01-01 00 to 06 UTC on a global 2-degree grid
        c.ldirect = 1;
        c.ibdate = 20120101;
        c.ibtime = 0;
        c.iedate = 20120101;
        // Times are written as hhmmss, so 60000 is 06:00:00.
        c.ietime = 60000;
        // The same start and end as Julian dates. The release window is tested against these,
        // which is why tests that lengthen or reverse the run set them again.
        c.bdate = zx::juldate(20120101, 0);
        c.edate = zx::juldate(20120101, 60000);
        c.nageclass = 1;
        c.lage[1] = 999999999;
        c.iout_kind = 1;
        set_lonlat_grid(c, -180.0f, -90.0f, 2.0f, 181, 91);
        c.nx = 181;
        c.ny = 91;
        c.xglobal = c.sglobal = c.nglobal = true;
        species(1, kAirTracer);
    }
    // The number is zero-filled to three digits, as the reader expects in the file name: 4 becomes
    // SPECIES_004.
    void species(int n, const std::string& text) {
        write_file(opt + "SPECIES/SPECIES_" + zx::i3_3(n), text);
    }
    void releases(const std::string& text) { write_file(opt + "RELEASES", text); }
};

// The release file of the run into m's records.
void read_releases(zx::Model& m) {
    zx::readreleases(m.point, m.xmass, m.com.releases(), m.com.spec(), m.com.settings(),
                     m.com.grid(), m.com.paths());
}

// The species numbers are passed as text so that a case can write a list such as "1, 1" or a
// number out of range.
std::string ctrl(int nspec = 1, const std::string& specnum = "1") {
    return "&RELEASES_CTRL\n NSPEC=" + std::to_string(nspec) + ",\n SPECNUM_REL=" + specnum +
           ",\n /\n";
}

// One release group; items given as "NAME=value" lines.
std::string group(const std::vector<std::string>& items) {
    std::string s = "&RELEASE\n";
    for (const auto& i : items) s += " " + i + ",\n";
    return s + " /\n";
}

// Returns the 14 items in a fixed order, so that a test can replace or erase one by position: 0 is
// IDATE1, 9 is Z2, 10 is ZKIND. Changing the order here would silently alter those tests. The box
// is 0.2 degrees wide around lon and lat.
std::vector<std::string> point(const std::string& t1, const std::string& t2, int parts,
                               const std::string& name, double lon = 5.0, double lat = 45.0) {
    return {"IDATE1=20120101",
            "ITIME1=" + t1,
            "IDATE2=20120101",
            "ITIME2=" + t2,
            "LON1=" + std::to_string(lon - 0.1),
            "LON2=" + std::to_string(lon + 0.1),
            "LAT1=" + std::to_string(lat - 0.1),
            "LAT2=" + std::to_string(lat + 0.1),
            "Z1=50.0",
            "Z2=150.0",
            "ZKIND=1",
            "MASS=1.0E6",
            "PARTS=" + std::to_string(parts),
            "COMMENT=\"" + name + "\""};
}

// The older layout: 11 header lines, nspec, species numbers, then blocks.
struct OldBlock {
    // Dates and times are kept as text because a time such as 010000 would lose its leading zero
    // as a number.
    std::string d1, t1, d2, t2;
    double lon1, lat1, lon2, lat2;
    int zkind;
    double z1, z2;
    int parts;
    double mass;
    std::string name;
};

// With commented set, two comment lines follow each value and one follows each name. The values
// themselves are the same in both forms, so both must give the same release table.
std::string old_layout(const std::vector<OldBlock>& blocks, bool commented) {
    std::string s;
    for (int i = 1; i <= 11; ++i) s += "header line " + std::to_string(i) + "\n";
    auto val = [&](const std::string& v) {
        s += v + "\n";
        if (commented) s += "  comment a\n  comment b\n";
    };
    // The number of species, then the one species number.
    val("1");
    val("1");
    for (const auto& b : blocks) {
        s += "=========== block ===========\n";
        val(b.d1 + " " + b.t1);
        val(b.d2 + " " + b.t2);
        val(std::to_string(b.lon1));
        val(std::to_string(b.lat1));
        val(std::to_string(b.lon2));
        val(std::to_string(b.lat2));
        val(std::to_string(b.zkind));
        val(std::to_string(b.z1));
        val(std::to_string(b.z2));
        val(std::to_string(b.parts));
        val(std::to_string(b.mass));
        s += b.name + "\n";
        if (commented) s += "  name comment\n";
    }
    if (commented) {
        // the comment line after nspec is line 13 of the file
        const std::size_t p = s.find("  comment a\n");
        s.replace(p, std::string("  comment a\n").size(), "  Total number of species\n");
    }
    return s;
}

}  // namespace

// ---- the namelist form ---------------------------------------------------------------------

TEST(ReadReleases, NamelistFormFillsTableAndEchoReadsBackTheSame) {
    RunDir r;
    r.releases(ctrl() + group(point("010000", "030000", 20000, "STACK", 10.0, 50.0)) +
               group(point("120000", "140000", 100, "PUFF", -190.0, 45.0)));
    // The second release ends at 14:00, past the default end at 06:00, so the run is extended to
    // midnight before reading.
    r.m.com.iedate = 20120102;
    r.m.com.edate = zx::juldate(20120102, 0);
    const std::string out = printed([&] { read_releases(r.m); });
    auto& c = r.m.com;
    auto& p = r.m.point;
    ASSERT_EQ(c.numpoint, 2);
    EXPECT_EQ(c.nspec, 1);
    EXPECT_EQ(c.maxpointspec_act, 1);
    EXPECT_TRUE(contains(out, " Releasepoints :"));
    // Two points of 1.0E6 each.
    EXPECT_TRUE(contains(out, " Total mass released: 2.0000000E+06")) << out;
    // more than 100 particles: the whole period; at most 100: all at the mid time
    EXPECT_EQ(p.ireleasestart(1), 3600);
    // Times are seconds from the start of the run, so 03:00 is 10800.
    EXPECT_EQ(p.ireleaseend(1), 10800);
    // The period 12:00 to 14:00 shrinks to its middle, 13:00, which is 46800 s. Start and end are
    // equal.
    EXPECT_EQ(p.ireleasestart(2), 46800);
    EXPECT_EQ(p.ireleaseend(2), 46800);
    EXPECT_FLOAT_EQ(static_cast<float>(p.xpoint1(1)), 9.9f);
    // -190.1 lies west of the grid: wrapped by 360
    EXPECT_NEAR(p.xpoint1(2), 169.9, 1e-4);
    EXPECT_EQ(p.npart(1), 20000);
    EXPECT_EQ(p.kindz(2), 1);
    EXPECT_FLOAT_EQ(p.zpoint2(1), 150.0f);
    // The first index is the point and the second the species.
    EXPECT_FLOAT_EQ(p.xmass(2, 1), 1.0e6f);
    EXPECT_EQ(zx::rtrim(c.compoint[1]), "STACK");
    // Release names are blank-filled to 45 characters.
    EXPECT_EQ(c.compoint[2].size(), 45u);
    EXPECT_EQ(r.m.xmass.xmasssave(2), 0.0);

    // the echo, read as RELEASES, gives the same table and the same echo
    const std::string echo1 = read_file(r.out + "RELEASES.namelist");
    RunDir r2;
    // The second run needs the same extended window, or the check on release times would refuse
    // the second point.
    r2.m.com.iedate = 20120102;
    r2.m.com.edate = zx::juldate(20120102, 0);
    r2.releases(echo1);
    printed([&] { read_releases(r2.m); });
    EXPECT_EQ(read_file(r2.out + "RELEASES.namelist"), echo1);
    ASSERT_EQ(r2.m.com.numpoint, 2);
    for (int i = 1; i <= 2; ++i) {
        // The coordinates are compared exactly, so the echo has to carry all the digits that
        // matter.
        EXPECT_EQ(r2.m.point.xpoint1(i), p.xpoint1(i));
        EXPECT_EQ(r2.m.point.ypoint2(i), p.ypoint2(i));
        EXPECT_EQ(r2.m.point.ireleasestart(i), p.ireleasestart(i));
        EXPECT_EQ(r2.m.com.compoint[i], c.compoint[i]);
    }
    // the species echo is written too
    EXPECT_TRUE(file_exists(r.out + "SPECIES_001.namelist"));
}

TEST(ReadReleases, KeptItemsAndTheEndOfTheCount) {
    RunDir r;
    std::vector<std::string> second = point("020000", "030000", 500, "SECOND");
    // leave out z2 (kept from the group before) and zkind (reset to 1)
    second.erase(second.begin() + 9);
    std::vector<std::string> first = point("010000", "020000", 500, "FIRST");
    // 777 differs from the 150 that point() writes, so finding it in the second point shows that
    // it came from the first group.
    first[9] = "Z2=777.0";
    first[10] = "ZKIND=2";
    // After the erase, index 9 holds ZKIND, not Z2.
    second[9] = "ZKIND=1";
    std::vector<std::string> third = point("030000", "040000", 500, "THIRD");
    // Unlike Z2, a missing IDATE1 is not taken over from the group before. It ends the list, so
    // the complete fourth group is never counted.
    third.erase(third.begin());  // no idate1: the count ends here
    r.releases(ctrl() + group(first) + group(second) + group(third) +
               group(point("040000", "050000", 500, "FOURTH")));
    printed([&] { read_releases(r.m); });
    ASSERT_EQ(r.m.com.numpoint, 2);
    EXPECT_FLOAT_EQ(r.m.point.zpoint2(2), 777.0f);
    EXPECT_EQ(r.m.point.kindz(1), 2);
    EXPECT_EQ(r.m.point.kindz(2), 1);
}

TEST(ReadReleases, ReleaseTimesRoundToTheNearestSecond) {
    // 00:07:30 is not exact in a Julian date: truncation would give 449 s
    RunDir r;
    r.releases(ctrl() + group(point("000730", "020001", 1000, "A")));
    printed([&] { read_releases(r.m); });
    // 7 x 60 + 30 = 450, and 02:00:01 gives 7201.
    EXPECT_EQ(r.m.point.ireleasestart(1), 450);
    EXPECT_EQ(r.m.point.ireleaseend(1), 7201);
}

TEST(ReadReleases, DomainFillingConvertsDatesWithoutTheWindowCheck) {
    RunDir r;
    r.m.com.mdomainfill = 1;
    // With the start moved to the day before, the release runs from -86400 s to 21600 s. Both are
    // kept as they are, although the first lies before the run.
    std::vector<std::string> g = point("000000", "060000", 1000000, "FILL");
    g[0] = "IDATE1=20111231";  // before the run: no window check in domain filling
    r.releases(ctrl() + group(g));
    printed([&] { read_releases(r.m); });
    EXPECT_EQ(r.m.point.ireleasestart(1), -86400);
    EXPECT_EQ(r.m.point.ireleaseend(1), 21600);
}

TEST(ReadReleases, BackwardRunWindowAndBackwardDepositionLayers) {
    RunDir r;
    auto& c = r.m.com;
    // A backward run starts at its later end, so bdate is 06:00 and edate 00:00.
    c.ldirect = -1;
    c.bdate = zx::juldate(20120101, 60000);
    c.edate = zx::juldate(20120101, 0);
    // Both switches are on to show which one decides: the layer from 0 to 30 m belongs to dry
    // deposition and replaces the 50 to 150 m of the file.
    c.wetbkdep = true;
    c.drybkdep = true;
    r.releases(ctrl() + group(point("010000", "020000", 1000, "IN")));
    printed([&] { read_releases(r.m); });
    // Release times are counted from the 06:00 start and are negative: 01:00 is -5 h or -18000 s,
    // and 02:00 is -4 h or -14400 s.
    EXPECT_EQ(r.m.point.ireleasestart(1), -18000);
    EXPECT_EQ(r.m.point.ireleaseend(1), -14400);
    // the dry setting wins
    EXPECT_FLOAT_EQ(r.m.point.zpoint1(1), 0.0f);
    EXPECT_FLOAT_EQ(r.m.point.zpoint2(1), 30.0f);

    RunDir r2;
    r2.m.com.ldirect = -1;
    r2.m.com.bdate = zx::juldate(20120101, 60000);
    r2.m.com.edate = zx::juldate(20120101, 0);
    // 07:00 lies outside the window from 00:00 to 06:00. The window is checked in backward runs as
    // well, although its ends are swapped.
    std::vector<std::string> g = point("050000", "070000", 1000, "AFTER");
    r2.releases(ctrl() + group(g));
    const auto s = stop_of([&] { printed([&] { read_releases(r2.m); }); });
    EXPECT_TRUE(contains(s.text(), "Release starts before simulation begins or ends"));
}

TEST(ReadReleases, ReleaseRateAndParticleBudgetWarning) {
    // two instantaneous points: the rate becomes 1e8; with more particles than the store
    // holds the warning box is printed and the run goes on
    RunDir r;
    // Start and end coincide, so there is no duration to divide by. The two points together ask
    // for 1.2 million particles.
    r.releases(ctrl() + group(point("010000", "010000", 600000, "A")) +
               group(point("020000", "020000", 600000, "B")));
    const std::string out = printed([&] { read_releases(r.m); });
    EXPECT_TRUE(contains(out, "####WARNING - TOTAL NUMBER OF PARTICLES SPECIFIED####")) << out;
    EXPECT_TRUE(contains(out, "Maximum release rate may be:"));
    // The rate may be printed in several number formats. The test fixes the value and leaves its
    // form open.
    EXPECT_TRUE(contains(out, "100000000") || contains(out, "1e+08") || contains(out, "1.E+08") ||
                contains(out, "1.000000E+08"))
        << out;
    EXPECT_EQ(r.m.com.numpoint, 2);

    RunDir r2;
    // 3600 particles over one hour is one per second, far below the limits, so the box must not
    // appear.
    r2.releases(ctrl() + group(point("010000", "020000", 3600, "A")));
    const std::string out2 = printed([&] { read_releases(r2.m); });
    EXPECT_FALSE(contains(out2, "WARNING - TOTAL NUMBER"));
}

TEST(ReadReleases, RefusedInputs) {
    struct Case {
        std::string name, file, expect;
    };
    // In the unreadable group a valid group follows, so the error cannot pass as the end of the
    // list. The block of the older layout is cut after 260 characters: the header, the species
    // lines, the dates and the box corners are there, while zkind and the rest are gone.
    const std::vector<Case> cases = {
        {"zero particles", ctrl() + group(point("010000", "020000", 0, "Z")),
         "there are zero"},
        {"stops before it starts", ctrl() + group(point("030000", "020000", 500, "Z")),
         "Release stops before it begins."},
        {"outside the run", ctrl() + group(point("050000", "070000", 500, "Z")),
         "Release starts before simulation begins or ends"},
        {"no species", ctrl(0, "0") + group(point("010000", "020000", 500, "Z")),
         "AT LEAST ONE SPECIES MUST BE"},
        {"too many species", ctrl(2, "1, 1") + group(point("010000", "020000", 500, "Z")),
         "MAXIMUM NUMBER OF EMITTED SPECIES IS"},
        {"species number", ctrl(1, "1000") + group(point("010000", "020000", 500, "Z")),
         "A SPECIES NUMBER MUST LIE IN 0..999"},
        {"unreadable group",
         ctrl() + group(point("010000", "020000", 500, "A")) +
             group({"IDATE1=20120101", "PARTZ=10"}) +
             group(point("010000", "020000", 500, "C")),
         "GROUP: &release"},
        {"unreadable value", ctrl() + group({"IDATE1=20120101", "PARTS=many"}),
         "GROUP: &release"},
        {"old layout ending inside a block",
         old_layout({{"20120101", "010000", "20120101", "020000", 4.9, 44.9, 5.1, 45.1, 1, 50, 150,
                      500, 1.0, "A"}},
                    false)
             .substr(0, 260),
         "RELEASES"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        r.releases(k.file);
        const auto s = stop_of([&] { printed([&] { read_releases(r.m); }); });
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(contains(s.text(), k.expect)) << s.text();
        // rfind with position 0 is a test for the prefix, so this applies to both unreadable
        // cases. Their message has to give the full path of the file.
        if (k.name.rfind("unreadable", 0) == 0) {
            EXPECT_TRUE(contains(s.text(), r.opt + "RELEASES"));
        }
    }

    // a value of the older layout that is not a number
    RunDir r;
    std::string f = old_layout({{"20120101", "010000", "20120101", "020000", 4.9, 44.9, 5.1, 45.1, 1,
                                 50, 150, 500, 1.0, "A"}},
                               false);
    // The number of particles is the only line that ends in 500, since to_string writes the
    // heights with decimals, as in 50.000000. The four replaced characters include the line end.
    const std::size_t at = f.find("500\n");
    f.replace(at, 4, "five hundred\n");
    r.releases(f);
    const auto s = stop_of([&] { printed([&] { read_releases(r.m); }); });
    EXPECT_TRUE(contains(s.text(), "#### FATAL ERROR - FILE \"RELEASES\" IS            ####"));
}

TEST(ReadReleases, FilesThatCannotBeOpened) {
    RunDir r;  // no RELEASES
    const auto s = stop_of([&] { printed([&] { read_releases(r.m); }); });
    EXPECT_TRUE(contains(s.text(), "FATAL ERROR - FILE CONTAINING PARTICLE RELEASE POINTS"));

    RunDir r2;  // no output directory for the echo
    r2.releases(ctrl() + group(point("010000", "020000", 500, "A")));
    // RELEASES can be read here, so the stop must name the output directory and not the options
    // directory.
    std::filesystem::remove_all(r2.out);
    const auto s2 = stop_of([&] { printed([&] { read_releases(r2.m); }); });
    EXPECT_TRUE(contains(s2.text(), "  #### ZEPHYRAX MODEL ERROR! FILE \"RELEASES\"    #### "));
    EXPECT_TRUE(contains(s2.text(), "\n" + r2.out));
}

// ---- the older layout ------------------------------------------------------------------------

TEST(ReadReleases, OldLayoutPlainAndCommentedGiveTheSameTable) {
    // The all-zero third block ends the list, so the valid fourth block must not become a release
    // point. The second block has zkind 2 and other values than the first, which shows that fields
    // are not carried over.
    const std::vector<OldBlock> blocks = {
        {"20120101", "010000", "20120101", "020000", 4.9, 44.9, 5.1, 45.1, 1, 50, 150, 500, 2.5, "FIRST"},
        {"20120101", "030000", "20120101", "040000", 9.0, 50.0, 11.0, 52.0, 2, 0, 1000, 200, 1.5, "SECOND"},
        {"20120101", "000000", "20120101", "000000", 0, 0, 0, 0, 1, 0, 0, 1, 0, "        ignored"},
        {"20120101", "050000", "20120101", "060000", 1, 1, 2, 2, 1, 0, 0, 10, 0, "AFTER THE END"},
    };
    std::vector<std::vector<double>> tables;
    std::vector<std::string> echoes;
    for (bool commented : {false, true}) {
        SCOPED_TRACE(commented ? "commented" : "plain");
        RunDir r;
        r.releases(old_layout(blocks, commented));
        const std::string out = printed([&] { read_releases(r.m); });
        // the count includes the zero block; the list ends there
        // the count runs to the end of the file (the zero block and the block after it included)
        EXPECT_TRUE(contains(out, " Releasepoints :  4")) << out;
        ASSERT_EQ(r.m.com.numpoint, 2);
        auto& p = r.m.point;
        EXPECT_EQ(p.ireleasestart(1), 3600);
        EXPECT_EQ(p.kindz(2), 2);
        EXPECT_EQ(zx::rtrim(r.m.com.compoint[2]), "SECOND");
        // Collects the stored values of both points as doubles. Widening a float or an integer is
        // exact, so the tables can be compared with plain equality after the loop.
        std::vector<double> t;
        for (int i = 1; i <= 2; ++i)
            t.insert(t.end(), {p.xpoint1(i), p.ypoint1(i), p.xpoint2(i), p.ypoint2(i), p.zpoint1(i),
                               p.zpoint2(i), static_cast<double>(p.npart(i)), p.xmass(i, 1),
                               static_cast<double>(p.ireleaseend(i))});
        tables.push_back(t);
        const std::string echo = read_file(r.out + "RELEASES.namelist");
        echoes.push_back(echo);
        // the echo holds the zero block as well, and reads back as the namelist form
        RunDir r2;
        r2.releases(echo);
        printed([&] { read_releases(r2.m); });
        // A second pass through the namelist form must change nothing, even though the file began
        // in the older layout.
        EXPECT_EQ(read_file(r2.out + "RELEASES.namelist"), echo);
    }
    // Index 0 is the plain form and index 1 the commented one. Comment lines must affect neither
    // the table nor the echo.
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(echoes[0], echoes[1]);
}

// ---- species files ---------------------------------------------------------------------------

namespace {

// A species file in the fixed layout (58 lines), with the given value fields.
std::string fixed_species(const std::string& name, const std::vector<std::string>& values) {
    std::string s;
    for (int i = 1; i <= 6; ++i) s += "species header " + std::to_string(i) + "\n";
    s += name + "\n";
    const char* labels[] = {"decay",   "weta",    "wetb",   "crain", "csnow",  "ccn",  "in",
                            "reldiff", "henry",   "f0",     "dens",  "dquer",  "dsig", "dryvel",
                            "molar",   "ohc",     "ohd",    "ohn"};
    for (std::size_t i = 0; i < 18; ++i) {
        // The last two fields are 8 columns wide, the others 18. A value must not be longer than
        // its field, because the subtraction below is unsigned.
        const int w = i >= 16 ? 8 : 18;
        std::string v = values[i];
        v = std::string(static_cast<std::size_t>(w) - v.size(), ' ') + v;
        s += v + "   " + labels[i] + "\n";
    }
    s += "hour area point\n";
    // One factor differs in each table, the point factor of hour 12 and the area factor of day 7,
    // so a swapped column or a shifted row would be noticed.
    for (int h = 1; h <= 24; ++h) s += std::to_string(h) + " 1.0 " + (h == 12 ? "2.0" : "1.0") + "\n";
    s += "day area point\n";
    for (int d = 1; d <= 7; ++d) s += std::to_string(d) + (d == 7 ? " 0.5 1.0" : " 1.0 1.0") + "\n";
    return s;
}

// The order follows the labels in fixed_species. The density is given as 2500 without a decimal
// point on purpose, to exercise the implied decimal of the fixed format.
const std::vector<std::string> kAerosolFields = {
    "-999.9", "-9.9E-09", "0.00", "1.0", "1.0", "0.9", "0.1", "-9.9", "0.0", "0.0", "2500",
    "1.0E-06", "1.25", "-9.99", "29.00", "-9.99", "-9.9E-09", "2.00"};

}  // namespace

TEST(ReadSpecies, FixedLayoutMatchesNamelistAndEchoReadsBack) {
    RunDir r;
    r.species(4, fixed_species("AERO-TEST ", kAerosolFields));
    const std::string out = printed([&] { zx::readspecies(r.m.com.spec(), r.m.com.paths(), 4,
                                                          1); });
    auto& c = r.m.com;
    EXPECT_TRUE(contains(out, "SPECIES file not in NAMELIST format"));
    EXPECT_TRUE(contains(out, " SPECIES:   4  AERO-TEST   (AEROSOL) ")) << out;
    EXPECT_TRUE(contains(out, "  Particle CCN  efficiency (CCNeff): 0.90"));
    EXPECT_TRUE(contains(out, "  Dry deposition is turned         :   ON"));
    // 2500 without a decimal point under (e18.1): the last digit is the decimal
    EXPECT_FLOAT_EQ(c.density[1], 250.0f);
    EXPECT_FLOAT_EQ(c.dquer[1], 1.0e-6f);
    EXPECT_FLOAT_EQ(c.point_hour[1][12], 2.0f);
    EXPECT_FLOAT_EQ(c.area_dow[1][7], 0.5f);
    EXPECT_EQ(c.specnum[1], 4);
    const std::string echo = read_file(r.out + "SPECIES_004.namelist");

    // the echo as the species file: same values, same echo
    RunDir r2;
    r2.species(4, echo);
    printed([&] { zx::readspecies(r2.m.com.spec(), r2.m.com.paths(), 4, 1); });
    EXPECT_EQ(read_file(r2.out + "SPECIES_004.namelist"), echo);
    EXPECT_FLOAT_EQ(r2.m.com.density[1], 250.0f);
    EXPECT_FLOAT_EQ(r2.m.com.point_hour[1][12], 2.0f);
    EXPECT_EQ(r2.m.com.species[1], c.species[1]);
}

TEST(ReadSpecies, NamelistDefaultsGiveAGas) {
    RunDir r;
    r.species(7, "&SPECIES_PARAMS\n PSPECIES=\"CO\",\n /\n");
    const std::string out = printed([&] { zx::readspecies(r.m.com.spec(), r.m.com.paths(), 7,
                                                          1); });
    auto& c = r.m.com;
    EXPECT_TRUE(contains(out, " SPECIES:   7  CO          (GAS) ")) << out;
    EXPECT_TRUE(contains(out, "  Wet removal for gases      is turned: OFF "));
    EXPECT_TRUE(contains(out, "  Dry deposition for gases   is turned: OFF "));
    EXPECT_FLOAT_EQ(c.decay[1], -999.9f);
    EXPECT_FLOAT_EQ(c.dquer[1], 0.0f);
    EXPECT_FLOAT_EQ(c.area_hour[1][5], 1.0f);
    EXPECT_EQ(c.species[1], "CO        ");
    EXPECT_TRUE(file_exists(r.out + "SPECIES_007.namelist"));
}

TEST(ReadSpecies, RefusedDescriptions) {
    struct Case {
        std::string name, file;
        bool debug;
        std::string expect;
        bool to_stderr;
    };
    auto nl = [](const std::string& items) {
        return "&SPECIES_PARAMS\n PSPECIES=\"X\",\n" + items + " /\n";
    };
    const std::vector<Case> cases = {
        {"dsigma 0", nl(" PDQUER=1.0E-6, PDENSITY=2500.0,\n"), false, "in SPECIES_001", false},
        {"dsigma 1 in debug mode", nl(" PDQUER=1.0E-6, PDENSITY=2500.0, PDSIGMA=1.0,\n"), true,
         "dsigma", false},
        {"particle with reldiff", nl(" PDQUER=1.0E-6, PDENSITY=2500.0, PRELDIFF=1.0, PDSIGMA=1.5,\n"),
         false, "density>0 (SPECIES is a particle) implies reldiff <=0  ", true},
        {"aerosol without density", nl(" PDQUER=1.0E-6, PDSIGMA=1.5,\n"), false,
         "density<=0 (SPECIES is a gas) implies reldiff >0  ", true},
        {"no Henry constant", nl(" PWETA_GAS=1.0E-5, PWETB_GAS=0.62,\n"), false,
         "WET DEPOSITION SWITCHED ON, BUT NO HENRYS", false},
        {"gas and particle", nl(" PDENSITY=1000.0, PRELDIFF=1.0,\n"), false,
         "IS CORRUPT. SPECIES CANNOT BE BOTH", false},
        {"fixed layout ending early",
         fixed_species("SHORT", kAerosolFields).substr(0, fixed_species("SHORT", kAerosolFields).find("hour area")),
         false, "SPECIES_001", false},
        {"unknown item", nl(" PNOSUCH=1.0,\n"), false, "SPECIES_001", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        r.m.com.debug_mode = k.debug;
        r.species(1, k.file);
        const auto s = stop_of([&] { printed([&] { zx::readspecies(r.m.com.spec(), r.m.com.paths(),
                                                                   1, 1); }); });
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.to_stderr, k.to_stderr);
        EXPECT_TRUE(contains(s.text(), k.expect)) << s.text();
    }
    // a fixed layout that ends early names the line that is missing
    RunDir r;
    std::string f = fixed_species("SHORT", kAerosolFields);
    f = f.substr(0, f.find("hour area"));  // 25 lines
    r.species(1, f);
    const auto s = stop_of([&] { printed([&] { zx::readspecies(r.m.com.spec(), r.m.com.paths(), 1,
                                                               1); }); });
    EXPECT_TRUE(contains(s.text(), "26")) << s.text();
    // the echo cannot be written
    RunDir r4;
    r4.species(1, kAirTracer);
    std::filesystem::remove_all(r4.out);
    const auto s4 = stop_of([&] { printed([&] { zx::readspecies(r4.m.com.spec(), r4.m.com.paths(),
                                                                1, 1); }); });
    EXPECT_TRUE(contains(s4.text(), "#### ZEPHYRAX MODEL ERROR! FILE \"SPECIES_001.namelist\n")) << s4.text();
    EXPECT_TRUE(contains(s4.text(), "\n" + r4.out)) << s4.text();
    // a missing file
    RunDir r3;
    const auto s3 = stop_of([&] { printed([&] { zx::readspecies(r3.m.com.spec(), r3.m.com.paths(),
                                                                9, 1); }); });
    EXPECT_TRUE(contains(s3.text(), "CANNOT BE FOUND: CREATE FILE"));
    EXPECT_TRUE(contains(s3.text(), "SPECIES/SPECIES_009"));
}

// ---- derived constants -----------------------------------------------------------------------

TEST(SpeciesConstants, SwitchesPerSpeciesKind) {
    struct Case {
        std::string name, file;
        bool wetdep, drydep, ohrea;
        // The file gives a half-life and the model keeps a rate, ln 2 / half-life: 3600 s gives
        // about 1.93E-4 per second. The marker -999.9 becomes a small negative rate, and a
        // half-life of 0 gives 0 instead of a division by zero.
        float decay;  // expected rate (1/s); NAN: not checked
    };
    // The molar weight is always included, so the cases differ only in the items passed in.
    auto nl = [](const std::string& items) {
        return "&SPECIES_PARAMS\n PSPECIES=\"X\",\n PWEIGHTMOLAR=29.0,\n" + items + " /\n";
    };
    const std::vector<Case> cases = {
        {"passive tracer", nl(""), false, false, false, 0.693147f / -999.9f},
        {"decaying tracer", nl(" PDECAY=3600.0,\n"), false, false, false, 0.693147f / 3600.0f},
        {"half-life 0 is no decay", nl(" PDECAY=0.0,\n"), false, false, false, 0.0f},
        {"soluble gas",
         nl(" PWETA_GAS=9.99E-5, PWETB_GAS=0.62, PHENRY=1.0E5, PRELDIFF=1.9,\n"), true, true,
         false, NAN},
        {"gas with prescribed velocity", nl(" PDRYVEL=0.5,\n"), false, true, false, NAN},
        {"aerosol in cloud only",
         nl(" PDQUER=1.0E-6, PDENSITY=2500.0, PDSIGMA=1.25, PCCN_AERO=0.9,\n"), true, true,
         false, NAN},
        {"OH reaction", nl(" POHCCONST=1.0E-12, POHDCONST=1000.0,\n"), false, false, true, NAN},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        // Replaces the default tracer. It has to happen before read_releases, which reads the
        // species file named in the control group.
        r.species(1, k.file);
        r.releases(ctrl() + group(point("010000", "020000", 500, "A")));
        const std::string out = printed([&] { read_releases(r.m); });
        auto& c = r.m.com;
        // With a single species, the overall switch and the switch of that species must agree.
        EXPECT_EQ(c.wetdep, k.wetdep);
        EXPECT_EQ(c.wetdepspec[1], k.wetdep);
        EXPECT_EQ(c.drydep, k.drydep);
        EXPECT_EQ(c.drydepspec[1], k.drydep);
        EXPECT_EQ(c.dep, k.wetdep || k.drydep);
        EXPECT_EQ(c.ohrea, k.ohrea);
        // NAN compares unequal even to itself, so it can mark a rate that is not checked but has
        // to be tested with isnan.
        if (!std::isnan(k.decay)) {
            EXPECT_FLOAT_EQ(c.decay[1], k.decay);
        }
        if (k.name == "soluble gas") {
            EXPECT_TRUE(contains(out, "  Below-cloud scavenging: ON"));
            EXPECT_TRUE(contains(out, "  In-cloud scavenging: OFF"));
            // The resistance follows from the Henry constant: 1.0E5 / 3000 is about 33.3, and its
            // inverse is 0.03.
            EXPECT_FLOAT_EQ(c.rm[1], 1.0f / (1.0e5f / 3000.0f));
        }
        if (k.name == "aerosol in cloud only") {
            EXPECT_TRUE(contains(out, "  Below-cloud scavenging: OFF"));
            EXPECT_TRUE(contains(out, "  In-cloud scavenging: ON"));
        }
        if (k.name == "gas with prescribed velocity") {
            // The file gives the velocity in cm/s and the model keeps m/s, so 0.5 becomes 0.005.
            EXPECT_FLOAT_EQ(c.dryvel[1], 0.005f);
        }
    }
}

TEST(SpeciesConstants, MixingRatioOutputNeedsAMolarWeight) {
    for (int iout : {1, 2, 3}) {
        // Both the marker for a value not given and an explicit zero count as invalid, since
        // mixing ratio output divides by the weight.
        for (const char* w : {"-999.9", "0.0"}) {
            SCOPED_TRACE(std::to_string(iout) + " " + w);
            RunDir r;
            r.m.com.iout_kind = iout;
            r.species(1, std::string("&SPECIES_PARAMS\n PSPECIES=\"X\",\n PWEIGHTMOLAR=") + w + ",\n /\n");
            r.releases(ctrl() + group(point("010000", "020000", 500, "A")));
            // Kind 1 writes concentrations only and needs no weight. Kinds 2 and 3 include mixing
            // ratios and must stop.
            if (iout == 1) {
                EXPECT_NO_THROW(printed([&] { read_releases(r.m); }));
            } else {
                const auto s = stop_of([&] { printed([&] { read_releases(r.m); }); });
                EXPECT_TRUE(contains(s.text(), "For mixing ratio output, valid molar weight"));
            }
        }
    }
}

TEST(SpeciesConstants, AerosolSizeClassesFollowStokesSettling) {
    RunDir r;
    r.species(1,
              "&SPECIES_PARAMS\n PSPECIES=\"DUST\",\n PDQUER=1.0E-6, PDENSITY=2500.0,\n"
              " PDSIGMA=1.25, PWEIGHTMOLAR=29.0,\n /\n");
    r.releases(ctrl() + group(point("010000", "020000", 500, "A")));
    const std::string out = printed([&] { read_releases(r.m); });
    auto& c = r.m.com;
    // The file gives 1.0E-6 m. After the constants are derived the stored diameter is 1.0.
    EXPECT_FLOAT_EQ(c.dquer[1], 1.0f);  // in micrometres
    EXPECT_TRUE(contains(out, "Average settling velocity:"));

    // independent evaluation in double precision: log-normal classes between d/s^3 and d*s^3
    const double d = 1.0e-6, s = 1.25, rho = 2500.0, g = 9.81, mu = 1.81e-5, nu = 1.5e-5;
    const double kT = 1.38e-23 * 293.15, lambda2 = 1.306e-7;
    double sumf = 0, vsetaver = 0, imax = 0, fmax = 0, cunlast = 0;
    // The exponent runs from -3 to 3 in steps of 6 / 11, so the bounds fit only if zx::ni is 11.
    // Class 1 starts at d / s^3 and class 11 ends at d x s^3.
    for (int i = 1; i <= zx::ni; ++i) {
        const double lo = d * std::pow(s, (i - 1) * 6.0 / 11.0 - 3.0);
        const double hi = d * std::pow(s, i * 6.0 / 11.0 - 3.0);
        // The share of a class is the difference of the cumulative log-normal distribution at its
        // two bounds.
        const double fr = 0.5 * (std::erf(std::log(hi / d) / (std::sqrt(2.0) * std::log(s))) -
                                 std::erf(std::log(lo / d) / (std::sqrt(2.0) * std::log(s))));
        // The geometric mean stands for the class. In class 6 the bounds lie evenly around d, so
        // the mean is d itself and this class holds the largest share.
        const double dm = std::sqrt(lo * hi);
        const double kn = lambda2 / dm;
        // Slip correction: for 1 micrometre kn is 0.1306 and cc about 1.16. With it the settling
        // velocity comes to about 8.8E-5 m/s.
        const double cc = 1.0 + kn * (1.257 + 0.4 * std::exp(-1.1 / kn));
        const double vs = rho * g * dm * dm * cc / (18.0 * mu);  // Stokes with slip correction
        const double diff = kT * cc / (3.0 * M_PI * mu * dm);
        // The Schmidt number, viscosity over diffusivity, raised to -2/3, which is the form the
        // model stores.
        const double sc = std::pow(nu / diff, -2.0 / 3.0);
        // The tolerance is relative to the share but never falls below 2E-8, because the outer
        // classes are so small that single precision could not meet a purely relative bound.
        EXPECT_NEAR(c.fract(1, i), fr, 2e-5 * std::max(fr, 1e-3)) << i;
        EXPECT_NEAR(c.vset(1, i), vs, 1e-4 * vs) << i;
        EXPECT_NEAR(c.schmi(1, i), sc, 1e-4 * sc) << i;
        // The sums use the model's own class values, not the reference ones, so the checks after
        // the loop test how the averages are formed and do not repeat the class checks.
        sumf += c.fract(1, i);
        // Settling is stored as a negative, downward velocity, hence the subtraction of a positive
        // product.
        vsetaver -= c.vset(1, i) * c.fract(1, i);
        if (c.fract(1, i) > fmax) {
            fmax = c.fract(1, i);
            imax = i;
        }
        cunlast = cc;
    }
    // the bounds span 0.512 to 1.953 micrometres; the tails beyond 3 sigma are dropped
    EXPECT_NEAR(d / (s * s * s), 0.512e-6, 1e-12);
    // Three standard deviations on each side hold about 0.9973 of the distribution. The shares are
    // not rescaled to 1.
    EXPECT_NEAR(sumf, std::erf(3.0 / std::sqrt(2.0)), 1e-5);
    EXPECT_EQ(imax, 6);
    EXPECT_NEAR(c.vsetaver[1], vsetaver, 1e-6 * std::fabs(vsetaver));
    EXPECT_NEAR(c.cunningham[1], cunlast * sumf, 1e-4);
    // a 1 um particle of 2500 kg/m3 settles at about 8e-5 m/s
    EXPECT_NEAR(-c.vsetaver[1], 8.5e-5, 1.5e-5);
}

TEST(SpeciesConstants, SettlingSwitchedOffForMixedPoints) {
    // the build holds one species, so a point never carries two: settling stays on
    RunDir r;
    r.releases(ctrl() + group(point("010000", "020000", 500, "A")));
    const std::string out = printed([&] { read_releases(r.m); });
    EXPECT_EQ(r.m.com.lsettling, 1);
    EXPECT_FALSE(contains(out, "settling disabled"));
}

// ---- release boxes in grid units -------------------------------------------------------------

namespace {

// n points with the given boxes (degrees) straight into the table.
void set_points(zx::Model& m, const std::vector<std::array<double, 4>>& boxes) {
    // Fills the table by hand, without RELEASES or its reader, so that a test can place box edges
    // exactly on a grid line. The caller sets up the grid itself. Each box is lon1, lat1, lon2,
    // lat2.
    auto& c = m.com;
    auto& p = m.point;
    const int n = static_cast<int>(boxes.size());
    c.numpoint = n;
    c.nspec = 1;
    const zx::Bounds P{1, n};
    for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(P);
    p.zpoint1.allocate(P);
    p.zpoint2.allocate(P);
    p.kindz.allocate(P);
    p.npart.allocate(P);
    p.ireleasestart.allocate(P);
    p.ireleaseend.allocate(P);
    p.xmass.allocate(P, zx::Bounds{1, zx::maxspec});
    // Names are indexed from 1 and there is one slot beyond maxpoint, shared by all later points.
    // Together with the unused slot 0 that makes maxpoint + 2.
    c.compoint.assign(zx::maxpoint + 2, std::string(45, ' '));
    for (int i = 1; i <= n; ++i) {
        p.xpoint1(i) = boxes[i - 1][0];
        p.ypoint1(i) = boxes[i - 1][1];
        p.xpoint2(i) = boxes[i - 1][2];
        p.ypoint2(i) = boxes[i - 1][3];
        // Every value is derived from the point number, so after a removal it shows which point a
        // row came from and whether all its fields moved together.
        p.npart(i) = 100 * i;
        p.xmass(i, 1) = static_cast<float>(i);
        p.ireleasestart(i) = 10 * i;
        p.ireleaseend(i) = 20 * i;
        p.zpoint2(i) = static_cast<float>(i);
        c.compoint[i] = zx::pad_to("POINT " + std::to_string(i), 45);
    }
}

void regional(zx::com_mod& c) {
    // 0 to 20 E, 40 to 60 N at 0.5 degrees
    set_lonlat_grid(c, 0.0f, 40.0f, 0.5f, 41, 41);
    // The counts and flags left by the global set-up must be replaced too, as the domain tests
    // depend on them.
    c.nx = 41;
    c.ny = 41;
    c.xglobal = c.sglobal = c.nglobal = false;
}

}  // namespace

TEST(CoordTrafo, GlobalGridKeepsPolarBoxesInsideThePolarRows) {
    RunDir r;  // global 2-degree grid from -180, -90
    set_points(r.m, {{-180.0, -90.0, 178.0, 90.0}, {10.0, 45.0, 12.0, 47.0}});
    const std::string out = printed([&] { zx::coordtrafo(r.m.point, r.m.com.releases(),
                                                         r.m.com.grid(), r.m.com.spec()); });
    auto& p = r.m.point;
    ASSERT_EQ(r.m.com.numpoint, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(p.ypoint1(1)), 1e-6f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.ypoint2(1)), 89.99992f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.xpoint1(1)), 0.0f);  // no longitude test on a global grid
    EXPECT_FLOAT_EQ(static_cast<float>(p.xpoint1(2)), 95.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.ypoint2(2)), 68.5f);
    EXPECT_FALSE(contains(out, "NOTICE"));
}

TEST(CoordTrafo, RegionalGridRemovesPointsOutsideAndKeepsTheRestInOrder) {
    RunDir r;
    regional(r.m.com);
    set_points(r.m, {{5.0, 45.0, 6.0, 46.0},
                     {5.0, 40.0, 6.0, 41.0},     // south edge on the first row: outside
                     {10.0, 50.0, 20.0, 51.0},   // reaches the last column: outside
                     {12.0, 55.0, 13.0, 56.0}});
    const std::string out = printed([&] { zx::coordtrafo(r.m.point, r.m.com.releases(),
                                                         r.m.com.grid(), r.m.com.spec()); });
    auto& c = r.m.com;
    auto& p = r.m.point;
    ASSERT_EQ(c.numpoint, 2);
    // free-format lines of the texts " NOTICE: ...", " IT IS REMOVED NOW ... ", " COMMENT: "
    EXPECT_TRUE(contains(out, "  NOTICE: RELEASE POINT OUT OF DOMAIN DETECTED.\n"
                              "  IT IS REMOVED NOW ... \n"
                              "  COMMENT: POINT 2" + std::string(38, ' ') + "\n"))
        << out;
    EXPECT_TRUE(contains(out, " COMMENT: POINT 3"));
    // the former point 4 is now point 2, with all it carries
    EXPECT_FLOAT_EQ(static_cast<float>(p.xpoint1(2)), 24.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.ypoint1(2)), 30.0f);
    EXPECT_EQ(p.npart(2), 400);
    EXPECT_FLOAT_EQ(p.xmass(2, 1), 4.0f);
    EXPECT_EQ(p.ireleasestart(2), 40);
    EXPECT_EQ(p.ireleaseend(2), 80);
    EXPECT_FLOAT_EQ(p.zpoint2(2), 4.0f);
    EXPECT_EQ(zx::rtrim(c.compoint[2]), "POINT 4");
}

TEST(CoordTrafo, DateLineWrapOfTheReleaseReader) {
    // on the global grid from -180 (last column at 180): 179 stays, 185 and -190 are wrapped
    RunDir r;
    r.releases(ctrl() + group(point("010000", "020000", 500, "EAST", 179.1)) +
               group(point("010000", "020000", 500, "BEYOND", 185.1)) +
               group(point("010000", "020000", 500, "WEST", -190.1)));
    printed([&] { read_releases(r.m); });
    auto& p = r.m.point;
    EXPECT_NEAR(p.xpoint1(1), 179.0, 1e-4);
    EXPECT_NEAR(p.xpoint1(2), -175.0, 1e-4);
    EXPECT_NEAR(p.xpoint1(3), 169.8, 1e-4);
    printed([&] { zx::coordtrafo(r.m.point, r.m.com.releases(), r.m.com.grid(), r.m.com.spec()); });
    ASSERT_EQ(r.m.com.numpoint, 3);
    EXPECT_NEAR(p.xpoint1(1), 179.5, 1e-4);
    EXPECT_NEAR(p.xpoint1(2), 2.5, 1e-4);
}

TEST(ReadReleases, PointsBeyondTheThousandthShareTheLastName) {
    RunDir r;
    std::string f = ctrl();
    for (int i = 1; i <= 1002; ++i) {
        // the last point lies west of a regional grid and is removed later
        char name[8];
        std::snprintf(name, sizeof name, "P%d", i);
        f += group(point("010000", "020000", 200, name, i == 1002 ? -50.0 : 5.0));
    }
    r.releases(f);
    printed([&] { read_releases(r.m); });
    auto& c = r.m.com;
    ASSERT_EQ(c.numpoint, 1002);
    EXPECT_EQ(zx::rtrim(c.compoint[1000]), "P1000");
    EXPECT_EQ(zx::rtrim(c.compoint[1001]), "P1002");
    // the notice of a removed point beyond the 1000th shows the shared name
    regional(c);
    const std::string out = printed([&] { zx::coordtrafo(r.m.point, r.m.com.releases(),
                                                         r.m.com.grid(), r.m.com.spec()); });
    EXPECT_EQ(c.numpoint, 1001);
    EXPECT_TRUE(contains(out, " COMMENT: P1002")) << out.substr(0, 400);
}

TEST(CoordTrafo, NoPointLeftStops) {
    RunDir r;
    regional(r.m.com);
    set_points(r.m, {{30.0, 45.0, 31.0, 46.0}});
    testing::internal::CaptureStdout();
    const auto s = stop_of([&] { zx::coordtrafo(r.m.point, r.m.com.releases(), r.m.com.grid(),
                                                r.m.com.spec()); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "NOTICE: RELEASE POINT OUT OF DOMAIN DETECTED."));
    EXPECT_EQ(s.text(), "  ZEPHYRAX MODEL SUBROUTINE COORDTRAFO: ERROR ! \n"
                        "  NO PARTICLE RELEASES ARE DEFINED!\n"
                        "  CHECK FILE RELEASES...");
    EXPECT_EQ(s.status, 1);

    RunDir r0;
    r0.m.com.numpoint = 0;
    EXPECT_TRUE(contains(stop_of([&] {
                             zx::coordtrafo(r0.m.point, r0.m.com.releases(), r0.m.com.grid(),
                                            r0.m.com.spec());
                         }).text(),
                         "CHECK FILE RELEASES..."));
}
