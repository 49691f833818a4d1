// Grid check of the ECMWF kind on files written by the generator: regional and global grids
// (wrap column, poles, polar frames, switch rows), the hybrid levels with a complete and a
// truncated top, both editions, the convection top, the summary lines, and every box and stop.
#include <eccodes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tools/metgen/metgen.hpp"
#include "meteo/cmapf.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/meteo.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

namespace {

struct CheckRun {
    std::string out;   // standard output of the check
    bool stopped = false;
    std::string stop;  // the stop's lines
    int status = 0;
};

// Points the model at the files of directory dir and runs the check.
CheckRun check(zx::Model& m, const std::string& dir, const std::vector<std::string>& names,
          int ideltas = 3600) {
    auto& c = m.com;
    c.path[3] = dir + "/";
    c.length[3] = static_cast<int>(c.path[3].size());
    c.wfname.assign(1, "");
    for (const auto& n : names) c.wfname.push_back(n);
    c.numbwf = static_cast<int>(names.size());
    c.ideltas = ideltas;
    CheckRun r;
    testing::internal::CaptureStdout();
    try {
        zx::gridcheck_ecmwf(m.com.settings(), m.com.paths(), m.com.files(), m.com.grid(),
                            m.com.fields());
    } catch (const zx::StopRun& s) {
        r.stopped = true;
        r.stop = s.text();
        r.status = s.status;
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

metgen::Config base(const std::string& dir) {
    metgen::Config c;
    c.out = dir;
    c.count = 1;
    return c;
}

std::vector<std::string> gen(const metgen::Config& c) { return metgen::generate(c); }

// Appends one edition-1 message of the ECMWF kind to a file.
void append1(const std::string& file, long param, long ltype, long level, int nx, int ny,
             double lon0, double lat0, double dx, double dy, const std::vector<double>& pv,
             double value) {
    metgen::MessageSpec s;
    s.e1.param = param;
    s.e1.ltype = ltype;
    s.e1.level = level;
    s.nx = nx; s.ny = ny; s.lon0 = lon0; s.lat0 = lat0; s.dx = dx; s.dy = dy;
    s.pv = pv;
    codes_handle* h = metgen::make_message(s, std::vector<double>(static_cast<size_t>(nx) * ny, value));
    std::FILE* f = std::fopen(file.c_str(), "ab");
    metgen::append_message(f, h, file);
    std::fclose(f);
    codes_handle_delete(h);
}

std::vector<double> pv_of(const metgen::Generator& g) {
    std::vector<double> pv = g.a();
    pv.insert(pv.end(), g.b().begin(), g.b().end());
    return pv;
}

// Pressure at a standard surface pressure of native full level k.
float level_pressure(const zx::com_mod& c, int k) { return c.akz[k] + c.bkz[k] * 101325.0f; }

}  // namespace

// A regional grid in both editions: size, corner, spacing, no closure, no poles; the static
// fields with rows flipped to south first; the hybrid levels from "pv"; the summary lines.
TEST(GridcheckEcmwf, RegionalGridBothEditions) {
    for (int ed : {1, 2, 3}) {  // 3: both editions in one file
        SCOPED_TRACE("edition " + std::to_string(ed));
        zxtest::TempDir t;
        metgen::Config c = base(t.path);
        c.edition = ed;
        c.nx = 11; c.ny = 9; c.lon0 = -5; c.lat0 = 40; c.dx = 1; c.dy = 0.5;
        c.nlev = 20;
        c.p.hill_h = 800; c.p.hill_lon = -2; c.p.hill_lat = 42; c.p.hill_r = 1.5;
        c.p.lsm = 0.25; c.p.sdor = 35.0;
        auto names = gen(c);
        metgen::Generator g(c);
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, names);
        ASSERT_FALSE(r.stopped) << r.stop;
        const auto& k = m->com;
        EXPECT_EQ(k.nxfield, 11);
        EXPECT_EQ(k.nx, 11);
        EXPECT_EQ(k.ny, 9);
        EXPECT_EQ(k.nxmin1, 10);
        EXPECT_EQ(k.nymin1, 8);
        EXPECT_FLOAT_EQ(k.xlon0, -5.0f);
        EXPECT_FLOAT_EQ(k.ylat0, 40.0f);
        EXPECT_FLOAT_EQ(k.dx, 1.0f);
        EXPECT_FLOAT_EQ(k.dy, 0.5f);
        EXPECT_NEAR(k.dxconst, 180.0 / (6371000.0 * 3.14159265), 1e-11);
        EXPECT_NEAR(k.dyconst, 2.0 * 180.0 / (6371000.0 * 3.14159265), 1e-11);
        EXPECT_FALSE(k.xglobal);
        EXPECT_FALSE(k.sglobal);
        EXPECT_FALSE(k.nglobal);
        EXPECT_EQ(k.switchsouthg, 999999.0f);
        EXPECT_EQ(k.switchnorthg, 999999.0f);
        for (float v : k.northpolemap) EXPECT_EQ(v, 0.0f);
        for (float v : k.southpolemap) EXPECT_EQ(v, 0.0f);
        // orography in m from the geopotential, south row first; nothing in column nx
        for (int j = 0; j < 9; ++j) {
            for (int i = 0; i < 11; ++i) {
                const double h = g.orography(c.p, -5.0 + i, 40.0 + 0.5 * j);
                EXPECT_NEAR(k.oro(i, j), h, 0.05) << i << " " << j;
                EXPECT_NEAR(k.lsm(i, j), 0.25f, 1e-5f);
                EXPECT_NEAR(k.excessoro(i, j), 35.0f, 1e-3f);
            }
            EXPECT_EQ(k.oro(11, j), 0.0f);
        }
        // levels: 20 model levels and the ground
        EXPECT_EQ(k.nlev_ec, 20);
        EXPECT_EQ(k.nuvz, 21);
        EXPECT_EQ(k.nwz, 21);
        EXPECT_EQ(k.nz, 21);
        for (int h = 1; h <= 21; ++h) {  // half level h is model interface 21 - h
            EXPECT_NEAR(k.akm[h], g.a()[21 - h], 1e-3 + 1e-6 * g.a()[21 - h]) << h;
            EXPECT_NEAR(k.bkm[h], g.b()[21 - h], 1e-6) << h;
        }
        EXPECT_EQ(k.akm[1], 0.0f);
        EXPECT_EQ(k.bkm[1], 1.0f);
        EXPECT_EQ(k.akz[1], 0.0f);
        EXPECT_EQ(k.bkz[1], 1.0f);
        for (int f = 2; f <= 21; ++f) {
            EXPECT_FLOAT_EQ(k.akz[f], 0.5f * (k.akm[f - 1] + k.akm[f]));
            EXPECT_FLOAT_EQ(k.bkz[f], 0.5f * (k.bkm[f - 1] + k.bkm[f]));
            EXPECT_GT(level_pressure(k, f - 1), level_pressure(k, f));  // upward
            EXPECT_EQ(k.aknew[f], k.akz[f]);
            EXPECT_EQ(k.bknew[f], k.bkz[f]);
        }
        // the convection top: the first level above 50 hPa
        ASSERT_GT(k.nconvlev, 1);
        EXPECT_LT(level_pressure(k, k.nconvlev), 5000.0f);
        EXPECT_GE(level_pressure(k, k.nconvlev - 1), 5000.0f);
        EXPECT_NE(r.out.find(" Vertical levels in ECMWF data:      21     21\n\n Mother domain:\n"
                             "  Longitude range:   -5.00000 to    5.00000   Grid distance:    1.00000\n"
                             "  Latitude range :   40.00000 to   44.00000   Grid distance:    0.50000\n"),
                  std::string::npos)
            << r.out;
    }
}

// A global 2-degree grid reaching both poles: wrap column, pole flags, switch rows, polar frames.
TEST(GridcheckEcmwf, GlobalGridWithPoles) {
    for (int ed : {1, 2}) {
        SCOPED_TRACE("edition " + std::to_string(ed));
        zxtest::TempDir t;
        metgen::Config c = base(t.path);
        c.edition = ed;
        c.nlev = 6;
        c.nx = 180; c.ny = 91; c.lon0 = 0; c.lat0 = -90; c.dx = 2; c.dy = 2;
        c.p.hill_h = 1500; c.p.hill_lon = 2; c.p.hill_lat = 10; c.p.hill_r = 20;
        auto names = gen(c);
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, names);
        ASSERT_FALSE(r.stopped) << r.stop;
        const auto& k = m->com;
        EXPECT_EQ(k.nxfield, 180);
        EXPECT_EQ(k.nx, 181);
        EXPECT_EQ(k.nxmin1, 180);
        EXPECT_EQ(k.nymin1, 90);
        EXPECT_TRUE(k.xglobal);
        EXPECT_TRUE(k.sglobal);
        EXPECT_TRUE(k.nglobal);
        EXPECT_FLOAT_EQ(k.switchsouthg, 7.5f);
        EXPECT_FLOAT_EQ(k.switchnorthg, 82.5f);
        EXPECT_FLOAT_EQ(k.xlon0, 0.0f);
        EXPECT_FLOAT_EQ(k.ylat0, -90.0f);
        EXPECT_FLOAT_EQ(k.dx, 2.0f);
        EXPECT_FLOAT_EQ(k.dy, 2.0f);
        int nonzero = 0;
        for (int j = 0; j < 91; ++j) {
            EXPECT_EQ(k.oro(180, j), k.oro(0, j));
            EXPECT_EQ(k.lsm(180, j), k.lsm(0, j));
            EXPECT_EQ(k.excessoro(180, j), k.excessoro(0, j));
            nonzero += k.oro(0, j) > 1.0f;
        }
        EXPECT_GT(nonzero, 5);
        // the frames place 75 N/S on 0 E at grid (0, 0) and on 180 E at (45, 45)
        for (const auto* map : {&k.northpolemap, &k.southpolemap}) {
            const float lat = map == &k.northpolemap ? 75.0f : -75.0f;
            EXPECT_EQ((*map)[0], lat > 0 ? 1.0f : -1.0f);
            float x, y;
            zx::cll2xy(*map, lat, 0.0f, x, y);
            EXPECT_NEAR(x, 0.0f, 1e-4f);
            EXPECT_NEAR(y, 0.0f, 1e-4f);
            zx::cll2xy(*map, lat, 180.0f, x, y);
            EXPECT_NEAR(x, 45.0f, 1e-3f);
            EXPECT_NEAR(y, 45.0f, 1e-3f);
        }
        EXPECT_NE(r.out.find("  Longitude range:    0.00000 to  360.00000   Grid distance:    2.00000"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  Latitude range :  -90.00000 to   90.00000"), std::string::npos);
    }
}

// Other global layouts: a grid from 180 E round to 178 E, and a global band short of the poles.
TEST(GridcheckEcmwf, GlobalGridVariants) {
    {
        zxtest::TempDir t;
        metgen::Config c = base(t.path);
        c.nlev = 4;
        c.nx = 180; c.ny = 91; c.lon0 = 180; c.lat0 = -90; c.dx = 2; c.dy = 2;
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, gen(c));
        ASSERT_FALSE(r.stopped) << r.stop;
        EXPECT_TRUE(m->com.xglobal);
        EXPECT_EQ(m->com.nx, 181);
        EXPECT_FLOAT_EQ(m->com.xlon0, 180.0f);
    }
    {
        zxtest::TempDir t;
        metgen::Config c = base(t.path);
        c.nlev = 4;
        c.nx = 120; c.ny = 51; c.lon0 = -180; c.lat0 = -75; c.dx = 3; c.dy = 3;
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, gen(c));
        ASSERT_FALSE(r.stopped) << r.stop;
        EXPECT_TRUE(m->com.xglobal);
        EXPECT_FALSE(m->com.sglobal);
        EXPECT_FALSE(m->com.nglobal);
        EXPECT_EQ(m->com.switchsouthg, 999999.0f);
        EXPECT_EQ(m->com.switchnorthg, 999999.0f);
        EXPECT_FLOAT_EQ(m->com.xlon0, -180.0f);
        for (float v : m->com.northpolemap) EXPECT_EQ(v, 0.0f);
    }
}

