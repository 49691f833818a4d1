// The synthetic meteorology generator: its files read back with ecCodes show the intended
// keys, levels and values of the analytic atmosphere, in both editions and both kinds.
#include <eccodes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../tools/metgen/metgen.hpp"
#include "testutil.hpp"

namespace {

struct Msg {
    std::map<std::string, long> k;
    std::string shortname;
    std::vector<double> values, pv;
    double lat_first = 0, lat_last = 0, lon_first = 0, lon_last = 0;
};

std::vector<Msg> read_all(const std::string& file) {
    std::vector<Msg> out;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr) << file;
    if (!f) return out;
    int err = 0;
    while (codes_handle* h = codes_handle_new_from_file(nullptr, f, PRODUCT_GRIB, &err)) {
        Msg m;
        for (const char* key : {"editionNumber", "centre", "Ni", "Nj", "level",
                                "numberOfVerticalCoordinateValues", "dataDate", "dataTime"}) {
            long v = -99;
            codes_get_long(h, key, &v);
            m.k[key] = v;
        }
        for (const char* key :
             {"indicatorOfParameter", "indicatorOfTypeOfLevel", "discipline", "parameterCategory",
              "parameterNumber", "typeOfFirstFixedSurface", "scaledValueOfFirstFixedSurface",
              "paramId"}) {
            long v = -99;
            if (codes_get_long(h, key, &v) == 0) m.k[key] = v;
        }
        char sn[64];
        size_t len = sizeof sn;
        codes_get_string(h, "shortName", sn, &len);
        m.shortname = sn;
        size_t n = 0;
        codes_get_size(h, "values", &n);
        m.values.resize(n);
        codes_get_double_array(h, "values", m.values.data(), &n);
        size_t npv = 0;
        if (codes_get_size(h, "pv", &npv) == 0 && npv > 0) {
            m.pv.resize(npv);
            codes_get_double_array(h, "pv", m.pv.data(), &npv);
        }
        codes_get_double(h, "latitudeOfFirstGridPointInDegrees", &m.lat_first);
        codes_get_double(h, "latitudeOfLastGridPointInDegrees", &m.lat_last);
        codes_get_double(h, "longitudeOfFirstGridPointInDegrees", &m.lon_first);
        codes_get_double(h, "longitudeOfLastGridPointInDegrees", &m.lon_last);
        out.push_back(std::move(m));
        codes_handle_delete(h);
    }
    std::fclose(f);
    return out;
}

const Msg* find(const std::vector<Msg>& ms, const std::string& shortname, long level = -1) {
    for (const auto& m : ms)
        if (m.shortname == shortname && (level < 0 || m.k.at("level") == level)) return &m;
    return nullptr;
}

int count(const std::vector<Msg>& ms, const std::string& shortname) {
    int n = 0;
    for (const auto& m : ms) n += m.shortname == shortname;
    return n;
}

}  // namespace

