// The NCEP kind of meteorological input (GFS fields on isobaric levels): grid check, field
// reader, vertical transformation and the whole chain, on metgen files of both editions and on
// the real 2.5-degree NCEP files of python-grib-doc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "../tools/metgen/metgen.hpp"
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "gribcopy.hpp"
#include "ncep_fixture.hpp"
#include "testutil.hpp"

using namespace zx;
using namespace ncepfix;

namespace {

constexpr double G = 9.81, Rd = 287.05;

using zxtest::filter_grib;

// An isobaric message of a given short name at a given level (hPa), either edition.
bool is_level_field(codes_handle* h, const std::string& shortname, long hpa) {
    return zxtest::grib_string(h, "shortName") == shortname && zxtest::grib_long(h, "level") == hpa &&
           zxtest::grib_string(h, "typeOfLevel") == "isobaricInhPa";
}

}  // namespace

// ---- grid check --------------------------------------------------------------------------

TEST_F(NC, GridCheckFixesGridLevelsAndStaticFields) {
    struct Case {
        std::string name;
        metgen::Config cfg;
        int nx, nxfield, ny;
        float xlon0, ylat0, dx;
        bool xglobal, sglobal, nglobal;
        float south, north;
    };
    metgen::Config west = regional(dir.path + "/w", 2);
    west.lon0 = -10.0;  // edition 2 codes it as 350
    const std::vector<Case> cases = {
        {"regional ed1", regional(dir.path + "/r1", 1), 8, 8, 6, 5.0f, 40.0f, 1.0f, false, false,
         false, 999999.0f, 999999.0f},
        {"regional ed2 west of 0", west, 8, 8, 6, -10.0f, 40.0f, 1.0f, false, false, false,
         999999.0f, 999999.0f},
        {"global 2.5 ed2", global(dir.path + "/g2", 2), 145, 144, 73, 0.0f, -90.0f, 2.5f, true,
         true, true, 6.0f, 66.0f},
        {"global 10 ed1", global(dir.path + "/g1", 1, 10.0), 37, 36, 19, 0.0f, -90.0f, 10.0f,
         true, true, true, 1.5f, 16.5f},
    };
    for (Case cs : cases) {
        SCOPED_TRACE(cs.name);
        cs.cfg.p.hill_h = 1200.0;  // orography that differs from column to column
        cs.cfg.p.hill_lon = cs.cfg.lon0 + 2.0 * cs.cfg.dx;
        cs.cfg.p.hill_lat = cs.cfg.lat0 + 2.0 * cs.cfg.dy;
        cs.cfg.p.hill_r = 3.0 * cs.cfg.dx;
        setup(cs.cfg);
        const com_mod& c = m->com;
        EXPECT_EQ(c.nx, cs.nx);
        EXPECT_EQ(c.nxfield, cs.nxfield);
        EXPECT_EQ(c.ny, cs.ny);
        EXPECT_EQ(c.nxmin1, cs.nx - 1);
        EXPECT_EQ(c.nymin1, cs.ny - 1);
        EXPECT_FLOAT_EQ(c.xlon0, cs.xlon0);
        EXPECT_FLOAT_EQ(c.ylat0, cs.ylat0);
        EXPECT_NEAR(c.dx, cs.dx, 1e-5);
        EXPECT_NEAR(c.dy, cs.dx, 1e-5);
        EXPECT_EQ(c.xglobal, cs.xglobal);
        EXPECT_EQ(c.sglobal, cs.sglobal);
        EXPECT_EQ(c.nglobal, cs.nglobal);
        EXPECT_NEAR(c.switchsouthg, cs.south, 1e-3);
        EXPECT_NEAR(c.switchnorthg, cs.north, 1e-3);
        // the 26 isobaric levels from the ground up, as plain pressures
        EXPECT_EQ(c.nuvz, 26);
        EXPECT_EQ(c.nwz, 26);
        EXPECT_EQ(c.nz, 26);
        EXPECT_EQ(c.nlev_ec, 26);
        EXPECT_FLOAT_EQ(c.akz[1], 100000.0f);
        EXPECT_FLOAT_EQ(c.akz[6], 85000.0f);
        EXPECT_FLOAT_EQ(c.akz[26], 1000.0f);
        for (int k = 1; k <= 26; ++k) {
            EXPECT_EQ(c.bkz[k], 0.0f);
            EXPECT_EQ(c.akm[k], c.akz[k]);
            EXPECT_EQ(c.aknew[k], c.akz[k]);
        }
        EXPECT_EQ(c.nconvlev, 24);  // 30 hPa, the first level below 50 hPa
        // surface height as read (m), no sub-grid excess, land cover; stored where they lie
        const metgen::Generator gen(cs.cfg);
        for (int j : {0, 2, c.ny - 1})
            for (int i : {0, 2, 3, c.nxfield - 1}) {
                const double h = gen.orography(cs.cfg.p, gen.lon(i), gen.lat(j));
                EXPECT_NEAR(c.oro(i, j), h, 0.01) << i << " " << j;
                EXPECT_EQ(c.excessoro(i, j), 0.0f);
                EXPECT_NEAR(c.lsm(i, j), 0.75, 1e-4);
            }
        if (cs.xglobal)
            for (int j = 0; j < c.ny; ++j) {
                EXPECT_EQ(c.oro(c.nxfield, j), c.oro(0, j));
                EXPECT_EQ(c.lsm(c.nxfield, j), c.lsm(0, j));
            }
        EXPECT_NE(out.find("\n\nVertical levels in NCEP data:      26     26\n\nMother domain:\n"),
                  std::string::npos)
            << out;
    }
    // the summary lines of the regional grid
    setup(regional(dir.path + "/s", 1));
    EXPECT_NE(out.find("  Longitude range:       5.00      12.00   Grid distance:       1.00\n"
                       "  Latitude range :      40.00      45.00   Grid distance:       1.00\n"),
              std::string::npos)
        << out;
}

