// Receptor points: both layouts of RECEPTORS, the checks, the echo read back as input, and the
// two header records of the receptor files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/model.hpp"
#include "stop_helpers.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

// The settings are those of a forward run, because readreceptors reads nothing when ldirect is
// negative. Tests that need a regional grid or another output kind overwrite the fields before
// they call the reader. Each RunDir has its own directories, so an echo can be moved to a second
// run and compared there.
struct RunDir : RunDirs {
    zx::Model m;
    RunDir() {
        set_paths(m);
        auto& c = m.com;
        // global 2-degree grid from 180 W, 90 S (wrap column at 180 E)
        c.ldirect = 1;
        // 181 columns are 360 / 2 + 1: the column at 180 E repeats the one at 180 W.
        set_lonlat_grid(c, -180.0f, -90.0f, 2.0f, 181, 91);
        c.xglobal = true;
        c.iout_kind = 1;
    }
};

// An empty argument leaves the item out of the group. To write a blank name a test has to pass a
// single space, which is not empty and so still produces a RECEPTOR item.
std::string group(const std::string& name, const std::string& lon, const std::string& lat) {
    std::string s = "&RECEPTORS\n";
    if (!name.empty()) s += " RECEPTOR=\"" + name + "\",\n";
    if (!lon.empty()) s += " LON=" + lon + ",\n";
    if (!lat.empty()) s += " LAT=" + lat + ",\n";
    return s + " /\n";
}

// The older layout: five header lines, then 12 lines per receptor.
std::string old_entry(const std::string& name, const std::string& lon, const std::string& lat) {
    // Right-aligns a coordinate in its columns. The comparison guards the unsigned subtraction
    // when the text is longer than the field.
    auto pad = [](const std::string& v, std::size_t w) {
        return std::string(w > v.size() ? w - v.size() : 0, ' ') + v;
    };
    // Each of the three values stands on the fourth line of its own group of four, which makes 12
    // lines. The name is left-aligned, the coordinates fill 11 columns.
    return "-\n-\n-\n    " + name + "\n-\n-\n-\n    " + pad(lon, 11) + "\n-\n-\n-\n    " +
           pad(lat, 11) + "\n";
}
const char* old_header = "h1\nh2\nh3\nh4\nh5\n";

}  // namespace

TEST(ReadReceptors, NamelistFormPositionsAreasAndEcho) {
    RunDir r;
    write_file(r.opt + "RECEPTORS",
               group("EQUATOR", "10.0", "0.0") + group("NORTH", "-30.5", "60.0") +
                   group("", "", "61.0"));  // the name and lon kept from the group before
    zx::readreceptors(r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(), r.m.com.paths());
    auto& c = r.m.com;
    ASSERT_EQ(c.numreceptor, 2);  // the third group leaves lon out: the list ends there
    EXPECT_FLOAT_EQ(c.xreceptor[1], 95.0f);
    EXPECT_FLOAT_EQ(c.yreceptor[1], 45.0f);
    EXPECT_FLOAT_EQ(c.xreceptor[2], 74.75f);
    EXPECT_EQ(c.receptorname[1], "EQUATOR         ");
    // cell area at the equator of a 2-degree grid: (2 pi R / 180)^2
    EXPECT_NEAR(c.receptorarea[1], 4.9457e10, 0.0001e10);
    EXPECT_NEAR(c.receptorarea[2] / c.receptorarea[1], std::cos(60.0 * M_PI / 180.0), 1e-6);

    const std::string echo = read_file(r.out + "RECEPTORS.namelist");
    RunDir r2;
    write_file(r2.opt + "RECEPTORS", echo);
    zx::readreceptors(r2.m.com.receptors(), r2.m.com.grid(), r2.m.com.settings(), r2.m.com.paths());
    EXPECT_EQ(read_file(r2.out + "RECEPTORS.namelist"), echo);
    ASSERT_EQ(r2.m.com.numreceptor, 2);
    EXPECT_EQ(r2.m.com.yreceptor[2], c.yreceptor[2]);
    EXPECT_EQ(r2.m.com.receptorname[2], c.receptorname[2]);
}

