// Reaction with OH: the climatology file and its reader, the solar geometry and photolysis rate,
// the hourly OH fields in time, and the first-order loss of particle mass with the
// temperature-dependent rate constant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "dynamics/ohreaction.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "testutil.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

// A climatology file in the reader's layout; the fields are functions of the grid indices.
struct OhFile {
    std::vector<float> lon, lat, alt, lon7;  // lon7: record 7 (empty: as lon)
    std::function<float(int ix, int jy, int kz, int month)> oh = [](int, int, int, int) {
        return 1.0e6f;
    };
    std::function<float(int i, int j, int month)> jrate = [](int, int, int) { return 1.0e-5f; };
    int drop_records = 0;  // leave out the last records
    long cut_bytes = 0;    // cut the file short by this many bytes

    void write(const std::string& file) const {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        const int nx = static_cast<int>(lon.size()), ny = static_cast<int>(lat.size()),
                  nz = static_cast<int>(alt.size());
        std::vector<zx::Record> recs(12);
        recs[0].i4(nx);
        recs[1].i4(ny);
        recs[2].i4(nz);
        for (int i = 0; i < 360; ++i) recs[3].r4(-179.5f + i);
        for (int j = 0; j < 180; ++j) recs[4].r4(-89.5f + j);
        for (int m = 1; m <= 12; ++m)
            for (int j = 1; j <= 180; ++j)
                for (int i = 1; i <= 360; ++i) recs[5].r4(jrate(i, j, m));
        for (float v : lon7.empty() ? lon : lon7) recs[6].r4(v);
        for (float v : lat) recs[7].r4(v);
        for (float v : lon) recs[8].r4(v);
        for (float v : alt) recs[9].r4(v);
        for (int m = 1; m <= 12; ++m)
            for (int kz = 1; kz <= nz; ++kz)
                for (int jy = 1; jy <= ny; ++jy)
                    for (int ix = 1; ix <= nx; ++ix) recs[10].r4(oh(ix, jy, kz, m));
        for (int n = 0; n < 2 * nx * ny * nz; ++n) recs[11].r4(-1.0f);
        {
            zx::RecordWriter w;
            ASSERT_TRUE(w.open(file));
            for (int r = 0; r < 12 - drop_records; ++r) w.write(recs[r]);
            w.close();
        }
        if (cut_bytes > 0)
            std::filesystem::resize_file(file, std::filesystem::file_size(file) - cut_bytes);
    }
};

OhFile small_file() {
    OhFile f;
    f.lon = {-180.0f, -90.0f, 0.0f, 90.0f};
    f.lat = {-60.0f, 0.0f, 60.0f};
    f.alt = {1000.0f, 3000.0f};
    return f;
}

std::string stop_text_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const zx::StopRun& s) {
        EXPECT_EQ(s.status, 1);
        return s.text();
    }
    ADD_FAILURE() << "no stop";
    return {};
}

// OH state laid out by hand: grid lon x lat x alt, hourly fields h1 and h2 at times t1, t2.
void set_oh(Model& m, const std::vector<float>& lon, const std::vector<float>& lat,
            const std::vector<float>& alt, const std::function<float(int, int, int, int)>& hourly,
            int t1, int t2) {
    auto& oh = m.oh;
    oh.nxOH = static_cast<int>(lon.size());
    oh.nyOH = static_cast<int>(lat.size());
    oh.nzOH = static_cast<int>(alt.size());
    oh.lonOH.allocate(zx::Bounds{1, oh.nxOH});
    oh.latOH.allocate(zx::Bounds{1, oh.nyOH});
    oh.altOH.allocate(zx::Bounds{1, oh.nzOH});
    oh.altOHtop.allocate(zx::Bounds{1, oh.nzOH});
    for (int i = 1; i <= oh.nxOH; ++i) oh.lonOH(i) = lon[i - 1];
    for (int i = 1; i <= oh.nyOH; ++i) oh.latOH(i) = lat[i - 1];
    for (int i = 1; i <= oh.nzOH; ++i) oh.altOH(i) = alt[i - 1];
    oh.lonOH_ascending = std::is_sorted(lon.begin(), lon.end());
    oh.latOH_ascending = std::is_sorted(lat.begin(), lat.end());
    oh.OH_hourly.allocate(zx::Bounds{1, oh.nxOH}, zx::Bounds{1, oh.nyOH}, zx::Bounds{1, oh.nzOH},
                          zx::Bounds{1, 2});
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= oh.nzOH; ++k)
            for (int j = 1; j <= oh.nyOH; ++j)
                for (int i = 1; i <= oh.nxOH; ++i) oh.OH_hourly(i, j, k, s) = hourly(i, j, k, s);
    oh.memOHtime[1] = t1;
    oh.memOHtime[2] = t2;
}

