// Whole runs whose outputs must agree with each other: the surface-only fields with level 1 of
// the full output, the per-release fields summed over the releases with the plain output, an
// aligned nest of the mother's resolution with the mother over its area, and a second run into
// the same directory with the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

// Two releases at different places and times of a species that decays, rains out and
// deposits dry, in a sheared wind with rain; hourly output for 6 h.
void forward_case(RunCase& r) {
    r.meteo +=
        " --precip 1.5,0.5 --tcc 0.8 --clouds liquid-ice --cloud 1500,4000,0.0001"
        " --wind shear:4,1,0.003,0.001 --trend u0:1";
    r.cmd["IPOUT"] = "0";
    r.species["DECAY"] = "43200.0";
    r.species["WETA_GAS"] = "2.0E-05";
    r.species["WETB_GAS"] = "0.8";
    r.species["HENRY"] = "1.0";
    r.species["DRYVEL"] = "0.02";
    r.releases = {Release{.time1 = "000000",
                          .time2 = "020000",
                          .z1 = 0,
                          .z2 = 300,
                          .parts = 3000,
                          .name = "FIRST"},
                  Release{.time1 = "013000",
                          .time2 = "040000",
                          .lon1 = 3.4,
                          .lon2 = 3.6,
                          .lat1 = 43.9,
                          .lat2 = 44.3,
                          .z1 = 0,
                          .z2 = 800,
                          .mass = 3.0e5,
                          .parts = 2000,
                          .name = "SECOND"}};
}

// Largest absolute value of a field, the scale of its rounding.
double peak(const std::vector<float>& v) {
    double m = 0;
    for (float x : v) m = std::max(m, static_cast<double>(std::fabs(x)));
    return m;
}

}  // namespace

// The surface-only output of a run is level 1 (and the deposition) of its full output, on the
// mother grid and on a finer nest.
TEST(OutputsAgree, SurfaceOnlyIsLevelOneOfTheFullOutput) {
    RunCase full, surf;
    if (!full.available()) GTEST_SKIP() << "model or metgen not built";
    for (RunCase* r : {&full, &surf}) {
        forward_case(*r);
        r->cmd["NESTED_OUTPUT"] = "1";
        r->outgrid_nest = " OUTLON0N=2.0,\n OUTLAT0N=41.5,\n NUMXGRIDN=24,\n NUMYGRIDN=20,\n"
                          " DXOUTN=0.25,\n DYOUTN=0.25,\n";
    }
    surf.cmd["SURF_ONLY"] = "1";
    full.run();
    surf.run();
    struct Grid {
        const char* what;
        const char* full_header;
        const char* surf_header;
        const char* prefix;
    };
    // with a nest the run writes no "header_grid_time": its full "header" describes the mother
    for (const Grid& g : {Grid{"mother", "header", "header", "grid_conc_"},
                          Grid{"nest", "header_nest", "header_nest_grid_time", "grid_conc_nest_"}}) {
        SCOPED_TRACE(g.what);
        const zxr::Header hf = full.header(g.full_header);
        zxr::Header hs = surf.header(g.surf_header);
        hs.numzgrid = 1;  // the mother's surface files are described by "header" with a nest
        ASSERT_EQ(hs.numxgrid, hf.numxgrid);
        ASSERT_EQ(hs.numygrid, hf.numygrid);
        const long n2 = hf.ncells2();
        for (int t = 3600; t <= 21600; t += 3600) {
            const auto gf = full.grid(t, hf, g.prefix), gs = surf.grid(t, hs, g.prefix);
            const auto& bf = gf.blocks.at(0);
            const auto& bs = gs.blocks.at(0);
            ASSERT_GT(peak(bf.field), 0.0) << t;
            ASSERT_GT(peak(bf.wet), 0.0) << t;
            ASSERT_GT(peak(bf.dry), 0.0) << t;
            for (long i = 0; i < n2; ++i) {
                const auto k = static_cast<std::size_t>(i);
                ASSERT_EQ(bs.field[k], bf.field[k]) << "t " << t << " cell " << i;
                ASSERT_EQ(bs.wet[k], bf.wet[k]) << "t " << t << " cell " << i;
                ASSERT_EQ(bs.dry[k], bf.dry[k]) << "t " << t << " cell " << i;
            }
        }
    }
}