// Both editions of the ECMWF kind: centre, grid corners, hybrid coefficients in every message,
// all levels of every level field and the single-level fields, uniform wind, hydrostatic
// surface pressure under a hill, geopotential, constant humidity.
TEST(Metgen, EcmwfKindBothEditions) {
    for (int ed : {1, 2}) {
        SCOPED_TRACE("edition " + std::to_string(ed));
        zxtest::TempDir t;
        metgen::Config c;
        c.out = t.path;
        c.edition = ed;
        c.nx = 7; c.ny = 5; c.lon0 = -10; c.lat0 = 40; c.dx = 1; c.dy = 0.5;
        c.nlev = 12;
        c.count = 1;
        c.p.u0 = 7.5; c.p.v0 = -2.0; c.p.q = 0.004;
        c.p.hill_h = 1000; c.p.hill_lon = -7; c.p.hill_lat = 41; c.p.hill_r = 1.0;
        auto names = metgen::generate(c);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], "EN12010100");
        auto ms = read_all(t.file(names[0]));
        // 5 level fields x 12 levels + 17 single-level fields
        ASSERT_EQ(ms.size(), 5u * 12 + 17);
        for (const auto& m : ms) {
            EXPECT_EQ(m.k.at("editionNumber"), ed);
            EXPECT_EQ(m.k.at("centre"), 98);
            EXPECT_EQ(m.k.at("Ni"), 7);
            EXPECT_EQ(m.k.at("Nj"), 5);
            EXPECT_EQ(m.k.at("numberOfVerticalCoordinateValues"), 26);
            EXPECT_NEAR(m.lat_first, 42.0, 1e-6);  // rows from north to south
            EXPECT_NEAR(m.lat_last, 40.0, 1e-6);
            EXPECT_NEAR(std::remainder(m.lon_first - -10.0, 360.0), 0.0, 1e-6);
            EXPECT_NEAR(std::remainder(m.lon_last - -4.0, 360.0), 0.0, 1e-6);
            ASSERT_EQ(m.pv.size(), 26u);
            EXPECT_EQ(m.values.size(), 35u);
        }
        for (const char* f : {"u", "v", "t", "q", "etadot"}) EXPECT_EQ(count(ms, f), 12) << f;
        for (const char* f : {"sp", "msl", "2t", "2d", "10u", "10v", "lsp", "sshf", "ssr",
                              "ewss", "nsss", "tcc", "z", "sdor", "lsm"})
            EXPECT_EQ(count(ms, f), 1) << f;
        // the hybrid coefficients: model top a few hPa, ground A = 0, B = 1, increasing
        const auto& pv = ms[0].pv;
        EXPECT_DOUBLE_EQ(pv[0], 200.0);
        EXPECT_DOUBLE_EQ(pv[13], 0.0);
        EXPECT_DOUBLE_EQ(pv[12], 0.0);
        EXPECT_DOUBLE_EQ(pv[25], 1.0);
        for (int i = 1; i <= 12; ++i)
            EXPECT_GT(pv[i] + pv[13 + i] * 101325.0, pv[i - 1] + pv[12 + i] * 101325.0);
        for (int L = 1; L <= 12; ++L) {
            const Msg* u = find(ms, "u", L);
            const Msg* v = find(ms, "v", L);
            ASSERT_TRUE(u && v);
            for (double x : u->values) EXPECT_NEAR(x, 7.5, 1e-4);
            for (double x : v->values) EXPECT_NEAR(x, -2.0, 1e-4);
            for (double x : find(ms, "q", L)->values) EXPECT_NEAR(x, 0.004, 1e-7);
        }
        // geopotential of the hill and hydrostatic surface pressure of the standard atmosphere
        const Msg* z = find(ms, "z");
        const Msg* sp = find(ms, "sp");
        ASSERT_TRUE(z && sp);
        // row 1 from the north is latitude 41.5; column 3 is longitude -7: 0.25 degree
        // (scaled by cos lat) off the centre row of the hill
        const double h = z->values[1 * 7 + 3] / 9.81;
        const double dlon = 0.0, dlat = 0.5;
        EXPECT_NEAR(h, 1000.0 * std::exp(-(dlon * dlon + dlat * dlat)), 0.5);
        const double ps_expect = 101325.0 * std::pow(1.0 - 0.0065 * h / 288.15, 9.81 / (287.05 * 0.0065));
        EXPECT_NEAR(sp->values[1 * 7 + 3], ps_expect, 1.0);
        for (double x : find(ms, "msl")->values) EXPECT_NEAR(x, 101325.0, 0.5);
        for (double x : find(ms, "10u")->values) EXPECT_NEAR(x, 7.5, 1e-4);
    }
}

// The level temperatures obey the hydrostatic balance that defines the level heights: integrating
// the hypsometric equation upward from the surface with the file's temperatures gives heights at
// which the given lapse rate reproduces those temperatures.
TEST(Metgen, LevelsAreHydrostatic) {
    zxtest::TempDir t;
    metgen::Config c;
    c.out = t.path;
    c.nx = 3; c.ny = 3; c.nlev = 30; c.count = 1;
    c.p.t0 = 290.0; c.p.lapse = 0.006; c.p.ztrop = 0.0;  // no tropopause
    c.p.oro = 500.0;
    auto ms = read_all(t.file(metgen::generate(c)[0]));
    const auto& pv = ms[0].pv;
    const double ps = find(ms, "sp")->values[4];
    double z = 500.0, p_prev = ps, t_prev = find(ms, "2t")->values[4];
    for (int L = 30; L >= 1; --L) {
        const double pr = 0.5 * (pv[L - 1] + pv[31 + L - 1] * ps + pv[L] + pv[31 + L] * ps);
        const double tl = find(ms, "t", L)->values[4];
        z += 287.05 * 0.5 * (t_prev + tl) / 9.81 * std::log(p_prev / pr);
        EXPECT_NEAR(tl, 290.0 - 0.006 * z, 0.05) << "level " << L;
        p_prev = pr;
        t_prev = tl;
    }
    // isothermal: the surface pressure falls by exp(-g h / (R T))
    zxtest::TempDir t2;
    c.out = t2.path;
    c.p.lapse = 0.0; c.p.t0 = 250.0; c.p.oro = 2000.0;
    auto m2 = read_all(t2.file(metgen::generate(c)[0]));
    EXPECT_NEAR(find(m2, "sp")->values[0], 101325.0 * std::exp(-9.81 * 2000.0 / (287.05 * 250.0)), 0.5);
    for (int L = 1; L <= 30; ++L) EXPECT_NEAR(find(m2, "t", L)->values[0], 250.0, 1e-3);
}