// Wind on the lowest levels only (the top of the atmosphere cut off): the levels present count,
// and the half levels are those from the ground up to the top of the highest level present.
TEST(GridcheckEcmwf, TruncatedTop) {
    for (int ed : {1, 2}) {
        SCOPED_TRACE("edition " + std::to_string(ed));
        zxtest::TempDir t;
        metgen::Config c = base(t.path);
        c.edition = ed;
        c.nx = 5; c.ny = 4;
        c.nlev = 30;
        c.levels_written = 10;  // model levels 21..30
        auto names = gen(c);
        metgen::Generator g(c);
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, names);
        ASSERT_FALSE(r.stopped) << r.stop;
        const auto& k = m->com;
        EXPECT_EQ(k.nlev_ec, 30);
        EXPECT_EQ(k.nuvz, 11);
        EXPECT_EQ(k.nwz, 10);
        EXPECT_NE(r.out.find(" Vertical levels in ECMWF data:      11     10"), std::string::npos);
        // half level 1 is the ground, half level 11 the top of model level 21
        EXPECT_EQ(k.akm[1], 0.0f);
        EXPECT_EQ(k.bkm[1], 1.0f);
        for (int h = 1; h <= 11; ++h) {
            EXPECT_NEAR(k.akm[h], g.a()[31 - h], 1e-3 + 1e-6 * g.a()[31 - h]) << h;
            EXPECT_NEAR(k.bkm[h], g.b()[31 - h], 1e-6) << h;
        }
        // full level f (2..11) is model level 32 - f, between its two interfaces
        for (int f = 2; f <= 11; ++f) {
            const int L = 32 - f;
            const double p = 0.5 * (g.a()[L - 1] + g.b()[L - 1] * 101325.0 + g.a()[L] + g.b()[L] * 101325.0);
            EXPECT_NEAR(level_pressure(k, f), p, 2e-6 * p + 0.01) << f;
        }
    }
}

