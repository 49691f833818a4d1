// The output-grid readers: both layouts, the checks, the echo read back as input.
#include <gtest/gtest.h>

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

// Each run has its own options and output directory and its own model, so an echo or a stored
// value from one call of a reader cannot reach another. Tests that read an echo back therefore
// build a second RunDir. The grid has 41 points a side at 0.5 degrees, which is 40 intervals or 20
// degrees.
struct RunDir : RunDirs {
    zx::Model m;
    RunDir() {
        set_paths(m);
        auto& c = m.com;
        // meteorological grid 0 to 20 E, 40 to 60 N at 0.5 degrees
        set_lonlat_grid(c, 0.0f, 40.0f, 0.5f, 41, 41);
    }
};

// Numbers come in as text, so a test controls exactly how a value is spelled in the file. An empty
// dx or levels leaves that item out of the group altogether, which is not the same as writing a
// zero.
std::string outgrid(const std::string& lon0, const std::string& lat0, int nx, int ny,
                    const std::string& dx, const std::string& dy, const std::string& levels) {
    std::string s = "&OUTGRID\n OUTLON0=" + lon0 + ",\n OUTLAT0=" + lat0 + ",\n NUMXGRID=" +
                    std::to_string(nx) + ",\n NUMYGRID=" + std::to_string(ny) + ",\n";
    if (!dx.empty()) s += " DXOUT=" + dx + ",\n";
    s += " DYOUT=" + dy + ",\n";
    if (!levels.empty()) s += " OUTHEIGHTS=" + levels + ",\n";
    return s + " /\n";
}

// The older layout: 8 skipped lines before each header value's line, in its columns.
std::string old_outgrid(const std::string& lon0, const std::string& lat0, const std::string& nx,
                        const std::string& ny, const std::string& dx, const std::string& dy,
                        const std::vector<std::string>& levels) {
    // Right-aligns v in w columns, because the older layout is read by column. The size test keeps
    // the unsigned subtraction from wrapping when v is longer than w; such a value is written
    // whole.
    auto pad = [](const std::string& v, std::size_t w) {
        return std::string(w > v.size() ? w - v.size() : 0, ' ') + v;
    };
    std::string s;
    for (int i = 1; i <= 8; ++i) s += "header " + std::to_string(i) + "\n";
    // Four blanks come first, then the value in its w columns, then trailing text. Three separator
    // lines follow, except after the last value.
    auto field = [&](const std::string& v, std::size_t w, bool last = false) {
        s += "    " + pad(v, w) + "   value\n";
        if (!last) s += "-\n-\n-\n";
    };
    field(lon0, 11);
    field(lat0, 11);
    field(nx, 5);
    field(ny, 5);
    field(dx, 12);
    // The last header value gets no separators, since the level loop writes its own three lines
    // before each level.
    field(dy, 12, true);
    // A level takes four lines, the value in 7 columns after four blanks. With an empty list the
    // file ends at dy, which is the form the nest tests use.
    for (const auto& l : levels) s += "-\n-\n-\n    " + pad(l, 7) + "  level\n";
    return s;
}

}  // namespace

TEST(ReadOutgrid, NamelistFormLevelsHalvesShiftsAndEcho) {
    RunDir r;
    write_file(r.opt + "OUTGRID", outgrid("2.0", "41.0", 16, 12, "0.5", "0.25", "100.0, 500.0, 1000.0"));
    zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(), r.m.com.paths());
    auto& c = r.m.com;
    auto& o = r.m.outg;
    EXPECT_EQ(c.numxgrid, 16);
    EXPECT_EQ(c.numygrid, 12);
    ASSERT_EQ(c.numzgrid, 3);
    EXPECT_FLOAT_EQ(o.outheight(3), 1000.0f);
    EXPECT_FLOAT_EQ(o.outheighthalf(1), 50.0f);
    EXPECT_FLOAT_EQ(o.outheighthalf(2), 300.0f);
    EXPECT_FLOAT_EQ(o.outheighthalf(3), 750.0f);
    EXPECT_FLOAT_EQ(c.xoutshift, -2.0f);
    EXPECT_FLOAT_EQ(c.youtshift, -1.0f);
    // a particle at grid x lies at output x = (x dx + xoutshift) / dxout
    EXPECT_FLOAT_EQ((10.0f * c.dx + c.xoutshift) / c.dxout, 6.0f);
    EXPECT_EQ(o.volume.extent(0), 16);
    EXPECT_EQ(o.volume.extent(2), 3);
    EXPECT_EQ(o.areaeast.extent(1), 12);
    EXPECT_EQ(o.oroout.ubound(1), 11);

    const std::string echo = read_file(r.out + "OUTGRID.namelist");
    RunDir r2;
    write_file(r2.opt + "OUTGRID", echo);
    zx::readoutgrid(r2.m.com.outnums(), r2.m.outg, r2.m.com.grid(), r2.m.com.paths());
    EXPECT_EQ(read_file(r2.out + "OUTGRID.namelist"), echo);
    EXPECT_EQ(r2.m.com.numzgrid, 3);
    EXPECT_EQ(r2.m.com.dyout, c.dyout);
}