// Winds: shear grows with the height above ground; solid-body rotation about the earth's axis is
// U cos(latitude) eastward, tilted by 90 degrees it blows across the pole.
TEST(Metgen, WindProfiles) {
    metgen::Config c;
    c.nx = 4; c.ny = 4; c.lon0 = 0; c.lat0 = 0; c.dx = 30; c.dy = 30;
    c.p.u0 = 2.0; c.p.dudz = 0.01;
    c.wind = metgen::Wind::shear;
    metgen::Generator g(c);
    double u, v;
    g.wind(c.p, 0, 0, 100.0, u, v);
    EXPECT_DOUBLE_EQ(u, 3.0);
    EXPECT_DOUBLE_EQ(v, 0.0);
    c.wind = metgen::Wind::rotation;
    c.p.urot = 20.0;
    metgen::Generator g2(c);
    g2.wind(c.p, 45.0, 60.0, 0.0, u, v);
    EXPECT_NEAR(u, 10.0, 1e-12);
    EXPECT_NEAR(v, 0.0, 1e-12);
    c.p.alpha = 90.0;
    metgen::Generator g3(c);
    // axis in the equatorial plane at longitude 0: the flow crosses the pole along 90 E / 270 E
    g3.wind(c.p, 90.0, 89.999, 0.0, u, v);
    EXPECT_NEAR(u, 0.0, 1e-9);
    EXPECT_NEAR(v, -20.0, 1e-6);
    g3.wind(c.p, 0.0, 0.0, 0.0, u, v);  // on the axis: at rest
    EXPECT_NEAR(std::hypot(u, v), 0.0, 1e-12);
}

// A time sequence: AVAILABLE in its fixed layout (date columns 1-8, time 10-15, name from 22),
// dates across a month and year end, and a parameter that changes from file to file.
TEST(Metgen, TimeSequenceAndAvailable) {
    zxtest::TempDir t;
    auto r = zxtest::run_command(zxtest::tool_bin("metgen") + " --out " + t.path +
                                 " --nx 3 --ny 3 --nlev 4 --start 2011123118 --step-hours 3"
                                 " --count 3 --wind uniform:5,0 --trend u0:1.5");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string av = zxtest::read_file(t.file("AVAILABLE"));
    std::vector<std::string> lines;
    for (size_t p = 0, q; p < av.size(); p = q + 1) {
        q = av.find('\n', p);
        lines.push_back(av.substr(p, q - p));
    }
    ASSERT_EQ(lines.size(), 6u);
    const char* expect[3][3] = {{"20111231", "180000", "EN11123118"},
                                {"20111231", "210000", "EN11123121"},
                                {"20120101", "000000", "EN12010100"}};
    std::vector<double> t_first, sp_first, v_first;
    for (int k = 0; k < 3; ++k) {
        const std::string& l = lines[3 + k];
        EXPECT_EQ(l.substr(0, 8), expect[k][0]);
        EXPECT_EQ(l[8], ' ');
        EXPECT_EQ(l.substr(9, 6), expect[k][1]);
        EXPECT_EQ(l.substr(15, 6), "      ");
        EXPECT_EQ(l.substr(21, 10), expect[k][2]);
        EXPECT_EQ(l[31], ' ');
        auto ms = read_all(t.file(expect[k][2]));
        EXPECT_NEAR(find(ms, "u", 4)->values[0], 5.0 + 1.5 * k, 1e-4);
        // Everything without a trend stays as in the first file.
        if (k == 0) {
            t_first = find(ms, "t", 4)->values;
            sp_first = find(ms, "sp", 0)->values;
            v_first = find(ms, "v", 4)->values;
        } else {
            EXPECT_EQ(find(ms, "t", 4)->values, t_first) << k;
            EXPECT_EQ(find(ms, "sp", 0)->values, sp_first) << k;
            EXPECT_EQ(find(ms, "v", 4)->values, v_first) << k;
        }
        EXPECT_EQ(find(ms, "u", 4)->k.at("dataDate"), std::stol(expect[k][0]));
        EXPECT_EQ(find(ms, "u", 4)->k.at("dataTime"), std::stol(expect[k][1]) / 100);
    }
}

