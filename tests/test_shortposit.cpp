// The compact particle positions of the quasi-Lagrangian mode: the window of particles
// written, the packing of positions and heights, the file name and record layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "output/particle_output.hpp"
#include "testutil.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

struct Entry {
    int32_t npoint;
    int16_t lon, lat, z;
};

// Reads a shortposit_ file byte by byte: three records framed by their lengths.
struct ShortFile {
    int32_t itime = 0, count = -1;
    std::vector<Entry> entries;
    explicit ShortFile(const std::string& bytes) {
        std::size_t pos = 0;
        auto record = [&](std::size_t& len) {
            int32_t head, tail;
            EXPECT_LE(pos + 4, bytes.size());
            std::memcpy(&head, bytes.data() + pos, 4);
            len = static_cast<std::size_t>(head);
            EXPECT_LE(pos + 8 + len, bytes.size());
            std::memcpy(&tail, bytes.data() + pos + 4 + len, 4);
            EXPECT_EQ(head, tail);
            const std::size_t start = pos + 4;
            pos += 8 + len;
            return start;
        };
        std::size_t len;
        std::size_t p = record(len);
        EXPECT_EQ(len, 4u);
        std::memcpy(&itime, bytes.data() + p, 4);
        p = record(len);
        EXPECT_EQ(len, 4u);
        std::memcpy(&count, bytes.data() + p, 4);
        p = record(len);
        EXPECT_EQ(len, 10u * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Entry e;
            const char* b = bytes.data() + p + 10 * i;
            std::memcpy(&e.npoint, b, 4);
            std::memcpy(&e.lon, b + 4, 2);
            std::memcpy(&e.lat, b + 6, 2);
            std::memcpy(&e.z, b + 8, 2);
            entries.push_back(e);
        }
        EXPECT_EQ(pos, bytes.size());  // nothing after the third record
    }
};

struct Case {
    std::unique_ptr<Model> mp = std::make_unique<Model>();
    Model& m = *mp;
    TempDir d;
    Case() {
        global_grid(m);  // 0 .. 360 E by 2 degrees
        particle_store(m);
        m.com.bdate = zx::juldate(20150310, 60000);
        m.com.path[2] = d.path + "/";
        for (int jy = 0; jy < m.com.ny; ++jy)
            for (int ix = 0; ix < m.com.nx; ++ix) m.com.oro(ix, jy) = 1000.0f;
    }
    int add(double lon, double lat, float z, float mass, int npoint, int itra = 7200) {
        auto& c = m.com;
        const int i = ++c.numpart;
        c.itra1(i) = itra;
        c.xtra1(i) = (lon - c.xlon0) / c.dx;
        c.ytra1(i) = (lat - c.ylat0) / c.dy;
        c.ztra1(i) = z;
        c.xmass1(i, 1) = mass;
        c.npoint(i) = npoint;
        return i;
    }
};

}  // namespace

TEST(ShortPosit, WindowPackingAndLayout) {
    Case k;
    k.add(10.3, 47.2, 234.4f, 1.0f, 11);    // written
    k.add(359.9, 45.0, 0.0f, 1.0f, 12);     // -0.1 degrees: written as -18
    k.add(60.0, 45.0, 100.0f, 1.0f, 13);    // the window's bounds are strict
    k.add(220.0, 45.0, 100.0f, 1.0f, 14);   // -140
    k.add(0.0, 10.0, 100.0f, 1.0f, 15);
    k.add(5.0, 45.0, 100.0f, 0.0f, 16);     // no mass
    k.add(5.0, 45.0, 100.0f, 1.0f, 17, 0);  // not due at this time
    k.add(300.0, 80.0, 40000.0f, 1.0f, 18); // 40 km above 1 km ground: the largest height
    k.add(221.0, 11.0, 50.5f, 1.0f, 19);    // -139 E, 11 N
    k.m.com.itra1(k.add(5.0, 45.0, 100.0f, 1.0f, 20)) = zx::free_slot;
    k.m.com.oro(6, 68) = 1500.0f;  // a corner of the first particle's cell (12 E, 46 N)

    zx::partoutput_short(k.m.com.settings(), k.m.com.paths(), k.m.com.grid(), k.m.com.fields(),
                         k.m.com.slots(), 7200);
    const std::string file = k.d.file("shortposit_20150310080000");
    ASSERT_TRUE(file_exists(file));
    ShortFile f(read_file(file));
    EXPECT_EQ(f.itime, 7200);
    ASSERT_EQ(f.count, 4);
    ASSERT_EQ(f.entries.size(), 4u);

    // ground height bilinear between the grid points (10 E, 46 N) .. (12 E, 48 N)
    const double ddx = 0.15, ddy = 0.6;
    const double topo = (1 - ddx) * (1 - ddy) * 1000 + ddx * (1 - ddy) * 1500 + (1 - ddx) * ddy * 1000 +
                        ddx * ddy * 1000;
    const Entry& a = f.entries[0];
    EXPECT_EQ(a.npoint, 11);
    EXPECT_EQ(a.lon, 1854);   // 10.3 x 180
    EXPECT_EQ(a.lat, 16992);  // 47.2 x 360
    EXPECT_EQ(a.z, static_cast<int16_t>(std::lround(234.4 + topo)));

    EXPECT_EQ(f.entries[1].npoint, 12);
    EXPECT_EQ(f.entries[1].lon, -18);
    EXPECT_EQ(f.entries[1].lat, 16200);
    EXPECT_EQ(f.entries[1].z, 1000);

    EXPECT_EQ(f.entries[2].npoint, 18);
    EXPECT_EQ(f.entries[2].lon, -60 * 180);
    EXPECT_EQ(f.entries[2].lat, 80 * 360);
    EXPECT_EQ(f.entries[2].z, 32766);

    EXPECT_EQ(f.entries[3].npoint, 19);
    EXPECT_EQ(f.entries[3].lon, -139 * 180);
    EXPECT_EQ(f.entries[3].lat, 11 * 360);
    EXPECT_EQ(f.entries[3].z, 1051);  // 1050.5 rounds away from zero
}

