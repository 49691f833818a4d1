// Reading ECMWF-kind GRIB files made by metgen into a storage slot, the chain up to the model
// levels, and every stop on a bad file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "meteo/gributils/gribident.hpp"
#include "metfields_grid.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "testutil.hpp"

using namespace zx;

namespace {

// Gravity and the gas constant of dry air, used for the expected pressure velocity in the first
// test.
constexpr double G = 9.81, Rd = 287.05;

// Small regional case: 8 by 6 points, one degree apart, from 5 E, 40 N, with 12 model levels and
// one file. Tests change single entries of it and compare what is read with these same numbers, so
// a change here moves the expected values written out as literals further down, such as 5.0 and
// -2.0 for the wind.
metgen::Config base_config(const std::string& out) {
    metgen::Config c;
    c.out = out;
    c.nx = 8;
    c.ny = 6;
    c.lon0 = 5.0;
    c.lat0 = 40.0;
    c.dx = c.dy = 1.0;
    c.nlev = 12;
    c.count = 1;
    c.p.lapse = 0.0065;
    c.p.u0 = 5.0;
    c.p.v0 = -2.0;
    c.p.w = 0.02;
    c.p.rh = 60.0;
    c.p.sshf = -80.0;
    // The two stress components are chosen so that the total is a round number: sqrt(0.3^2 +
    // 0.4^2) = 0.5, the value expected in surfstr. Their signs differ, so a plain sum would give
    // -0.1 and be noticed.
    c.p.taux = 0.3;
    c.p.tauy = -0.4;
    c.p.ls = 1.5;
    c.p.conv = 2.0;
    c.p.sd = 0.05;
    c.p.ssr = 300.0;
    c.p.tcc = 0.5;
    c.p.oro = 0.0;
    return c;
}

// Global 10-degree grid from pole to pole.
metgen::Config global_config(const std::string& out) {
    metgen::Config c = base_config(out);
    // 36 columns of 10 degrees run from 0 to 350, so the file itself holds no column at 360; the
    // reader has to add the wrap column. 19 rows run from -90 to 90 and include both poles.
    c.nx = 36;
    c.ny = 19;
    c.lon0 = 0.0;
    c.lat0 = -90.0;
    c.dx = c.dy = 10.0;
    return c;
}

struct RW : ::testing::Test {
    zxtest::TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<MetWork> w = std::make_unique<MetWork>();
    std::string out;  // what the last call printed

