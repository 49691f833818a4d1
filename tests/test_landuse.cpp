// The land-use inventory and roughness table, the land-use fractions per grid cell, and the
// surface-resistance table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/model.hpp"
#include "stop_helpers.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

// The inventory covers the globe in 0.3 degree cells: 360 / 1200 in longitude and 180 / 600 in
// latitude. With three bytes a cell that makes 1200 * 600 * 3 = 2160000 bytes, the default size in
// inventory().
constexpr int lumaxx = 1200, lumaxy = 600;

// A model whose first path is a temporary options directory holding the example roughness and
// resistance tables. The land-use inventory is not among them, so a test has to write one before
// readlanduse can succeed. Tests change or delete these copies freely, and a fresh RunDir starts
// again from the examples.
struct RunDir {
    TempDir dir;
    zx::Model m;
    std::string opt;
    RunDir() {
        opt = dir.path + "/options/";
        std::filesystem::create_directories(opt);
        set_path(m, 1, opt);
        std::filesystem::copy_file(source_dir() + "/examples/options/surfdata.t", opt + "surfdata.t");
        std::filesystem::copy_file(source_dir() + "/examples/options/surfdepo.t", opt + "surfdepo.t");
    }
    // An inventory whose three entries of cell (ix, jy) are given by f (class*16 + share bytes).
    void inventory(const std::function<void(int, int, uint8_t*)>& f, std::size_t size = 2160000) {
        // Bytes start at zero, so an entry that f leaves alone reads as class 0 with share 0,
        // which means no data.
        std::vector<uint8_t> b(size, 0);
        for (int ix = 1; ix <= lumaxx; ++ix)
            for (int jy = 1; jy <= lumaxy; ++jy) {
                // Latitude runs fastest: one ix column takes 600 * 3 = 1800 bytes. Cell (1200,
                // 600) starts at 1199 * 1800 + 599 * 3 = 2159997 and fills the last three bytes.
                const std::size_t at = static_cast<std::size_t>(ix - 1) * 1800 + static_cast<std::size_t>(jy - 1) * 3;
                // With a smaller size, cells that do not fit whole are skipped, which keeps f
                // inside the buffer. A size of 1000 leaves room for 333 cells, all at ix = 1.
                if (at + 3 <= size) f(ix, jy, &b[at]);
            }
        // The whole inventory goes out as a single record, so a short buffer gives a short record.
        zx::RecordWriter w;
        ASSERT_TRUE(w.open(opt + "IGBP_int1.dat"));
        w.write(b.data(), b.size());
        w.close();
    }
};

}  // namespace

TEST(ReadLanduse, BytesUnpackIntoClassAndShare) {
    RunDir r;
    r.inventory([](int ix, int jy, uint8_t* e) {
        if (ix == 1 && jy == 1) {
            e[0] = 0x7A;  // class 7, ten sixteenths
            e[1] = 0x36;  // class 3, six sixteenths
            e[2] = 0x00;  // nothing
        } else if (ix == 1200 && jy == 600) {
            e[0] = 0xD5;  // class 13 (a byte above 127)
        } else {
            e[0] = 0x2F;
        }
    });
    zx::readlanduse(r.m.com.land(), r.m.com.paths());
    auto& c = r.m.com;
    EXPECT_EQ(c.landinvent(1, 1, 1), 7);
    EXPECT_EQ(c.landinvent(1, 1, 4), 10);
    EXPECT_EQ(c.landinvent(1, 1, 2), 3);
    EXPECT_EQ(c.landinvent(1, 1, 5), 6);
    EXPECT_EQ(c.landinvent(1, 1, 3), 0);
    EXPECT_EQ(c.landinvent(1, 1, 6), 0);
    EXPECT_EQ(c.landinvent(1200, 600, 1), 13);
    EXPECT_EQ(c.landinvent(1200, 600, 4), 5);
    EXPECT_EQ(c.landinvent(600, 300, 1), 2);
    EXPECT_EQ(c.landinvent(600, 300, 4), 15);
    // the roughness table of the examples
    EXPECT_FLOAT_EQ(c.z0[1], 0.7f);
    EXPECT_FLOAT_EQ(c.z0[12], 0.001f);
    EXPECT_FLOAT_EQ(c.z0[13], 1.0f);
}