// 91 model levels with no level above 50 hPa: convection up to level 90 with a notice.
TEST(GridcheckEcmwf, ConvectionTopAtTheLimit) {
    zxtest::TempDir t;
    metgen::Config c = base(t.path);
    c.nx = 3; c.ny = 3; c.nlev = 91; c.ptop = 6000.0;
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, gen(c));
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(m->com.nuvz, 92);
    EXPECT_EQ(m->com.nwz, 92);
    EXPECT_EQ(m->com.nconvlev, 90);
    EXPECT_NE(r.out.find("Attention, convection only calculated up to "), std::string::npos);
    EXPECT_NE(r.out.find(" hPa"), std::string::npos);
}

// Only model-level messages within the model levels count; a message on another kind of level or
// with a level number outside 1..nlev_ec does not raise the count of levels present.
TEST(GridcheckEcmwf, LevelsOutsideTheModelDoNotCount) {
    zxtest::TempDir t;
    metgen::Config c = base(t.path);
    c.nx = 4; c.ny = 3; c.nlev = 20; c.levels_written = 5;
    auto names = gen(c);
    auto pv = pv_of(metgen::Generator(c));
    const std::string f = t.file(names[0]);
    append1(f, 131, 100, 1, 4, 3, 0, 40, 1, 1, pv, 5.0);    // isobaric
    append1(f, 131, 109, 0, 4, 3, 0, 40, 1, 1, pv, 5.0);    // level 0
    append1(f, 77, 109, 25, 4, 3, 0, 40, 1, 1, pv, 0.0);    // beyond the ground level
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, names);
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(m->com.nuvz, 6);
    EXPECT_EQ(m->com.nwz, 5);
}