TEST_F(NC, PressureLevelsRunFromTheGroundUpWhateverTheFileOrder) {
    struct Case {
        std::vector<double> plevels;
        std::vector<float> expect;  // akz(1..), Pa
        int nconvlev;
    };
    const std::vector<Case> cases = {
        {{10, 50, 100, 500, 850, 1000}, {100000, 85000, 50000, 10000, 5000, 1000}, 6 - 1},
        {{1000, 500, 850, 10, 100, 50}, {100000, 85000, 50000, 10000, 5000, 1000}, 6 - 1},
        {{1000, 900, 800, 30, 20}, {100000, 90000, 80000, 3000, 2000}, 4},
        {{1000, 700, 500}, {100000, 70000, 50000}, 2},
    };
    int n = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(n);
        metgen::Config cfg = regional(dir.path + "/l" + std::to_string(n++), 2);
        cfg.plevels = cs.plevels;
        setup(cfg);
        const com_mod& c = m->com;
        ASSERT_EQ(c.nuvz, static_cast<int>(cs.expect.size()));
        for (int k = 1; k <= c.nuvz; ++k) EXPECT_FLOAT_EQ(c.akz[k], cs.expect[k - 1]) << k;
        EXPECT_EQ(c.nconvlev, cs.nconvlev);
    }
}

TEST(NcepColumns, RelabelledGlobalGridsMapEveryColumnOnce) {
    // 1 degree, 0 .. 359: 0 E goes to model column 179, 180 E to 359, 181 E (179 W) to 0
    GfsColumns one = gfs_columns(0.0, 359.0, 360);
    ASSERT_TRUE(one.relabel);
    EXPECT_EQ(one.i179, 179);
    EXPECT_EQ(one.i180, 180);
    EXPECT_EQ(one.column(0), 179);
    EXPECT_EQ(one.column(180), 359);
    EXPECT_EQ(one.column(181), 0);
    EXPECT_EQ(one.column(359), 178);
    // the same grid with its last longitude coded as -1
    EXPECT_TRUE(gfs_columns(0.0, -1.0, 360).relabel);
    // 0.5 degree
    GfsColumns half = gfs_columns(0.0, 359.5, 720);
    ASSERT_TRUE(half.relabel);
    EXPECT_EQ(half.i179, 358);
    EXPECT_EQ(half.i180, 361);
    EXPECT_EQ(half.column(0), 358);
    EXPECT_EQ(half.column(361), 719);
    EXPECT_EQ(half.column(362), 0);
    for (const GfsColumns& g : {one, half}) {
        const int n = g.i179 + g.i180 + 1;
        std::vector<int> hit(static_cast<std::size_t>(n), 0);
        for (int k = 0; k < n; ++k) {
            const int mc = g.column(k);
            ASSERT_TRUE(mc >= 0 && mc < n) << k;
            ++hit[static_cast<std::size_t>(mc)];
        }
        EXPECT_TRUE(std::all_of(hit.begin(), hit.end(), [](int h) { return h == 1; }));
    }
    // grids on which 179 W is no column, or that do not start at 0, keep their columns
    for (const GfsColumns& g : {gfs_columns(0.0, 357.5, 144), gfs_columns(0.0, 358.0, 180),
                                gfs_columns(5.0, 12.0, 8), gfs_columns(-10.0, -3.0, 8)}) {
        EXPECT_FALSE(g.relabel);
        for (int k : {0, 3, 7}) EXPECT_EQ(g.column(k), k);
    }
}

