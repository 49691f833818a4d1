// Pressure-level products that carry some level fields on fewer levels than the wind: the run's
// levels end at the highest level where every level field is present, on generated files with
// gaps and on the real 2.5-degree GFS files of python-grib-doc; a run on the whole files equals
// a run on the files stripped of the upper levels beforehand. Then whole days on the real
// atmosphere (one file copied to valid times 6 hours apart): mass stays in the grid, and the
// plume goes where the file's own winds carry it, forward and backward.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "../tools/zxread/zxread.hpp"
#include "../tools/zxread/zxread_particles.hpp"
#include "driver/driver.hpp"
#include "gribcopy.hpp"
#include "ncep_fixture.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

using namespace zx;
using namespace ncepfix;

namespace {

const char* const real_files[] = {"gfs.grb", "gfs.t12z.pgrbf120.2p5deg.grib2"};

bool have_real(const std::string& f) { return zxtest::file_exists(real_dir + f); }

// The isobaric messages above p_top (hPa) removed, as one would by hand before a run.
void strip_above(const std::string& in, const std::string& out, long p_top) {
    zxtest::filter_grib(in, out, [p_top](codes_handle* h) {
        return !(zxtest::grib_long(h, "typeOfFirstFixedSurface") == 100 &&
                 zxtest::grib_long(h, "level") < p_top);
    });
}

template <class A>
bool same_bytes(const A& a, const A& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(*a.data())) == 0;
}

}  // namespace

// ---- the run's levels on generated files -------------------------------------------------

TEST_F(NC, RunLevelsEndBelowTheFirstLevelLackingALevelField) {
    struct Case {
        std::string name;
        std::map<std::string, double> omit_above;  // field -> lowest pressure written (hPa)
        long hole_hpa;  // relative humidity left out there only (0: none)
        bool top_down;  // levels written from the top down
        int nuvz;
        float top_pa;
        std::string line;  // the line of the levels left out ("" : none)
    };
    const std::vector<Case> cases = {
        {"complete", {}, 0, false, 26, 1000.0f, ""},
        {"omega and cloud water to 100 hPa",
         {{"w", 100}, {"clwmr", 100}},
         0,
         false,
         21,
         10000.0f,
         " NCEP data: levels 70, 50, 30, 20, 10 hPa left out (vertical velocity (39) missing at "
         "70 hPa); top of the run: 100 hPa"},
        {"the same listed from the top down",
         {{"w", 100}},
         0,
         true,
         21,
         10000.0f,
         " NCEP data: levels 70, 50, 30, 20, 10 hPa left out (vertical velocity (39) missing at "
         "70 hPa); top of the run: 100 hPa"},
        {"humidity lower than omega",
         {{"rh", 300}, {"w", 100}},
         0,
         false,
         17,
         30000.0f,
         " NCEP data: levels 250, 200, 150, 100, 70, 50, 30, 20, 10 hPa left out (relative "
         "humidity (52) missing at 250 hPa); top of the run: 300 hPa"},
        {"two fields at once",
         {{"t", 850}, {"v", 850}},
         0,
         false,
         6,
         85000.0f,
         " NCEP data: levels 800, 750, 700, 650, 600, 550, 500, 450, 400, 350, 300, 250, 200, "
         "150, 100, 70, 50, 30, 20, 10 hPa left out (temperature (11), northward wind (34) "
         "missing at 800 hPa); top of the run: 850 hPa"},
        {"one level missing, complete above it",
         {},
         20,
         false,
         24,
         3000.0f,
         " NCEP data: levels 20, 10 hPa left out (relative humidity (52) missing at 20 hPa); top "
         "of the run: 30 hPa"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        metgen::Config cfg = regional(dir.path + "/c" + std::to_string(n++), 2);
        cfg.omit_above = k.omit_above;
        if (k.top_down) std::reverse(cfg.plevels.begin(), cfg.plevels.end());
        m = std::make_unique<Model>();
        auto names = metgen::generate(cfg);
        if (k.hole_hpa) {
            zxtest::filter_grib(cfg.out + "/" + names[0], cfg.out + "/HOLE", [&](codes_handle* h) {
                return !(zxtest::grib_string(h, "shortName") == "r" &&
                         zxtest::grib_long(h, "typeOfFirstFixedSurface") == 100 &&
                         zxtest::grib_long(h, "level") == k.hole_hpa);
            });
            names[0] = "HOLE";
        }
        list(cfg.out, names);
        captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                     m->com.grid(), m->com.fields()); });
        const com_mod& c = m->com;
        EXPECT_EQ(c.nuvz, k.nuvz);
        EXPECT_EQ(c.nwz, k.nuvz);
        EXPECT_EQ(c.nz, k.nuvz);
        EXPECT_FLOAT_EQ(c.akz[1], 100000.0f);
        EXPECT_FLOAT_EQ(c.akz[k.nuvz], k.top_pa);
        if (k.line.empty())
            EXPECT_EQ(out.find("left out"), std::string::npos) << out;
        else
            EXPECT_NE(out.find(k.line + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Vertical levels in NCEP data: " +
                           std::string(k.nuvz < 10 ? "      " : "     ") + std::to_string(k.nuvz)),
                  std::string::npos)
            << out;
        // the file reads on these levels and turns into model levels
        process();
        EXPECT_GT(m->com.height[m->com.nz], m->com.height[m->com.nz - 1]);
    }
    // the same gaps from metgen's command line
    const metgen::Config parsed =
        metgen::parse_args({"--out", dir.path, "--kind", "ncep", "--omit-above", "100:w,clwmr"});
    EXPECT_EQ(parsed.omit_above, (std::map<std::string, double>{{"w", 100}, {"clwmr", 100}}));
    EXPECT_THROW(metgen::parse_args({"--out", dir.path, "--omit-above", "w"}), metgen::Error);

    // Fewer than three complete levels from the ground up: the grid check refuses the file,
    // naming the level and the field.
    metgen::Config cfg = regional(dir.path + "/low", 2);
    cfg.omit_above = {{"w", 975}};
    m = std::make_unique<Model>();
    auto names = metgen::generate(cfg);
    list(cfg.out, names);
    expect_stop([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                    m->com.grid(), m->com.fields()); },
                "holds every level field from the ground up on 2 isobaric levels; at least 3 are "
                "needed;\n at 950 hPa vertical velocity (39) missing.");
}

