// Mass fluxes through the cell middles of the output grid: which component and cell a
// displacement adds to, the flux files read back with the independent reader, and the
// balance of the mass in a slab of the grid against the mass through its faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "../tools/zxread/zxread_particles.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "output/particle_output.hpp"

using namespace zx;
using namespace zxtest;

namespace {

template <class F>
void quiet(F f) {
    testing::internal::CaptureStdout();
    f();
    testing::internal::GetCapturedStdout();
}

// Output grid of 1 degree from 20 W, 30 N (40 x 20 cells), layers up to 100, 500, 1000 and
// 3000 m (middles at 50, 300, 750 and 2000 m), on the global 2-degree meteorological grid.
struct Flux : ::testing::Test {
    TempDir dir;
    Model m;
    OutGridSpec g;

    void init(int npoints = 1, int ioutputforeachrelease = 0) {
        setup_met(m);
        setup_run(m, dir.path, 1, npoints);
        m.com.iflux = 1;
        m.com.ioutputforeachrelease = ioutputforeachrelease;
        m.com.maxpointspec_act = ioutputforeachrelease == 1 ? npoints : 1;
        setup_outgrid(m, g);
        for (int k = 1; k <= m.com.numzgrid; ++k)
            m.outg.outheighthalf(k) =
                0.5f * ((k == 1 ? 0.0f : m.outg.outheight(k - 1)) + m.outg.outheight(k));
        com_mod_allocate_part(m.com.slots(), m.com.settings(), 5000);
        quiet([&] {
            outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(),
                         m.com.releases(), m.com.outnums(), m.com.receptors(), m.outg, m.unc,
                         m.flux);
        });
    }
    // meteorological grid units of an output-grid position
    double mx(double xout) const { return (xout * m.com.dxout - m.com.xoutshift) / m.com.dx; }
    double my(double yout) const { return (yout * m.com.dyout - m.com.youtshift) / m.com.dy; }