// Per-release output: the fields of the releases add up to the plain field of the same run,
// concentrations and deposits alike (with the second release made twice as heavy in the
// per-release run, so that a field booked to the wrong release shows), and each release's
// deposit is what its own particles lost.
TEST(OutputsAgree, PerReleaseFieldsSumToThePlainOutput) {
    RunCase plain, each;
    if (!plain.available()) GTEST_SKIP() << "model or metgen not built";
    forward_case(plain);
    forward_case(each);
    each.cmd["IOUTPUTFOREACHRELEASE"] = "1";
    each.cmd["IPOUT"] = "1";
    // the second release twice as heavy: the particles move as before, its fields double
    each.releases[1].mass *= 2;
    plain.run();
    each.run();
    const zxr::Header hp = plain.header(), he = each.header();
    ASSERT_EQ(he.maxpointspec_act, 2);
    for (int t = 3600; t <= 21600; t += 3600) {
        const auto gp = plain.grid(t, hp);
        const auto ge = each.grid(t, he);
        ASSERT_EQ(ge.blocks.size(), 2u);
        const auto& p = gp.blocks.at(0);
        const auto& r1 = ge.blocks[0];
        const auto& r2 = ge.blocks[1];
        auto check = [&](const std::vector<float>& sum, const std::vector<float>& a,
                         const std::vector<float>& b, const char* what) {
            // every cell of the plain field is the float sum of the two; both hold the
            // rounding of a few particles per cell
            const double tol = 2e-6 * peak(sum);
            ASSERT_GT(peak(sum), 0.0) << what << " t " << t;
            for (std::size_t i = 0; i < sum.size(); ++i)
                ASSERT_NEAR(static_cast<double>(a[i]) + 0.5 * b[i], sum[i], tol)
                    << what << " t " << t << " cell " << i;
        };
        check(p.field, r1.field, r2.field, "concentration");
        check(p.wet, r1.wet, r2.wet, "wet deposition");
        check(p.dry, r1.dry, r2.dry, "dry deposition");
        // Each release's own budget: what its particles (told apart by their release point)
        // have lost since their release, by deposition rather than decay, is its deposit. All
        // decay with a half-life of 12 h, the deposits stated half an interval before t.
        const double lambda = 0.69314718055994531 / 43200.0;
        for (int k = 1; k <= 2; ++k) {
            const Release& rel = each.releases[static_cast<std::size_t>(k - 1)];
            const double m0 = rel.mass / rel.parts;
            double undeposited = 0, air = 0;
            for (const auto& q : each.dump(t)) {
                if (q.npoint != k) continue;
                undeposited += m0 * std::exp(-lambda * (t - q.itramem));
                air += q.xmass[0];
            }
            const zxr::Totals tot = zxr::totals(he, ge.blocks[static_cast<std::size_t>(k - 1)]);
            const double dep = (tot.wet_areasum + tot.dry_areasum) * std::exp(-lambda * 1800.0);
            if (t >= 10800) {
                EXPECT_GT(dep, 1e-3 * rel.mass) << "release " << k << " t " << t;
            }
            EXPECT_NEAR(undeposited - air, dep, 2e-5 * rel.mass) << "release " << k << " t " << t;
        }
    }
}

// A nest aligned with the mother grid at the mother's resolution holds the mother's values
// over its area, in the fields and the deposits.
TEST(OutputsAgree, AlignedNestEqualsTheMotherOverItsArea) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    forward_case(r);
    r.cmd["NESTED_OUTPUT"] = "1";
    // mother 0..10 E, 40..47.5 N at 0.5 degree; the nest its cells 4..15 x 3..12
    r.outgrid_nest =
        " OUTLON0N=2.0,\n OUTLAT0N=41.5,\n NUMXGRIDN=12,\n NUMYGRIDN=10,\n"
        " DXOUTN=0.5,\n DYOUTN=0.5,\n";
    r.run();
    const zxr::Header hm = r.header(), hn = r.header("header_nest");
    ASSERT_EQ(hn.numxgrid, 12);
    ASSERT_EQ(hn.numygrid, 10);
    const int ox = 4, oy = 3;
    for (int t = 3600; t <= 21600; t += 3600) {
        const auto gm = r.grid(t, hm), gn = r.grid(t, hn, "grid_conc_nest_");
        const auto& m = gm.blocks.at(0);
        const auto& n = gn.blocks.at(0);
        const float sfield = static_cast<float>(peak(m.field)),
                    swet = static_cast<float>(peak(m.wet)), sdry = static_cast<float>(peak(m.dry));
        double inside = 0;
        for (int jy = 0; jy < hn.numygrid; ++jy)
            for (int ix = 0; ix < hn.numxgrid; ++ix) {
                const auto cn = static_cast<std::size_t>(ix + jy * hn.numxgrid);
                const auto cm = static_cast<std::size_t>(ix + ox + (jy + oy) * hm.numxgrid);
                // the nest places each particle by its own offset, so a kernel weight may differ
                // by a float rounding of the position: a few 1e-6 of a particle's share
                auto same = [](float a, float b, float scale) {
                    return std::fabs(a - b) <= 1e-5f * std::fabs(b) + 1e-6f * scale;
                };
                ASSERT_PRED3(same, n.wet[cn], m.wet[cm], swet)
                    << "t " << t << " " << ix << " " << jy;
                ASSERT_PRED3(same, n.dry[cn], m.dry[cm], sdry)
                    << "t " << t << " " << ix << " " << jy;
                for (int kz = 0; kz < hm.numzgrid; ++kz) {
                    const auto kn = cn + static_cast<std::size_t>(kz * hn.ncells2());
                    const auto km = cm + static_cast<std::size_t>(kz * hm.ncells2());
                    ASSERT_PRED3(same, n.field[kn], m.field[km], sfield)
                        << "t " << t << " " << ix << " " << jy << " " << kz;
                    inside += m.field[km];
                }
            }
        EXPECT_GT(inside, 0.0) << t;
    }
}