TEST_F(NC, ReaderSkipsTheLevelsLeftOutAndEqualsTheStrippedFile) {
    metgen::Config cfg = regional(dir.path + "/g", 2);
    cfg.omit_above = {{"w", 100}, {"clwmr", 100}, {"rh", 100}};
    cfg.clouds = metgen::Clouds::total;
    cfg.p.clw = 2e-4;
    cfg.p.zcb = 1000;
    cfg.p.zct = 3000;
    cfg.p.w = 0.02;
    cfg.count = 2;
    const auto names = metgen::generate(cfg);
    strip_above(cfg.out + "/" + names[0], cfg.out + "/S0", 100);
    strip_above(cfg.out + "/" + names[1], cfg.out + "/S1", 100);

    auto run = [&](const std::vector<std::string>& files) {
        m = std::make_unique<Model>();
        list(cfg.out, files);
        captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                     m->com.grid(), m->com.fields()); });
        process(1, 1);
        process(2, 2);
        return std::move(m);
    };
    const auto whole = run(names);
    const auto stripped = run({"S0", "S1"});
    ASSERT_EQ(whole->com.nuvz, 21);
    ASSERT_EQ(stripped->com.nuvz, 21);
    const com_mod &a = whole->com, &b = stripped->com;
    EXPECT_TRUE(same_bytes(a.akz, b.akz));
    EXPECT_TRUE(same_bytes(a.height, b.height));
    EXPECT_EQ(a.nconvlev, b.nconvlev);
    EXPECT_TRUE(a.readclouds && b.readclouds);
    EXPECT_TRUE(same_bytes(a.uu, b.uu));
    EXPECT_TRUE(same_bytes(a.vv, b.vv));
    EXPECT_TRUE(same_bytes(a.ww, b.ww));
    EXPECT_TRUE(same_bytes(a.tt, b.tt));
    EXPECT_TRUE(same_bytes(a.qv, b.qv));
    EXPECT_TRUE(same_bytes(a.rho, b.rho));
    EXPECT_TRUE(same_bytes(a.pplev, b.pplev));
    EXPECT_TRUE(same_bytes(a.clwc, b.clwc));
    EXPECT_TRUE(same_bytes(a.hmix, b.hmix));
    EXPECT_TRUE(same_bytes(a.ustar, b.ustar));

    // A later file without omega at a run level stops, naming the file, the field and the level.
    metgen::Config later = cfg;
    later.prefix = "LT";
    later.count = 1;
    later.omit_above["w"] = 200;
    const auto lnames = metgen::generate(later);
    m = std::make_unique<Model>();
    list(cfg.out, {names[0], lnames[0]});
    captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                                 m->com.fields()); });
    expect_stop([&] { read(2); },
                "STOP READWIND: vertical velocity (39) at 150 hPa missing in file " + cfg.out +
                    "/" + lnames[0]);
}