TEST(ShortPosit, NoParticleInTheWindowWritesAnEmptyThirdRecord) {
    Case k;
    k.add(100.0, 45.0, 100.0f, 1.0f, 1);  // east of the window
    k.add(10.0, -20.0, 100.0f, 1.0f, 2);  // south of it
    zx::partoutput_short(k.m.com.settings(), k.m.com.paths(), k.m.com.grid(), k.m.com.fields(),
                         k.m.com.slots(), -3600);  // backward runs count down
    const std::string file = k.d.file("shortposit_20150310050000");
    ASSERT_TRUE(file_exists(file));
    const std::string bytes = read_file(file);
    EXPECT_EQ(bytes.size(), 8u + 4 + 8 + 4 + 8);
    ShortFile f(bytes);
    EXPECT_EQ(f.itime, -3600);
    EXPECT_EQ(f.count, 0);

    // an existing file of the same name is replaced, not appended to
    k.m.com.itra1(1) = -3600;
    k.m.com.xtra1(1) = 5.0;  // 10 E
    zx::partoutput_short(k.m.com.settings(), k.m.com.paths(), k.m.com.grid(), k.m.com.fields(),
                         k.m.com.slots(), -3600);
    const std::string again = read_file(file);
    EXPECT_EQ(again.size(), 8u + 4 + 8 + 4 + 8 + 10);
    ShortFile g(again);
    ASSERT_EQ(g.count, 1);
    EXPECT_EQ(g.entries[0].npoint, 1);
    EXPECT_EQ(g.entries[0].lon, 1800);
}

TEST(ShortPosit, QuasiLagrangianRunWritesOneFileInTheMiddleOfEachAveragingInterval) {
    if (!file_exists(tool_bin("metgen"))) GTEST_SKIP() << "tools/metgen not built";
    TempDir d;
    std::filesystem::copy(source_dir() + "/tests/data/entry/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    write_empty_landuse(d.file("options/IGBP_int1.dat"));
    std::filesystem::create_directories(d.file("output"));
    const RunResult g = make_meteo(d, "--kind ecmwf --count 3 --step-hours 3"
                                        " --start 2012010100 --wind uniform:5,2");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
    std::string cmd = read_file(d.file("options/COMMAND"));
    const auto p = cmd.find(" MQUASILAG=0,");
    ASSERT_NE(p, std::string::npos);
    cmd.replace(p, 13, " MQUASILAG=1,");
    write_file(d.file("options/COMMAND"), cmd);

    const RunResult r = run_command(zephyrax_bin(), d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // hourly output, averaged over the hour: the middle of each interval is half past
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(d.file("output"))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("shortposit_", 0) != 0) continue;
        ++files;
        EXPECT_EQ(name.substr(21), "3000") << name;
        ShortFile f(read_file(e.path().string()));
        EXPECT_EQ(f.itime % 3600, 1800) << name;
        for (const auto& en : f.entries) {
            // the release near 5 E, 45 N and its running particle numbers
            EXPECT_GT(en.npoint, 0);
            EXPECT_GT(en.lon, 0);
            EXPECT_LT(en.lon, 10 * 180);
            EXPECT_GT(en.lat, 40 * 360);
            EXPECT_LT(en.lat, 50 * 360);
        }
        if (f.itime == 5400) {
            EXPECT_GT(f.count, 1000);  // within the release period
        }
        // every particle keeps its own number
        std::set<int32_t> ids;
        for (const auto& en : f.entries) ids.insert(en.npoint);
        EXPECT_EQ(ids.size(), f.entries.size());
    }
    EXPECT_EQ(files, 6);
}