    // Writes the files of c and fixes the grid from the first of them.
    std::vector<std::string> setup(const metgen::Config& c) {
        auto names = metgen::generate(c);
        com_mod& cm = m->com;
        cm.path[3] = dir.path + "/";
        cm.length[3] = static_cast<int>(cm.path[3].size());
        cm.wfname.assign(1, "");
        for (auto& n : names) cm.wfname.push_back(n);
        cm.numbwf = static_cast<int>(names.size());
        cm.ideltas = 3600;
        testing::internal::CaptureStdout();
        gridcheck_ecmwf(m->com.settings(), m->com.paths(), m->com.files(), m->com.grid(),
                        m->com.fields());
        testing::internal::GetCapturedStdout();
        return names;
    }
    // The records a file read touches, all in m.
    MetReadRecords records() {
        com_mod& c = m->com;
        return met_read_records(c);
    }
    // Reads listed file indj into slot n; the printed lines go to `out`.
    void read(int indj = 1, int n = 1) {
        testing::internal::CaptureStdout();
        try {
            readwind_ecmwf(m->com.paths(), m->com.files(), m->com.grid(), m->com.fields(), indj, n,
                           *w);
        } catch (...) {
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
    // Reads and expects a stop whose text (or printed lines) contains `what`.
    void expect_stop(const std::string& what, int indj = 1) {
        try {
            read(indj);
            ADD_FAILURE() << "no stop, expected: " << what;
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            const std::string all = out + s.text();
            EXPECT_NE(all.find(what), std::string::npos) << "got: " << all;
        }
    }
    // Lists a further file (made by metgen with the given configuration) as entry 1.
    void list_instead(const metgen::Config& c) {
        auto names = metgen::generate(c);
        m->com.wfname[1] = names[0];
    }
};

// Copies a GRIB file keeping the messages for which keep() is true, then appends extra ones.
void rewrite(const std::string& fname, const std::function<bool(codes_handle*)>& keep,
             const std::vector<codes_handle*>& extra = {}) {
    // Input and output are the same file, so every message to be kept is copied into memory before
    // the file is opened for writing, which empties it. The extra handles are used up: they are
    // deleted at the end and the caller must not touch them again.
    std::FILE* in = std::fopen(fname.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<std::string> msgs;
    int err = 0;
    while (codes_handle* h = codes_handle_new_from_file(nullptr, in, PRODUCT_GRIB, &err)) {
        if (keep(h)) {
            const void* buf;
            size_t len;
            codes_get_message(h, &buf, &len);
            // The buffer belongs to the handle, so the bytes are copied before the handle is
            // deleted.
            msgs.emplace_back(static_cast<const char*>(buf), len);
        }
        codes_handle_delete(h);
    }
    std::fclose(in);
    std::FILE* o = std::fopen(fname.c_str(), "wb");
    for (auto& s : msgs) std::fwrite(s.data(), 1, s.size(), o);
    for (codes_handle* h : extra) metgen::append_message(o, h, fname);
    std::fclose(o);
    for (codes_handle* h : extra) codes_handle_delete(h);
}

// The return code is not looked at: a message without the key leaves the preset -1, which matches
// none of the parameter or level numbers asked for here.
long key(codes_handle* h, const char* k) {
    long v = -1;
    codes_get_long(h, k, &v);
    return v;
}

// A message on the grid of c with constant value v.
codes_handle* message(const metgen::Config& c, const metgen::Generator& g, int edition,
                      metgen::Ed1Keys e1, metgen::Ed2Keys e2, double v) {
    // Callers fill the key set of the edition they ask for and pass the other one empty. The
    // vertical coefficients are joined as all a values followed by all b values, so the message
    // describes the same model levels as the generated file.
    metgen::MessageSpec s;
    s.edition = edition;
    s.e1 = e1;
    s.e2 = e2;
    s.nx = c.nx;
    s.ny = c.ny;
    s.lon0 = c.lon0;
    s.lat0 = c.lat0;
    s.dx = c.dx;
    s.dy = c.dy;
    s.pv = g.a();
    s.pv.insert(s.pv.end(), g.b().begin(), g.b().end());
    return metgen::make_message(s, std::vector<double>(static_cast<size_t>(c.nx) * c.ny, v));
}

}  // namespace

TEST_F(RW, EveryFieldOfBothEditionsOnRegionalAndGlobalGrids) {
    for (bool global : {false, true})
        for (int edition : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "global " << global << " edition " << edition);
            // A new model for each of the six passes, so no grid or field of the previous pass can
            // satisfy a check. The work arrays in w are kept and must be overwritten by the read.
            m = std::make_unique<Model>();
            metgen::Config cfg = global ? global_config(dir.path) : base_config(dir.path);
            cfg.edition = edition;
            cfg.clouds = metgen::Clouds::liquid_ice;
            cfg.p.clw = 2e-4;
            cfg.p.ciw = 1e-4;
            setup(cfg);
            read();
            EXPECT_EQ(out.find("WARNING: No flux data"), std::string::npos) << out;
            const com_mod& c = m->com;
            ASSERT_EQ(c.xglobal, global);
            // Level 1 is the ground, and the 12 model levels follow as 2 to 13, hence one more
            // than in the file. The loop over the levels below therefore starts at 2, and level 1
            // is checked separately.
            ASSERT_EQ(c.nuvz, cfg.nlev + 1);
            // The expected values come from the same analytic atmosphere that is configured for
            // the files: pressure of the level, then its height, then the temperature at that
            // height.
            metgen::Atmosphere at{cfg.p};
            const double ps = cfg.p.p0;
            // Only the four corners of the file's own columns are checked; in the global case
            // these lie on the pole rows. The added wrap column is left to the separate block
            // below.
            for (int jy : {0, c.nymin1})
                for (int ix : {0, c.nxfield - 1}) {
                    EXPECT_NEAR(c.ps(ix, jy, 1, 1), ps, 2.0);
                    EXPECT_NEAR(c.tt2(ix, jy, 1, 1), at.temp(2.0), 1e-3);
                    EXPECT_NEAR(c.u10(ix, jy, 1, 1), 5.0, 1e-4);
                    EXPECT_NEAR(c.v10(ix, jy, 1, 1), -2.0, 1e-4);
                    for (int k = 2; k <= c.nuvz; ++k) {
                        const double p = mftest::plev(*m, k, ps);
                        const double t = at.temp(at.height(p));
                        EXPECT_NEAR(c.tth(ix, jy, k, 1), t, 2e-3) << k;
                        EXPECT_NEAR(w->uuh(ix, jy, k), 5.0, 1e-4);
                        EXPECT_NEAR(w->vvh(ix, jy, k), -2.0, 1e-4);
                        EXPECT_GT(c.qvh(ix, jy, k, 1), 0.0f);
                        // Liquid and ice are stored apart here, so their sum is compared: 2e-4 +
                        // 1e-4 = 3e-4 for levels between 1000 and 3000 m, and 0 outside that
                        // layer.
                        EXPECT_NEAR(c.ciwch(ix, jy, k, 1) + c.clwch(ix, jy, k, 1),
                                    at.height(p) - 0.0 >= 1000 && at.height(p) <= 3000 ? 3e-4 : 0.0,
                                    1e-6);
                    }
                    // Pressure velocity of a uniform ascent of 2 cm/s at the lower interfaces.
                    for (int kw = 1; kw <= cfg.nlev; ++kw) {
                        // L counts from the top as in the file, kw from the ground. With 12 levels
                        // kw = 1 gives L = 12 and coefficient index 1, while kw = 12 gives L = 1
                        // and index 12, so the index is kw itself.
                        const int L = cfg.nlev - kw + 1;
                        const double p = c.akm[cfg.nlev + 1 - L] + c.bkm[cfg.nlev + 1 - L] * ps;
                        const double t = at.temp(at.height(p));
                        EXPECT_LT(w->wwh(ix, jy, kw), 0.0f);
                        // Hydrostatic conversion omega = -rho g w, negative for ascent. At 100000
                        // Pa and 288 K the density is about 1.21 kg/m3, which gives about -0.237
                        // Pa/s for 0.02 m/s. The tolerance of 1 % leaves room for the moisture
                        // that this dry density ignores.
                        const double omega = -p / (Rd * t) * G * 0.02;  // dry density; moist 0.5 % less
                        EXPECT_NEAR(w->wwh(ix, jy, kw), omega, 0.01 * std::fabs(omega)) << kw;
                    }
                    EXPECT_EQ(w->wwh(ix, jy, cfg.nlev + 1), 0.0f);  // nothing through the top
                    // Ground level from the near-surface fields.
                    EXPECT_EQ(w->uuh(ix, jy, 1), c.u10(ix, jy, 1, 1));
                    EXPECT_EQ(c.tth(ix, jy, 1, 1), c.tt2(ix, jy, 1, 1));
                    // There is no separate humidity for the ground level: it repeats the lowest
                    // model level, unlike wind and temperature, which come from the 10 m and 2 m
                    // fields.
                    EXPECT_EQ(c.qvh(ix, jy, 1, 1), c.qvh(ix, jy, 2, 1));
                    // Precipitation, snow and fluxes in model units whatever the edition.
                    EXPECT_NEAR(c.convprec(ix, jy, 1, 1), 2.0, 1e-4);
                    EXPECT_NEAR(c.lsprec(ix, jy, 1, 1), 1.5, 1e-4);
                    EXPECT_NEAR(c.sd(ix, jy, 1, 1), 0.05, 1e-5);
                    EXPECT_NEAR(c.sshf(ix, jy, 1, 1), -80.0, 1e-3);
                    EXPECT_NEAR(c.ssr(ix, jy, 1, 1), 300.0, 1e-3);
                    EXPECT_NEAR(c.surfstr(ix, jy, 1, 1), 0.5, 1e-5);
                    EXPECT_NEAR(c.tcc(ix, jy, 1, 1), 0.5, 1e-5);
                }
            EXPECT_TRUE(c.readclouds);
            // The file has separate liquid and ice fields, so the flag for a combined field stays
            // off; the test with Clouds::total expects it on.
            EXPECT_FALSE(c.sumclouds);
            if (global) {
                // The wrap column repeats column 0 in every stored field.
                const int nxf = c.nxfield;
                // Exact equality is meant, since the column is a copy and not a second
                // computation. With 36 columns it has index 36, at 360 degrees.
                for (int jy = 0; jy < c.ny; ++jy) {
                    EXPECT_EQ(c.ps(nxf, jy, 1, 1), c.ps(0, jy, 1, 1));
                    EXPECT_EQ(c.tt2(nxf, jy, 1, 1), c.tt2(0, jy, 1, 1));
                    EXPECT_EQ(c.lsm(nxf, jy), c.lsm(0, jy));
                    EXPECT_EQ(c.surfstr(nxf, jy, 1, 1), c.surfstr(0, jy, 1, 1));
                    for (int k = 1; k <= c.nuvz; ++k) {
                        EXPECT_EQ(c.tth(nxf, jy, k, 1), c.tth(0, jy, k, 1));
                        EXPECT_EQ(w->uuh(nxf, jy, k), w->uuh(0, jy, k));
                        EXPECT_EQ(w->wwh(nxf, jy, k), w->wwh(0, jy, k));
                    }
                }
            }
        }
}

TEST_F(RW, RowsAreStoredSouthFirst) {
    // A rotating atmosphere: the wind depends on latitude and longitude.
    metgen::Config cfg = base_config(dir.path);
    cfg.wind = metgen::Wind::rotation;
    cfg.p.urot = 30.0;
    cfg.p.alpha = 40.0;
    setup(cfg);
    read();
    const double d2r = 3.14159265358979 / 180.0;
    for (int jy = 0; jy < cfg.ny; ++jy)
        for (int ix = 0; ix < cfg.nx; ++ix) {
            // Row jy lies at lat0 + jy * dy, so row 0 is the southern edge. At 5 E the expected u
            // is about 29.95 at 40 N and 29.83 at 45 N; a flipped grid would miss the tolerance of
            // 1e-3 by far. v depends on longitude alone and so checks the order of the columns.
            const double la = (cfg.lat0 + jy * cfg.dy) * d2r, lo = (cfg.lon0 + ix * cfg.dx) * d2r;
            const double al = cfg.p.alpha * d2r;
            const double u = 30.0 * (std::cos(la) * std::cos(al) + std::sin(la) * std::cos(lo) * std::sin(al));
            const double v = -30.0 * std::sin(lo) * std::sin(al);
            EXPECT_NEAR(w->uuh(ix, jy, 5), u, 1e-3);
            EXPECT_NEAR(w->vvh(ix, jy, 5), v, 1e-3);
        }
}

TEST_F(RW, FileToModelLevels) {
    metgen::Config cfg = base_config(dir.path);
    cfg.nlev = 30;
    setup(cfg);
    testing::internal::CaptureStdout();
    readwind_and_process(records(), 1, 2, ecmwf_source, *w);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" Global fields: using cloud water from Parameterization"), std::string::npos);
    const com_mod& c = m->com;
    for (int iz = 2; iz < c.nz; ++iz) {
        if (c.height[iz] > 10000.0f) break;
        // Uniform ascent of 2 cm/s (the half-level staggering of dz/dp costs a few per cent).
        EXPECT_NEAR(c.ww(3, 3, iz, 2), 0.02f, 0.002f) << iz;
        EXPECT_NEAR(c.uu(3, 3, iz, 2), 5.0f, 1e-3f);
    }
    EXPECT_GE(c.hmix(3, 3, 1, 2), 100.0f);
    EXPECT_LE(c.hmix(3, 3, 1, 2), 4500.0f);
    EXPECT_GT(c.ustar(3, 3, 1, 2), 0.0f);
    EXPECT_LT(c.oli(3, 3, 1, 2), 0.0f);  // upward heat flux: unstable
    EXPECT_GT(c.wstar(3, 3, 1, 2), 0.0f);
    EXPECT_THROW(readwind_and_process(records(), 1, 2, ncep_source, *w), StopRun);
}