// ---- whole runs on the real files --------------------------------------------------------

namespace {

constexpr double r_earth = 6.371e6, deg = M_PI / 180.0;

// A case directory for the real files: the test options with the given run settings, release
// and output grid, an empty land-use inventory, and nfiles copies of `real` valid 6-hourly from
// 2011-10-11 00 UTC (up to 2011-10-12 00 UTC; kept whole, or stripped above p_strip hPa).
struct RealCase {
    zxtest::TempDir d;
    void make(const std::string& real, const std::string& command, const std::string& releases,
              int nfiles, long p_strip = 0) {
        namespace fs = std::filesystem;
        zxtest::copy_case_options(d, "tests/data/entry/options");
        zxtest::write_file(d.file("options/COMMAND"), command);
        zxtest::write_file(d.file("options/RELEASES"), releases);
        // the whole globe, up to above the top of the run
        zxtest::write_file(d.file("options/OUTGRID"),
                           "&OUTGRID\n OUTLON0=0.0,\n OUTLAT0=-90.0,\n NUMXGRID=144,\n"
                           " NUMYGRID=72,\n DXOUT=2.5,\n DYOUT=2.5,\n"
                           " OUTHEIGHTS=500.0, 2000.0, 5000.0, 10000.0, 40000.0,\n /\n");
        zxtest::write_empty_landuse(d.file("options/IGBP_int1.dat"));
        fs::create_directories(d.file("meteo"));
        std::string avail =
            "DATE     TIME         FILENAME     REMARKS\nYYYYMMDD HHMISS\n"
            "________ ______       __________      __________\n";
        for (int k = 0; k < nfiles; ++k) {
            const int date = k < 4 ? 20111011 : 20111012, hh = (6 * k) % 24;
            const std::string name = "GFS" + std::to_string(k);
            zxtest::redate_grib(real_dir + real, d.file("meteo/" + name), date, hh);
            if (p_strip) {
                strip_above(d.file("meteo/" + name), d.file("meteo/S" + name), p_strip);
                fs::rename(d.file("meteo/S" + name), d.file("meteo/" + name));
            }
            char line[80];
            std::snprintf(line, sizeof line, "%08d %02d0000      %s      ON DISK\n", date, hh,
                          name.c_str());
            avail += line;
        }
        zxtest::write_file(d.file("meteo/AVAILABLE"), avail);
        zxtest::write_case_pathnames(d);
    }
    zxtest::RunResult run(const std::string& opts = "") const {
        return zxtest::run_command(zxtest::zephyrax_bin() + " pathnames" + opts, d.path);
    }
};

// Run settings of a day from 2011-10-11 00 UTC, output every 6 hours. Backward runs take
// source and receptor as mass mixing ratios, so that no density enters the residence times.
std::string command(int ldirect, int lconvection, int ipout) {
    const bool fw = ldirect == 1;
    return std::string("&COMMAND\n LDIRECT=") + (fw ? "1" : "-1") +
           ",\n IBDATE=20111011, IBTIME=000000,\n IEDATE=20111012, IETIME=000000,\n"
           " LOUTSTEP=21600,\n LOUTAVER=21600,\n LOUTSAMPLE=900,\n ITSPLIT=99999999,\n"
           " LSYNCTIME=900,\n CTL=-5.0,\n IFINE=4,\n IOUT=1,\n IPOUT=" +
           std::to_string(ipout) + ",\n LSUBGRID=0,\n LCONVECTION=" + std::to_string(lconvection) +
           ",\n LAGESPECTRA=0,\n IPIN=0,\n IOUTPUTFOREACHRELEASE=" + (fw ? "0" : "1") +
           ",\n IFLUX=0,\n MDOMAINFILL=0,\n"
           " IND_SOURCE=" +
           (fw ? "1" : "2") + ",\n IND_RECEPTOR=" + (fw ? "1" : "2") +
           ",\n MQUASILAG=0,\n NESTED_OUTPUT=0,\n LINIT_COND=0,\n"
           " SURF_ONLY=0,\n /\n";
}

// A release of n particles at one instant from a small box around (lon, lat) at z (ZKIND kind).
std::string release(const std::string& when, double lon, double lat, double z, int kind, int n) {
    char b[700];
    std::snprintf(b, sizeof b,
                  "&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=1,\n /\n&RELEASE\n IDATE1=%s,\n"
                  " ITIME1=000000,\n IDATE2=%s,\n ITIME2=000000,\n LON1=%.3f,\n LON2=%.3f,\n"
                  " LAT1=%.3f,\n LAT2=%.3f,\n Z1=%.1f,\n Z2=%.1f,\n ZKIND=%d,\n MASS=1.0E6,\n"
                  " PARTS=%d,\n COMMENT=\"CITY\",\n /\n",
                  when.c_str(), when.c_str(), lon - 0.05, lon + 0.05, lat - 0.05, lat + 0.05, z, z,
                  kind, n);
    return b;
}

// The wind of a real file on its isobaric levels, read straight from the GRIB values (global
// 2.5-degree grid, rows from the north), and trajectories through it in longitude, latitude
// and pressure, interpolated linearly in each (pressure in its logarithm).
struct FileWind {
    int ni = 0, nj = 0;
    double dlon = 0, lat_north = 0, dlat = 0;
    std::vector<double> p;  // level pressures, Pa, from the ground up
    std::map<std::string, std::vector<std::vector<double>>> f;  // "u", "v", "w" per level