// A backward run checks the last file of its list (stored latest first).
TEST(GridcheckEcmwf, BackwardRunUsesLastFile) {
    zxtest::TempDir t;
    metgen::Config c = base(t.path);
    c.nx = 4; c.ny = 3; c.nlev = 8; c.prefix = "AA";
    auto a = gen(c);
    c.nlev = 12; c.prefix = "BB"; c.nx = 6;
    auto b = gen(c);
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, {a[0], b[0]}, -3600);
    ASSERT_FALSE(r.stopped) << r.stop;
    EXPECT_EQ(m->com.nlev_ec, 12);
    EXPECT_EQ(m->com.nx, 6);
    r = check(*m, t.path, {a[0], b[0]}, 3600);
    EXPECT_EQ(m->com.nlev_ec, 8);
}

// Every box and stop, each on a file that shows it: the text, the file named where the message
// is new, status 1.
TEST(GridcheckEcmwf, BoxesAndStops) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> expect;
        bool names_file;
    };
    const double d181 = 360.0 / 181.0;
    const std::vector<Case> cases = {
        {"x too large", {"--nx", "182", "--nlev", "3"},
         {" ZEPHYRAX error: Too many grid points in x direction.", " Reduce resolution of wind fields.",
          " Or change parameter settings in file par_mod.", " 182 181"}, false},
        {"y too large", {"--ny", "92", "--dy", "0.5", "--nlev", "3"},
         {" ZEPHYRAX error: Too many grid points in y direction.", " 92 91"}, false},
        {"global grid with its wrap column too large",
         {"--edition", "2", "--nx", "181", "--dx", std::to_string(d181), "--ny", "5", "--nlev", "3"},
         {" ZEPHYRAX error: Too many grid points in x direction.", " 182 181"}, false},
        {"too many levels", {"--nlev", "92", "--nx", "3", "--ny", "3"},
         {" ZEPHYRAX error: Too many u,v grid points in z direction.", " 93 92"}, false},
        {"too many vertical-velocity levels", {"--nlev", "95", "--nx", "3", "--ny", "3", "--omit", "u"},
         {" ZEPHYRAX error: Too many w grid points in z direction.", " 95 92"}, false},
        {"no wind on model levels", {"--nlev", "6", "--omit", "u"},
         {"holds no eastward wind on model levels."}, true},
        {"no pv", {"--no-pv", "--nlev", "3"}, {"holds no hybrid level coefficients (pv)"}, true},
        {"more levels than can be read", {"--nlev", "125", "--nx", "2", "--ny", "2", "--levels-written", "2"},
         {"describes 125 model levels", "at most 121 can be read."}, true},
        {"no 2 m temperature", {"--omit", "2t", "--nlev", "3"},
         {" ***ERROR: input file needs to contain GRiB1 formattedmessages"}, true},
        {"rows from south to north", {"--south-to-north", "--nlev", "3"},
         {"is not scanned from west to east in rows from north to south"}, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        zxtest::TempDir t;
        std::vector<std::string> a = {"--out", t.path, "--count", "1"};
        a.insert(a.end(), cs.args.begin(), cs.args.end());
        auto names = metgen::generate(metgen::parse_args(a));
        auto m = std::make_unique<zx::Model>();
        CheckRun r = check(*m, t.path, names);
        ASSERT_TRUE(r.stopped) << r.out;
        EXPECT_EQ(r.status, 1);
        for (const auto& e : cs.expect) EXPECT_NE(r.stop.find(e), std::string::npos) << r.stop;
        if (cs.names_file) {
            EXPECT_NE(r.stop.find(t.file(names[0])), std::string::npos) << r.stop;
        }
    }
}