TEST_F(NC, GridCheckRefusesBadFiles) {
    struct Case {
        std::string name;
        std::function<void(metgen::Config&)> change;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"too many columns", [](metgen::Config& c) { c.nx = 182; }, "Too many grid points in x direction."},
        {"global grid one column too wide", [](metgen::Config& c) { c = global(c.out, 1, 360.0 / 181.0); },
         "Too many grid points in x direction."},
        {"too many rows", [](metgen::Config& c) { c.ny = 92; c.dy = 0.5; }, "Too many grid points in y direction."},
        {"too many levels",
         [](metgen::Config& c) {
             c.plevels.clear();
             for (int k = 0; k < 93; ++k) c.plevels.push_back(1000.0 - 10.0 * k);
         },
         "Too many u,v grid points in z direction."},
        {"rows south to north", [](metgen::Config& c) { c.south_to_north = true; },
         "is not scanned from west to east in rows from north to south"},
        {"two levels", [](metgen::Config& c) { c.plevels = {1000, 500}; }, "at least 3 are needed"},
        {"a level twice", [](metgen::Config& c) { c.plevels = {1000, 850, 850, 500}; },
         "holds the eastward wind at 850 hPa more than once"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        metgen::Config cfg = regional(dir.path + "/" + std::to_string(&cs - cases.data()), 2);
        cs.change(cfg);
        cfg.out = dir.path + "/" + std::to_string(&cs - cases.data());
        expect_stop([&] { setup(cfg); }, cs.what);
        if (cs.name.rfind("rows", 0) == 0)
            expect_stop([&] { setup(cfg); },
                        "ZEPHYRAX error: meteorological file " + cfg.out + "/GF12010100");
    }
    // nested input is refused before the file is opened
    m = std::make_unique<Model>();
    list(dir.path, {"NOSUCHFILE"});
    m->com.numbnests = 1;
    expect_stop(
        [&] {
            gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                          m->com.fields());
        },
        " NO NESTED WINDFIELDAS ALLOWED FOR GFS!");
    // a file that cannot be opened, without anyone to answer the prompt
    m->com.numbnests = 0;
    expect_stop(
        [&] {
            gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                          m->com.fields());
        },
        " CAN NOT OPEN INPUT DATA FILE NOSUCHFILE");
    // a file without messages
    zxtest::write_file(dir.file("EMPTY"), "");
    list(dir.path, {"EMPTY"});
    expect_stop(
        [&] {
            gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                          m->com.fields());
        },
        "holds no GRIB messages");
    // a grid that is not a regular latitude-longitude grid (a real reduced grid)
    if (zxtest::file_exists(real_dir + "reduced_latlon_surface.grib2")) {
        list(real_dir.substr(0, real_dir.size() - 1), {"reduced_latlon_surface.grib2"});
        expect_stop(
            [&] {
                gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                              m->com.fields());
            },
            "only regular latitude-longitude grids");
    }
}

// ---- field reader ------------------------------------------------------------------------

TEST_F(NC, ReaderStoresEveryFieldOfBothEditionsOnRegionalAndGlobalGrids) {
    for (bool glob : {false, true})
        for (int edition : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "global " << glob << " edition " << edition);
            const std::string d = dir.path + "/" + std::to_string(glob) + std::to_string(edition);
            metgen::Config cfg = glob ? global(d, edition, 10.0) : regional(d, edition);
            cfg.wind = metgen::Wind::shear;
            cfg.p.dudz = 0.01;  // 5 m/s at the ground, more above
            cfg.p.w = 0.02;
            cfg.p.sd = 0.05;
            cfg.p.tcc = 0.5;
            cfg.clouds = metgen::Clouds::liquid_ice;
            cfg.p.clw = 2e-4;
            setup(cfg);
            read();
            const com_mod& c = m->com;
            const metgen::Generator gen(cfg);
            const metgen::Atmosphere at{cfg.p};
            EXPECT_TRUE(c.readclouds);
            EXPECT_TRUE(c.sumclouds);
            const double ps = cfg.p.p0;
            for (int jy : {0, c.nymin1})
                for (int ix : {0, 1, c.nxfield - 1}) {
                    EXPECT_NEAR(c.ps(ix, jy, 1, 1), ps, 2.0);
                    EXPECT_NEAR(c.tt2(ix, jy, 1, 1), at.temp(2.0), 1e-3);
                    EXPECT_NEAR(c.u10(ix, jy, 1, 1), 5.0 + 0.1, 1e-4);
                    EXPECT_NEAR(c.v10(ix, jy, 1, 1), -2.0, 1e-4);
                    EXPECT_NEAR(c.hmix(ix, jy, 1, 1), 800.0, 0.01);
                    EXPECT_NEAR(c.sd(ix, jy, 1, 1), 0.05, 1e-5);
                    // rates per second in the file, mm/h stored; the edition-2 rate is the total
                    EXPECT_NEAR(c.lsprec(ix, jy, 1, 1), 1.5, 1e-4);
                    EXPECT_NEAR(c.convprec(ix, jy, 1, 1), 0.5, 1e-4);
                    if (edition != 2) {
                        EXPECT_NEAR(c.tcc(ix, jy, 1, 1), 50.0, 1e-3);
                    }
                    // the 2 m dew point of 60 % relative humidity, from the 2 m humidity
                    const double t2 = at.temp(2.0), e2 = 0.6 * metgen::ew(t2) / 100.0;  // hPa
                    const double td = 243.5 / (17.67 / std::log(e2 / 6.112) - 1.0) + 273.15;
                    EXPECT_NEAR(c.td2(ix, jy, 1, 1), td, 0.3);
                    EXPECT_LT(c.td2(ix, jy, 1, 1), c.tt2(ix, jy, 1, 1));
                    for (int k = 1; k <= c.nuvz; ++k) {
                        const double p = c.akz[k];
                        const double z = at.height(p), t = at.temp(z);
                        EXPECT_NEAR(c.tth(ix, jy, k, 1), t, 2e-3) << k;
                        EXPECT_NEAR(w->uuh(ix, jy, k), 5.0 + 0.01 * std::max(z, 0.0), 1e-3) << k;
                        EXPECT_NEAR(w->vvh(ix, jy, k), -2.0, 1e-4);
                        // specific humidity of 60 % relative humidity at the level
                        const double q = metgen::q_from_e(0.6 * metgen::ew(t), p);
                        EXPECT_NEAR(c.qvh(ix, jy, k, 1), q, 1e-3 * q + 1e-9) << k;
                        // omega of a uniform ascent of 2 cm/s: -rho g w
                        const double omega = -p / (Rd * t * (1 + 0.61 * q)) * G * 0.02;
                        EXPECT_NEAR(w->wwh(ix, jy, k), omega, 1e-3 * std::fabs(omega) + 1e-6) << k;
                        const double zag = z;
                        const double clw = zag >= 1000 && zag <= 3000 ? 2e-4 : 0.0;
                        EXPECT_NEAR(c.clwch(ix, jy, k, 1), clw, 1e-8) << k;
                    }
                    // fluxes only from the profile method: sheared wind gives stress
                    EXPECT_EQ(c.ssr(ix, jy, 1, 1), 0.0f);
                    EXPECT_GT(c.surfstr(ix, jy, 1, 1), 0.0f);
                    EXPECT_LE(c.sshf(ix, jy, 1, 1), 200.0f);
                    EXPECT_GE(c.sshf(ix, jy, 1, 1), -400.0f);
                    EXPECT_NEAR(w->tlev1(ix, jy), at.temp(at.height(0.995 * ps)), 2e-3);
                    EXPECT_NEAR(c.oro(ix, jy), 0.0, 1e-3);
                    EXPECT_NEAR(c.lsm(ix, jy), 0.75, 1e-4);
                }
            if (glob) {
                const int nf = c.nxfield;
                for (int j = 0; j < c.ny; ++j) {
                    EXPECT_EQ(c.ps(nf, j, 1, 1), c.ps(0, j, 1, 1));
                    EXPECT_EQ(c.hmix(nf, j, 1, 1), c.hmix(0, j, 1, 1));
                    EXPECT_EQ(c.td2(nf, j, 1, 1), c.td2(0, j, 1, 1));
                    EXPECT_EQ(c.surfstr(nf, j, 1, 1), c.surfstr(0, j, 1, 1));
                    for (int k : {1, 13, 26}) {
                        EXPECT_EQ(c.tth(nf, j, k, 1), c.tth(0, j, k, 1));
                        EXPECT_EQ(c.qvh(nf, j, k, 1), c.qvh(0, j, k, 1));
                        EXPECT_EQ(w->uuh(nf, j, k), w->uuh(0, j, k));
                        EXPECT_EQ(w->wwh(nf, j, k), w->wwh(0, j, k));
                    }
                }
            }
        }
}