TEST(ReadReceptors, OldLayoutSkipsBlankEntriesAndEchoesAsNamelist) {
    RunDir r;
    // 10.5 written as 105000: the last four digits are decimals
    write_file(r.opt + "RECEPTORS", std::string(old_header) + old_entry("EQUATOR", "105000", "0.0") +
                                        old_entry("", "0.0", "0.0") + old_entry("NORTH", "-30.5", "60.0"));
    zx::readreceptors(r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(), r.m.com.paths());
    auto& c = r.m.com;
    ASSERT_EQ(c.numreceptor, 2);
    EXPECT_FLOAT_EQ(c.xreceptor[1], 95.25f);
    EXPECT_EQ(zx::rtrim(c.receptorname[2]), "NORTH");

    RunDir r2;
    write_file(r2.opt + "RECEPTORS", group("EQUATOR", "10.5", "0.0") + group("NORTH", "-30.5", "60.0"));
    zx::readreceptors(r2.m.com.receptors(), r2.m.com.grid(), r2.m.com.settings(), r2.m.com.paths());
    EXPECT_EQ(read_file(r.out + "RECEPTORS.namelist"), read_file(r2.out + "RECEPTORS.namelist"));

    // a blank receptor at 0, 0 is kept in the namelist form
    RunDir r3;
    write_file(r3.opt + "RECEPTORS", group(" ", "0.0", "0.0"));
    zx::readreceptors(r3.m.com.receptors(), r3.m.com.grid(), r3.m.com.settings(), r3.m.com.paths());
    EXPECT_EQ(r3.m.com.numreceptor, 1);
}

TEST(ReadReceptors, BackwardRunsReadNothing) {
    RunDir r;
    r.m.com.ldirect = -1;
    r.m.com.numreceptor = 5;
    zx::readreceptors(r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(),
                      r.m.com.paths());  // no RECEPTORS file needed
    EXPECT_EQ(r.m.com.numreceptor, 0);
    EXPECT_FALSE(file_exists(r.out + "RECEPTORS.namelist"));
}