// A regional grid with one species that reacts with OH, temperature t(level) in both slots.
void reacting_model(Model& m, float c, float n, float d, const std::function<float(int)>& t) {
    regional_grid(m, 20, 10, 1.0f, 1.0f, 0.0f, 40.0f);
    fill_wind(m, [](double, double, double& u, double& v) { u = v = 0.0; });
    particle_store(m);
    plain_settings(m, 1, 900, 86400);
    auto& cm = m.com;
    cm.ohcconst[1] = c;
    cm.ohnconst[1] = n;
    cm.ohdconst[1] = d;
    cm.ohrea = true;
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= cm.nz; ++k)
            for (int jy = 0; jy < cm.ny; ++jy)
                for (int ix = 0; ix < cm.nx; ++ix) cm.tt(ix, jy, k, s) = t(k);
}

int add_particle(Model& m, double x, double y, float z, float mass) {
    auto& c = m.com;
    const int i = ++c.numpart;
    c.itra1(i) = 0;
    c.xtra1(i) = x;
    c.ytra1(i) = y;
    c.ztra1(i) = z;
    c.xmass1(i, 1) = mass;
    return i;
}

double rate_constant(double c, double n, double d, double t) {
    return c * std::pow(t, n) * std::exp(-d / t);
}

}  // namespace

// ---- the climatology file ------------------------------------------------------------------

TEST(OhField, ReadsTheClimatologyOfTheTool) {
    if (!file_exists(tool_bin("mkoh"))) GTEST_SKIP() << "tools/mkoh not built";
    TempDir d;
    const RunResult r = run_command(tool_bin("mkoh") + " --out " + d.path, d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(file_exists(d.file("OH_FIELDS/OH_variables.bin")));

    Model m;
    m.com.ohfields_path = d.path + "/";
    testing::internal::CaptureStdout();
    zx::readohfield(m.com, m.oh);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " 72 46 7\n");
    const auto& oh = m.oh;
    ASSERT_EQ(oh.nxOH, 72);
    EXPECT_FLOAT_EQ(oh.lonOH(1), -180.0f);
    EXPECT_FLOAT_EQ(oh.lonOH(72), 175.0f);
    EXPECT_FLOAT_EQ(oh.latOH(1), -90.0f);
    EXPECT_FLOAT_EQ(oh.latOH(46), 90.0f);
    EXPECT_FLOAT_EQ(oh.lonjr[1], -179.5f);
    EXPECT_FLOAT_EQ(oh.latjr[180], 89.5f);
    EXPECT_TRUE(oh.lonOH_ascending && oh.latOH_ascending);

    // daily mean J(O1D): a few 1e-5 /s in the tropics, none in the polar night
    const int jeq = 91, jnp = 180, jsp = 1;
    EXPECT_GT(oh.jrate_average(100, jeq, 3), 5.0e-6f);
    EXPECT_LT(oh.jrate_average(100, jeq, 3), 4.0e-5f);
    EXPECT_EQ(oh.jrate_average(100, jnp, 12), 0.0f);
    EXPECT_EQ(oh.jrate_average(100, jsp, 6), 0.0f);
    EXPECT_GT(oh.jrate_average(100, jnp, 6), 0.0f);  // midnight sun

    // OH: air-mass weighted mean near 1e6 molecules/cm3, largest in the tropics, following the
    // sun between the hemispheres
    double wsum = 0, vsum = 0;
    for (int mth = 1; mth <= 12; ++mth)
        for (int kz = 1; kz <= oh.nzOH; ++kz)
            for (int jy = 1; jy <= oh.nyOH; ++jy) {
                const double w = std::cos(oh.latOH(jy) * kPi / 180.0) * std::exp(-oh.altOH(kz) / 8000.0);
                for (int ix = 1; ix <= oh.nxOH; ++ix) {
                    wsum += w;
                    vsum += w * oh.OH_field(ix, jy, kz, mth);
                }
            }
    EXPECT_NEAR(vsum / wsum, 1.0e6, 1.0e4);
    const int j0 = 24, j60n = 39, j60s = 8;  // 2 N, 62 N, 62 S
    EXPECT_FLOAT_EQ(oh.latOH(j0), 2.0f);
    EXPECT_GT(oh.OH_field(10, j0, 2, 1), oh.OH_field(10, j60n, 2, 7));
    EXPECT_GT(oh.OH_field(10, j60n, 2, 7), 3.0f * oh.OH_field(10, j60n, 2, 1));
    EXPECT_GT(oh.OH_field(10, j60s, 2, 1), 3.0f * oh.OH_field(10, j60s, 2, 7));
    EXPECT_GT(oh.OH_field(10, j0, 2, 3), 1.0e6f);
    EXPECT_LT(oh.OH_field(10, j0, 2, 3), 4.0e6f);
}