TEST_F(NC, PrecipitationAndDewPointEdgeCases) {
    // edition 2: a convective rate above the total leaves no large-scale rate
    metgen::Config cfg = regional(dir.path + "/a", 2);
    cfg.p.ls = -1.0;  // total = -1 + 2 = 1 mm/h, convective 2 mm/h
    cfg.p.conv = 2.0;
    setup(cfg);
    read();
    EXPECT_EQ(m->com.lsprec(3, 3, 1, 1), 0.0f);
    EXPECT_NEAR(m->com.convprec(3, 3, 1, 1), 2.0, 1e-4);
    // without a 2 m relative humidity the dew point is the temperature, also after a file
    // that had one (nothing of the earlier file is kept)
    metgen::Config dry = regional(dir.path + "/a", 2);
    dry.omit = {"2r"};
    dry.prefix = "GX";
    auto names = metgen::generate(dry);
    m->com.wfname.push_back(names[0]);
    m->com.numbwf = 2;
    read(1);
    EXPECT_LT(m->com.td2(2, 2, 1, 1), m->com.tt2(2, 2, 1, 1) - 1.0f);
    read(2);
    for (int i : {0, 4})
        EXPECT_EQ(m->com.td2(i, 2, 1, 1), m->com.tt2(i, 2, 1, 1));
}