// Selectable fields and layouts: no fluxes, a truncated top, no pv, omitted fields, cloud water
// in both forms, mixed editions in one file.
TEST(Metgen, SelectableFieldsAndLayouts) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, int> counts;  // shortName -> messages
        int pv = 26;
        std::map<int, int> editions;        // edition -> messages
    };
    const std::vector<Case> cases = {
        {{"--fluxes", "none"}, {{"sshf", 0}, {"ssr", 0}, {"ewss", 0}, {"nsss", 0}, {"u", 12}}, 26, {}},
        {{"--levels-written", "5"}, {{"u", 5}, {"t", 5}, {"etadot", 5}, {"sp", 1}}, 26, {}},
        {{"--no-pv"}, {{"u", 12}}, 0, {}},
        {{"--omit", "2t,lsm"}, {{"2t", 0}, {"lsm", 0}, {"2d", 1}}, 26, {}},
        {{"--clouds", "liquid-ice", "--cloud", "0,30000,1e-4,2e-5"}, {{"clwc", 12}, {"ciwc", 12}}, 26, {}},
        {{"--edition", "2", "--clouds", "total"}, {{"clwc", 0}, {"unknown", 12}}, 26, {{2, 89}}},
        {{"--edition", "mixed"}, {{"u", 12}}, 26, {{1, 17}, {2, 60}}},
    };
    for (const auto& cs : cases) {
        zxtest::TempDir t;
        std::vector<std::string> a = {"--out", t.path, "--nx", "3", "--ny", "3", "--nlev", "12", "--count", "1"};
        a.insert(a.end(), cs.args.begin(), cs.args.end());
        SCOPED_TRACE(cs.args[0]);
        auto names = metgen::generate(metgen::parse_args(a));
        auto ms = read_all(t.file(names[0]));
        for (auto& [sn, n] : cs.counts) EXPECT_EQ(count(ms, sn), n) << sn;
        for (const auto& m : ms) EXPECT_EQ(static_cast<int>(m.pv.size()), cs.pv);
        std::map<int, int> eds;
        for (const auto& m : ms) eds[static_cast<int>(m.k.at("editionNumber"))]++;
        if (!cs.editions.empty()) {
            EXPECT_EQ(eds, cs.editions);
        }
    }
    // the truncated top keeps the lowest model levels
    zxtest::TempDir t;
    auto names = metgen::generate(metgen::parse_args(
        {"--out", t.path, "--nx", "3", "--ny", "3", "--nlev", "12", "--count", "1", "--levels-written", "5"}));
    auto ms = read_all(t.file(names[0]));
    EXPECT_TRUE(find(ms, "u", 8) && find(ms, "u", 12));
    EXPECT_FALSE(find(ms, "u", 7));
}