TEST(OhField, RecordSevenIsReplacedByRecordNine) {
    TempDir d;
    OhFile f = small_file();
    f.lon7 = {1.0f, 2.0f, 3.0f, 4.0f};
    f.oh = [](int ix, int jy, int kz, int mth) { return 1000.0f * mth + 100.0f * kz + 10.0f * jy + ix; };
    f.write(d.file("OH_FIELDS/OH_variables.bin"));
    Model m;
    m.com.ohfields_path = d.path + "/";
    testing::internal::CaptureStdout();
    zx::readohfield(m.com, m.oh);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " 4 3 2\n");
    for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(m.oh.lonOH(i), f.lon[i - 1]);
    EXPECT_FLOAT_EQ(m.oh.OH_field(3, 2, 1, 11), 11123.0f);
    EXPECT_FLOAT_EQ(m.oh.OH_field(4, 3, 2, 12), 12234.0f);
    EXPECT_FLOAT_EQ(m.oh.OH_hourly(4, 3, 2, 2), -1.0f);
}

TEST(OhField, MissingShortOrDamagedFilesStopNamingTheFile) {
    struct Case {
        const char* name;
        int drop;
        long cut;
        int nx_claim;  // 0: as laid out
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"no record 12", 1, 0, 0, "the file ends before record 12 (hourly OH)"},
        {"only the grid sizes", 9, 0, 0, "does not fit the file's 36 bytes"},
        {"cut inside the J(O1D) record", 6, 100, 0, "record 6 is truncated"},
        {"cut inside the last record", 0, 8, 0, "record 12"},
        {"a grid larger than the file", 0, 0, 100000, "does not fit the file"},
        {"an empty grid", 0, 0, -1, "is empty"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir d;
        const std::string file = d.file("OH_FIELDS/OH_variables.bin");
        OhFile f = small_file();
        f.drop_records = k.drop;
        f.cut_bytes = k.cut;
        f.write(file);
        if (k.nx_claim != 0) {
            std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
            io.seekp(4);
            const int32_t v = k.nx_claim;
            io.write(reinterpret_cast<const char*>(&v), 4);
        }
        Model m;
        m.com.ohfields_path = d.path + "/";
        testing::internal::CaptureStdout();
        const std::string t = stop_text_of([&] { zx::readohfield(m.com, m.oh); });
        testing::internal::GetCapturedStdout();
        EXPECT_NE(t.find(file), std::string::npos) << t;
        EXPECT_NE(t.find(k.expect), std::string::npos) << t;
    }
    TempDir d;
    Model m;
    m.com.ohfields_path = d.path + "/";
    const std::string t = stop_text_of([&] { zx::readohfield(m.com, m.oh); });
    EXPECT_EQ(t, " Cannot read binary OH fields in " + d.path + "/OH_FIELDS/OH_variables.bin");
}

// ---- solar geometry and photolysis ------------------------------------------------------------

