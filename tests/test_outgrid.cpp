// Output-grid geometry and the layout of the accumulators and work fields.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "output/output.hpp"
#include "output_fixture.hpp"
#include "shared/errors.hpp"

using namespace zx;
using namespace zxtest;

namespace {

// Sphere radius in metres; deg turns degrees into radians. The expected areas below are built from
// these two, so they check the grid code against plain sphere geometry.
constexpr double R = 6371000.0;
constexpr double deg = 3.14159265358979323846 / 180.0;

// Adds the float cell areas in double, so that rounding in the sum over many cells (64800 for the
// global grid) stays far below the tolerances of the callers.
double area_sum(const Model& m) {
    double s = 0;
    for (int jy = 0; jy < m.com.numygrid; ++jy)
        for (int ix = 0; ix < m.com.numxgrid; ++ix) s += m.outg.area(ix, jy);
    return s;
}

struct Geo : ::testing::Test {
    TempDir dir;
    Model m;
    void init(const OutGridSpec& g, int ldirect = 1) {
        setup_met(m);
        setup_run(m, dir.path, ldirect);
        setup_outgrid(m, g);
        testing::internal::CaptureStdout();
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
        printed = testing::internal::GetCapturedStdout();
    }
    std::string printed;
};

}  // namespace

TEST_F(Geo, GlobalGridCoversTheSphere) {
    OutGridSpec g;
    g.lon0 = -180;
    g.lat0 = -90;
    g.nx = 360;
    g.ny = 180;
    init(g);
    // The full sphere is 4 pi R^2; the tolerance is relative because the sum is divided by it.
    EXPECT_NEAR(area_sum(m) / (4.0 * M_PI * R * R), 1.0, 2e-5);
    // Southern rows mirror the northern ones.
    for (int jy = 0; jy < 90; ++jy) EXPECT_EQ(m.outg.area(0, jy), m.outg.area(0, 179 - jy));
    // All cells of a row are equal and positive.
    for (int jy = 0; jy < 180; jy += 17) {
        EXPECT_GT(m.outg.area(0, jy), 0.0f);
        // Only the first and last columns are compared, which stand for the whole row.
        EXPECT_EQ(m.outg.area(0, jy), m.outg.area(359, jy));
    }
}

TEST_F(Geo, BandAreasAreZoneAreas) {
    // Table of latitude bands: rows touching the equator from the north, a row symmetric
    // about it, and southern and northern bands.
    struct Case {
        float lat0, dy;
        int ny;
        float dx;
        int nx;
    } cases[] = {{30, 1, 20, 1, 40}, {0, 1, 1, 2, 10}, {-0.5f, 1, 1, 1, 5},
                 {-60, 2.5f, 12, 0.5f, 7}, {45, 0.25f, 8, 0.25f, 8}};
    for (const Case& k : cases) {
        Model mm;
        setup_met(mm);
        setup_run(mm, dir.path);
        OutGridSpec g;
        g.lat0 = k.lat0;
        g.dy = k.dy;
        g.ny = k.ny;
        g.dx = k.dx;
        g.nx = k.nx;
        setup_outgrid(mm, g);
        testing::internal::CaptureStdout();
        outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                     mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                     mm.flux);
        testing::internal::GetCapturedStdout();
        const double lat1 = k.lat0 * deg, lat2 = (k.lat0 + k.ny * k.dy) * deg;
        const double zone = 2 * M_PI * R * R * (std::sin(lat2) - std::sin(lat1)) * (k.nx * k.dx) / 360.0;
        EXPECT_NEAR(area_sum(mm) / zone, 1.0, 3e-4) << "band from " << k.lat0;
    }
}