// A regular Gaussian grid is refused like a reduced one.
TEST(GridcheckEcmwf, GaussianGridRefused) {
    zxtest::TempDir t;
    codes_handle* h = codes_grib_handle_new_from_samples(nullptr, "regular_gg_ml_grib1");
    ASSERT_NE(h, nullptr);
    const std::string f = t.file("GG");
    std::FILE* out = std::fopen(f.c_str(), "wb");
    metgen::append_message(out, h, f);
    std::fclose(out);
    codes_handle_delete(h);
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, {"GG"});
    ASSERT_TRUE(r.stopped);
    EXPECT_NE(r.stop.find("grid of type regular_gg"), std::string::npos) << r.stop;
    EXPECT_NE(r.stop.find(f), std::string::npos);
}

// A message whose grid differs from the first message's is not stored over the fields.
TEST(GridcheckEcmwf, StaticFieldOnAnotherGridStops) {
    zxtest::TempDir t;
    metgen::Config c = base(t.path);
    c.nx = 4; c.ny = 3; c.nlev = 4;
    auto names = gen(c);
    append1(t.file(names[0]), 129, 1, 0, 5, 5, 0, 40, 1, 1, pv_of(metgen::Generator(c)), 100.0);
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, names);
    ASSERT_TRUE(r.stopped);
    EXPECT_NE(r.stop.find("message 38 (field 129) lies on the grid 5 x 5 points from 0 E 44 N to 4 E "
                          "40 N by 1 x 1 degrees,\n the first message of the file on the grid 4 x 3 "
                          "points from 0 E 42 N to 3 E 40 N"),
              std::string::npos)
        << r.stop;
}