TEST(OhSun, ZenithAngleOfKnownSunPositions) {
    struct Case {
        int date, time;
        float lat, lon, expect, tol;
    };
    const std::vector<Case> cases = {
        {20120320, 120000, 0.0f, 0.0f, 0.0f, 2.5f},      // equinox noon on the equator
        {20120621, 120000, 23.44f, 0.0f, 0.0f, 2.5f},    // solstice noon on the tropic
        {20120621, 120000, 60.0f, 0.0f, 36.56f, 1.0f},   // 60 N at noon in June
        {20121221, 120000, 60.0f, 0.0f, 83.44f, 1.0f},   // and in December
        {20120320, 0, 0.0f, 0.0f, 180.0f, 2.5f},         // midnight: the sun far below
        {20120320, 120000, 0.0f, 90.0f, 90.0f, 2.5f},    // sunset at 90 E
        {20120320, 60000, 0.0f, 90.0f, 0.0f, 2.5f},      // noon at 90 E is 06 UTC
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.date) + " " + std::to_string(k.time));
        const float z = zx::zenithangle(k.lat, k.lon, zx::juldate(k.date, k.time));
        EXPECT_NEAR(z, k.expect, k.tol);
    }
}

TEST(OhSun, PhotolysisRateFallsWithTheSunAndIsZeroAtNight) {
    // overhead sun: a few 1e-5 per second, as measured at the ground
    const float j0 = zx::photo_o1d(0.0f);
    EXPECT_NEAR(j0, 0.004616f * 0.0145f * std::exp(-0.4f), 1e-9f);
    EXPECT_GT(j0, 2.0e-5f);
    EXPECT_LT(j0, 6.0e-5f);
    float last = j0;
    for (float sza = 1.0f; sza < 90.0f; sza += 1.0f) {
        const float j = zx::photo_o1d(sza);
        EXPECT_GT(j, 0.0f) << sza;
        EXPECT_LE(j, last) << sza;
        last = j;
    }
    for (float sza : {90.0f, 95.0f, 180.0f, NAN}) EXPECT_EQ(zx::photo_o1d(sza), 0.0f) << sza;
}

// ---- the hourly fields -------------------------------------------------------------------------

TEST(OhHourly, FieldsFollowTheSunAndMoveOnByTheHour) {
    TempDir d;
    OhFile f = small_file();
    f.oh = [](int, int, int kz, int mth) { return 1.0e6f * mth * kz; };
    const float jav = 2.0e-5f;
    f.jrate = [&](int, int, int) { return jav; };
    f.write(d.file("OH_FIELDS/OH_variables.bin"));

    for (int ld : {1, -1}) {
        SCOPED_TRACE(ld);
        Model m;
        m.com.ohfields_path = d.path + "/";
        m.com.ldirect = ld;
        // 23:30 UTC on 31 January: the second field of the first call is February's
        m.com.bdate = zx::juldate(ld == 1 ? 20120131 : 20120201, ld == 1 ? 233000 : 3000);
        testing::internal::CaptureStdout();
        zx::readohfield(m.com, m.oh);
        testing::internal::GetCapturedStdout();
        auto& oh = m.oh;
        auto expect_field = [&](int s, double jul, int month) {
            for (int kz = 1; kz <= 2; ++kz)
                for (int jy = 1; jy <= 3; ++jy)
                    for (int ix = 1; ix <= 4; ++ix) {
                        const float j = zx::photo_o1d(zx::zenithangle(f.lat[jy - 1], f.lon[ix - 1], jul));
                        EXPECT_FLOAT_EQ(oh.OH_hourly(ix, jy, kz, s), 1.0e6f * month * kz * j / jav)
                            << s << " " << ix << " " << jy << " " << kz;
                    }
        };
        zx::gethourlyoh(m.com, m.oh, 0);
        EXPECT_EQ(oh.memOHtime[1], 0);
        EXPECT_EQ(oh.memOHtime[2], 3600 * ld);
        const int mon1 = ld == 1 ? 1 : 2, mon2 = ld == 1 ? 2 : 1;
        expect_field(1, m.com.bdate, mon1);
        expect_field(2, m.com.bdate + ld / 24.0, mon2);
        // around midnight UTC it is night at 0 E on the equator: no OH there
        EXPECT_EQ(oh.OH_hourly(3, 2, 1, 1), 0.0f);

        const float keep = oh.OH_hourly(2, 2, 2, 2);
        for (int t : {900, 1800, 2700}) {
            zx::gethourlyoh(m.com, m.oh, ld * t);
            EXPECT_EQ(oh.memOHtime[2], 3600 * ld);
        }
        zx::gethourlyoh(m.com, m.oh, ld * 3600);
        EXPECT_EQ(oh.memOHtime[1], 3600 * ld);
        EXPECT_EQ(oh.memOHtime[2], 7200 * ld);
        EXPECT_EQ(oh.OH_hourly(2, 2, 2, 1), keep);
        expect_field(2, m.com.bdate + ld * 7200 / 86400.0, mon2);
        // a step far beyond the pair moves it on by one hour only
        zx::gethourlyoh(m.com, m.oh, ld * 5 * 3600);
        EXPECT_EQ(oh.memOHtime[2], 3 * 3600 * ld);
    }
}