// Edition-2 coding of the quantities the reader converts: cp and sd are written x 1000, the
// NCEP-kind total precipitation rate is large-scale plus convective per second.
TEST(Metgen, PrecipitationAndSnowUnits) {
    for (int ed : {1, 2}) {
        zxtest::TempDir t;
        metgen::Config c;
        c.out = t.path; c.edition = ed; c.nx = 3; c.ny = 3; c.nlev = 4; c.count = 1;
        c.p.ls = 1.5; c.p.conv = 0.5; c.p.sd = 0.2;
        auto ms = read_all(t.file(metgen::generate(c)[0]));
        const double scale = ed == 2 ? 1000.0 : 1.0;
        const std::string sd = ed == 2 ? "sde" : "sd";
        const std::string cp = ed == 2 ? "acpcp" : "cp";
        ASSERT_TRUE(find(ms, "lsp") && find(ms, cp) && find(ms, sd));
        EXPECT_NEAR(find(ms, "lsp")->values[0], 1.5, 1e-5);
        EXPECT_NEAR(find(ms, cp)->values[0], 0.5 * scale, 1e-3);
        EXPECT_NEAR(find(ms, sd)->values[0], 0.2 * scale, 1e-3);

        zxtest::TempDir t2;
        c.out = t2.path; c.kind = "ncep";
        auto mn = read_all(t2.file(metgen::generate(c)[0]));
        double prate = -1, cprat = -1;
        for (const auto& m : mn) {
            long par = ed == 1 ? m.k.at("indicatorOfParameter") : m.k.at("parameterNumber");
            long cat = ed == 1 ? 1 : m.k.at("parameterCategory");
            if (cat == 1 && (par == 62 || par == 7)) prate = m.values[0];
            if (cat == 1 && (par == 63 || par == 196)) cprat = m.values[0];
        }
        EXPECT_NEAR(prate, (ed == 2 ? 2.0 : 1.5) / 3600.0, 1e-8);
        EXPECT_NEAR(cprat, 0.5 / 3600.0, 1e-8);
    }
}

// NCEP kind: centre 7, isobaric levels in the order given, relative humidity, orography in m.
TEST(Metgen, NcepKindBothEditions) {
    for (int ed : {1, 2}) {
        SCOPED_TRACE("edition " + std::to_string(ed));
        zxtest::TempDir t;
        metgen::Config c;
        c.out = t.path; c.kind = "ncep"; c.edition = ed;
        c.nx = 5; c.ny = 4; c.lon0 = 0; c.lat0 = 30; c.count = 1;
        c.plevels = {10, 500, 850, 1000};  // from the top down
        c.p.rh = 60.0; c.p.oro = 300.0;
        auto names = metgen::generate(c);
        EXPECT_EQ(names[0], "GF12010100");
        auto ms = read_all(t.file(names[0]));
        std::vector<long> levels;
        for (const auto& m : ms) {
            EXPECT_EQ(m.k.at("centre"), 7);
            EXPECT_EQ(m.k.at("editionNumber"), ed);
            const bool isobaric_u = ed == 1 ? (m.k.at("indicatorOfParameter") == 33 &&
                                               m.k.at("indicatorOfTypeOfLevel") == 100)
                                            : (m.k.at("parameterCategory") == 2 &&
                                               m.k.at("parameterNumber") == 2 &&
                                               m.k.at("typeOfFirstFixedSurface") == 100);
            if (isobaric_u)
                levels.push_back(ed == 1 ? m.k.at("level")
                                         : m.k.at("scaledValueOfFirstFixedSurface") / 100);
        }
        EXPECT_EQ(levels, (std::vector<long>{10, 500, 850, 1000}));
        for (const auto& m : ms) {
            const bool rh = ed == 1 ? m.k.at("indicatorOfParameter") == 52
                                    : (m.k.at("parameterCategory") == 1 && m.k.at("parameterNumber") == 1);
            if (rh) {
                for (double x : m.values) EXPECT_NEAR(x, 60.0, 1e-3);
            }
            const bool orog = ed == 1 ? m.k.at("indicatorOfParameter") == 7
                                      : (m.k.at("parameterCategory") == 3 && m.k.at("parameterNumber") == 5);
            if (orog) {
                for (double x : m.values) EXPECT_NEAR(x, 300.0, 1e-3);
            }
        }
        // 5 level fields x 4 levels; single-level fields: edition 1 also 2d and tcc
        EXPECT_EQ(ms.size(), 20u + (ed == 1 ? 17u : 15u));
    }
}

// Bad command lines end with a message and status 1; a good one lists its files.
TEST(Metgen, CommandLineErrors) {
    zxtest::TempDir t;
    const std::string bin = zxtest::tool_bin("metgen") + " --out " + t.path;
    for (const char* bad : {" --kind foo", " --edition 3", " --nx abc", " --wind spin:3",
                            " --start 20120101", " --bogus", " --nlev", " --levels-written 30 --nlev 20"}) {
        auto r = zxtest::run_command(bin + bad);
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("metgen:"), std::string::npos) << bad << ": " << r.err;
    }
    auto r = zxtest::run_command(bin + " --nx 3 --ny 3 --nlev 3 --count 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("EN12010103"), std::string::npos);
}