TEST_F(RW, ProfileMethodWhenTheFileHasNoFluxes) {
    // Two ways into the same fallback: no flux records at all, or records whose heat flux is 0
    // everywhere although the stress is present. Both must print the warning and derive the fluxes
    // from the profiles.
    for (bool zero_heat_flux : {false, true}) {
        SCOPED_TRACE(zero_heat_flux);
        metgen::Config cfg = base_config(dir.path);
        if (zero_heat_flux) cfg.p.sshf = 0.0;  // stress present, heat flux 0 everywhere
        else cfg.fluxes = false;
        // The profile method works from differences between the near-surface values and a level
        // above, so the wind has to change with height; the uniform wind of the base case would
        // give it no shear.
        cfg.wind = metgen::Wind::shear;
        cfg.p.dudz = 0.01;
        setup(cfg);
        read();
        EXPECT_NE(out.find(" WARNING: No flux data contained in GRIB file " +
                           zx::pad_to(m->com.wfname[1], 255) + "\n"),
                  std::string::npos) << out;
        const com_mod& c = m->com;
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                EXPECT_GT(c.surfstr(ix, jy, 1, 1), 0.0f);
                // With zero heat flux the file still holds a stress of 0.5. A different value
                // shows that the stress was computed again together with the heat flux and not
                // kept from the file.
                EXPECT_NE(c.surfstr(ix, jy, 1, 1), 0.5f);
                EXPECT_GE(c.sshf(ix, jy, 1, 1), -400.0f);
                EXPECT_LE(c.sshf(ix, jy, 1, 1), 200.0f);
            }
    }
}