TEST(OhHourly, PhotolysisPointsWithoutSunlightInTheMonthGiveNoOh) {
    TempDir d;
    OhFile f = small_file();
    // the photolysis point nearest to (0 E, 0 N) has no monthly mean in March
    f.jrate = [](int i, int j, int mth) { return (mth == 3 && i == 180 && j == 90) ? 0.0f : 1e-5f; };
    f.write(d.file("OH_FIELDS/OH_variables.bin"));
    Model m;
    m.com.ohfields_path = d.path + "/";
    m.com.bdate = zx::juldate(20120320, 120000);
    testing::internal::CaptureStdout();
    zx::readohfield(m.com, m.oh);
    testing::internal::GetCapturedStdout();
    zx::gethourlyoh(m.com, m.oh, 0);
    EXPECT_EQ(m.oh.OH_hourly(3, 2, 1, 1), 0.0f);  // (0 E, 0 N) at noon, but no mean
    EXPECT_GT(m.oh.OH_hourly(3, 3, 1, 1), 0.0f);  // 60 N in daylight
}

// ---- the reaction ------------------------------------------------------------------------------

TEST(OhReaction, OneStepRemovesTheFirstOrderFraction) {
    struct Case {
        float c, n, d, temp, oh;
    };
    // fast and slow reactions, with and without temperature dependence
    const std::vector<Case> cases = {
        {1.0e-11f, 0.0f, 0.0f, 250.0f, 1.0e6f},
        {2.45e-12f, 0.0f, 1775.0f, 288.0f, 5.0e7f},  // CH4 + OH at a strong OH
        {1.0e-16f, 2.0f, 500.0f, 220.0f, 2.0e6f},
        {1.0e-16f, 2.0f, 500.0f, 300.0f, 2.0e6f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.temp);
        Model m;
        reacting_model(m, k.c, k.n, k.d, [&](int) { return k.temp; });
        set_oh(m, {0.0f, 10.0f}, {40.0f, 50.0f}, {500.0f, 5000.0f},
               [&](int, int, int, int) { return k.oh; }, 0, 3600);
        const int i = add_particle(m, 3.3, 4.4, 700.0f, 2.0f);
        zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                       m.oh, m.com.slots(), 900);
        const double kr = rate_constant(k.c, k.n, k.d, k.temp) * k.oh;
        EXPECT_NEAR(m.com.xmass1(i, 1), 2.0 * std::exp(-kr * 900.0), 2.0 * 2e-6);
        EXPECT_LT(m.com.xmass1(i, 1), 2.0f);
    }
}

TEST(OhReaction, MassDecaysExponentiallyOverManySteps) {
    Model m;
    const float temp = 260.0f;
    reacting_model(m, 3.0e-12f, 0.0f, 300.0f, [&](int) { return temp; });
    const float ohc = 5.0e6f;
    set_oh(m, {0.0f}, {45.0f}, {1000.0f, 4000.0f}, [&](int, int, int, int) { return ohc; }, 0,
           3600);
    const int a = add_particle(m, 2.5, 2.5, 200.0f, 1.0f);
    const int b = add_particle(m, 12.5, 7.5, 6000.0f, 5.0f);
    const double k = rate_constant(3.0e-12, 0.0, 300.0, temp) * ohc;
    for (int step = 1; step <= 200; ++step) {
        m.oh.memOHtime[1] = step * 900 - 900;  // keep the pair around the step
        m.oh.memOHtime[2] = step * 900 + 2700;
        zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                       m.oh, m.com.slots(), step * 900);
    }
    const double t = 200 * 900.0;
    ASSERT_GT(k * t, 0.5);  // a good part of the mass is gone
    EXPECT_NEAR(m.com.xmass1(a, 1) / std::exp(-k * t), 1.0, 1e-4);
    EXPECT_NEAR(m.com.xmass1(b, 1) / (5.0 * std::exp(-k * t)), 1.0, 1e-4);
}