TEST_F(NC, ReaderStopsOnBadFiles) {
    metgen::Config base = regional(dir.path + "/base", 2);
    setup(base);
    struct Case {
        std::string name;
        std::function<void(metgen::Config&)> change;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"columns", [](metgen::Config& c) { c.nx = 9; }, "STOP READWIND: NX NOT CONSISTENT"},
        {"rows", [](metgen::Config& c) { c.ny = 7; }, "STOP READWIND: NY NOT CONSISTENT"},
        {"west edge", [](metgen::Config& c) { c.lon0 = 6.0; }, "LOWER LEFT LONGITUDE NOT CONSISTENT"},
        {"south edge", [](metgen::Config& c) { c.lat0 = 41.0; }, "LOWER LEFT LATITUDE NOT CONSISTENT"},
        {"a level less",
         [](metgen::Config& c) { c.plevels.erase(c.plevels.begin() + 12); },
         "READWIND: NUVZ NOT CONSISTENT"},
        {"no surface pressure", [](metgen::Config& c) { c.omit = {"sp"}; },
         "READWIND: surface pressure (1) missing in file "},
        {"no 2 m temperature", [](metgen::Config& c) { c.omit = {"2t"}; },
         "READWIND: 2 m temperature (11) missing in file "},
        {"no 10 m wind", [](metgen::Config& c) { c.omit = {"10v"}; },
         "READWIND: 10 m northward wind (34) missing"},
        {"no sigma-level temperature", [](metgen::Config& c) { c.omit = {"sigt"}; },
         "READWIND: temperature on the sigma level (11) missing"},
        {"no sigma-level wind", [](metgen::Config& c) { c.omit = {"sigu"}; },
         "READWIND: eastward wind on the sigma level (33) missing"},
        {"no mixing height", [](metgen::Config& c) { c.omit = {"hpbl"}; },
         "READWIND: boundary-layer height (221) missing"},
        {"no relative humidity", [](metgen::Config& c) { c.omit = {"rh"}; },
         "READWIND: relative humidity (52) at 1000 hPa missing"},
        {"no omega", [](metgen::Config& c) { c.omit = {"w"}; },
         "READWIND: vertical velocity (39) at 1000 hPa missing"},
        {"no temperature", [](metgen::Config& c) { c.omit = {"t"}; },
         "READWIND: temperature (11) at 1000 hPa missing"},
    };
    int n = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        metgen::Config cfg = base;
        cfg.prefix = "B" + std::to_string(n++);
        cs.change(cfg);
        auto names = metgen::generate(cfg);
        m->com.wfname[1] = names[0];
        expect_stop([&] { read(); }, cs.what);
    }
    // one level of one field left out of a good file: that level is named
    auto names = metgen::generate(base);
    m->com.wfname[1] = names[0];
    filter_grib(dir.path + "/base/" + names[0], dir.path + "/base/ONELESS",
                [](codes_handle* h) { return !is_level_field(h, "w", 500); });
    m->com.wfname[1] = "ONELESS";
    expect_stop([&] { read(); }, "READWIND: vertical velocity (39) at 500 hPa missing in file " +
                                     dir.path + "/base/ONELESS");
    // a message on a grid of another size
    filter_grib(dir.path + "/base/" + names[0], dir.path + "/base/MIXED",
                [](codes_handle*) { return true; });
    {
        metgen::MessageSpec s;
        s.edition = 2;
        s.centre = 7;
        s.e2.discipline = 0;
        s.e2.category = 3;
        s.e2.number = 196;
        s.e2.surface = 1;
        s.nx = 4;
        s.ny = 3;
        s.lon0 = 5.0;
        s.lat0 = 40.0;
        codes_handle* h = metgen::make_message(s, std::vector<double>(12, 500.0));
        std::FILE* f = std::fopen((dir.path + "/base/MIXED").c_str(), "ab");
        metgen::append_message(f, h, "MIXED");
        std::fclose(f);
        codes_handle_delete(h);
    }
    m->com.wfname[1] = "MIXED";
    expect_stop([&] { read(); }, "message 146 (boundary-layer height (221)) lies on the grid 4 x 3 "
                                 "points from 5 E 42 N to 8 E 40 N by 1 x 1 degrees,\n the first "
                                 "message of the file on the grid 8 x 6 points");
    // not a GRIB file, and no file at all
    zxtest::write_file(dir.path + "/base/TEXT", "this is no GRIB file\n");
    for (const std::string name : {"TEXT", "NOFILE"}) {
        m->com.wfname[1] = name;
        expect_stop([&] { read(); }, "STOP Execution terminated");
        EXPECT_NE(out.find(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### "), std::string::npos);
        EXPECT_NE(out.find(" #### " + name), std::string::npos);
        EXPECT_NE(out.find(name == "TEXT" ? " #### IS NOT GRIB FORMAT !!!                  #### "
                                          : "NOFILE: cannot be opened: No such file or directory"),
                  std::string::npos)
            << out;
    }
}

// ---- vertical transformation -------------------------------------------------------------

TEST_F(NC, ModelLevelsFollowTheHypsometricEquationAndTheGasLaw) {
    // dry atmosphere with a lapse rate, ground at 300 m: the ground lies between 1000 and
    // 975 hPa, so the first level above it is 975 hPa
    metgen::Config cfg = regional(dir.path + "/h", 2);
    cfg.p.rh = 0.0;
    cfg.p.oro = 300.0;
    cfg.p.w = 0.02;
    setup(cfg);
    process();
    const com_mod& c = m->com;
    const metgen::Atmosphere at{cfg.p};
    const double ps = at.pres(300.0);
    ASSERT_LT(ps, 100000.0);
    ASSERT_GT(ps, 97500.0);
    EXPECT_NE(out.find(" Global NCEP fields: using cloud water from Parameterization"), std::string::npos)
        << out;
    // Model heights from the first column (no surface pressure above 1000 hPa anywhere):
    // each level's height above the ground by the hypsometric equation.
    // Within a layer of the linear or of the isothermal part of the profile the equation is
    // exact; the layer that holds the tropopause (11 km) is a few metres off, as the profile
    // bends inside it.
    EXPECT_EQ(c.height[1], 0.0f);
    EXPECT_NEAR(c.height[2], at.height(c.akz[2]) - 300.0, 0.2);
    for (int k = 3; k <= c.nz; ++k) {
        const double z1 = at.height(c.akz[k - 1]), z2 = at.height(c.akz[k]);
        const bool kink = z1 < 11000.0 && z2 > 11000.0;
        EXPECT_NEAR(c.height[k] - c.height[k - 1], z2 - z1, kink ? 10.0 : 0.05 + 2e-5 * z2) << k;
        EXPECT_GT(c.height[k], c.height[k - 1]);
    }
    EXPECT_GT(c.height[c.nmixz], 4500.0f);
    EXPECT_LE(c.height[c.nmixz - 1], 4500.0f);
    const double z975 = at.height(97500.0);
    for (int jy : {1, 3})
        for (int ix : {2, 5}) {
            // the mixing height is the file's: the boundary-layer parameters add only the
            // sub-grid excess, which this kind's orography lacks
            EXPECT_FLOAT_EQ(c.hmix(ix, jy, 1, 1), 800.0f);
            // model level 1 is the 975 hPa level itself, not the 2 m values
            EXPECT_FLOAT_EQ(c.tt(ix, jy, 1, 1), c.tth(ix, jy, 2, 1));
            EXPECT_FLOAT_EQ(c.pplev(ix, jy, 1, 1), 97500.0f);
            EXPECT_NE(c.tt(ix, jy, 1, 1), c.tt2(ix, jy, 1, 1));
            for (int iz = 1; iz <= c.nz; ++iz) {
                const double z = z975 + c.height[iz];  // above sea level
                if (z > 10300.0) break;  // up to 250 hPa, below the tropopause: linear profile
                const double t = at.temp(z), p = at.pres(z);
                EXPECT_NEAR(c.tt(ix, jy, iz, 1), t, 0.02) << iz;
                // pressure and density are interpolated linearly in height between levels
                // up to 1.2 km apart: a few parts per thousand
                EXPECT_NEAR(c.pplev(ix, jy, iz, 1), p, 5e-3 * p) << iz;
                // density of the gas law at the level
                EXPECT_NEAR(c.rho(ix, jy, iz, 1), p / (Rd * t), 5e-3 * p / (Rd * t)) << iz;
                EXPECT_NEAR(c.rho(ix, jy, iz, 1), c.pplev(ix, jy, iz, 1) / (Rd * c.tt(ix, jy, iz, 1)),
                            5e-3 * c.rho(ix, jy, iz, 1));
                EXPECT_EQ(c.qv(ix, jy, iz, 1), 0.0f);
                if (iz < c.nz) {
                    EXPECT_LT(c.drhodz(ix, jy, iz, 1), 0.0f);
                }
                // a uniform ascent of 2 cm/s on flat ground, upward positive
                EXPECT_NEAR(c.ww(ix, jy, iz, 1), 0.02, 1e-3) << iz;
                EXPECT_NEAR(c.uu(ix, jy, iz, 1), 5.0, 1e-4);
            }
        }
}

TEST_F(NC, EachColumnStartsAtItsFirstLevelAboveGround) {
    struct Case {
        double oro;
        std::vector<double> plevels;
        int llev;
    };
    const std::vector<Case> cases = {
        {0.0, {1000, 975, 950, 900, 850, 700, 500}, 1},     // surface pressure above every level
        {300.0, {1000, 975, 950, 900, 850, 700, 500}, 2},
        {1400.0, {1000, 975, 950, 900, 850, 700, 500}, 5},  // between 900 and 850 hPa
        {3500.0, {1000, 900, 800, 700}, 2},                 // above all but two: nuvz - 2
    };
    int n = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(n);
        metgen::Config cfg = regional(dir.path + "/c" + std::to_string(n++), 1);
        cfg.p.oro = cs.oro;
        cfg.plevels = cs.plevels;
        setup(cfg);
        process();
        const com_mod& c = m->com;
        for (int ix : {0, 4}) {
            EXPECT_FLOAT_EQ(c.tt(ix, 2, 1, 1), c.tth(ix, 2, cs.llev, 1));
            EXPECT_FLOAT_EQ(c.uu(ix, 2, 1, 1), w->uuh(ix, 2, cs.llev));
            EXPECT_FLOAT_EQ(c.pplev(ix, 2, 1, 1), c.akz[cs.llev]);
            EXPECT_EQ(w->uvzlev(ix, 2, cs.llev), 0.0f);
            // the top model level is the top isobaric level
            EXPECT_FLOAT_EQ(c.tt(ix, 2, c.nz, 1), c.tth(ix, 2, c.nuvz, 1));
            EXPECT_FLOAT_EQ(c.pplev(ix, 2, c.nz, 1), c.akz[c.nuvz]);
        }
    }
}

