// Plume trajectories: the header of "trajectories.txt", the statistics of a release's
// particles, and the clustering of particles in known groups, read back by field width.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/zxread/zxread_particles.hpp"
#include "output_fixture.hpp"
#include "output/particle_output.hpp"
#include "shared/textformat.hpp"
#include "output/plume.hpp"
#include "shared/errors.hpp"

using namespace zx;
using namespace zxtest;

namespace {

std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// A global 2-degree meteorological grid with flat terrain at 100 m, a mixing height of
// 1000 m, the tropopause at 10000 m and potential vorticity pv everywhere.
struct Plume {
    TempDir dir;
    Model m;
    int n = 0;

    void init(int npoints = 1, int ldirect = 1, float pv = 1.0f) {
        setup_met(m);
        setup_run(m, dir.path, ldirect, npoints);
        com_mod& c = m.com;
        c.iout_kind = 4;
        c.method = 1;
        c.lsubgrid = 1;
        c.lconvection = 0;
        c.memtime[1] = 0;
        c.memtime[2] = ldirect * 10800;
        com_mod_allocate_part(c.slots(), c.settings(), 200);
        for (int s = 1; s <= 2; ++s)
            for (int jy = 0; jy < nymax; ++jy)
                for (int ix = 0; ix < nxmax; ++ix) {
                    for (int k = 1; k <= c.nz; ++k) c.pv(ix, jy, k, s) = pv;
                    c.hmix(ix, jy, 1, s) = 1000.0f;
                    c.tropopause(ix, jy, 1, s) = 10000.0f;
                    c.oro(ix, jy) = 100.0f;
                }
    }
    void add(double lon, double lat, float z, int itime = 3600, int point = 1) {
        put_particle(m, ++n, lon, lat, z, 1.0f, itime, 0);
        m.com.npoint(n) = point;
    }
    std::vector<zxr::TrajLine> data_lines() {
        m.com.unitouttraj.reset();  // closes the file
        std::vector<zxr::TrajLine> out;
        const auto ls = lines_of(dir.file("trajectories.txt"));
        const std::size_t header = 3 + 2 * static_cast<std::size_t>(m.com.numpoint);
        for (std::size_t k = header; k < ls.size(); ++k) out.push_back(zxr::parse_traj_line(ls[k]));
        return out;
    }
};

struct Traj : ::testing::Test, Plume {};

const double kGroups[5][2] = {{0, 0}, {40, 10}, {-60, -20}, {100, 40}, {-120, 50}};

}  // namespace

TEST_F(Traj, HeaderDescribesRunAndReleases) {
    init(2);
    m.com.ibtime = 60000;
    m.point.ireleasestart(2) = 1800;
    m.point.ireleaseend(2) = 5400;
    m.point.kindz(2) = 2;
    m.com.compoint[2] = std::string("A NAME OF MORE THAN FORTY CHARACTERS IN ALL");
    openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                m.com.open(), m.point);
    m.com.unitouttraj.reset();
    const auto l = lines_of(dir.file("trajectories.txt"));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0], "20120101  60000 ZEPHYRAX test version");
    EXPECT_EQ(l[1], " 1 1 0");
    EXPECT_EQ(l[2], " 2");
    // times, the box corners in degrees, heights, kind and particle number
    EXPECT_EQ(l[3].rfind(" 0 3600 -18.0 30.0 -16.0 32.0 0.0 100.0 1 1000", 0), 0u) << l[3];
    EXPECT_EQ(l[4], "POINT1" + std::string(34, ' '));
    EXPECT_EQ(l[5].rfind(" 1800 5400 -16.0 30.0 -14.0 32.0 0.0 100.0 2 1000", 0), 0u) << l[5];
    EXPECT_EQ(l[6], "A NAME OF MORE THAN FORTY CHARACTERS IN ");
}

TEST_F(Traj, HeaderOfABackwardRunAndOfManyReleases) {
    init(1200, -1);
    m.com.compoint[1001] = "LAST POINT READ";
    openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                m.com.open(), m.point);
    m.com.unitouttraj.reset();
    const auto l = lines_of(dir.file("trajectories.txt"));
    ASSERT_EQ(l.size(), 3u + 2 * 1200u);
    EXPECT_EQ(l[0].substr(0, 16), "20120102      0 ");  // the end of a backward run
    for (int i = 0; i < 1200; ++i)
        ASSERT_EQ(l[4 + 2 * static_cast<std::size_t>(i)], "LAST POINT READ" + std::string(25, ' ')) << i;
}

TEST(TrajFile, CannotBeOpenedStopsWithItsBox) {
    Model m;
    setup_run(m, "/nonexistent/dir");
    try {
        testing::internal::CaptureStdout();
        openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                    m.com.open(), m.point);
        testing::internal::GetCapturedStdout();
        FAIL() << "no stop";
    } catch (const StopRun& s) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("#### trajectories.txt                         ####"),
                  std::string::npos)
            << s.text();
    }
}