TEST(OhReaction, TemperatureOfTheParticlesLevelSetsTheRate) {
    Model m;
    // 290 K in the lowest layer, 220 K higher up
    reacting_model(m, 1.0e-17f, 2.0f, 800.0f, [](int k) { return k <= 3 ? 290.0f : 220.0f; });
    set_oh(m, {0.0f}, {45.0f}, {1000.0f}, [](int, int, int, int) { return 3.0e6f; }, 0, 3600);
    const int lo = add_particle(m, 5.5, 5.5, 150.0f, 1.0f);   // between levels 2 and 3
    const int hi = add_particle(m, 5.5, 5.5, 2500.0f, 1.0f);  // between levels 7 and 8
    zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                   m.oh, m.com.slots(), 900);
    for (auto [i, t] : {std::pair{lo, 290.0}, std::pair{hi, 220.0}})
        EXPECT_NEAR(m.com.xmass1(i, 1), std::exp(-rate_constant(1e-17, 2, 800, t) * 3e6 * 900), 2e-6);
    EXPECT_LT(m.com.xmass1(lo, 1), m.com.xmass1(hi, 1));
}

TEST(OhReaction, TemperatureComesFromTheWindowLevelNearestTheMiddleOfTheStep) {
    struct Case {
        int itime, lt;
        float expect_t;
    };
    // window levels at 0 (200 K) and 1800 s (300 K)
    const std::vector<Case> cases = {
        {900, 900, 200.0f},   // middle 450: the earlier level
        {1800, 900, 300.0f},  // middle 1350: the later level
        {1800, 1800, 300.0f}, // middle 900, a tie: the later level
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.itime);
        Model m;
        reacting_model(m, 1.0e-17f, 2.0f, 0.0f, [](int) { return 200.0f; });
        auto& c = m.com;
        c.memtime[1] = 0;
        c.memtime[2] = 1800;
        c.memind[1] = 2;  // the earlier time level in storage slot 2
        c.memind[2] = 1;
        for (int kz = 1; kz <= c.nz; ++kz)
            for (int jy = 0; jy < c.ny; ++jy)
                for (int ix = 0; ix < c.nx; ++ix) {
                    c.tt(ix, jy, kz, 2) = 200.0f;
                    c.tt(ix, jy, kz, 1) = 300.0f;
                }
        set_oh(m, {0.0f}, {45.0f}, {1000.0f}, [](int, int, int, int) { return 1.0e6f; }, 0, 3600);
        const int i = add_particle(m, 1.5, 1.5, 500.0f, 1.0f);
        c.lsynctime_dir = k.lt;
        zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                       m.oh, m.com.slots(), k.itime);
        EXPECT_NEAR(c.xmass1(i, 1), std::exp(-1e-17 * k.expect_t * k.expect_t * 1e6 * k.lt), 1e-6);
    }
}

TEST(OhReaction, OhIsLinearInTimeBetweenTheHourlyFields) {
    for (int ld : {1, -1}) {
        SCOPED_TRACE(ld);
        Model m;
        reacting_model(m, 1.0e-11f, 0.0f, 0.0f, [](int) { return 250.0f; });
        m.com.ldirect = ld;
        m.com.lsynctime_dir = ld * 900;
        m.com.memtime[2] = ld * 86400;
        // 1e6 at the first hour, 3e6 at the second
        set_oh(m, {0.0f}, {45.0f}, {1000.0f},
               [](int, int, int, int s) { return s == 1 ? 1.0e6f : 3.0e6f; }, 0, ld * 3600);
        const int i = add_particle(m, 1.5, 1.5, 500.0f, 1.0f);
        zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                       m.oh, m.com.slots(), ld * 900);
        // a quarter of the hour: 1.5e6; the loss uses the step length without its sign
        EXPECT_NEAR(m.com.xmass1(i, 1), std::exp(-1e-11 * 1.5e6 * 900), 1e-6);
        // beyond the second field the OH is carried on along the same line
        m.com.xmass1(i, 1) = 1.0f;
        zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                       m.oh, m.com.slots(), ld * 4500);
        EXPECT_NEAR(m.com.xmass1(i, 1), std::exp(-1e-11 * 3.5e6 * 900), 1e-6);
    }
}