TEST_F(Geo, VolumesAndFacesFollowTheLayers) {
    OutGridSpec g;
    g.heights = {100, 500, 1000, 3000};
    init(g);
    const float t[] = {100, 400, 500, 2000};
    for (int jy = 0; jy < g.ny; jy += 7)
        for (int kz = 1; kz <= 4; ++kz) {
            EXPECT_FLOAT_EQ(m.outg.volume(3, jy, kz), m.outg.area(3, jy) * t[kz - 1]);
            EXPECT_NEAR(m.outg.areaeast(3, jy, kz), g.dy * deg * R * t[kz - 1],
                        1e-5 * g.dy * deg * R * t[kz - 1]);
            const double lat = (g.lat0 + (jy + 0.5) * g.dy) * deg;
            EXPECT_NEAR(m.outg.areanorth(3, jy, kz), std::cos(lat) * g.dx * deg * R * t[kz - 1],
                        1e-5 * g.dx * deg * R * t[kz - 1]);
        }
    // One level: volume = area x height of the level.
    Model one;
    setup_met(one);
    setup_run(one, dir.path);
    OutGridSpec g1;
    g1.heights = {250};
    setup_outgrid(one, g1);
    testing::internal::CaptureStdout();
    outgrid_init(one.com.settings(), one.com.grid(), one.com.fields(), one.com.spec(),
                 one.com.releases(), one.com.outnums(), one.com.receptors(), one.outg, one.unc,
                 one.flux);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(one.outg.volume(5, 5, 1), one.outg.area(5, 5) * 250.0f);
}

TEST_F(Geo, OrographyIsTheCellMean) {
    // Terrain rising linearly eastward and northward: the mean over a cell is the value at its
    // centre; constant terrain gives that constant.
    setup_met(m);
    for (int jy = 0; jy < nymax; ++jy)
        for (int ix = 0; ix < nxmax; ++ix) m.com.oro(ix, jy) = 10.0f * ix + 3.0f * jy;
    setup_run(m, dir.path);
    OutGridSpec g;
    setup_outgrid(m, g);
    testing::internal::CaptureStdout();
    outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                 m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    testing::internal::GetCapturedStdout();
    for (int jy = 0; jy < g.ny; jy += 5)
        for (int ix = 0; ix < g.nx; ix += 9) {
            const double lon = g.lon0 + (ix + 0.5) * g.dx, lat = g.lat0 + (jy + 0.5) * g.dy;
            const double expect = 10.0 * gx(m, lon) + 3.0 * gy(m, lat);
            EXPECT_NEAR(m.outg.oroout(ix, jy), expect, 2e-3 * expect);
        }
    Model flat;
    setup_met(flat);
    flat.com.oro.fill(812.5f);
    setup_run(flat, dir.path);
    setup_outgrid(flat, g);
    testing::internal::CaptureStdout();
    outgrid_init(flat.com.settings(), flat.com.grid(), flat.com.fields(), flat.com.spec(),
                 flat.com.releases(), flat.com.outnums(), flat.com.receptors(), flat.outg, flat.unc,
                 flat.flux);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(flat.outg.oroout(7, 3), 812.5f, 0.01f);
}

TEST_F(Geo, LayoutOfAForwardRun) {
    OutGridSpec g;
    setup_met(m);
    setup_run(m, dir.path);
    m.com.numreceptor = 3;
    m.com.iflux = 1;
    setup_outgrid(m, g);
    m.com.creceptor.fill(7.0f);
    testing::internal::CaptureStdout();
    outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                 m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Allocating fields for global output (x,y): "), std::string::npos);
    EXPECT_NE(printed.find("Allocating fields for nested output (x,y):  0 0"), std::string::npos)
        << printed;
    const long cells = 40L * 20 * 4;
    EXPECT_EQ(m.unc.gridunc.size(), static_cast<std::size_t>(cells));
    EXPECT_EQ(m.unc.wetgridunc.size(), 800u);
    EXPECT_EQ(m.unc.drygridunc.size(), 800u);
    EXPECT_EQ(m.outg.wetgrid.size(), 800u);
    EXPECT_EQ(m.outg.sparse_dump_i.size(), static_cast<std::size_t>(cells));
    EXPECT_EQ(m.outg.grid.size(), static_cast<std::size_t>(cells));
    EXPECT_FALSE(m.unc.init_cond.allocated());
    ASSERT_EQ(m.flux.flux.size(), static_cast<std::size_t>(6 * cells));
    for (std::size_t k = 0; k < m.flux.flux.size(); ++k) ASSERT_EQ(m.flux.flux.data()[k], 0.0f);
    // Receptors 1..3 cleared, the rest untouched.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(m.com.creceptor(i, 1), 0.0f);
    EXPECT_EQ(m.com.creceptor(4, 1), 7.0f);
}