TEST_F(NC, NothingOfAnEarlierFileInTheSameSlotRemains) {
    // A high mountain makes its columns lower than the reference column, so the highest
    // interior model levels lie above their top isobaric level. The first file has ascent and
    // cloud water, the second neither, and a lower surface pressure (so that the first level
    // above ground rises in some columns): reading both into slot 1 must give what reading only
    // the second gives.
    metgen::Config cfg = regional(dir.path + "/t", 2);
    cfg.count = 2;
    cfg.trend.p0 = -4000.0;  // two levels of 25 hPa
    cfg.p.rh = 0.0;
    cfg.p.w = 0.05;
    cfg.trend.w = -0.05;
    cfg.clouds = metgen::Clouds::liquid_ice;
    cfg.p.clw = 1e-4;
    cfg.trend.clw = -1e-4;
    cfg.p.hill_h = 5000.0;  // off the grid points, so that its slopes do not cancel
    cfg.p.hill_lon = 8.3;
    cfg.p.hill_lat = 42.2;
    cfg.p.hill_r = 1.5;
    setup(cfg);
    process(1, 1);
    process(2, 1);
    const int ix = 3, jy = 2;  // next to the mountain top
    {
        const com_mod& c = m->com;
        ASSERT_GT(c.oro(ix, jy), 4700.0f);
        int above = 0;
        for (int iz = 2; iz < c.nz; ++iz)
            if (c.height[iz] > w->uvzlev(ix, jy, c.nuvz)) {
                ++above;
                EXPECT_FLOAT_EQ(c.tt(ix, jy, iz, 1), c.tth(ix, jy, c.nuvz, 1));
            }
        EXPECT_GT(above, 0);
    }
    // the same heights of the model levels (from the first file), then the second file alone
    std::unique_ptr<Model> both = std::move(m);
    m = std::make_unique<Model>();
    w = std::make_unique<MetWork>();
    list(cfg.out, {both->com.wfname[1], both->com.wfname[2]});
    captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                                 m->com.fields()); });
    process(1, 2);
    w = std::make_unique<MetWork>();
    process(2, 1);
    const com_mod& a = both->com;
    const com_mod& b = m->com;
    for (int k = 1; k <= a.nz; ++k) ASSERT_EQ(a.height[k], b.height[k]);
    for (int iz = 1; iz <= a.nz; ++iz)
        for (int j = 0; j < a.ny; ++j)
            for (int i = 0; i < a.nx; ++i) {
                ASSERT_EQ(a.ww(i, j, iz, 1), b.ww(i, j, iz, 1)) << i << " " << j << " " << iz;
                ASSERT_EQ(a.tt(i, j, iz, 1), b.tt(i, j, iz, 1));
                ASSERT_EQ(a.uu(i, j, iz, 1), b.uu(i, j, iz, 1));
                ASSERT_EQ(a.rho(i, j, iz, 1), b.rho(i, j, iz, 1));
                ASSERT_EQ(a.clwc(i, j, iz, 1), b.clwc(i, j, iz, 1));
                ASSERT_EQ(a.clouds(i, j, iz, 1), b.clouds(i, j, iz, 1));
            }
}