// A reduced Gaussian file of centre 98 without model levels is refused with its name.
TEST(GridcheckEcmwf, ReducedGaussianFileRefused) {
    const std::string f = "/usr/share/doc/python-grib-doc/examples/ecmwf_tigge.grb";
    if (!zxtest::file_exists(f)) GTEST_SKIP() << "python-grib-doc not installed";
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, "/usr/share/doc/python-grib-doc/examples", {"ecmwf_tigge.grb"});
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stop.find("ecmwf_tigge.grb"), std::string::npos);
    EXPECT_NE(r.stop.find("grid of type reduced_gg"), std::string::npos) << r.stop;
}

// A file that cannot be opened: the notice and prompt, and without a terminal on standard input
// the run ends at once instead of waiting for a key.
TEST(GridcheckEcmwf, MissingFileWithoutTerminalStops) {
    zxtest::TempDir t;
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, t.path, {"EN99999999"});
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stop.find("  ################################################# "), std::string::npos);
    EXPECT_NE(r.stop.find(" CAN NOT OPEN INPUT DATA FILE EN99999999"), std::string::npos);
    EXPECT_NE(r.stop.find("!!! THE \"X\" KEY...                   !!!"), std::string::npos);
    // a file that opens but whose message cannot be read
    metgen::Config c = base(t.path);
    c.nx = 4; c.ny = 3; c.nlev = 3;
    auto names = gen(c);
    const std::string whole = zxtest::read_file(t.file(names[0]));
    zxtest::write_file(t.file("CUT"), whole.substr(0, 200));
    r = check(*m, t.path, {"CUT"});
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_NE(r.stop.find(" CAN NOT OPEN INPUT DATA FILE CUT"), std::string::npos) << r.stop;
}

// The wrap-column operations and the nested-grid check of this build (no nests).
TEST(GridcheckEcmwf, ShiftFieldsAndNests) {
    auto m = std::make_unique<zx::Model>();
    auto& c = m->com;
    for (int j = 0; j < 5; ++j) {
        c.oro(0, j) = 10.0f + j;
        c.ps(0, j, 1, 2) = 1000.0f + j;
        c.tth(0, j, 3, 1) = 250.0f + j;
    }
    zx::shift_field_0(c.oro, 10, 5);
    zx::shift_field(c.ps, 10, 5, 1, 1, 2, 2);
    zx::shift_field(c.tth, 10, 5, 92, 3, 2, 1);
    zx::MetWork w;
    w.uuh(0, 2, 4) = 7.0f;
    zx::shift_field(w.uuh, 10, 5, 92, 4, 1, 1);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(c.oro(10, j), 10.0f + j);
        EXPECT_EQ(c.ps(10, j, 1, 2), 1000.0f + j);
        EXPECT_EQ(c.ps(10, j, 1, 1), 0.0f);  // the other slot is left alone
        EXPECT_EQ(c.tth(10, j, 3, 1), 250.0f + j);
    }
    EXPECT_EQ(c.oro(10, 5), 0.0f);  // rows beyond nyf untouched
    EXPECT_EQ(w.uuh(10, 2, 4), 7.0f);

    zx::gridcheck_nests(m->com.paths(), m->com.grid());
    EXPECT_EQ(c.xresoln[0], 1.0f);
    EXPECT_EQ(c.yresoln[0], 1.0f);
    c.numbnests = 1;
    EXPECT_THROW(zx::gridcheck_nests(m->com.paths(), m->com.grid()), zx::StopRun);
}

