// Binary and text headers of the gridded output.
#include <gtest/gtest.h>

#include <sstream>

#include "../tools/zxread/zxread.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

using namespace zx;
using namespace zxtest;

namespace {

struct Hdr : ::testing::Test {
    TempDir dir;
    Model m;
    OutGridSpec g;
    void init(int ldirect = 1, int npoints = 2) {
        setup_met(m);
        for (int jy = 0; jy < nymax; ++jy)
            for (int ix = 0; ix < nxmax; ++ix) m.com.oro(ix, jy) = 5.0f * ix + jy;
        setup_run(m, dir.path, ldirect, npoints);
        m.com.species[1] = "RADON-222X";  // 10 characters
        setup_outgrid(m, g);
        testing::internal::CaptureStdout();
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
        testing::internal::GetCapturedStdout();
    }
};

// Leading and trailing blanks stay in the lines, which the checks on column 1 and on line ends
// need. A final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// Splits on any run of blanks, so the checks don't depend on column widths; a blank line gives an
// empty vector.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

TEST_F(Hdr, HeaderRecordsOfAForwardRun) {
    g.lon0 = -180;
    g.lat0 = -90;
    g.nx = 360;
    g.ny = 180;
    init(1, 2);
    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    // Each release point takes 7 records and each grid column one, so two points and 360 columns
    // give 9 + 3 + 14 + 360.
    EXPECT_EQ(h.nrecords, 9u + 3 + 2 * 7 + 360);  // 386
    EXPECT_EQ(h.ibdate, 20120101);
    EXPECT_EQ(h.ibtime, 0);
    EXPECT_EQ(h.jjjjmmdd, 20120101);
    EXPECT_EQ(h.ihmmss, 0);
    EXPECT_EQ(h.version, "ZEPHYRAX test version");
    EXPECT_EQ(h.loutstep, 10800);
    EXPECT_EQ(h.numxgrid, 360);
    EXPECT_EQ(h.numzgrid, 4);
    EXPECT_EQ(h.outheight[3], 3000.0f);
    EXPECT_EQ(h.nspec, 1);
    EXPECT_EQ(h.maxpointspec_act, 1);
    // The label is 10 characters in all: the prefix WD_ leaves room for 7 of the name, so
    // RADON-222X becomes RADON-2.
    EXPECT_EQ(h.wdlabel[0], "WD_RADON-2");
    EXPECT_EQ(h.ddlabel[0], "DD_RADON-2");
    EXPECT_EQ(h.species[0], "RADON-222X");
    EXPECT_EQ(h.levels_of_species[0], 4);
    ASSERT_EQ(h.points.size(), 2u);
    EXPECT_EQ(h.points[1].name, pad_to("POINT2", 45));
    EXPECT_EQ(h.points[1].kindz, 1);
    EXPECT_EQ(h.points[1].end, 3600);
    // Grid position 82 at a spacing of 2 degrees from -180 gives -16 degrees.
    EXPECT_FLOAT_EQ(h.points[1].lon1, -180.0f + 82.0f * 2.0f);  // grid units back in degrees
    EXPECT_FLOAT_EQ(h.points[1].lat2, -90.0f + 61.0f * 2.0f);
    EXPECT_EQ(h.points[0].xmass, std::vector<float>{1.0f});
    EXPECT_EQ(h.lage, std::vector<int32_t>{999999999});
    // Orography by column from south to north.
    EXPECT_EQ(h.oro[7 + 100 * 360], m.outg.oroout(7, 100));

    // The raw bytes of the first record: dates and the version blank-padded to 256.
    const auto recs = zxr::read_records(dir.file("header"));
    // 264 bytes are two 4-byte integers and the 256 characters of the version; byte 263 is the
    // last of the padding.
    EXPECT_EQ(recs[0].size(), 264u);
    EXPECT_EQ(recs[0][263], ' ');
    EXPECT_EQ(recs[10].size(), 10u);  // 9a: two times and the 2-byte kindz
}

TEST_F(Hdr, BackwardHeader) {
    init(-1, 1);
    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    // A backward run begins at the end of the period, so the header carries the later date, and
    // steps and release times turn negative.
    EXPECT_EQ(h.ibdate, 20120102);  // iedate
    EXPECT_EQ(h.jjjjmmdd, 20120102);
    EXPECT_EQ(h.loutstep, -10800);
    EXPECT_EQ(h.loutaver, -10800);
    EXPECT_EQ(h.points[0].end, -3600);
}

TEST_F(Hdr, SurfaceAndNestedHeaders) {
    init(1, 1);
    m.com.nested_output = 1;
    m.com.outlon0n = -10;
    m.com.outlat0n = 35;
    m.com.dxoutn = 0.5f;
    m.com.dyoutn = 0.5f;
    m.com.numxgridn = 12;
    m.com.numygridn = 8;
    testing::internal::CaptureStdout();
    outgrid_init_nest(m.com.settings(), m.com.grid(), m.com.fields(), m.com.releases(),
                      m.com.outnums(), m.outg, m.unc);
    testing::internal::GetCapturedStdout();
    writeheader(output_view(m.com), m.com, m.point, m.outg);
    writeheader_surf(output_view(m.com), m.com, m.point, m.outg);
    writeheader_nest(output_view(m.com), m.com, m.point, m.outg);
    writeheader_nest_surf(output_view(m.com), m.com, m.point, m.outg);
    const auto full = zxr::read_header(dir.file("header"));
    const auto surf = zxr::read_header(dir.file("header_grid_time"));
    const auto nest = zxr::read_header(dir.file("header_nest"));
    const auto nsurf = zxr::read_header(dir.file("header_nest_grid_time"));
    EXPECT_EQ(surf.numzgrid, 1);
    EXPECT_EQ(surf.outheight, std::vector<float>{100.0f});
    EXPECT_EQ(surf.levels_of_species[0], 1);
    EXPECT_EQ(surf.nrecords, full.nrecords);
    EXPECT_EQ(surf.oro, full.oro);
    EXPECT_EQ(nest.numxgrid, 12);
    EXPECT_FLOAT_EQ(nest.dxout, 0.5f);
    EXPECT_EQ(nest.numzgrid, 4);
    EXPECT_EQ(nest.nrecords, 9u + 3 + 7 + 12);
    EXPECT_EQ(nest.oro[3 + 2 * 12], m.outg.orooutn(3, 2));
    EXPECT_EQ(nest.points[0].lon1, full.points[0].lon1);
    EXPECT_EQ(nsurf.numzgrid, 1);
    EXPECT_EQ(nsurf.numxgrid, 12);
}

TEST_F(Hdr, PointNamesBeyondAThousand) {
    g.nx = 3;
    g.ny = 2;
    for (int n : {1000, 1001}) {
        Model mm;
        TempDir d;
        setup_met(mm);
        setup_run(mm, d.path, 1, n);
        mm.com.compoint[1001] = "LAST";
        setup_outgrid(mm, g);
        testing::internal::CaptureStdout();
        outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                     mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                     mm.flux);
        testing::internal::GetCapturedStdout();
        writeheader(output_view(mm.com), mm.com, mm.point, mm.outg);
        const auto h = zxr::read_header(d.file("header"));
        ASSERT_EQ(h.points.size(), static_cast<std::size_t>(n));
        if (n == 1000) {
            EXPECT_EQ(zxr::trim(h.points[0].name), "POINT1");
            EXPECT_EQ(zxr::trim(h.points[999].name), "POINT1000");
        } else {
            for (const auto& p : h.points) ASSERT_EQ(zxr::trim(p.name), "LAST");
        }
    }
}