TEST(ReadLanduse, RoughnessFieldWithAndWithoutDecimalPoint) {
    RunDir r;
    r.inventory([](int, int, uint8_t* e) { e[0] = 0x1F; });
    std::string t = "h1\nh2\nh3\nh4\n";
    for (int i = 1; i <= 13; ++i) {
        std::string name = "class " + std::to_string(i);
        name.resize(45, ' ');
        t += name + (i == 2 ? "            100" : "          0.100") + "   extra text\n";
    }
    write_file(r.opt + "surfdata.t", t);
    zx::readlanduse(r.m.com.land(), r.m.com.paths());
    EXPECT_FLOAT_EQ(r.m.com.z0[1], 0.1f);
    EXPECT_FLOAT_EQ(r.m.com.z0[2], 0.1f);  // last three digits are decimals
}

TEST(ReadLanduse, RefusedInputs) {
    {
        SCOPED_TRACE("class 15");
        RunDir r;
        r.inventory([](int ix, int jy, uint8_t* e) { e[0] = (ix == 7 && jy == 9) ? 0xF3 : 0x1F; });
        const auto s = stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); });
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(contains(s.text(), "CLASS OUTSIDE")) << s.text();
        EXPECT_TRUE(contains(s.text(), " 15 IN CELL 7 9 ENTRY 1")) << s.text();
    }
    {
        SCOPED_TRACE("class 0 with a share");
        RunDir r;
        r.inventory([](int, int, uint8_t* e) { e[0] = 0x1F; e[1] = 0x04; });
        EXPECT_TRUE(contains(
            stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); }).text(),
            "CLASS OUTSIDE"));
    }
    {
        SCOPED_TRACE("short record");
        RunDir r;
        r.inventory([](int, int, uint8_t* e) { e[0] = 0x1F; }, 1000);
        EXPECT_TRUE(contains(
            stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); }).text(),
            "IGBP_int1.dat"));
    }
    {
        SCOPED_TRACE("no inventory");
        RunDir r;
        EXPECT_TRUE(contains(
            stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); }).text(),
            "LANDUSE INVENTORY DOES NOT EXIST"));
    }
    {
        SCOPED_TRACE("no roughness table");
        RunDir r;
        r.inventory([](int, int, uint8_t* e) { e[0] = 0x1F; });
        std::filesystem::remove(r.opt + "surfdata.t");
        EXPECT_TRUE(contains(
            stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); }).text(),
            "RELATION LANDUSE,z0 DOES NOT EXIST"));
    }
    {
        SCOPED_TRACE("roughness table too short");
        RunDir r;
        r.inventory([](int, int, uint8_t* e) { e[0] = 0x1F; });
        write_file(r.opt + "surfdata.t", "h1\nh2\nh3\nh4\n");
        EXPECT_TRUE(contains(
            stop_of([&] { zx::readlanduse(r.m.com.land(), r.m.com.paths()); }).text(),
            "surfdata.t"));
    }
}