// Five tight groups of four particles each: the clusters are the groups, their centres and
// mean heights those of the groups, each holding a fifth of the particles.
TEST(Clustering, KnownGroupsGiveTheirCentres) {
    std::vector<float> xl, yl, zl;
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k) {
            xl.push_back(static_cast<float>(kGroups[g][0] + 0.2 * ((k & 1) ? 1 : -1)));
            yl.push_back(static_cast<float>(kGroups[g][1] + 0.2 * ((k & 2) ? 1 : -1)));
            zl.push_back(static_cast<float>(100 * (g + 1) + 10 * k));
        }
    std::vector<int32_t> ncl(20);
    partio::Clusters cl;
    partio::clustering(xl.data(), yl.data(), zl.data(), 20, ncl.data(), cl);
    for (int g = 0; g < 5; ++g) {
        EXPECT_NEAR(cl.xclust[g], kGroups[g][0], 1e-3) << g;
        EXPECT_NEAR(cl.yclust[g], kGroups[g][1], 2e-3) << g;  // a small pull towards the pole
        EXPECT_NEAR(cl.zclust[g], 100 * (g + 1) + 15, 1e-3) << g;
        EXPECT_FLOAT_EQ(cl.fclust[g], 20.0f);
        // every particle lies about 0.28 degrees from its centre
        const double d = 0.2 * std::sqrt(2.0) * 111.2 * std::sqrt((1 + std::pow(std::cos(kGroups[g][1] * M_PI / 180), 2)) / 2);
        EXPECT_NEAR(cl.rmsclust[g], d, 0.05 * d) << g;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ncl[static_cast<std::size_t>(4 * g + k)], g + 1);
    }
    EXPECT_NEAR(cl.zrms, std::sqrt(125.0), 1e-3);
    // the positions come back in degrees
    EXPECT_NEAR(xl[0], -0.2, 1e-5);
}

// The same groups through the trajectory output: the line holds the centre, the heights
// above sea level, the shares and the clusters.
TEST_F(Traj, DataLineOfARelease) {
    init(3);
    m.point.ireleasestart(1) = 0;
    m.point.ireleaseend(1) = 0;
    openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                m.com.open(), m.point);
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k)
            add(kGroups[g][0] + 0.2 * ((k & 1) ? 1 : -1) + 0, kGroups[g][1] + 0.2 * ((k & 2) ? 1 : -1),
                g < 2 ? 500.0f : 12000.0f);
    add(10.0, 10.0, 50.0f, 7200);      // not due now
    add(10.0, 10.0, 50.0f, 3600, 3);   // release 3, alone
    m.point.ireleasestart(3) = 0;
    m.point.ireleaseend(3) = -1;
    plumetraj(m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(), m.com.releases(),
              m.com.slots(), m.com.traj(), m.com.open(), m.point, 3600);
    const auto l = data_lines();
    ASSERT_EQ(l.size(), 2u);  // release 2 has no particle
    const zxr::TrajLine& t = l[0];
    EXPECT_EQ(t.release, 1);
    EXPECT_EQ(t.dtime, 3600);
    EXPECT_DOUBLE_EQ(t.topocenter, 100.0);
    EXPECT_DOUBLE_EQ(t.hmixcenter, 1000.0);
    EXPECT_DOUBLE_EQ(t.tropocenter, 10100.0);
    EXPECT_DOUBLE_EQ(t.pvcenter, 1.0);
    EXPECT_NEAR(t.zcenter, (8 * 600.0 + 12 * 12100.0) / 20, 0.05);
    EXPECT_DOUBLE_EQ(t.hmixfract, 40.0);
    EXPECT_DOUBLE_EQ(t.tropofract, 40.0);
    EXPECT_DOUBLE_EQ(t.pvfract, 100.0);
    for (int g = 0; g < 5; ++g) {
        EXPECT_NEAR(t.xclust[static_cast<std::size_t>(g)], kGroups[g][0], 2e-3) << g;
        EXPECT_NEAR(t.yclust[static_cast<std::size_t>(g)], kGroups[g][1], 3e-3) << g;
        EXPECT_EQ(t.zclust[static_cast<std::size_t>(g)], g < 2 ? 600.0 : 12100.0) << g;
        EXPECT_EQ(t.fclust[static_cast<std::size_t>(g)], 20.0) << g;
    }
    EXPECT_LT(t.rms, 40.0);
    EXPECT_GT(t.rmsdist, 3000.0);
    EXPECT_EQ(t.zrms, 0.0);
    // one particle: no clusters; the midpoint of its release (-1 s, halved toward zero: 0)
    EXPECT_EQ(l[1].release, 3);
    EXPECT_EQ(l[1].dtime, 3600);
    EXPECT_EQ(l[1].rmsdist, 0.0);
    EXPECT_EQ(l[1].rms, 0.0);
    EXPECT_EQ(l[1].fclust[0], 0.0);
    EXPECT_NEAR(l[1].xcenter, 10.0, 1e-4);
}