TEST_F(RW, NegativeValuesAndCloudWaterFlags) {
    metgen::Config cfg = base_config(dir.path);
    cfg.p.rh = -1.0;
    cfg.p.q = -0.001;
    cfg.p.ls = -1.0;
    cfg.p.conv = -0.5;
    cfg.p.ssr = -10.0;
    cfg.edition = 2;
    cfg.clouds = metgen::Clouds::total;
    cfg.p.clw = 3e-4;
    setup(cfg);
    read();
    const com_mod& c = m->com;
    // Exact zeros are expected: the reader cuts negative humidity, precipitation and solar
    // radiation to 0 and does not pass them on.
    EXPECT_EQ(c.qvh(2, 2, 5, 1), 0.0f);
    EXPECT_EQ(c.lsprec(2, 2, 1, 1), 0.0f);
    EXPECT_EQ(c.convprec(2, 2, 1, 1), 0.0f);
    EXPECT_EQ(c.ssr(2, 2, 1, 1), 0.0f);
    EXPECT_TRUE(c.readclouds);
    // A single field of total cloud water sets both flags: cloud water was read, and it is the sum
    // of liquid and ice.
    EXPECT_TRUE(c.sumclouds);
}

TEST_F(RW, EveryStopOnABadFile) {
    // One row of the table: a label for the trace, a change applied to a copy of the good
    // configuration, and a piece of text that the stop must contain.
    struct Case {
        const char* name;
        std::function<void(metgen::Config&)> change;
        const char* expect;
    };
    // Missing records are reported in two ways. Without u, or with only 8 of the 12 levels, the
    // level count itself is wrong and NUVZ is named. When another model-level field is absent, the
    // message gives the field and level 12, the lowest one.
    const std::vector<Case> cases = {
        {"nx", [](metgen::Config& c) { c.nx = 9; }, "READWIND: NX NOT CONSISTENT"},
        {"ny", [](metgen::Config& c) { c.ny = 7; }, "READWIND: NY NOT CONSISTENT"},
        {"nlev", [](metgen::Config& c) { c.nlev = 13; }, "READWIND: VERTICAL DISCRETIZATION NOT CONSISTENT"},
        {"lon", [](metgen::Config& c) { c.lon0 = 6.0; }, "READWIND: LOWER LEFT LONGITUDE NOT CONSISTENT"},
        {"lat", [](metgen::Config& c) { c.lat0 = 41.0; }, "READWIND: LOWER LEFT LATITUDE NOT CONSISTENT"},
        {"no 2t", [](metgen::Config& c) { c.omit = {"2t"}; },
         "***ERROR: input file needs to contain GRiB1 formattedmessages"},
        {"no u", [](metgen::Config& c) { c.omit = {"u"}; }, "READWIND: NUVZ NOT CONSISTENT"},
        {"top cut", [](metgen::Config& c) { c.levels_written = 8; }, "READWIND: NUVZ NOT CONSISTENT"},
        {"no etadot", [](metgen::Config& c) { c.omit = {"etadot"}; },
         "READWIND: vertical velocity (135) at model level 12 missing in file"},
        {"no t", [](metgen::Config& c) { c.omit = {"t"}; }, "temperature (130) at model level 12 missing"},
        {"no v", [](metgen::Config& c) { c.omit = {"v"}; }, "northward wind (132) at model level 12 missing"},
        {"no q", [](metgen::Config& c) { c.omit = {"q"}; }, "specific humidity (133) at model level 12 missing"},
        {"no sp", [](metgen::Config& c) { c.omit = {"sp"}; }, "surface pressure (134) missing in file"},
        {"no 2d", [](metgen::Config& c) { c.omit = {"2d"}; }, "2 m dew point (168) missing"},
        {"no 10u", [](metgen::Config& c) { c.omit = {"10u"}; }, "10 m eastward wind (165) missing"},
        {"no 10v", [](metgen::Config& c) { c.omit = {"10v"}; }, "10 m northward wind (166) missing"},
    };
    const auto good = base_config(dir.path);
    // The grid is fixed once from the good file, and each bad file is then read against it.
    const auto good_names = setup(good);
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        metgen::Config bad = good;
        // A prefix of its own keeps the good file on disk, as it is needed again below for the
        // truncated copy.
        bad.prefix = "BAD";
        cs.change(bad);
        list_instead(bad);
        expect_stop(cs.expect);
    }
    // A file that is missing or not GRIB at all.
    m->com.wfname[1] = "NOSUCHFILE";
    expect_stop(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### ");
    expect_stop("Execution terminated");
    // The lines in free format (a leading blank), the name in its 255 columns; a missing file
    // is said to be missing, with its full name.
    EXPECT_NE(out.find("  #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### \n"
                       "  #### " + zx::pad_to("NOSUCHFILE", 255) + "                    #### \n"
                       "  #### CANNOT BE OPENED IN THE DIRECTORY OF THE METEOROLOGICAL DATA\n"
                       "  #### " + dir.file("NOSUCHFILE") + ": cannot be opened: No such file or directory\n"),
              std::string::npos) << out;
    // The text begins with the four letters that open a GRIB message, so looking for that marker
    // alone would not be enough to refuse it.
    zxtest::write_file(dir.file("TEXT"), "GRIB but not really\n");
    m->com.wfname[1] = "TEXT";
    try {
        read();
        ADD_FAILURE() << "a text file passed";
    } catch (const StopRun& s) {
        EXPECT_EQ(s.status, 1);
    }
    // A file cut short inside a message.
    {
        const std::string whole = zxtest::read_file(dir.file(good_names[0]));
        // Seven bytes past the middle, so that even if the middle falls between two messages the
        // cut lies inside the next one, before its 8-byte opening is complete. The messages ahead
        // of the cut are whole, so the error appears only after a successful start.
        zxtest::write_file(dir.file("CUT"), whole.substr(0, whole.size() / 2 + 7));
        m->com.wfname[1] = "CUT";
        try {
            read();
            ADD_FAILURE() << "a truncated file passed";
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            EXPECT_NE((out + s.text()).find("IS NOT GRIB FORMAT"), std::string::npos) << out << s.text();
        }
    }
    // A file number outside the list.
    expect_stop("READWIND", 7);
}