TEST(AssignLand, UniformInventoryGivesExactFractions) {
    struct Case {
        std::string name;
        uint8_t e0, e1, e2;
        std::vector<std::pair<int, float>> expect;
    };
    const std::vector<Case> cases = {
        {"one class", 0x4F, 0x00, 0x00, {{4, 1.0f}}},
        {"halves", 0x48, 0x58, 0x00, {{4, 0.5f}, {5, 0.5f}}},
        {"three entries", 0x28, 0x44, 0xA4, {{2, 0.5f}, {4, 0.25f}, {10, 0.25f}}},
        // class 2 twice: its later share 4/20, class 6 8/20; the sum 0.6 is scaled up to 1
        {"a class twice takes the later share", 0x28, 0x24, 0x68, {{2, 1.0f / 3.0f}, {6, 2.0f / 3.0f}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunDir r;
        r.inventory([&](int, int, uint8_t* e) {
            e[0] = k.e0;
            e[1] = k.e1;
            e[2] = k.e2;
        });
        zx::readlanduse(r.m.com.land(), r.m.com.paths());
        set_lonlat_grid(r.m.com, -10.0f, 30.0f, 1.0f, 21, 11);
        zx::assignland(r.m.com.grid(), r.m.com.fields(), r.m.com.land());
        auto& c = r.m.com;
        for (int ix : {0, 7, 20})
            for (int jy : {0, 10}) {
                float sum = 0.0f;
                for (int cl = 1; cl <= zx::numclass; ++cl) {
                    float want = 0.0f;
                    for (const auto& p : k.expect)
                        if (p.first == cl) want = p.second;
                    EXPECT_NEAR(c.xlanduse(ix, jy, cl), want, 1e-6f) << ix << " " << jy << " " << cl;
                    sum += c.xlanduse(ix, jy, cl);
                }
                EXPECT_NEAR(sum, 1.0f, 1e-6f);
            }
    }
}

TEST(AssignLand, CellsWithoutDataAndPartlyCoveredCells) {
    RunDir r;
    // data (class 5) only east of 0 E and north of the equator
    r.inventory([](int ix, int jy, uint8_t* e) {
        const float lon = -180.0f + (static_cast<float>(ix) - 0.5f) * 0.3f;
        const float lat = -90.0f + (static_cast<float>(jy) - 0.5f) * 0.3f;
        if (lon > 0.0f && lat > 0.0f) e[0] = 0x5F;
    });
    zx::readlanduse(r.m.com.land(), r.m.com.paths());
    auto& c = r.m.com;
    set_lonlat_grid(c, -3.0f, -3.0f, 1.0f, 6, 6);
    c.lsm.fill(0.0f);
    c.lsm(0, 5) = 1.0f;  // land without data: range land
    zx::assignland(r.m.com.grid(), r.m.com.fields(), r.m.com.land());
    // no data under the sea: water; under land: range land
    EXPECT_FLOAT_EQ(c.xlanduse(0, 0, 7), 1.0f);
    EXPECT_FLOAT_EQ(c.xlanduse(0, 5, 3), 1.0f);
    EXPECT_FLOAT_EQ(c.xlanduse(0, 5, 7), 0.0f);
    // a cell with data: class 5 only, rescaled to 1 where part of it has none
    for (int ix = 3; ix <= 5; ++ix)
        for (int jy = 3; jy <= 5; ++jy) EXPECT_NEAR(c.xlanduse(ix, jy, 5), 1.0f, 1e-6f);
}

TEST(AssignLand, LongitudesAtAndBeyond180SampleTheWesternInventory) {
    RunDir r;
    r.inventory([](int ix, int, uint8_t* e) { e[0] = ix <= 10 ? 0x8F : 0x2F; });
    zx::readlanduse(r.m.com.land(), r.m.com.paths());
    auto& c = r.m.com;
    set_lonlat_grid(c, 178.0f, 0.0f, 1.0f, 5, 2);  // 178 to 182 E
    zx::assignland(r.m.com.grid(), r.m.com.fields(), r.m.com.land());
    EXPECT_FLOAT_EQ(c.xlanduse(0, 0, 2), 1.0f);
    EXPECT_FLOAT_EQ(c.xlanduse(2, 0, 8), 1.0f);  // 180 E is 180 W
    EXPECT_FLOAT_EQ(c.xlanduse(3, 0, 8), 1.0f);
}

TEST(ReadDepo, TableAndDerivedGasResistances) {
    RunDir r;
    auto& c = r.m.com;
    c.nspec = 1;
    c.reldiff[1] = 1.9f;
    c.henry[1] = 1.0e5f;
    c.f0[1] = 0.0f;
    zx::readdepo(r.m.com.paths(), r.m.com.land(), r.m.com.spec());
    // midsummer, agricultural land: ri 60, rac 200; urban: no stomata (9999 -> 1e25)
    EXPECT_FLOAT_EQ(c.ri(1, 2), 60.0f);
    EXPECT_FLOAT_EQ(c.rac(1, 2), 200.0f);
    EXPECT_FLOAT_EQ(c.ri(1, 1), 1e25f);
    // water: rac 0 raised to 0.001
    EXPECT_FLOAT_EQ(c.rac(1, 7), 0.001f);
    // rlu = rluh / (1e-5 H + f0); rgs = 1 / (H / (1e6 rgsS) + f0 / rgsO)
    EXPECT_FLOAT_EQ(c.rlu(1, 1, 2), 2000.0f / 1.0f);
    EXPECT_FLOAT_EQ(c.rgs(1, 1, 2), 1.0f / (1.0e5f / (1e6f * 150.0f)));
    EXPECT_FLOAT_EQ(c.rcl(1, 1, 2), 1.0f / (1.0e5f / (1e6f * 2000.0f)));
    // winter, coniferous forest
    EXPECT_FLOAT_EQ(c.ri(4, 5), 400.0f);

    // a gas without Henry constant and reactivity: no cuticle, ground or canopy path
    RunDir r2;
    r2.m.com.nspec = 1;
    r2.m.com.reldiff[1] = 1.0f;
    zx::readdepo(r2.m.com.paths(), r2.m.com.land(), r2.m.com.spec());
    EXPECT_TRUE(std::isinf(r2.m.com.rlu(1, 1, 2)));
    EXPECT_TRUE(std::isinf(r2.m.com.rgs(1, 1, 2)));

    RunDir r3;
    std::filesystem::remove(r3.opt + "surfdepo.t");
    EXPECT_TRUE(contains(stop_of([&] { zx::readdepo(r3.m.com.paths(), r3.m.com.land(),
                                                    r3.m.com.spec()); }).text(),
                         "### surfdepo.t DOES NOT EXIST.        ###"));
}

TEST(MkLand, InventoriesOfTheToolReadBackAsTheirClasses) {
    if (!file_exists(tool_bin("mkland"))) GTEST_SKIP() << "tools/mkland not built";
    // the schematic earth: mixed farmland, forest and towns at 10 E 50 N, open water in the
    // Atlantic at 30 W 40 N
    {
        RunDir r;
        const RunResult g = run_command(tool_bin("mkland") + " " + r.opt + "IGBP_int1.dat");
        ASSERT_EQ(g.status, 0) << g.err;
        zx::readlanduse(r.m.com.land(), r.m.com.paths());
        auto& c = r.m.com;
        set_lonlat_grid(c, -30.0f, 40.0f, 1.0f, 41, 11);
        c.lsm.fill(0.0f);
        zx::assignland(r.m.com.grid(), r.m.com.fields(), r.m.com.land());
        const int land = 40, sea = 0;  // columns of 10 E and 30 W
        EXPECT_NEAR(c.xlanduse(land, 10, 2), 0.5f, 1e-6f);
        EXPECT_NEAR(c.xlanduse(land, 10, 4), 0.375f, 1e-6f);
        EXPECT_NEAR(c.xlanduse(land, 10, 1), 0.125f, 1e-6f);
        EXPECT_FLOAT_EQ(c.xlanduse(sea, 0, 7), 1.0f);
    }
    // a uniform inventory
    {
        RunDir r;
        const RunResult g =
            run_command(tool_bin("mkland") + " " + r.opt + "IGBP_int1.dat --uniform 4:12,9:4");
        ASSERT_EQ(g.status, 0) << g.err;
        zx::readlanduse(r.m.com.land(), r.m.com.paths());
        auto& c = r.m.com;
        EXPECT_EQ(c.landinvent(1, 1, 1), 4);
        EXPECT_EQ(c.landinvent(1200, 600, 4), 12);
        EXPECT_EQ(c.landinvent(600, 300, 2), 9);
        EXPECT_EQ(c.landinvent(600, 300, 5), 4);
        EXPECT_EQ(c.landinvent(600, 300, 3), 0);
    }
    // a malformed request writes nothing
    RunDir r;
    EXPECT_NE(run_command(tool_bin("mkland") + " " + r.opt + "IGBP_int1.dat --uniform 4:x").status, 0);
    EXPECT_FALSE(file_exists(r.opt + "IGBP_int1.dat"));
}