// End to end: the program in information mode with the reduced Gaussian file as its first
// meteorological file stops with a clear message and status 1.
TEST(GridcheckEcmwf, ProgramRefusesReducedGaussianFile) {
    const std::string dir = "/usr/share/doc/python-grib-doc/examples/";
    if (!zxtest::file_exists(dir + "ecmwf_tigge.grb")) GTEST_SKIP() << "python-grib-doc not installed";
    if (!zxtest::file_exists(zxtest::source_dir() + "/examples/options/COMMAND"))
        GTEST_SKIP() << "no example options";
    zxtest::TempDir d;
    std::filesystem::copy(zxtest::source_dir() + "/examples/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(d.file("output"));
    zxtest::write_file(d.file("meteo/AVAILABLE"),
                       "DATE     TIME         FILENAME\nYYYYMMDD HHMISS\n________ ______\n"
                       "20120101 000000      ecmwf_tigge.grb      ON DISK\n"
                       "20120101 060000      ecmwf_tigge.grb      ON DISK\n");
    zxtest::write_file(d.file("pathnames"), "options/\noutput/\n" + dir + "\nmeteo/AVAILABLE\n");
    const zxtest::RunResult r = zxtest::run_command(zxtest::zephyrax_bin() + " pathnames -i", d.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ECMWF metdata detected"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ecmwf_tigge.grb"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("grid of type reduced_gg"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("info only mode"), std::string::npos);
}

// The prompt at a terminal. The child below runs the check on a missing file with its standard
// input on a pseudo-terminal (through script(1)) and reports what happened.
TEST(GridcheckPrompt, Child) {
    const char* dir = std::getenv("ZX_PROMPT_DIR");
    if (!dir) GTEST_SKIP() << "runs only as the child of the prompt test";
    auto m = std::make_unique<zx::Model>();
    CheckRun r = check(*m, dir, {"EN00000000"});
    size_t prompts = 0;
    for (size_t p = r.out.find("PRESS ANY KEY"); p != std::string::npos;
         p = r.out.find("PRESS ANY KEY", p + 1))
        ++prompts;
    std::printf("RESULT prompts=%zu stopped=%d lines=%d\n", prompts, r.stopped ? 1 : 0,
                r.stop.empty() ? 0 : 1);
}

TEST(GridcheckPrompt, XEndsAnyOtherAnswerRetries) {
    if (!zxtest::file_exists("/usr/bin/script")) GTEST_SKIP() << "no script(1)";
    zxtest::TempDir t;
    const std::string self = std::string(ZX_BINARY_DIR) + "/test_gridcheck";
    struct Case {
        const char* input;
        const char* expect;
    };
    // "X" ends the run without more lines; another answer asks again; the end of the input ends
    // the run with the notice
    for (const Case& c : {Case{"X\\n", "RESULT prompts=1 stopped=1 lines=0"},
                          Case{"y\\nX\\n", "RESULT prompts=2 stopped=1 lines=0"},
                          Case{"y\\n", "RESULT prompts=2 stopped=1 lines=1"}}) {
        const std::string cmd = "(printf '" + std::string(c.input) + "'; sleep 1) | timeout 30 script -qec \"ZX_PROMPT_DIR=" +
                                t.path + " " + self + " --gtest_filter=GridcheckPrompt.Child\" /dev/null";
        auto r = zxtest::run_command(cmd);
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.input << ":\n" << r.out << r.err;
    }
}