// A second run into the same output directory writes the same files as the first: the
// per-release and initial-condition files of a backward run, and every dated field, dump, flux
// and trajectory file of a forward run, are replaced, not extended. Only the lists that are
// kept across runs by design grow: "dates" (its earlier list kept as "dates.old" or
// "dates.bak") and the density ratios appended to "factor_drygrid" and "factor_dryreceptor".
TEST(OutputsAgree, SecondRunIntoTheSameDirectoryReplacesItsFiles) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> cmd;
        std::set<std::string> growing;
    };
    const std::vector<Case> cases = {
        {"backward, per-release files and initial conditions",
         {{"LDIRECT", "-1"},
          {"SURF_ONLY", "1"},
          {"LINVERSIONOUT", "1"},
          {"LINIT_COND", "1"},
          {"IOUTPUTFOREACHRELEASE", "1"},
          {"IPOUT", "0"}},
         {"dates.old"}},
        {"forward, fields, dumps, fluxes and trajectories",
         {{"IOUT", "5"}, {"IPOUT", "1"}, {"IFLUX", "1"}, {"NESTED_OUTPUT", "1"}},
         {"dates", "dates.bak", "factor_drygrid", "factor_drygrid_nest", "factor_dryreceptor"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunCase r;
        if (!r.available()) GTEST_SKIP() << "model or metgen not built";
        for (const auto& [key, v] : k.cmd) r.cmd[key] = v;
        r.outgrid_nest =
            " OUTLON0N=2.0,\n OUTLAT0N=41.5,\n NUMXGRIDN=12,\n NUMYGRIDN=10,\n"
            " DXOUTN=0.25,\n DYOUTN=0.25,\n";
        r.releases = {Release{.time1 = "040000",
                              .time2 = "050000",
                              .z1 = 0,
                              .z2 = 100,
                              .parts = 1000,
                              .name = "RELEASE1"},
                      Release{.time1 = "020000",
                              .time2 = "030000",
                              .lon1 = 6.9,
                              .lon2 = 7.1,
                              .z1 = 0,
                              .z2 = 100,
                              .parts = 1000,
                              .name = "RELEASE2"}};
        r.run();
        namespace fs = std::filesystem;
        std::map<std::string, std::string> first;
        for (const auto& e : fs::directory_iterator(r.d.file("output")))
            first[e.path().filename().string()] = read_file(e.path().string());
        std::size_t per_release = 0, initial = 0;
        for (const auto& [name, _] : first) {
            per_release += name.rfind("grid_time_", 0) == 0;
            initial += name.rfind("grid_initial_", 0) == 0;
        }
        if (k.cmd.count("LINVERSIONOUT")) {
            EXPECT_EQ(per_release, 2u);
            EXPECT_EQ(initial, 2u);
        }
        r.run();
        for (const auto& e : fs::directory_iterator(r.d.file("output"))) {
            const std::string name = e.path().filename().string();
            if (k.growing.count(name)) continue;
            ASSERT_TRUE(first.count(name)) << name << " is new in the second run";
            EXPECT_EQ(read_file(e.path().string()), first[name])
                << name << " differs in the second run";
        }
    }
}