TEST_F(RW, OneMissingLevelIsNamed) {
    const auto cfg = base_config(dir.path);
    auto names = setup(cfg);
    const std::string f = dir.file(names[0]);
    // Drop the temperature of model level 5 (GRIB level numbers count from the top).
    rewrite(f, [](codes_handle* h) {
        // The file is changed in place after setup(), so the grid comes from the complete file
        // while the read sees the gap. The parameter key is one of edition 1, so the filter
        // depends on the temperature being written in that edition.
        return !(key(h, "indicatorOfParameter") == 130 && key(h, "level") == 5);
    });
    expect_stop("READWIND: temperature (130) at model level 5 missing in file " + f);
}

TEST_F(RW, ForeignLevelsAreNotStored) {
    const auto cfg = base_config(dir.path);
    auto names = setup(cfg);
    const std::string f = dir.file(names[0]);
    metgen::Generator gen(cfg);
    // A 100 m wind coded like the 10 m wind, an isobaric temperature in edition 1 whose level
    // number would fall on a model level, after the real fields.
    metgen::Ed1Keys iso;
    // Temperature on a pressure level (type 100), not a model level (type 109). Level 7 is within
    // 1 to 12, so only the level type tells it from a field to be stored.
    iso.param = 130;
    iso.ltype = 100;
    iso.level = 7;
    metgen::Ed2Keys u100;
    u100.category = 2;
    u100.number = 2;
    u100.surface = 103;
    u100.scaled_value = 100;
    // Appended at the end, the foreign fields would overwrite the real ones if accepted. Their
    // values give them away: 42 instead of 5 for the wind, and 199 below the limit of 200 for the
    // temperature.
    rewrite(f, [](codes_handle*) { return true; },
            {message(cfg, gen, 2, {}, u100, 42.0), message(cfg, gen, 1, iso, {}, 199.0)});
    read();
    const com_mod& c = m->com;
    EXPECT_NEAR(c.u10(2, 2, 1, 1), 5.0f, 1e-4f);
    for (int k = 2; k <= c.nuvz; ++k) EXPECT_GT(c.tth(2, 2, k, 1), 200.0f) << k;

    // A model level beyond the levels of the file's own coefficients is refused.
    auto names2 = setup(cfg);
    metgen::Ed1Keys deep;
    deep.param = 130;
    deep.ltype = 109;
    // Level type 109 is right this time, but the coefficients in the message describe 12 levels,
    // so level 40 has no place. The setup() above has written the file afresh, without the foreign
    // fields of the first part.
    deep.level = 40;
    rewrite(dir.file(names2[0]), [](codes_handle*) { return true; },
            {message(cfg, gen, 1, deep, {}, 250.0)});
    expect_stop("temperature (130) at model level 40 in file");
}