// ---- the whole program -------------------------------------------------------------------

namespace {

// The example case with the option files of tests/data/entry/options (dates replaced), an
// empty land-use inventory and the given meteorological files listed at 3-hour steps.
void make_case(const zxtest::TempDir& d, const std::string& date) {
    namespace fs = std::filesystem;
    fs::copy(zxtest::source_dir() + "/tests/data/entry/options", d.file("options"),
             fs::copy_options::recursive);
    for (const char* f : {"options/COMMAND", "options/RELEASES"}) {
        std::string s = zxtest::read_file(d.file(f));
        for (std::size_t p = s.find("20120101"); p != std::string::npos; p = s.find("20120101", p + 8))
            s.replace(p, 8, date);
        zxtest::write_file(d.file(f), s);
    }
    std::string igbp = "\x80\xf5\x20";
    igbp += '\0';
    const std::string marker = igbp;
    igbp += std::string(2160000, '\0') + marker;
    zxtest::write_file(d.file("options/IGBP_int1.dat"), igbp);
    fs::create_directories(d.file("output"));
    fs::create_directories(d.file("meteo"));
    zxtest::write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
}

}  // namespace

TEST(NcepProgram, ForwardRunOnNcepFilesCompletes) {
    for (const std::string grid : {"--edition 2 --nx 11 --ny 11 --lon0 0 --lat0 40",
                                   "--edition 1 --global 2.5"}) {
        SCOPED_TRACE(grid);
        zxtest::TempDir d;
        make_case(d, "20120101");
        const auto g = zxtest::run_command(zxtest::tool_bin("metgen") + " --out meteo --kind ncep " +
                                               grid + " --count 3 --step-hours 3 --start 2012010100"
                                                      " --wind uniform:5,2 --rh 50",
                                           d.path);
        ASSERT_EQ(g.status, 0) << g.err;
        const auto r = zxtest::run_command(zxtest::zephyrax_bin() + " pathnames", d.path);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" NCEP metdata detected"), std::string::npos);
        EXPECT_NE(r.out.find(" Global NCEP fields: using cloud water from Parameterization"),
                  std::string::npos);
        EXPECT_NE(r.out.find(" CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_TRUE(zxtest::file_exists(d.file("output/grid_conc_20120101060000_001")));
    }
}