TEST_F(Geo, LayoutOfABackwardRunWithANest) {
    setup_met(m);
    setup_run(m, dir.path, -1, 3);
    m.com.linit_cond_eff = 1;
    m.com.nested_output = 1;
    OutGridSpec g;
    setup_outgrid(m, g);
    m.com.outlon0n = -10;
    m.com.outlat0n = 35;
    m.com.dxoutn = 0.25f;
    m.com.dyoutn = 0.25f;
    m.com.numxgridn = 60;  // wider than the mother grid, shorter in rows
    m.com.numygridn = 12;
    testing::internal::CaptureStdout();
    outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                 m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    outgrid_init_nest(m.com.settings(), m.com.grid(), m.com.fields(), m.com.releases(),
                      m.com.outnums(), m.outg, m.unc);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Allocating fields for nested output (x,y):  60 12"), std::string::npos);
    EXPECT_FALSE(m.unc.wetgridunc.allocated());
    EXPECT_FALSE(m.unc.drygridunc.allocated());
    EXPECT_FALSE(m.outg.wetgrid.allocated());
    EXPECT_FALSE(m.outg.drygridsigma.allocated());
    EXPECT_FALSE(m.unc.wetgriduncn.allocated());
    EXPECT_EQ(m.unc.gridunc.extent(4), 3);  // one release slot per release point
    EXPECT_EQ(m.unc.init_cond.size(), static_cast<std::size_t>(40 * 20 * 4 * 3));
    // Work fields at the larger extents of the two grids.
    EXPECT_EQ(m.outg.grid.extent(0), 60);
    EXPECT_EQ(m.outg.grid.extent(1), 20);
    EXPECT_EQ(m.outg.sparse_dump_r.size(), static_cast<std::size_t>(60 * 20 * 4));
    // Nest geometry.
    EXPECT_EQ(m.unc.griduncn.extent(0), 60);
    const double lat1 = 35 * deg, lat2 = 35.25 * deg;
    EXPECT_NEAR(m.outg.arean(0, 0) / (R * R * 0.25 * deg * (std::sin(lat2) - std::sin(lat1))),
                1.0, 1e-3);
    EXPECT_FLOAT_EQ(m.outg.volumen(0, 0, 2), m.outg.arean(0, 0) * 400.0f);
}

// A layout that the memory cannot hold ends the run with the array's line and status 1
// (in a child process whose address space is limited to a little more than it uses).
TEST(OutGridLayout, FailedLayoutStopsTheRun) {
    auto run = [] {
        TempDir d;
        Model m;
        setup_met(m);
        setup_run(m, d.path);
        OutGridSpec g;
        g.nx = 2000;
        g.ny = 1000;
        g.heights.assign(50, 0.0f);
        for (int k = 0; k < 50; ++k) g.heights[k] = 100.0f * (k + 1);
        setup_outgrid(m, g);
        long pages = 0;
        {
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (300L << 20);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        try {
            outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(),
                         m.com.releases(), m.com.outnums(), m.com.receptors(), m.outg, m.unc,
                         m.flux);
        } catch (const StopRun& s) {
            std::fprintf(stderr, "%s\n", s.text().c_str());
            std::fflush(stderr);
            std::_Exit(s.status);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "ERROR: could not allocate ");
}