    explicit FileWind(const std::string& name, double p_top_hpa) {
        std::map<std::string, std::map<long, std::vector<double>>> got;
        codes_grib_multi_support_on(nullptr);  // the winds share messages in these files
        std::FILE* in = std::fopen(name.c_str(), "rb");
        int err = 0;
        while (codes_handle* h = codes_handle_new_from_file(nullptr, in, PRODUCT_GRIB, &err)) {
            const std::string sn = zxtest::grib_string(h, "shortName");
            const long lev = zxtest::grib_long(h, "level");
            if ((sn == "u" || sn == "v" || sn == "w") &&
                zxtest::grib_string(h, "typeOfLevel") == "isobaricInhPa" && lev >= p_top_hpa) {
                size_t n = 0;
                codes_get_size(h, "values", &n);
                std::vector<double> v(n);
                codes_get_double_array(h, "values", v.data(), &n);
                got[sn][lev] = v;
                ni = static_cast<int>(zxtest::grib_long(h, "Ni"));
                nj = static_cast<int>(zxtest::grib_long(h, "Nj"));
                codes_get_double(h, "iDirectionIncrementInDegrees", &dlon);
                codes_get_double(h, "jDirectionIncrementInDegrees", &dlat);
                codes_get_double(h, "latitudeOfFirstGridPointInDegrees", &lat_north);
            }
            codes_handle_delete(h);
        }
        codes_grib_multi_support_reset_file(nullptr, in);
        codes_grib_multi_support_off(nullptr);
        std::fclose(in);
        for (auto it = got["u"].rbegin(); it != got["u"].rend(); ++it) {
            p.push_back(100.0 * static_cast<double>(it->first));
            for (const char* s : {"u", "v", "w"}) f[s].push_back(got[s].at(it->first));
        }
    }
    // Bilinear value of field s on level k at (lon, lat) in degrees.
    double at(const std::string& s, std::size_t k, double lon, double lat) const {
        const auto& v = f.at(s)[k];
        double x = std::fmod(lon, 360.0);
        if (x < 0) x += 360.0;
        x /= dlon;
        const double y = (lat_north - lat) / dlat;
        const int i0 = static_cast<int>(std::floor(x)),
                  j0 = std::min(static_cast<int>(std::floor(y)), nj - 2);
        const double fx = x - i0, fy = y - j0;
        const int i1 = (i0 + 1) % ni;
        auto g = [&](int i, int j) { return v[static_cast<std::size_t>(j) * ni + i]; };
        return (1 - fy) * ((1 - fx) * g(i0, j0) + fx * g(i1, j0)) +
               fy * ((1 - fx) * g(i0, j0 + 1) + fx * g(i1, j0 + 1));
    }
    // (u, v, omega) at a point, linear in ln p between the bracketing levels.
    std::array<double, 3> wind(double lon, double lat, double pa) const {
        std::size_t k = 0;
        while (k + 2 < p.size() && p[k + 1] > pa) ++k;
        const double t = std::clamp(
            (std::log(p[k]) - std::log(pa)) / (std::log(p[k]) - std::log(p[k + 1])), 0.0, 1.0);
        std::array<double, 3> r{};
        const char* names[3] = {"u", "v", "w"};
        for (int c = 0; c < 3; ++c)
            r[static_cast<std::size_t>(c)] =
                (1 - t) * at(names[c], k, lon, lat) + t * at(names[c], k + 1, lon, lat);
        return r;
    }
    // End of the trajectory from (lon, lat, pa) after `seconds` (negative: backward), RK4.
    std::array<double, 3> trajectory(double lon, double lat, double pa, double seconds) const {
        const int nstep = static_cast<int>(std::lround(std::fabs(seconds) / 300.0));
        const double dt = seconds / nstep;
        std::array<double, 3> s{lon, lat, pa};
        auto rate = [&](const std::array<double, 3>& q) {
            const auto w = wind(q[0], q[1], q[2]);
            return std::array<double, 3>{w[0] / (r_earth * std::cos(q[1] * deg)) / deg,
                                         w[1] / r_earth / deg, w[2]};
        };
        for (int n = 0; n < nstep; ++n) {
            auto add = [&](const std::array<double, 3>& a, const std::array<double, 3>& k,
                           double h) {
                return std::array<double, 3>{a[0] + h * k[0], a[1] + h * k[1], a[2] + h * k[2]};
            };
            const auto k1 = rate(s), k2 = rate(add(s, k1, dt / 2)), k3 = rate(add(s, k2, dt / 2)),
                       k4 = rate(add(s, k3, dt));
            for (int c = 0; c < 3; ++c)
                s[static_cast<std::size_t>(c)] +=
                    dt / 6 *
                    (k1[static_cast<std::size_t>(c)] + 2 * k2[static_cast<std::size_t>(c)] +
                     2 * k3[static_cast<std::size_t>(c)] + k4[static_cast<std::size_t>(c)]);
        }
        return s;
    }
};

// Great-circle distance in m.
double distance(double lon1, double lat1, double lon2, double lat2) {
    const double a = std::sin((lat2 - lat1) * deg / 2), b = std::sin((lon2 - lon1) * deg / 2);
    return 2 * r_earth *
           std::asin(std::sqrt(a * a + std::cos(lat1 * deg) * std::cos(lat2 * deg) * b * b));
}

// Centroid of a particle dump (longitudes unwrapped around `lon_ref`).
std::pair<double, double> centroid(const zxr::DumpBlock& b, double lon_ref) {
    double sx = 0, sy = 0;
    for (const auto& q : b.particles) {
        double x = q.lon;
        while (x - lon_ref > 180) x -= 360;
        while (x - lon_ref < -180) x += 360;
        sx += x;
        sy += q.lat;
    }
    const double n = static_cast<double>(b.particles.size());
    return {sx / n, sy / n};
}

std::vector<std::string> output_files(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(RealGfs, RunLevelsAndTopAndARunEqualToOneOnHandStrippedFiles) {
    for (const std::string f : real_files) {
        SCOPED_TRACE(f);
        if (!have_real(f)) GTEST_SKIP() << "python-grib-doc is not installed (scripts/deps.sh)";
        const std::string cmd = [] {
            std::string s = command(1, 1, 0);
            s.replace(s.find("IEDATE=20111012, IETIME=000000"), 30,
                      "IEDATE=20111011, IETIME=060000");
            return s;
        }();
        const std::string rel = release("20111011", 16.37, 48.21, 100.0, 1, 500);
        RealCase whole, stripped;
        ASSERT_NO_FATAL_FAILURE(whole.make(f, cmd, rel, 2));
        ASSERT_NO_FATAL_FAILURE(stripped.make(f, cmd, rel, 2, 100));
        // information mode names the levels left out and the top
        const auto info = whole.run(" -i");
        ASSERT_EQ(info.status, 0) << info.out << info.err;
        EXPECT_NE(info.out.find(" NCEP data: levels 70, 50, 30, 20, 10 hPa left out (vertical "
                                "velocity (39) missing at 70 hPa); top of the run: 100 hPa\n"),
                  std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("Vertical levels in NCEP data:      21     21"), std::string::npos);
        const auto sinfo = stripped.run(" -i");
        EXPECT_EQ(sinfo.out.find("left out"), std::string::npos) << sinfo.out;
        EXPECT_NE(sinfo.out.find("Vertical levels in NCEP data:      21     21"),
                  std::string::npos);

        const auto a = whole.run(), b = stripped.run();
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        ASSERT_EQ(b.status, 0) << b.out << b.err;
        const auto names = output_files(whole.d.file("output"));
        ASSERT_EQ(names, output_files(stripped.d.file("output")));
        int grids = 0;
        for (const auto& n : names) {
            if (n.rfind("grid_conc_", 0) == 0) ++grids;
            EXPECT_EQ(zxtest::read_file(whole.d.file("output/" + n)),
                      zxtest::read_file(stripped.d.file("output/" + n)))
                << n;
        }
        EXPECT_EQ(grids, 1);
    }
}

// Today's GFS products carry temperature at 80 and 100 m, wind at 20 to 100 m and further
// sigma levels besides the 2 m, 10 m and sigma 0.995 fields the model uses. Appended to the
// real files as copies of those fields moved to the other levels, with values far from theirs,
// they change no output byte of a six-hour run from the ground near Vienna.
TEST(RealGfs, OtherHeightsAndSigmaLevelsChangeNothing) {
    // copies of the messages of parameter (category, number) on surface type `surf` at `from`
    // (scaled value), moved to `to` with their values moved by `offset`
    auto copy = [](long cat, long num, long surf, long from, long to, double offset) {
        return [=](codes_handle* h) {
            if (zxtest::grib_long(h, "discipline") != 0 ||
                zxtest::grib_long(h, "parameterCategory") != cat ||
                zxtest::grib_long(h, "parameterNumber") != num ||
                zxtest::grib_long(h, "typeOfFirstFixedSurface") != surf ||
                zxtest::grib_long(h, "scaledValueOfFirstFixedSurface") != from)
                return false;
            zxtest::shift_values(h, offset);
            EXPECT_EQ(codes_set_long(h, "scaledValueOfFirstFixedSurface", to), 0);
            return true;
        };
    };
    std::vector<std::function<bool(codes_handle*)>> copies;
    for (long z : {80L, 100L}) copies.push_back(copy(0, 0, 103, 2, z, 25.0));  // temperature
    for (long z : {20L, 50L, 80L, 100L}) {                                    // wind
        copies.push_back(copy(2, 2, 103, 10, z, 12.0));
        copies.push_back(copy(2, 3, 103, 10, z, -9.0));
    }
    for (long num : {0L, 2L, 3L})  // temperature and wind on sigma 0.98
        copies.push_back(copy(num == 0 ? 0 : 2, num, 104, 9950, 9800, 15.0));
    {
        const std::string f = real_files[1];  // the product of a recent GFS, edition 2
        if (!have_real(f)) GTEST_SKIP() << "python-grib-doc is not installed (scripts/deps.sh)";
        std::string cmd = command(1, 1, 0);
        cmd.replace(cmd.find("IEDATE=20111012, IETIME=000000"), 30, "IEDATE=20111011, IETIME=030000");
        cmd.replace(cmd.find("LOUTSTEP=21600,\n LOUTAVER=21600"), 32, "LOUTSTEP=10800,\n LOUTAVER=10800");
        const std::string rel = release("20111011", 16.37, 48.21, 50.0, 1, 500);
        RealCase plain, extra;
        ASSERT_NO_FATAL_FAILURE(plain.make(f, cmd, rel, 2));
        ASSERT_NO_FATAL_FAILURE(extra.make(f, cmd, rel, 2));
        for (const std::string name : {"GFS0", "GFS1"})
            zxtest::append_copies(extra.d.file("meteo/" + name), copies);
        const auto a = plain.run(), b = extra.run();
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        ASSERT_EQ(b.status, 0) << b.out << b.err;
        zxtest::expect_same_files(plain.d.file("output"), extra.d.file("output"));
    }
}

// A day forward from Vienna at 500 hPa and a day backward to Stockholm at 500 hPa on the real
// atmosphere: every particle stays in the (global) output grid, and the centroid of the
// particles ends where a trajectory through the file's own winds ends.
TEST(RealGfs, DayRunsKeepTheMassAndFollowTheFileWinds) {
    struct Case {
        std::string file;
        int ldirect;
        double lon, lat;
    };
    const Case cases[] = {{"gfs.grb", 1, 16.37, 48.21},
                          {"gfs.t12z.pgrbf120.2p5deg.grib2", -1, 18.07, 59.33}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        if (!have_real(k.file))
            GTEST_SKIP() << "python-grib-doc is not installed (scripts/deps.sh)";
        const bool fw = k.ldirect == 1;
        const int npart = 2000;
        RealCase rc;
        ASSERT_NO_FATAL_FAILURE(
            rc.make(k.file, command(k.ldirect, 0, 1),
                    release(fw ? "20111011" : "20111012", k.lon, k.lat, 500.0, 3, npart), 5));
        const auto r = rc.run();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string out = rc.d.file("output/");
        const zxr::Header h = zxr::read_header(out + "header");
        const auto dates = zxr::read_dates(out + "dates");
        ASSERT_EQ(dates.size(), 4u);
        for (const auto& date : dates) {
            SCOPED_TRACE(date);
            const auto g =
                zxr::read_grid_file(out + (fw ? "grid_conc_" : "grid_time_") + date + "_001", h);
            const zxr::Totals t = zxr::totals(h, g.at(h, 1, 1));
            if (fw)  // the mass released, 1e6 kg, is in the grid over every interval
                EXPECT_NEAR(t.field_volsum / 1.0e6, 1.0, 1e-4);
            else  // residence times per unit released sum to the interval
                EXPECT_NEAR(t.field_sum / 21600.0, 1.0, 1e-4);
        }

        // the particles after a day against the trajectory through the file's winds
        const std::string last = fw ? "20111012000000" : "20111011000000";
        const auto dump = zxr::read_partposit(out + "partposit_" + last, 1);
        ASSERT_EQ(dump.size(), 1u);
        ASSERT_EQ(dump[0].particles.size(), static_cast<std::size_t>(npart));
        const auto [cx, cy] = centroid(dump[0], k.lon);
        const FileWind wind(real_dir + k.file, 100);
        const auto end = wind.trajectory(k.lon, k.lat, 50000.0, k.ldirect * 86400.0);
        const double travelled = distance(k.lon, k.lat, end[0], end[1]);
        const double miss = distance(cx, cy, end[0], end[1]);
        std::printf("%s: travelled %.0f km, centroid %.0f km from the trajectory's end\n",
                    k.file.c_str(), travelled / 1000, miss / 1000);
        EXPECT_GT(travelled, 500.0e3) << "the case should move the plume well away";
        EXPECT_LT(miss, 0.05 * travelled)
            << "centroid " << cx << " " << cy << ", trajectory " << end[0] << " " << end[1]
            << " at " << end[2] / 100 << " hPa, travelled " << travelled / 1000 << " km";
    }
}

// ---- output grids on a global grid whose longitudes run from 0 to 360 ----------------------

TEST_F(NC, OutputGridsWestOfZeroOnAGridFrom0To360GetTheBoxAndAHint) {
    const std::string hint = " #### THE LONGITUDES OF THIS METEOROLOGICAL GRID RUN FROM 0 TO 360: ";
    struct Case {
        std::string name;
        bool global, nest;
        std::string lon0;
        int nx;
        std::string line;  // the hint; "" for none, "ok" for an accepted grid
    };
    const std::vector<Case> cases = {
        {"wholly west of 0", true, false, "-10.0", 8,
         hint + "GIVE OUTLON0 = 350.0000 (10.0000 W) INSTEAD."},
        {"the advice taken", true, false, "350.0", 8, "ok"},
        {"across 0", true, false, "-10.0", 30,
         hint + "GIVE OUTLON0 FROM 0 TO 360 (10.0000 W IS 350.0000) WITH THE GRID ENDING BY 360, "
                "OR START IT AT 0; A GRID CANNOT CROSS 0 E."},
        {"nest wholly west of 0", true, true, "-5.0", 4,
         hint + "GIVE OUTLON0N = 355.0000 (5.0000 W) INSTEAD."},
        {"regional grid from 0", false, false, "-10.0", 8, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto cfg = k.global ? global(dir.path + "/g", 2) : regional(dir.path + "/r", 2);
        if (!k.global) cfg.lon0 = 0.0;
        setup(cfg);
        ASSERT_EQ(m->com.xglobal, k.global);
        zxtest::RunDirs rd;
        rd.set_paths(*m);
        const std::string lon = k.nest ? "2.0" : k.lon0;
        zxtest::write_file(rd.opt + "OUTGRID",
                           "&OUTGRID\n OUTLON0=" + lon +
                               ",\n OUTLAT0=44.0,\n NUMXGRID=" + std::to_string(k.nest ? 4 : k.nx) +
                               ",\n NUMYGRID=2,\n DXOUT=1.0,\n DYOUT=1.0,\n"
                               " OUTHEIGHTS=100.0,\n /\n");
        zxtest::write_file(rd.opt + "OUTGRID_NEST",
                           "&OUTGRIDN\n OUTLON0N=" + k.lon0 +
                               ",\n OUTLAT0N=44.0,\n NUMXGRIDN=" + std::to_string(k.nx) +
                               ",\n NUMYGRIDN=2,\n DXOUTN=1.0,\n"
                               " DYOUTN=1.0,\n /\n");
        auto call = [&] {
            readoutgrid(m->com.outnums(), m->outg, m->com.grid(), m->com.paths());
            if (k.nest) readoutgrid_nest(m->com.outnums(), m->outg, m->com.grid(), m->com.paths());
        };
        if (k.line == "ok") {
            EXPECT_NO_THROW(call());
            continue;
        }
        try {
            call();
            ADD_FAILURE() << "no stop";
        } catch (const StopRun& s) {
            const std::string t = s.text();
            EXPECT_NE(
                t.find(k.nest ? "NEST IS OUTSIDE MODEL DOMAIN" : "GRID IS OUTSIDE MODEL DOMAIN"),
                std::string::npos)
                << t;
            if (k.line.empty()) {
                EXPECT_EQ(t.find("0 TO 360"), std::string::npos) << t;
            } else {
                // the hint is the last line of the box
                EXPECT_EQ(t.substr(t.rfind('\n') + 1), " " + k.line) << t;
            }
        }
    }
}