TEST(NcepProgram, RealNcepFilesPassTheGridCheckOnTheirCompleteLevels) {
    for (const std::string f : {"gfs.grb", "gfs.t12z.pgrbf120.2p5deg.grib2"}) {
        SCOPED_TRACE(f);
        if (!zxtest::file_exists(real_dir + f)) {
            GTEST_SKIP() << "package python-grib-doc is not installed (scripts/deps.sh installs it)";
        }
        zxtest::TempDir d;
        make_case(d, "20111011");
        std::filesystem::copy_file(real_dir + f, d.file("meteo/GFSA"));
        std::filesystem::copy_file(real_dir + f, d.file("meteo/GFSB"));
        std::filesystem::copy_file(real_dir + f, d.file("meteo/GFSC"));
        zxtest::write_file(d.file("meteo/AVAILABLE"),
                           "DATE     TIME         FILENAME     REMARKS\nYYYYMMDD HHMISS\n"
                           "________ ______       __________      __________\n"
                           "20111011 000000      GFSA      ON DISK\n"
                           "20111011 030000      GFSB      ON DISK\n"
                           "20111011 060000      GFSC      ON DISK\n");
        const auto r = zxtest::run_command(zxtest::zephyrax_bin() + " pathnames -i", d.path);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The files carry omega only up to 100 hPa: the levels above are left out, and
        // information mode says so.
        for (const char* s : {" NCEP metdata detected",
                              " NCEP data: levels 70, 50, 30, 20, 10 hPa left out (vertical "
                              "velocity (39) missing at 70 hPa); top of the run: 100 hPa",
                              "Vertical levels in NCEP data:      21     21",
                              "  Longitude range:       0.00     360.00   Grid distance:       2.50",
                              "  Latitude range :     -90.00      90.00   Grid distance:       2.50",
                              " info only mode (stop)"})
            EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
}

TEST_F(NC, RealNcepFieldsBelow100hPaArePhysicallyPlausible) {
    for (const std::string f : {"gfs.grb", "gfs.t12z.pgrbf120.2p5deg.grib2"}) {
        SCOPED_TRACE(f);
        if (!zxtest::file_exists(real_dir + f)) {
            GTEST_SKIP() << "package python-grib-doc is not installed (scripts/deps.sh installs it)";
        }
        // whole file: the grid check
        m = std::make_unique<Model>();
        list(real_dir.substr(0, real_dir.size() - 1), {f});
        captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                     m->com.grid(), m->com.fields()); });
        {
            const com_mod& c = m->com;
            EXPECT_EQ(c.nxfield, 144);
            EXPECT_EQ(c.nx, 145);
            EXPECT_EQ(c.ny, 73);
            EXPECT_TRUE(c.xglobal && c.sglobal && c.nglobal);
            EXPECT_EQ(c.nuvz, 21);  // omega ends at 100 hPa
            EXPECT_FLOAT_EQ(c.akz[1], 100000.0f);
            EXPECT_FLOAT_EQ(c.akz[21], 10000.0f);
            EXPECT_EQ(c.nconvlev, 20);
            float omin = 1e9f, omax = -1e9f;
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i) {
                    omin = std::min(omin, c.oro(i, j));
                    omax = std::max(omax, c.oro(i, j));
                    EXPECT_TRUE(c.lsm(i, j) >= 0.0f && c.lsm(i, j) <= 1.0f);
                }
            EXPECT_GT(omin, -500.0f);
            EXPECT_LT(omax, 7000.0f);
            EXPECT_GT(omax, 3000.0f);  // the Himalaya, the Andes
        }
        // the levels on which the file holds every field: from 1000 to 100 hPa
        const std::string sub = dir.file("SUB");
        filter_grib(real_dir + f, sub, [](codes_handle* h) {
            return !(zxtest::grib_long(h, "typeOfFirstFixedSurface") == 100 &&
                     zxtest::grib_long(h, "level") < 100);
        });
        m = std::make_unique<Model>();
        list(dir.path, {"SUB"});
        captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                     m->com.grid(), m->com.fields()); });
        ASSERT_EQ(m->com.nuvz, 21);
        process();
        const com_mod& c = m->com;
        for (int k = 2; k <= c.nz; ++k) EXPECT_GT(c.height[k], c.height[k - 1]) << k;
        EXPECT_GT(c.height[c.nz], 14000.0f);
        EXPECT_LT(c.height[c.nz], 18000.0f);  // 100 hPa
        int bad = 0;
        auto check = [&](bool ok, const char* what, int ix, int jy, int iz, float v) {
            if (ok) return;
            if (++bad <= 5) ADD_FAILURE() << what << " at " << ix << " " << jy << " " << iz << ": " << v;
        };
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                const float ps = c.ps(ix, jy, 1, 1);
                // the Tibetan plateau comes down to about 500 hPa
                check(ps > 45000.0f && ps < 110000.0f, "ps", ix, jy, 0, ps);
                const float t2 = c.tt2(ix, jy, 1, 1), td2 = c.td2(ix, jy, 1, 1);
                check(t2 > 180.0f && t2 < 330.0f, "tt2", ix, jy, 0, t2);
                check(td2 <= t2 + 0.5f, "td2", ix, jy, 0, td2);
                const float hm = c.hmix(ix, jy, 1, 1), us = c.ustar(ix, jy, 1, 1);
                check(hm >= 100.0f && hm <= 4500.0f, "hmix", ix, jy, 0, hm);
                check(us > 0.0f && us < 5.0f, "ustar", ix, jy, 0, us);
                for (int iz = 1; iz <= c.nz; ++iz) {
                    const float t = c.tt(ix, jy, iz, 1);
                    check(t > 180.0f && t < 330.0f, "tt", ix, jy, iz, t);
                    check(c.qv(ix, jy, iz, 1) >= 0.0f && c.qv(ix, jy, iz, 1) < 0.04f, "qv", ix, jy, iz,
                          c.qv(ix, jy, iz, 1));
                    check(c.rho(ix, jy, iz, 1) > 0.05f && c.rho(ix, jy, iz, 1) < 1.6f, "rho", ix, jy,
                          iz, c.rho(ix, jy, iz, 1));
                    check(std::fabs(c.uu(ix, jy, iz, 1)) < 150.0f, "uu", ix, jy, iz, c.uu(ix, jy, iz, 1));
                    check(std::fabs(c.ww(ix, jy, iz, 1)) < 5.0f, "ww", ix, jy, iz, c.ww(ix, jy, iz, 1));
                    if (iz > 1)
                        check(c.pplev(ix, jy, iz, 1) <= c.pplev(ix, jy, iz - 1, 1), "pplev", ix, jy,
                              iz, c.pplev(ix, jy, iz, 1));
                }
                check(c.rho(ix, jy, 1, 1) > c.rho(ix, jy, c.nz, 1), "rho profile", ix, jy, 0,
                      c.rho(ix, jy, 1, 1));
            }
        EXPECT_EQ(bad, 0);
        for (int jy = 0; jy < c.ny; ++jy) EXPECT_EQ(c.tt(c.nxfield, jy, 5, 1), c.tt(0, jy, 5, 1));
    }
}