TEST_F(Hdr, TextHeaders) {
    init(-1, 3);
    m.com.zephversion = "ZEPHYRAX 1.0      ";
    m.com.compoint[2] = "SHORT";
    writeheader_txt(output_view(m.com), m.com, m.point, m.outg);
    const auto h = lines_of(read_file(dir.file("header_txt")));
    const auto r = lines_of(read_file(dir.file("header_txt_releases")));
    EXPECT_EQ(h.size(), 23u + 3);
    // Four lines, then 7 per point: point 2 starts at index 4 + 7 = 11 and its name is three lines
    // further, at 14.
    EXPECT_EQ(r.size(), 4u + 3 * 7);
    for (const auto& l : h) EXPECT_EQ(l.substr(0, 1), " ");
    EXPECT_EQ(h[0], " # ibdate,ibtime, iedate, ietime, zephversion");
    // Calendar order of the period on line 2, the version without its trailing blanks.
    EXPECT_EQ(words_of(h[1]), (std::vector<std::string>{"20120101", "0", "20120102", "0",
                                                        "ZEPHYRAX", "1.0"}));
    // words_of would hide trailing blanks, so the last character is checked on its own.
    EXPECT_EQ(h[1].back(), '0');
    EXPECT_EQ(words_of(h[3])[0], "-10800");
    EXPECT_EQ(words_of(h[8]).size(), 5u);  // numzgrid and four heights
    EXPECT_EQ(words_of(h[10]), (std::vector<std::string>{"20120102", "0"}));  // bdate: the end
    EXPECT_EQ(words_of(h[18]), (std::vector<std::string>{"1", "WD_RADON-2"}));
    EXPECT_EQ(words_of(h[20]), (std::vector<std::string>{"4", "RADON-222X"}));
    EXPECT_EQ(words_of(h.back()), (std::vector<std::string>{"1", "999999999"}));
    EXPECT_EQ(r[2], " 3");
    // The name of point 2 with its blanks up to 45 characters.
    EXPECT_EQ(r[4 + 7 + 3], " " + pad_to("SHORT", 45));
    EXPECT_EQ(words_of(r[4]), (std::vector<std::string>{"0", "-3600", "1"}));
}

TEST_F(Hdr, UnwritableDirectoryStopsWithTheBox) {
    init();
    m.com.path[2] = dir.path + "/missing/";
    // The length is held apart from the path and has to be renewed with it.
    m.com.length[2] = static_cast<int>(m.com.path[2].size());
    for (auto writer : {writeheader, writeheader_txt}) {
        try {
            writer(output_view(m.com), m.com, m.point, m.outg);
            // Reached only if the writer returns normally; FAIL also leaves the test, so the
            // second writer is then not tried.
            FAIL() << "no stop";
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            ASSERT_EQ(s.lines.size(), 5u);
            EXPECT_NE(s.lines[0].find(" #### ZEPHYRAX MODEL ERROR!   THE FILE         #### "),
                      std::string::npos);
            // This path is also the beginning of the header_txt path, so one check serves both
            // writers.
            EXPECT_NE(s.lines[1].find(dir.path + "/missing/header"), std::string::npos);
        }
    }
}