TEST(OhReaction, NearestOhPointWithLongitudesBeyond180) {
    Model m;
    reacting_model(m, 1.0e-11f, 0.0f, 0.0f, [](int) { return 250.0f; });
    m.com.xlon0 = 170.0f;  // the grid runs from 170 E to 189 E
    // OH at -180, -170, 175: the OH of each point differs
    set_oh(m, {-180.0f, -170.0f, 175.0f}, {45.0f}, {1000.0f},
           [](int ix, int, int, int) { return ix * 1.0e6f; }, 0, 3600);
    const int a = add_particle(m, 20.0 - 1e-4, 3.0, 500.0f, 1.0f);  // 190 E = -170
    const int b = add_particle(m, 9.9, 3.0, 500.0f, 1.0f);          // 179.9 E: 175 is nearer
    const int c = add_particle(m, 11.0, 3.0, 500.0f, 1.0f);         // 181 E = -179
    zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                   m.oh, m.com.slots(), 900);
    auto loss = [](double oh) { return std::exp(-1e-11 * oh * 900); };
    EXPECT_NEAR(m.com.xmass1(a, 1), loss(2e6), 1e-6);
    EXPECT_NEAR(m.com.xmass1(b, 1), loss(3e6), 1e-6);
    EXPECT_NEAR(m.com.xmass1(c, 1), loss(1e6), 1e-6);
}

TEST(OhReaction, NothingHappensWithoutOhOrRateAndTinyMassesBecomeZero) {
    Model m;
    reacting_model(m, 1.0e-11f, 0.0f, 0.0f, [](int) { return 250.0f; });
    // OH only at the second latitude (48 N); none at 40 N
    set_oh(m, {0.0f}, {40.0f, 48.0f}, {1000.0f},
           [](int, int jy, int, int) { return jy == 2 ? 1.0e9f : 0.0f; }, 0, 3600);
    const int dark = add_particle(m, 1.0, 0.0, 500.0f, 1.0f);    // 40 N
    const int tiny = add_particle(m, 1.0, 9.0, 500.0f, 1e-37f);  // 49 N: nearer 48 N
    const int freed = add_particle(m, 1.0, 9.0, 500.0f, 1.0f);
    m.com.itra1(freed) = zx::free_slot;
    zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                   m.oh, m.com.slots(), 900);
    EXPECT_EQ(m.com.xmass1(dark, 1), 1.0f);
    EXPECT_EQ(m.com.xmass1(tiny, 1), 0.0f);  // exp(-9) of it is below the smallest normal float
    EXPECT_EQ(m.com.xmass1(freed, 1), 1.0f);

    // a species that does not react is never touched
    m.com.ohcconst[1] = 0.0f;
    m.com.xmass1(tiny, 1) = 1.0f;
    zx::ohreaction(m.com.settings(), m.com.grid(), m.com.fields(), m.com.files(), m.com.spec(),
                   m.oh, m.com.slots(), 1800);
    EXPECT_EQ(m.com.xmass1(tiny, 1), 1.0f);
}

TEST(OhReaction, NearestIndexBisectionAgreesWithAFullScan) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> u(-200.0f, 200.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + trial % 17;
        std::vector<float> v(n);
        for (auto& x : v) x = std::round(u(gen) / 10.0f) * 10.0f;  // ties and repeats
        std::sort(v.begin(), v.end());
        for (int q = 0; q < 50; ++q) {
            const float x = q % 5 == 0 ? v[q % n] + 5.0f : u(gen);
            EXPECT_EQ(zx::nearest_index(v.data(), n, true, x),
                      zx::nearest_index(v.data(), n, false, x))
                << n << " " << x;
        }
    }
    const float w[] = {-180.0f, -170.0f, 175.0f};
    EXPECT_EQ(zx::nearest_index(w, 3, true, 179.9f), 3);
    EXPECT_EQ(zx::nearest_index(w, 3, true, -175.0f), 1);  // a tie takes the lower index
}