TEST(ReadOutgrid, LevelListEndsAtTheFirstNegativeValue) {
    struct Case {
        std::string levels;
        int nz;
    };
    for (const auto& k : std::vector<Case>{{"100.0, -5.0, 300.0", 1}, {"10.0, 50.0", 2},
                                           {"100.0, 500.0, 1000.0", 3}}) {
        SCOPED_TRACE(k.levels);
        RunDir r;
        write_file(r.opt + "OUTGRID", outgrid("2.0", "41.0", 4, 4, "0.5", "0.5", k.levels));
        zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(), r.m.com.paths());
        EXPECT_EQ(r.m.com.numzgrid, k.nz);
        // the echo holds exactly the levels in use
        RunDir r2;
        write_file(r2.opt + "OUTGRID", read_file(r.out + "OUTGRID.namelist"));
        zx::readoutgrid(r2.m.com.outnums(), r2.m.outg, r2.m.com.grid(), r2.m.com.paths());
        EXPECT_EQ(r2.m.com.numzgrid, k.nz);
    }
}

TEST(ReadOutgrid, OldLayoutGivesTheSameGridAndEchoesAsNamelist) {
    RunDir r;
    // 41.0 written without a point: the last four digits of (f11.4) are decimals
    write_file(r.opt + "OUTGRID",
               old_outgrid("2.0", "410000", "16", "12", "0.5", "0.25", {"100.0", "500.0", "10000", "0.0", "3000.0"}));
    zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(), r.m.com.paths());
    auto& c = r.m.com;
    EXPECT_FLOAT_EQ(c.outlat0, 41.0f);
    EXPECT_EQ(c.numxgrid, 16);
    EXPECT_FLOAT_EQ(c.dyout, 0.25f);
    // 0.0 ends the list; 10000 under (f7.1) is 1000.0
    ASSERT_EQ(c.numzgrid, 3);
    EXPECT_FLOAT_EQ(r.m.outg.outheight(3), 1000.0f);

    RunDir r2;
    write_file(r2.opt + "OUTGRID", outgrid("2.0", "41.0", 16, 12, "0.5", "0.25", "100.0, 500.0, 1000.0"));
    zx::readoutgrid(r2.m.com.outnums(), r2.m.outg, r2.m.com.grid(), r2.m.com.paths());
    EXPECT_EQ(read_file(r.out + "OUTGRID.namelist"), read_file(r2.out + "OUTGRID.namelist"));

    // levels up to the end of the file
    RunDir r3;
    write_file(r3.opt + "OUTGRID", old_outgrid("2.0", "41.0", "4", "4", "0.5", "0.5", {"100.0", "200.0"}));
    zx::readoutgrid(r3.m.com.outnums(), r3.m.outg, r3.m.com.grid(), r3.m.com.paths());
    EXPECT_EQ(r3.m.com.numzgrid, 2);

    // a namelist file without dxout is taken as the older layout, which it is not
    RunDir r4;
    write_file(r4.opt + "OUTGRID", outgrid("2.0", "41.0", 4, 4, "", "0.5", "100.0"));
    const auto s = stop_of([&] { zx::readoutgrid(r4.m.com.outnums(), r4.m.outg, r4.m.com.grid(),
                                                 r4.m.com.paths()); });
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(contains(s.text(), "OUTGRID")) << s.text();
}

TEST(ReadOutgrid, DomainEdges) {
    struct Case {
        std::string lon0;
        int nx;
        bool ok;
    };
    // the meteorological grid reaches from 0 to 20 E
    for (const auto& k : std::vector<Case>{{"-0.00005", 4, true}, {"-0.001", 4, false},
                                           {"10.0", 20, true}, {"10.0", 21, false}}) {
        SCOPED_TRACE(k.lon0 + " " + std::to_string(k.nx));
        RunDir r;
        write_file(r.opt + "OUTGRID", outgrid(k.lon0, "41.0", k.nx, 4, "0.5", "0.5", "100.0"));
        if (k.ok) {
            EXPECT_NO_THROW(zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(),
                                            r.m.com.paths()));
        } else {
            const auto s = stop_of([&] { zx::readoutgrid(r.m.com.outnums(), r.m.outg,
                                                         r.m.com.grid(), r.m.com.paths()); });
            EXPECT_TRUE(contains(s.text(), "  #### GRID IS OUTSIDE MODEL DOMAIN. CHANGE    ####"))
                << s.text();
            EXPECT_TRUE(contains(s.text(), r.opt));
        }
    }
}