TEST(ReadReceptors, RefusedInputs) {
    std::string twenty, twentyone;
    for (int i = 1; i <= 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%d", i);
        twenty += group(name, "1.0", "1.0");
    }
    twentyone = twenty + group("R21", "1.0", "1.0");
    struct Case {
        std::string name, file, expect;
        bool regional;
    };
    const std::vector<Case> cases = {
        {"21 receptors", twentyone, "TOO MANY RECEPTOR", false},
        {"unreadable group", group("A", "1.0", "1.0") + "&RECEPTORS\n RECEPTOR=\"B\",\n LON=x1,\n /\n" +
                                 group("C", "1.0", "1.0"),
         "&receptors", false},
        {"unknown item", group("A", "1.0", "1.0") + "&RECEPTORS\n RECEPTOR=\"B\",\n HEIGHT=10.0,\n /\n",
         "&receptors", false},
        {"north of the grid", group("A", "1.0", "35.0") + group("HIGH", "1.0", "40.0"),
         "RECEPTOR HIGH", true},
        {"west of the grid", group("WEST", "-1.0", "45.0"), "OUTSIDE THE METEOROLOGICAL DOMAIN",
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        if (k.regional) {
            // 0 to 20 E, 30 to 39.5 N
            r.m.com.xlon0 = 0.0f;
            r.m.com.ylat0 = 30.0f;
            r.m.com.dx = r.m.com.dy = 0.5f;
            r.m.com.nxmin1 = 40;
            r.m.com.nymin1 = 19;
            r.m.com.xglobal = false;
        }
        write_file(r.opt + "RECEPTORS", k.file);
        const auto s = stop_of([&] { zx::readreceptors(r.m.com.receptors(), r.m.com.grid(),
                                                       r.m.com.settings(), r.m.com.paths()); });
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(contains(s.text(), k.expect)) << s.text();
    }
    RunDir ok;
    write_file(ok.opt + "RECEPTORS", twenty);
    zx::readreceptors(ok.m.com.receptors(), ok.m.com.grid(), ok.m.com.settings(), ok.m.com.paths());
    EXPECT_EQ(ok.m.com.numreceptor, 20);
    RunDir none;
    EXPECT_TRUE(contains(stop_of([&] { zx::readreceptors(none.m.com.receptors(), none.m.com.grid(),
                                                         none.m.com.settings(),
                                                         none.m.com.paths()); }).text(),
                         "#### ZEPHYRAX MODEL ERROR! FILE \"RECEPTORS\"  #### "));
    // the echo cannot be created: its own box, naming the output directory
    RunDir noout;
    write_file(noout.opt + "RECEPTORS", group("A", "1.0", "1.0"));
    std::filesystem::remove_all(noout.out);
    const std::string t = stop_of([&] { zx::readreceptors(noout.m.com.receptors(),
                                                          noout.m.com.grid(),
                                                          noout.m.com.settings(),
                                                          noout.m.com.paths()); }).text();
    EXPECT_TRUE(contains(t, "  #### ZEPHYRAX MODEL ERROR! FILE \"RECEPTORS\"    #### \n")) << t;
    EXPECT_TRUE(contains(t, "\n" + noout.out)) << t;
}

// ---- receptor files ---------------------------------------------------------------------------

namespace {

struct Rec {
    // The two defaults differ, so a record whose markers were never filled in cannot pass as a
    // matching pair.
    int32_t len1 = -1, len2 = -2;
    std::string data;
};

// Records of a file by their length markers, read independently of the writer.
std::vector<Rec> records(const std::string& file) {
    const std::string b = read_file(file);
    std::vector<Rec> out;
    std::size_t p = 0;
    // A record is a 4-byte length, the data and the same length again. Reading ends once fewer
    // than four bytes remain, so an empty file gives an empty list.
    while (p + 4 <= b.size()) {
        Rec r;
        std::memcpy(&r.len1, b.data() + p, 4);
        p += 4;
        r.data = b.substr(p, static_cast<std::size_t>(r.len1));
        p += static_cast<std::size_t>(r.len1);
        std::memcpy(&r.len2, b.data() + p, 4);
        p += 4;
        out.push_back(r);
    }
    return out;
}

}  // namespace

TEST(OpenReceptors, HeaderRecordsPerOutputKind) {
    for (int iout : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(iout);
        RunDir r;
        r.m.com.iout_kind = iout;
        write_file(r.opt + "RECEPTORS", group("A", "10.5", "0.0") + group("B", "-30.5", "60.0") +
                                            group("C", "100.0", "-45.0"));
        zx::readreceptors(r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(), r.m.com.paths());
        zx::openreceptors(r.m.com.open(), r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(),
                          r.m.com.paths());
        const bool conc = iout == 1 || iout == 3 || iout == 5, pptv = iout == 2 || iout == 3;
        EXPECT_EQ(r.m.com.unitoutrecept != nullptr, conc);
        EXPECT_EQ(r.m.com.unitoutreceptppt != nullptr, pptv);
        r.m.com.unitoutrecept.reset();  // closes the files
        r.m.com.unitoutreceptppt.reset();
        EXPECT_EQ(file_exists(r.out + "receptor_conc"), conc);
        EXPECT_EQ(file_exists(r.out + "receptor_pptv"), pptv);
        for (const char* f : {"receptor_conc", "receptor_pptv"}) {
            if (!file_exists(r.out + f)) continue;
            const auto recs = records(r.out + f);
            ASSERT_EQ(recs.size(), 2u);
            EXPECT_EQ(recs[0].len1, 48);
            EXPECT_EQ(recs[0].len2, 48);
            EXPECT_EQ(recs[0].data.substr(16, 16), "B               ");
            EXPECT_EQ(recs[1].len1, 24);
            EXPECT_EQ(recs[1].len2, 24);
            float v[6];
            std::memcpy(v, recs[1].data.data(), 24);
            EXPECT_FLOAT_EQ(v[0], 10.5f);
            EXPECT_FLOAT_EQ(v[1], 0.0f);
            EXPECT_FLOAT_EQ(v[3], 60.0f);
            EXPECT_FLOAT_EQ(v[4], 100.0f);
        }
        if (iout == 3) {
            EXPECT_EQ(read_file(r.out + "receptor_conc"), read_file(r.out + "receptor_pptv"));
        }
    }
    // no receptors: no files
    RunDir r;
    r.m.com.numreceptor = 0;
    zx::openreceptors(r.m.com.open(), r.m.com.receptors(), r.m.com.grid(), r.m.com.settings(),
                      r.m.com.paths());
    EXPECT_FALSE(file_exists(r.out + "receptor_conc"));
}