    // Moves slot 1 from (x0, y0, z0) to (x1, y1, z1), in output-grid units and m, and counts it.
    void move(double x0, double y0, float z0, double x1, double y1, float z1, float mass = 2.5f,
              int nage = 1) {
        com_mod& c = m.com;
        c.numpart = std::max(c.numpart, 1);
        c.itra1(1) = 0;
        c.xtra1(1) = mx(x1);
        c.ytra1(1) = my(y1);
        c.ztra1(1) = z1;
        c.xmass1(1, 1) = mass;
        calcfluxes(c.settings(), c.grid(), c.spec(), c.releases(), c.outnums(), c.slots(), m.outg,
                   m.flux, nage, 1, static_cast<float>(mx(x0)), static_cast<float>(my(y0)), z0);
    }
    // Slot 1 alone, at 20 m in output row position yout, of the given mass.
    void one_particle(float mass, double yout) {
        m.com.numpart = 1;
        m.com.xmass1(1, 1) = mass;
        m.com.ztra1(1) = 20.0f;
        m.com.ytra1(1) = my(yout);
    }
    float& at(int comp, int ix, int jy, int kz, int kp = 1) {
        return m.flux.flux(comp, ix, jy, kz, 1, kp, 1);
    }
    // Every entry of flux; (comp, ix, jy, kz) of those that are not 0.
    std::vector<std::tuple<int, int, int, int>> nonzero(float mass = 2.5f) {
        std::vector<std::tuple<int, int, int, int>> out;
        const auto& f = m.flux.flux;
        for (int kp = 1; kp <= m.com.maxpointspec_act; ++kp)
            for (int kz = 1; kz <= m.com.numzgrid; ++kz)
                for (int jy = 0; jy < m.com.numygrid; ++jy)
                    for (int ix = 0; ix < m.com.numxgrid; ++ix)
                        for (int comp = 1; comp <= 6; ++comp) {
                            const float v = f(comp, ix, jy, kz, 1, kp, 1);
                            if (v == 0.0f) continue;
                            EXPECT_EQ(v, mass) << comp << " " << ix << " " << jy << " " << kz;
                            out.emplace_back(comp, ix, jy, kz);
                        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

using Cells = std::vector<std::tuple<int, int, int, int>>;

}  // namespace

// A displacement adds the particle's mass to the component of its direction in every cell
// whose middle it crossed, at the row (column) of the mean position and the layer of the new
// height; vertical crossings add to the layers whose middle height was passed.
TEST_F(Flux, DisplacementsAddToTheCrossedCells) {
    struct Case {
        const char* what;
        double x0, y0;
        float z0;
        double x1, y1;
        float z1;
        Cells expect;
    };
    const std::vector<Case> cases = {
        {"east over two middles", 2.3, 5.5, 20, 3.7, 5.5, 20, {{1, 2, 5, 1}, {1, 3, 5, 1}}},
        {"between two middles", 2.6, 5.5, 20, 3.4, 5.5, 20, {}},
        {"over one middle", 2.4, 5.5, 20, 2.6, 5.5, 20, {{1, 2, 5, 1}}},
        {"west back", 3.7, 5.5, 20, 2.3, 5.5, 20, {{2, 2, 5, 1}, {2, 3, 5, 1}}},
        {"north", 10.5, 5.3, 20, 10.5, 6.6, 20, {{3, 10, 5, 1}, {3, 10, 6, 1}}},
        {"south, booked at the new layer", 10.5, 6.6, 20, 10.5, 5.2, 400,
         {{4, 10, 5, 2}, {4, 10, 6, 2}, {5, 10, 5, 1}, {5, 10, 5, 2}}},
        {"up from layer 1 to between the middles of 3 and 4", 7.5, 7.5, 20, 7.5, 7.5, 1500,
         {{5, 7, 7, 1}, {5, 7, 7, 2}, {5, 7, 7, 3}}},
        {"down again", 7.5, 7.5, 1500, 7.5, 7.5, 20, {{6, 7, 7, 1}, {6, 7, 7, 2}, {6, 7, 7, 3}}},
        {"within the top layer past its middle", 7.5, 7.5, 1500, 7.5, 7.5, 2500, {}},
        {"to above the grid: vertical only", 7.3, 7.5, 20, 8.8, 7.5, 4000,
         {{5, 8, 7, 1}, {5, 8, 7, 2}, {5, 8, 7, 3}}},
        {"diagonal", 2.2, 5.2, 20, 3.7, 6.6, 20,
         {{1, 2, 5, 1}, {1, 3, 5, 1}, {3, 2, 5, 1}, {3, 2, 6, 1}}},
        {"mean position just west of the grid: column 0", -0.5, 5.3, 20, -0.5, 6.7, 20,
         {{3, 0, 5, 1}, {3, 0, 6, 1}}},
        {"mean position a cell and more west: nothing", -1.5, 5.3, 20, -1.5, 6.7, 20, {}},
        {"into the grid from the west", -1.7, 5.5, 20, 1.2, 5.5, 20, {{1, 0, 5, 1}}},
        {"out of the grid to the east", 38.7, 5.5, 20, 41.2, 5.5, 20, {{1, 39, 5, 1}}},
    };
    init();
    for (const Case& k : cases) {
        m.flux.flux.fill(0.0f);
        move(k.x0, k.y0, k.z0, k.x1, k.y1, k.z1);
        Cells want = k.expect;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(nonzero(), want) << k.what;
    }
}

// A step that ends within single-precision rounding of a cell middle, followed by a step from
// where the particle store hands it on (its position rounded to single precision): the middle
// is counted exactly once, east-west and north-south, whichever way the rounding goes.
TEST_F(Flux, StepEndingAtACellMiddleCountsItOnce) {
    init();
    com_mod& c = m.com;
    one_particle(1.0f, 5.5);
    for (double below : {1.0, -1.0}) {  // end one double below or above the middle
        for (bool east : {true, false}) {
            m.flux.flux.fill(0.0f);
            const double mid = east ? mx(2.5) : my(5.5);
            const double end = std::nextafter(mid, mid - below);
            const double from = mid - 0.3, to = mid + 0.3;
            const float y = static_cast<float>(my(5.5)), x = static_cast<float>(mx(10.5));
            for (const auto& [a, b] : {std::pair<double, double>{from, end}, {end, to}}) {
                (east ? c.xtra1(1) : c.ytra1(1)) = b;
                (east ? c.ytra1(1) : c.xtra1(1)) = east ? y : x;
                calcfluxes(m.com, m.com, m.com, m.com, m.com, m.com, m.outg, m.flux, 1, 1,
                           east ? static_cast<float>(a) : x, east ? y : static_cast<float>(a),
                           20.0f);
            }
            EXPECT_EQ(nonzero(1.0f), east ? (Cells{{1, 2, 5, 1}}) : (Cells{{3, 10, 5, 1}}))
                << (east ? "east" : "north") << ", end " << below << " ulp from the middle";
        }
    }
}

// With the horizontal position unchanged, as in the convective redistribution, only the
// vertical components change.
TEST_F(Flux, VerticalRedistributionChangesOnlyUpAndDown) {
    init();
    // down past the middles at 750 and 300 m (that of the top layer is never counted)
    move(12.75, 3.25, 2500, 12.75, 3.25, 60);
    EXPECT_EQ(nonzero(), (Cells{{6, 12, 3, 2}, {6, 12, 3, 3}}));
}

// The release slot follows the release point when every point has its own slot; an age class
// beyond the last one adds nothing (and reads nothing beyond the field).
TEST_F(Flux, ReleaseSlotAndAgeClass) {
    init(3, 1);
    m.com.npoint(1) = 3;
    move(2.3, 5.5, 20, 3.7, 5.5, 20);
    EXPECT_EQ(at(1, 2, 5, 1, 3), 2.5f);
    EXPECT_EQ(at(1, 2, 5, 1, 1), 0.0f);
    m.flux.flux.fill(0.0f);
    m.com.mdomainfill = 1;  // domain filling: one slot for all
    move(2.3, 5.5, 20, 3.7, 5.5, 20);
    EXPECT_EQ(at(1, 2, 5, 1, 1), 2.5f);
    m.flux.flux.fill(0.0f);
    move(2.3, 5.5, 20, 3.7, 5.5, 20, 2.5f, m.com.nageclass + 1);
    move(2.3, 5.5, 20, 3.7, 5.5, 20, 2.5f, 0);
    EXPECT_TRUE(nonzero().empty());
}

// Over the periodic boundary of a global grid a step counts the cell middles it passes, as any
// other step does: one that passes none adds nothing, one that passes the middles on both sides
// of the wrap line adds to both columns, in its direction.
TEST_F(Flux, PeriodicBoundaryOfAGlobalGrid) {
    g.lon0 = -180.0f;
    g.nx = 360;
    init();
    com_mod& c = m.com;
    one_particle(1.0f, 7.5);
    struct Step {
        float from;
        double to;
        Cells cells;
    };
    const Step steps[] = {
        {179.9f, 0.2, {}},                            // output 359.8 -> 0.4: no middle passed
        {0.2f, 179.9, {}},
        {179.6f, 0.4, {{1, 0, 7, 1}, {1, 359, 7, 1}}},  // 359.2 -> 0.8: 359.5 and 0.5
        {0.4f, 179.6, {{2, 0, 7, 1}, {2, 359, 7, 1}}},
        {179.8f, 0.9, {{1, 0, 7, 1}, {1, 1, 7, 1}}},    // 359.6 -> 1.8: 0.5 and 1.5
    };
    for (const Step& s : steps) {
        m.flux.flux.fill(0.0f);
        c.xtra1(1) = s.to;
        calcfluxes(c.settings(), c.grid(), c.spec(), c.releases(), c.outnums(), c.slots(), m.outg,
                   m.flux, 1, 1, s.from, static_cast<float>(my(7.5)), 20.0f);
        EXPECT_EQ(nonzero(1.0f), s.cells) << s.from << " -> " << s.to;
    }
}

// A particle carried once around the globe by a steady east wind crosses the east face of
// every output column exactly once, the columns at the wrap line included.
TEST_F(Flux, OnceAroundTheGlobeCountsEveryColumnOnce) {
    g.lon0 = -180.0f;
    g.nx = 360;
    g.ny = 4;
    init();
    com_mod& c = m.com;
    one_particle(1.0e6f, 2.5);
    double x = 0.1;
    for (int step = 0; step < 240; ++step) {  // 240 steps of 0.75 columns: 180 columns
        const float xold = static_cast<float>(x);
        x += 0.75;
        if (x >= 180.0) x -= 180.0;
        c.xtra1(1) = x;
        calcfluxes(c.settings(), c.grid(), c.spec(), c.releases(), c.outnums(), c.slots(), m.outg,
                   m.flux, 1, 1, xold, static_cast<float>(my(2.5)), 20.0f);
    }
    for (int ix = 0; ix < 360; ++ix) {
        ASSERT_EQ(at(1, ix, 2, 1), 1.0e6f) << ix;
        ASSERT_EQ(at(2, ix, 2, 1), 0.0f) << ix;
    }
}

// ------------------------------------------------------------------------------------------
// Flux files.

// Each component is sparse when fewer than a quarter of the cells of one block are positive
// (counted over all species, releases and age classes), in full otherwise; the values are
// mass per m2 of the face and per second; the field is cleared after writing.
TEST_F(Flux, FileFormsValuesAndClearing) {
    g.nx = 10;
    g.ny = 10;
    g.heights = {500.0f, 2000.0f};
    init();
    // 49 east entries, 50 north entries, one upward entry
    for (int n = 0; n < 49; ++n) at(1, n % 10, n / 10, 1) = 1.0f + n;
    for (int n = 0; n < 50; ++n) at(3, n % 10, (n / 10) % 10, 2) = 2.0f;
    at(5, 4, 6, 1) = 7.0f;
    fluxoutput(m.com.settings(), m.com.paths(), m.com.spec(), m.com.releases(), m.com.outnums(),
               m.outg, m.flux, 10800);
    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    const zxr::FluxFile f = zxr::read_flux_file(dir.file("grid_flux_20120101030000"), h);
    EXPECT_EQ(f.itime, 10800);
    ASSERT_EQ(f.blocks.size(), 1u);
    const zxr::FluxBlock& b = f.blocks[0];
    EXPECT_TRUE(b.sparse[0]);   // east: 4 x 49 < 200
    EXPECT_FALSE(b.sparse[2]);  // north: 4 x 50 = 200
    EXPECT_TRUE(b.sparse[1] && b.sparse[3] && b.sparse[4] && b.sparse[5]);
    const float outstep = 10800.0f;
    for (int n = 0; n < 49; ++n) {
        const int ix = n % 10, jy = n / 10;
        const float expect = 1.0e12f * (1.0f + n) / m.outg.areaeast(ix, jy, 1) / outstep;
        EXPECT_EQ(b.comp[0][static_cast<std::size_t>(ix + jy * 10)], expect) << n;
    }
    EXPECT_EQ(b.comp[2][static_cast<std::size_t>(3 + 2 * 10 + 100)],
              1.0e12f * 2.0f / m.outg.areanorth(3, 2, 2) / outstep);
    EXPECT_EQ(b.comp[4][static_cast<std::size_t>(4 + 6 * 10)],
              1.0e12f * 7.0f / m.outg.area(4, 6) / outstep);
    double rest = 0;
    for (int comp : {2, 4, 6})
        for (float v : b.comp[static_cast<std::size_t>(comp - 1)]) rest += v;
    EXPECT_EQ(rest, 0.0);
    for (std::size_t k = 0; k < m.flux.flux.size(); ++k) ASSERT_EQ(m.flux.flux.data()[k], 0.0f);

    // The next file holds only what crossed since: nothing. Every component is sparse, each
    // block its form record followed at once by the closing record.
    fluxoutput(m.com.settings(), m.com.paths(), m.com.spec(), m.com.releases(), m.com.outnums(),
               m.outg, m.flux, 21600);
    const auto recs = zxr::read_records(dir.file("grid_flux_20120101060000"));
    ASSERT_EQ(recs.size(), 13u);
    for (std::size_t k = 1; k < recs.size(); k += 2) {
        zxr::Cursor a(recs[k], "form"), e(recs[k + 1], "close");
        EXPECT_EQ(a.i4(), 1);
        EXPECT_EQ(e.i4(), -999);
        EXPECT_EQ(e.r4(), 999.0f);
    }
}

// ------------------------------------------------------------------------------------------
// Physics: particles wander through the grid for several output intervals. For slabs bounded
// by cell middles (in x, in y, and between two layer middles) the mass inside changes by
// exactly the mass that the flux files say went in through their faces minus what went out.
TEST_F(Flux, MassThroughTheFacesBalancesTheChangeInside) {
    init();
    com_mod& c = m.com;
    const int n = 3000;
    uint64_t s = 977;
    auto rnd = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    c.numpart = n;
    std::vector<double> X(n + 1), Y(n + 1);
    for (int j = 1; j <= n; ++j) {
        X[j] = 3 + 34 * rnd();
        Y[j] = 3 + 14 * rnd();
        c.ztra1(j) = static_cast<float>(10 + 2800 * rnd());
        c.xmass1(j, 1) = static_cast<float>(0.5 + rnd());
        c.itra1(j) = 0;
        c.npoint(j) = 1;
    }
    // slabs: 10.5 <= x < 25.5, 5.5 <= y < 12.5, 50 m <= z < 750 m
    auto mass_inside = [&](double& mx_, double& my_, double& mz_) {
        mx_ = my_ = mz_ = 0;
        for (int j = 1; j <= n; ++j) {
            const double xo = (c.xtra1(j) * c.dx + c.xoutshift) / c.dxout;
            const double yo = (c.ytra1(j) * c.dy + c.youtshift) / c.dyout;
            const int ix = static_cast<int>(xo + 0.5), jy = static_cast<int>(yo + 0.5);
            if (ix >= 11 && ix <= 25) mx_ += c.xmass1(j, 1);
            if (jy >= 6 && jy <= 12) my_ += c.xmass1(j, 1);
            if (c.ztra1(j) >= 50.0f && c.ztra1(j) < 750.0f) mz_ += c.xmass1(j, 1);
        }
    };
    auto place = [&](int j) {
        // positions held as single-precision numbers, as the step hands them over
        c.xtra1(j) = static_cast<float>(mx(X[j]));
        c.ytra1(j) = static_cast<float>(my(Y[j]));
    };
    for (int j = 1; j <= n; ++j) place(j);
    double x0, y0, z0;
    mass_inside(x0, y0, z0);

    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    double inx = 0, iny = 0, inz = 0, crossed = 0;
    const int steps_per_output = 12, outputs = 3;
    for (int out = 1; out <= outputs; ++out) {
        for (int step = 0; step < steps_per_output; ++step)
            for (int j = 1; j <= n; ++j) {
                const float xold = static_cast<float>(c.xtra1(j)), yold = static_cast<float>(c.ytra1(j));
                const float zold = c.ztra1(j);
                auto reflect = [](double v, double lo, double hi) {
                    return v < lo ? 2 * lo - v : (v > hi ? 2 * hi - v : v);
                };
                X[j] = reflect(X[j] + 3.0 * (rnd() - 0.5), 3, 37);
                Y[j] = reflect(Y[j] + 3.0 * (rnd() - 0.5), 3, 17);
                c.ztra1(j) = static_cast<float>(reflect(zold + 900.0 * (rnd() - 0.5), 10, 2900));
                place(j);
                calcfluxes(c.settings(), c.grid(), c.spec(), c.releases(), c.outnums(), c.slots(),
                           m.outg, m.flux, 1, j, xold, yold, zold);
            }
        const int itime = out * 10800;
        fluxoutput(c.settings(), c.paths(), c.spec(), c.releases(), c.outnums(), m.outg, m.flux,
                   itime);
        char name[64];
        std::snprintf(name, sizeof name, "grid_flux_20120101%02d0000", 3 * out);
        const zxr::FluxBlock b = zxr::read_flux_file(dir.file(name), h).at(h, 1, 1, 1);
        // back to mass: value x face area x interval / 1e12
        auto mass = [&](int comp, int ix, int jy, int kz) {
            const std::size_t k = static_cast<std::size_t>(ix + jy * h.numxgrid +
                                                           (kz - 1) * h.numxgrid * h.numygrid);
            const double a = comp <= 2 ? m.outg.areaeast(ix, jy, kz)
                                       : comp <= 4 ? m.outg.areanorth(ix, jy, kz) : m.outg.area(ix, jy);
            return static_cast<double>(b.comp[static_cast<std::size_t>(comp - 1)][k]) * a * 10800.0 / 1e12;
        };
        for (int kz = 1; kz <= h.numzgrid; ++kz)
            for (int jy = 0; jy < h.numygrid; ++jy)
                for (int ix = 0; ix < h.numxgrid; ++ix) {
                    for (int comp = 1; comp <= 6; ++comp) crossed += mass(comp, ix, jy, kz);
                    if (ix == 10) inx += mass(1, ix, jy, kz) - mass(2, ix, jy, kz);
                    if (ix == 25) inx -= mass(1, ix, jy, kz) - mass(2, ix, jy, kz);
                    if (jy == 5) iny += mass(3, ix, jy, kz) - mass(4, ix, jy, kz);
                    if (jy == 12) iny -= mass(3, ix, jy, kz) - mass(4, ix, jy, kz);
                    if (kz == 1) inz += mass(5, ix, jy, kz) - mass(6, ix, jy, kz);
                    if (kz == 3) inz -= mass(5, ix, jy, kz) - mass(6, ix, jy, kz);
                }
    }
    double x1, y1, z1;
    mass_inside(x1, y1, z1);
    ASSERT_GT(crossed, 1e5);  // plenty of crossings
    EXPECT_GT(std::fabs(x1 - x0) + std::fabs(y1 - y0) + std::fabs(z1 - z0), 10.0);
    EXPECT_NEAR(x1 - x0, inx, 1e-6 * crossed);
    EXPECT_NEAR(y1 - y0, iny, 1e-6 * crossed);
    EXPECT_NEAR(z1 - z0, inz, 1e-6 * crossed);
}