TEST(ReadOutgrid, RefusedGrids) {
    std::vector<std::string> levels501;
    for (int k = 1; k <= 501; ++k) levels501.push_back(std::to_string(k * 10) + ".0");
    struct Case {
        std::string name, file, expect;
    };
    const std::vector<Case> cases = {
        {"equal levels", outgrid("2.0", "41.0", 4, 4, "0.5", "0.5", "100.0, 100.0, 200.0"),
         "OF OUTPUT LEVELS IS CORRUPT AT LEVEL"},
        {"no cells in x", outgrid("2.0", "41.0", 0, 4, "0.5", "0.5", "100.0"), "numxgrid"},
        {"no cells in y", outgrid("2.0", "41.0", 4, -1, "0.5", "0.5", "100.0"), "numygrid"},
        {"dyout 0", outgrid("2.0", "41.0", 4, 4, "0.5", "0.0", "100.0"), "dyout"},
        {"no levels", outgrid("2.0", "41.0", 4, 4, "0.5", "0.5", ""), "NO OUTPUT LEVEL IS GIVEN"},
        {"501 levels", old_outgrid("2.0", "41.0", "4", "4", "0.5", "0.5", levels501),
         "MORE THAN 500 LEVELS"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        write_file(r.opt + "OUTGRID", k.file);
        const auto s = stop_of([&] { zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(),
                                                     r.m.com.paths()); });
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(contains(s.text(), k.expect)) << s.text();
        if (k.name == "equal levels") {
            EXPECT_TRUE(contains(s.text(), " 2 ")) << s.text();
            // the echo is already written
            EXPECT_TRUE(file_exists(r.out + "OUTGRID.namelist"));
        }
    }
    RunDir r;  // no file
    const auto s = stop_of([&] { zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(),
                                                 r.m.com.paths()); });
    EXPECT_TRUE(contains(s.text(), "#### ZEPHYRAX MODEL ERROR! FILE \"OUTGRID\"    #### "));
    EXPECT_TRUE(contains(s.text(), "\n" + r.opt));
    // the echo cannot be written: the same box naming the output directory
    RunDir noout;
    write_file(noout.opt + "OUTGRID", outgrid("2.0", "41.0", 4, 4, "0.5", "0.5", "100.0"));
    std::filesystem::remove_all(noout.out);
    const auto s2 = stop_of([&] { zx::readoutgrid(noout.m.com.outnums(), noout.m.outg,
                                                  noout.m.com.grid(), noout.m.com.paths()); });
    EXPECT_TRUE(contains(s2.text(), "#### CANNOT BE OPENED IN THE DIRECTORY       #### \n" + noout.out))
        << s2.text();
}

TEST(ReadOutgridNest, BothLayoutsEchoAndDomain) {
    RunDir r;
    write_file(r.opt + "OUTGRID", outgrid("2.0", "41.0", 16, 12, "0.5", "0.25", "100.0, 500.0"));
    zx::readoutgrid(r.m.com.outnums(), r.m.outg, r.m.com.grid(), r.m.com.paths());
    write_file(r.opt + "OUTGRID_NEST",
               "&OUTGRIDN\n OUTLON0N=4.0,\n OUTLAT0N=42.0,\n NUMXGRIDN=20,\n NUMYGRIDN=10,\n"
               " DXOUTN=0.1,\n DYOUTN=0.1,\n /\n");
    zx::readoutgrid_nest(r.m.com.outnums(), r.m.outg, r.m.com.grid(), r.m.com.paths());
    auto& c = r.m.com;
    EXPECT_EQ(c.numxgridn, 20);
    EXPECT_FLOAT_EQ(c.xoutshiftn, -4.0f);
    EXPECT_FLOAT_EQ(c.youtshiftn, -2.0f);
    EXPECT_EQ(r.m.outg.volumen.extent(2), 2);
    const std::string echo = read_file(r.out + "OUTGRID_NEST.namelist");

    // the older layout of the same grid echoes the same
    RunDir r2;
    write_file(r2.opt + "OUTGRID", outgrid("2.0", "41.0", 16, 12, "0.5", "0.25", "100.0, 500.0"));
    zx::readoutgrid(r2.m.com.outnums(), r2.m.outg, r2.m.com.grid(), r2.m.com.paths());
    write_file(r2.opt + "OUTGRID_NEST", old_outgrid("4.0", "42.0", "20", "10", "0.1", "0.1", {}));
    zx::readoutgrid_nest(r2.m.com.outnums(), r2.m.outg, r2.m.com.grid(), r2.m.com.paths());
    EXPECT_EQ(read_file(r2.out + "OUTGRID_NEST.namelist"), echo);

    // outside the domain: the nest box, after the echo
    RunDir r3;
    write_file(r3.opt + "OUTGRID", outgrid("2.0", "41.0", 16, 12, "0.5", "0.25", "100.0"));
    zx::readoutgrid(r3.m.com.outnums(), r3.m.outg, r3.m.com.grid(), r3.m.com.paths());
    write_file(r3.opt + "OUTGRID_NEST", old_outgrid("19.0", "42.0", "20", "10", "0.1", "0.1", {}));
    const auto s = stop_of([&] { zx::readoutgrid_nest(r3.m.com.outnums(), r3.m.outg,
                                                      r3.m.com.grid(), r3.m.com.paths()); });
    EXPECT_TRUE(contains(s.text(), "NEST IS OUTSIDE MODEL DOMAIN")) << s.text();
    EXPECT_TRUE(file_exists(r3.out + "OUTGRID_NEST.namelist"));
}