TEST_F(Traj, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> at;  // lon, lat
        double pv;
        std::function<void(const zxr::TrajLine&)> check;
    };
    const std::vector<Case> cases = {
        {"two particles at 89 N on opposite meridians: centre at the pole",
         {{0, 89}, {180, 89}}, 1.0, [](const zxr::TrajLine& t) { EXPECT_NEAR(t.ycenter, 90.0, 1e-3); }},
        {"all within 0.03 degrees of the centre: no spread",
         {{10, 20}, {10.02, 20.01}, {10.01, 20.02}}, 1.0,
         [](const zxr::TrajLine& t) { EXPECT_EQ(t.rmsdist, 0.0); }},
        {"five distinct particles: each its own cluster",
         {{0, 0}, {30, 0}, {60, 0}, {90, 0}, {120, 0}}, 1.0,
         [](const zxr::TrajLine& t) {
             EXPECT_EQ(t.rms, 0.0);
             for (double f : t.fclust) EXPECT_EQ(f, 20.0);
             for (int k = 0; k < 5; ++k) EXPECT_NEAR(t.xclust[static_cast<std::size_t>(k)], 30.0 * k, 1e-3);
         }},
        {"equator: low potential vorticity above -2", {{10, 0}}, -1.5,
         [](const zxr::TrajLine& t) { EXPECT_EQ(t.pvfract, 100.0); }},
        {"north of the equator: low potential vorticity below 2", {{10, 0.1}}, -1.5,
         [](const zxr::TrajLine& t) { EXPECT_EQ(t.pvfract, 100.0); }},
        {"north of the equator with high potential vorticity", {{10, 0.1}}, 2.5,
         [](const zxr::TrajLine& t) { EXPECT_EQ(t.pvfract, 0.0); }},
        {"equator with strongly negative potential vorticity", {{10, 0}}, -2.5,
         [](const zxr::TrajLine& t) { EXPECT_EQ(t.pvfract, 0.0); }},
    };
    for (const Case& k : cases) {
        auto p = std::make_unique<Plume>();
        p->init(1, 1, static_cast<float>(k.pv));
        openouttraj(p->m.com.settings(), p->m.com.report(), p->m.com.paths(), p->m.com.grid(),
                    p->m.com.releases(), p->m.com.open(), p->m.point);
        for (const auto& at : k.at) p->add(at[0], at[1], 10.0f);
        plumetraj(p->m.com.paths(), p->m.com.grid(), p->m.com.files(), p->m.com.fields(),
                  p->m.com.releases(), p->m.com.slots(), p->m.com.traj(), p->m.com.open(),
                  p->m.point, 3600);
        const auto l = p->data_lines();
        ASSERT_EQ(l.size(), 1u) << k.what;
        SCOPED_TRACE(k.what);
        k.check(l[0]);
    }
}

// A release older than the last age class is not followed; in a backward run the time since
// the release midpoint is negative.
TEST_F(Traj, AgeLimitAndBackwardRun) {
    init(2, -1);
    m.com.lage[1] = 7200;
    m.point.ireleasestart(1) = 0;
    m.point.ireleaseend(1) = 0;
    m.point.ireleasestart(2) = -5400;
    m.point.ireleaseend(2) = -9000;
    openouttraj(m.com.settings(), m.com.report(), m.com.paths(), m.com.grid(), m.com.releases(),
                m.com.open(), m.point);
    add(10, 10, 10.0f, -10800, 1);  // release 1 is 10800 s old: skipped
    add(12, 10, 10.0f, -10800, 2);
    plumetraj(m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(), m.com.releases(),
              m.com.slots(), m.com.traj(), m.com.open(), m.point, -10800);
    const auto l = data_lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].release, 2);
    EXPECT_EQ(l[0].dtime, -3600);  // the midpoint lies 3600 s before in run direction
}

// Fixed-width fields: right-aligned, a point after a number without decimals, the leading
// zero dropped only when the field needs its place, asterisks for what does not fit.
TEST(TrajLine, FieldsOfFixedWidth) {
    struct Case {
        double v;
        int w, d;
        const char* out;
    };
    const Case cases[] = {
        {123.4, 7, 0, "   123."},  {-0.04, 8, 1, "    -0.0"}, {0.123, 5, 3, "0.123"},
        {0.123, 4, 3, ".123"},      {-0.5, 5, 3, "-.500"},     {1e8, 8, 1, "********"},
        {12.34567, 9, 4, "  12.3457"}, {std::nan(""), 6, 1, "   NaN"},
    };
    for (const Case& k : cases) {
        std::string s;
        put_f(s, k.v, k.w, k.d);
        EXPECT_EQ(s, k.out) << k.v;
    }
    std::string s;
    put_i(s, 123456, 5);
    put_i(s, -42, 8);
    EXPECT_EQ(s, "*****     -42");
}