TEST_F(RW, FileWithTheLowestLevelsOnly) {
    metgen::Config cfg = base_config(dir.path);
    cfg.levels_written = 8;  // model levels 5..12 of 12
    setup(cfg);
    const com_mod& c = m->com;
    ASSERT_EQ(c.nuvz, 9);
    ASSERT_EQ(c.nwz, 8);
    read();
    metgen::Atmosphere at{cfg.p};
    for (int k = 2; k <= c.nuvz; ++k)
        EXPECT_NEAR(c.tth(3, 3, k, 1), at.temp(at.height(mftest::plev(*m, k, cfg.p.p0))), 2e-3) << k;
    for (int kw = 1; kw <= c.nwz; ++kw) EXPECT_LT(w->wwh(3, 3, kw), 0.0f) << kw;
    testing::internal::CaptureStdout();
    calcpar(m->com.settings(), m->com.files(), m->com.grid(), m->com.fields(), m->com.spec(),
            m->com.land(), 1, *w, ecmwf_source);
    verttransform_ecmwf(m->com.grid(), m->com.fields(), 1, *w);
    testing::internal::GetCapturedStdout();
    for (int iz = 2; iz < c.nz; ++iz) {
        EXPECT_TRUE(std::isfinite(c.ww(3, 3, iz, 1))) << iz;
        if (c.height[iz] < 5000.0f) {
            EXPECT_NEAR(c.ww(3, 3, iz, 1), 0.02f, 0.003f) << iz;
        }
    }
    // Without its vertical velocity such a file is caught by the level count.
    metgen::Config bad = cfg;
    bad.prefix = "BAD";
    bad.omit = {"etadot"};
    list_instead(bad);
    expect_stop("READWIND: NWZ NOT CONSISTENT");
}
