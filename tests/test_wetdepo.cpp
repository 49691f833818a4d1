// Wet deposition: the scavenging coefficients below and inside clouds for gases and aerosols,
// the precipitating fraction of a cell, the removal over one step with the mass going to the
// wet-deposition field, the deposit kernel at the edge of the output grid, backward runs, the
// precipitation record at the release points, and whole runs on synthetic meteorology.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/zxread/zxread.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/errors.hpp"
#include "testutil.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Bounds;
using zx::Model;

namespace {

constexpr int lsync = 900;

struct Species {
    float weta = 0, wetb = 0, henry = 0, dquer = 0, crain = 0, csnow = 0, ccn = 0, in = 0;
    float decay = 0;
};

struct Weather {
    float lsp = 0, convp = 0, tcc = 1;
    int code = 5;         // cloud code at every level
    float temp = 283.0f;  // temperature at every level (K)
};

// A 6 x 6 regional grid of 1 degree whose output grid is the meteorological grid, uniform
// weather in both slots, one species.
void setup(Model& m, const Weather& w, const Species& s, int ldirect = 1) {
    regional_grid(m, 6, 6, 1.0f, 1.0f, 0.0f, 40.0f);
    particle_store(m);
    random_pool(m);
    plain_settings(m, ldirect, lsync, 0);
    auto& c = m.com;
    for (int n = 1; n <= 2; ++n)
        for (int jy = 0; jy < c.ny; ++jy)
            for (int ix = 0; ix < c.nx; ++ix) {
                c.lsprec(ix, jy, 1, n) = w.lsp;
                c.convprec(ix, jy, 1, n) = w.convp;
                c.tcc(ix, jy, 1, n) = w.tcc;
                for (int k = 1; k <= c.nz; ++k) {
                    c.clouds(ix, jy, k, n) = static_cast<int8_t>(w.code);
                    c.tt(ix, jy, k, n) = w.temp;
                }
            }
    c.readclouds = false;
    c.wetdep = true;
    c.wetdepspec[1] = true;
    c.weta_gas[1] = s.weta;
    c.wetb_gas[1] = s.wetb;
    c.henry[1] = s.henry;
    c.dquer[1] = s.dquer;
    c.crain_aero[1] = s.crain;
    c.csnow_aero[1] = s.csnow;
    c.ccn_aero[1] = s.ccn;
    c.in_aero[1] = s.in;
    c.decay[1] = s.decay;
    c.loutstep = 3600;
    c.loutstep_dir = ldirect * 3600;
    c.numxgrid = 6;
    c.numygrid = 6;
    c.dxout = 1.0f;
    c.dyout = 1.0f;
    c.xoutshift = 0.0f;
    c.youtshift = 0.0f;
    c.maxpointspec_act = 1;
    c.ioutputforeachrelease = 0;
    if (ldirect == 1)
        m.unc.wetgridunc.allocate(Bounds{0, 5}, Bounds{0, 5}, Bounds{1, zx::maxspec}, Bounds{1, 1},
                                  Bounds{1, 1}, Bounds{1, 1});
}

int add_particle(Model& m, double x, double y, float z, float mass, int itime = 0) {
    auto& c = m.com;
    const int i = ++c.numpart;
    c.itra1(i) = itime;
    c.itramem(i) = 0;
    c.npoint(i) = 1;
    c.nclass(i) = 1;
    c.xtra1(i) = x;
    c.ytra1(i) = y;
    c.ztra1(i) = z;
    c.xmass1(i, 1) = mass;
    return i;
}

double wet_total(const Model& m) {
    const auto& g = m.unc.wetgridunc;
    if (!g.allocated()) return 0;
    double s = 0;
    for (std::size_t k = 0; k < g.size(); ++k) s += g.data()[k];
    return s;
}

// Precipitating fraction of a cell by the tables of rate classes.
float lfr(float p) {
    return p > 20 ? 0.95f : p > 8 ? 0.9f : p > 3 ? 0.8f : p > 1 ? 0.65f : 0.5f;
}
float cfr(float p) {
    return p > 20 ? 0.9f : p > 8 ? 0.8f : p > 3 ? 0.7f : p > 1 ? 0.55f : 0.4f;
}

}  // namespace

// One step of scavenging of a single particle: the removed fraction is
// grfraction x (1 - exp(-lambda dt)), lambda from the rate in the precipitating part of the
// cell, and the removed mass is found in the wet-deposition field.
TEST(WetDepo, OneStepRemovesTheScavengedFraction) {
    struct Case {
        const char* name;
        Weather w;
        Species s;
        double gr;      // expected precipitating fraction
        double lambda;  // expected scavenging coefficient (1/s)
        int inc, blc;   // expected in-cloud and below-cloud counts
    };
    auto prec = [](const Weather& w, double gr) { return (w.lsp + w.convp) / gr; };
    std::vector<Case> cases;
    {
        Weather w{5, 0, 1, 5, 283};  // 5 mm/h large-scale, full cloud cover: 0.8, 6.25 mm/h
        cases.push_back(
            {"gas below cloud", w, {1e-4f, 0.8f}, 0.8, 1e-4 * std::pow(6.25, 0.8), 0, 1});
    }
    {
        Weather w{0.5, 0, 1, 5, 283};  // 1 mm/h in the precipitating part
        cases.push_back({"gas below cloud at 1 mm/h", w, {1e-4f, 0.8f}, 0.5, 1e-4, 0, 1});
    }
    {
        Weather w{0, 10, 1, 4, 283};  // convective only: fraction 0.8
        cases.push_back({"gas below convective cloud",
                         w,
                         {2e-5f, 0.6f},
                         0.8,
                         2e-5 * std::pow(12.5, 0.6),
                         0,
                         1});
    }
    {
        Weather w{4, 2, 1, 5, 283};  // mixed rates
        const double gr = (4 * lfr(4) + 2 * cfr(2)) / 6.0;
        cases.push_back({"gas below mixed precipitation",
                         w,
                         {1e-4f, 0.5f},
                         gr,
                         1e-4 * std::pow(6 / gr, 0.5),
                         0,
                         1});
    }
    {
        Weather w{5, 0, 1, 3, 290};  // in a large-scale cloud, parameterised cloud water
        const double p = prec(w, 0.8), cl = 0.2 * std::pow(p, 0.36);
        const double H = 1e4;
        const double si = 1.0 / (cl + (1 - cl) / (H * 0.082014285 * 290.0));
        cases.push_back({"gas in cloud", w, {0, 0, 1e4f}, 0.8, 6.2 * si * p / 3.6e6, 1, 0});
    }
    {
        Weather w{5, 0, 1, 2, 263};  // at 263 K a quarter of the cloud is ice
        const double p = prec(w, 0.8), cl = 0.2 * std::pow(p, 0.36);
        const double frac_act = 0.75 * 0.9 + 0.25 * 0.1;
        Species s;
        s.dquer = 1.0f;
        s.ccn = 0.9f;
        s.in = 0.1f;
        cases.push_back(
            {"aerosol in mixed-phase cloud", w, s, 0.8, 6.2 * frac_act / cl * p / 3.6e6, 1, 0});
    }
    {
        Weather w{5, 0, 1, 5, 283};
        Species s;
        s.dquer = 1.0f;
        s.crain = 1.0f;
        const double L = std::log10(1e-6), p = prec(w, 0.8);
        const double e = 274.35757 + 332839.6 / std::pow(L, 4) + 226656.58 / std::pow(L, 3) +
                         58005.914 / (L * L) + 6588.3857 / L + 0.244984 * std::sqrt(p);
        cases.push_back({"aerosol below rain", w, s, 0.8, std::pow(10.0, e), 0, 1});
    }
    {
        Weather w{5, 0, 1, 5, 263};
        Species s;
        s.dquer = 0.5f;
        s.csnow = 0.5f;
        const double L = std::log10(0.5e-6), p = prec(w, 0.8);
        const double e = 22.7 + 1321.0 / (L * L) + 381.0 / L;
        (void)p;
        cases.push_back({"aerosol below snow", w, s, 0.8, 0.5 * std::pow(10.0, e), 0, 1});
    }
    {
        Weather w{5, 0, 1, 5, 263};  // 20 um, only the rain factor, but it snows
        Species s;
        s.dquer = 20.0f;
        s.crain = 1.0f;
        cases.push_back({"aerosol below snow with only a rain factor", w, s, 0.8, 0.0, 0, 1});
    }
    {
        Weather w{5, 0, 0.01f, 5, 283};  // hardly any cloud cover: the fraction is held at 0.05
        cases.push_back(
            {"small cloud cover", w, {1e-4f, 0.8f}, 0.05, 1e-4 * std::pow(100.0, 0.8), 0, 1});
    }
    cases.push_back({"above the cloud", {50, 0, 1, 1, 283}, {1e-4f, 0.8f}, 0, 0, 0, 0});
    cases.push_back({"no cloud", {50, 0, 1, 0, 283}, {1e-4f, 0.8f}, 0, 0, 0, 0});
    cases.push_back({"no precipitation", {0.009f, 0.009f, 1, 5, 283}, {1e-4f, 0.8f}, 0, 0, 0, 0});
    cases.push_back(
        {"gas without below-cloud factors", {5, 0, 1, 5, 283}, {0, 0, 1e4f}, 0, 0, 0, 0});
    cases.push_back(
        {"gas without Henry constant in cloud", {5, 0, 1, 3, 283}, {1e-4f, 0.8f}, 0, 0, 0, 0});

    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto m = std::make_unique<Model>();
        setup(*m, cs.w, cs.s);
        const int i = add_particle(*m, 2.5, 2.5, 500.0f, 1.0f, lsync);
        zx::wetdepo(zx::output_view(m->com), m->com.report(), m->com.slots(), m->unc, lsync, 1800);
        const double removed = cs.gr * (1.0 - std::exp(-cs.lambda * lsync));
        const float after = m->com.xmass1(i, 1);
        EXPECT_NEAR(after, 1.0 - removed, 2e-6 + 1e-3 * removed);
        EXPECT_NEAR(wet_total(*m) + after, 1.0, 2e-6) << "airborne + deposited = released";
        EXPECT_EQ(m->com.tot_inc_count[1], cs.inc);
        EXPECT_EQ(m->com.tot_blc_count[1], cs.blc);
        float gr[3] = {0, 0, 0};
        int64_t inc[zx::maxspec + 1] = {}, blc[zx::maxspec + 1] = {};
        float lambda = -1;
        zx::get_wetscav(m->com.settings(), m->com.grid(), m->com.files(), m->com.fields(),
                        m->com.spec(), m->com.slots(), lsync, i, 1, gr, inc, blc, lambda);
        EXPECT_NEAR(lambda, cs.lambda, 3e-3 * cs.lambda + 1e-30);
        if (cs.gr > 0) {
            EXPECT_NEAR(gr[0], cs.gr, 1e-6);
        }
    }
}

// Many particles over several steps, with a decay correction of the deposits: what leaves the
// particles is what the field holds (the field times the decay still to come).
TEST(WetDepo, MassIsConservedBetweenAirAndDeposit) {
    for (float decay : {0.0f, 1e-5f}) {
        SCOPED_TRACE(decay);
        auto m = std::make_unique<Model>();
        Species s{3e-5f, 0.7f};
        s.decay = decay;
        setup(*m, {3, 1.5f, 0.8f, 5, 283}, s);
        double before = 0;
        for (int k = 0; k < 400; ++k) {
            // inside the output grid by half a cell at least: the kernel keeps all of it
            const double x = 1.0 + 3.5 * ((k * 37) % 400) / 400.0;
            const double y = 1.0 + 3.5 * ((k * 91) % 400) / 400.0;
            add_particle(*m, x, y, 200.0f + 5.0f * k, 1.0f + 0.01f * k, lsync);
            before += 1.0 + 0.01 * k;
        }
        double decayed_field = 0;
        for (int step = 1; step <= 4; ++step) {
            const int itime = step * lsync;
            for (int j = 1; j <= m->com.numpart; ++j) m->com.itra1(j) = itime;
            const double w0 = wet_total(*m);
            zx::wetdepo(zx::output_view(m->com), m->com.report(), m->com.slots(), m->unc, itime,
                        1800);
            // a deposit made at itime is raised by the decay until the next output decay
            const int ldeltat = itime <= 1800 ? itime - (1800 - 3600) : itime - 1800;
            decayed_field += (wet_total(*m) - w0) * std::exp(-std::abs(ldeltat) * decay);
        }
        double air = 0;
        for (int j = 1; j <= m->com.numpart; ++j) air += m->com.xmass1(j, 1);
        EXPECT_LT(air, 0.99 * before) << "rain removed something";
        EXPECT_NEAR(air + decayed_field, before, 1e-5 * before);
    }
}

TEST(WetDepo, SmallRemainderBecomesZeroAndIsDeposited) {
    auto m = std::make_unique<Model>();
    setup(*m, {5, 0, 1, 5, 283}, {1.0f, 1.0f});  // lambda 6.25/s: everything in the wet part
    const int i = add_particle(*m, 2.5, 2.5, 100.0f, 4e-38f, lsync);
    zx::wetdepo(zx::output_view(m->com), m->com.report(), m->com.slots(), m->unc, lsync, 1800);
    EXPECT_EQ(m->com.xmass1(i, 1), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(wet_total(*m)), 4e-38f);
}

// The deposit kernel: one output cell wide, centred on the particle, shares outside the
// output grid dropped, never a negative weight.
TEST(WetDepo, KernelAtTheEdgeOfTheOutputGrid) {
    struct Case {
        double x;  // particle x in meteorological grid units; output grid starts at x = 1
        float share_col0;
    };
    for (const Case cs : {Case{0.7, 0.2f}, Case{0.2, 0.0f}, Case{1.5, 1.0f}, Case{1.8, 0.7f}}) {
        SCOPED_TRACE(cs.x);
        auto m = std::make_unique<Model>();
        setup(*m, {5, 0, 1, 5, 283}, {1.0f, 1.0f});
        m->com.xoutshift = -1.0f;  // output column 0 spans x = 1 .. 2
        float dep[zx::maxspec + 1] = {0, 1.0f};
        zx::wetdepokernel(zx::deposit_grid(m->com), m->unc, 1, dep, static_cast<float>(cs.x), 2.5f,
                          1, 1);
        const auto& g = m->unc.wetgridunc;
        EXPECT_NEAR(g(0, 2, 1, 1, 1, 1), cs.share_col0, 1e-6);
        for (std::size_t k = 0; k < g.size(); ++k) EXPECT_GE(g.data()[k], 0.0f);
        EXPECT_LE(wet_total(*m), 1.0 + 1e-6);
    }
}

TEST(WetDepo, BackwardRunRemovesMassWithoutDepositing) {
    auto m = std::make_unique<Model>();
    setup(*m, {5, 0, 1, 5, 283}, {1e-4f, 0.8f}, -1);
    const int i = add_particle(*m, 2.5, 2.5, 500.0f, 1.0f, -lsync);
    const int ahead = add_particle(*m, 2.5, 2.5, 500.0f, 1.0f, -2 * lsync);  // not yet due
    zx::wetdepo(zx::output_view(m->com), m->com.report(), m->com.slots(), m->unc, -lsync, -1800);
    const double lambda = 1e-4 * std::pow(6.25, 0.8);
    EXPECT_NEAR(m->com.xmass1(i, 1), 1.0 - 0.8 * (1 - std::exp(-lambda * lsync)), 1e-6);
    EXPECT_EQ(m->com.xmass1(ahead, 1), 1.0f);
    EXPECT_FALSE(m->unc.wetgridunc.allocated());
}

TEST(WetDepo, PrecipitationAtTheReleasePoints) {
    TempDir d;
    auto m = std::make_unique<Model>();
    setup(*m, {2.5f, 0.5f, 1, 5, 283}, {1e-4f, 0.8f});
    auto& c = m->com;
    c.path[2] = d.path + "/";
    c.bdate = 2455928.0;  // 2012-01-01 00 UTC
    auto& pt = m->point;
    c.numpoint = 2;
    for (auto* a : {&pt.xpoint1, &pt.xpoint2, &pt.ypoint1, &pt.ypoint2}) a->allocate(Bounds{1, 2});
    pt.xpoint1(1) = 1.0;
    pt.xpoint2(1) = 2.0;
    pt.ypoint1(1) = 2.0;
    pt.ypoint2(1) = 3.0;
    pt.xpoint1(2) = 3.0;
    pt.xpoint2(2) = 4.0;
    pt.ypoint1(2) = 1.0;
    pt.ypoint2(2) = 1.0;
    c.lsprec(3, 1, 1, 1) = 7.0f;  // the grid point of the second point
    zx::writeprecip(m->com.settings(), m->com.paths(), m->com.grid(), m->com.fields(),
                    m->com.releases(), m->point, 0, 1);
    zx::writeprecip(m->com.settings(), m->com.paths(), m->com.grid(), m->com.fields(),
                    m->com.releases(), m->point, -3600, 1);
    std::istringstream in(read_file(d.file("wetscav_precip.txt")));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<double> v;
        double x;
        while (ls >> x) v.push_back(x);
        rows.push_back(v);
    }
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<double> r0 = {20120101, 0, 1.0, 42.0, 2.5, 0.5};
    const std::vector<double> r1 = {20120101, 0, 3.0, 41.0, 7.0, 0.5};
    const std::vector<double> r2 = {20111231, 230000, 1.0, 42.0, 2.5, 0.5};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(rows[0][k], r0[k], 1e-5);
        EXPECT_NEAR(rows[1][k], r1[k], 1e-5);
        EXPECT_NEAR(rows[2][k], r2[k], 1e-5);
    }
    // a new run (time 0) starts the file again
    zx::writeprecip(m->com.settings(), m->com.paths(), m->com.grid(), m->com.fields(),
                    m->com.releases(), m->point, 0, 1);
    const std::string again = read_file(d.file("wetscav_precip.txt"));
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 2);

    c.path[2] = d.path + "/absent/";
    try {
        zx::writeprecip(m->com.settings(), m->com.paths(), m->com.grid(), m->com.fields(),
                        m->com.releases(), m->point, 0, 1);
        FAIL() << "no stop";
    } catch (const zx::StopRun& s) {
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("CANNOT BE OPENED"), std::string::npos);
    }
}

// ---- whole runs --------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

const char* const species_soluble =
    "&SPECIES_PARAMS\n"
    " PSPECIES=\"SOLUBLE\",\n"
    " PDECAY=-999.9,\n"
    " PWETA_GAS=1.0E-04,\n"
    " PWETB_GAS=0.62,\n"
    " PCRAIN_AERO=-9.9E-09,\n"
    " PCSNOW_AERO=-9.9E-09,\n"
    " PCCN_AERO=-9.9E-09,\n"
    " PIN_AERO=-9.9E-09,\n"
    " PRELDIFF=-9.9,\n"
    " PHENRY=1.0E04,\n"
    " PF0=0.0,\n"
    " PDENSITY=-9.9E09,\n"
    " PDQUER=0.0,\n"
    " PDSIGMA=0.0,\n"
    " PDRYVEL=-9.99,\n"
    " PWEIGHTMOLAR=64.0,\n"
    " POHCCONST=-9.99,\n"
    " POHDCONST=-9.9E-09,\n"
    " POHNCONST=2.0,\n"
    " /\n";

std::string command_text(int ldirect, int ind_receptor) {
    std::ostringstream s;
    s << "&COMMAND\n LDIRECT=" << ldirect << ",\n"
      << " IBDATE=20120101, IBTIME=000000,\n IEDATE=20120101, IETIME=060000,\n"
      << " LOUTSTEP=3600, LOUTAVER=3600, LOUTSAMPLE=900, ITSPLIT=99999999,\n"
      << " LSYNCTIME=900, CTL=-5.0, IFINE=4, IOUT=1, IPOUT=0, LSUBGRID=0,\n"
      << " LCONVECTION=1, LAGESPECTRA=0, IPIN=0, IFLUX=0,\n"
      << " IOUTPUTFOREACHRELEASE=" << (ldirect == 1 ? 0 : 1) << ",\n"
      << " MDOMAINFILL=0, IND_SOURCE=1, IND_RECEPTOR=" << ind_receptor << ",\n"
      << " MQUASILAG=0, NESTED_OUTPUT=0, LINIT_COND=0, SURF_ONLY=0,\n /\n";
    return s.str();
}

std::string releases_text(const char* d1, const char* t1, const char* d2, const char* t2) {
    return std::string("&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=1,\n /\n&RELEASE\n IDATE1=") + d1 +
           ",\n ITIME1=" + t1 + ",\n IDATE2=" + d2 + ",\n ITIME2=" + t2 +
           ",\n LON1=4.9,\n LON2=5.1,\n LAT1=44.9,\n LAT2=45.1,\n Z1=50.0,\n Z2=1500.0,\n"
           " ZKIND=1,\n MASS=1.0E6,\n PARTS=4000,\n COMMENT=\"RAIN TEST\",\n /\n";
}

// A case directory with the example option files, a soluble species, an empty land-use
// inventory and warm, moist, raining metgen meteorology. False without metgen.
bool make_rain_case(const TempDir& d, int ldirect, int ind_receptor) {
    if (!file_exists(tool_bin("metgen"))) return false;
    fs::copy(source_dir() + "/tests/data/entry/options", d.file("options"),
             fs::copy_options::recursive);
    write_file(d.file("options/COMMAND"), command_text(ldirect, ind_receptor));
    write_file(d.file("options/RELEASES"),
               ldirect == 1 ? releases_text("20120101", "000000", "20120101", "010000")
                            : releases_text("20120101", "050000", "20120101", "060000"));
    write_file(d.file("options/SPECIES/SPECIES_001"), species_soluble);
    std::string igbp = "\x80\xf5\x20";
    igbp += '\0';
    const std::string marker = igbp;
    igbp += std::string(2160000, '\0') + marker;
    write_file(d.file("options/IGBP_int1.dat"), igbp);
    fs::create_directories(d.file("output"));
    const RunResult g =
        run_command(tool_bin("metgen") +
                        " --out meteo --kind ecmwf --count 3 --step-hours 3 --start 2012010100"
                        " --nlev 30 --wind uniform:2,1 --rh 90 --precip 4,3 --tcc 1"
                        " --set t0:303,lapse:0.0065",
                    d.path);
    EXPECT_EQ(g.status, 0) << g.out << g.err;
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
    return g.status == 0;
}

}  // namespace

TEST(WetDepoRun, BackwardWetDepositionRunRecordsThePrecipitation) {
    TempDir d;
    if (!make_rain_case(d, -1, 3)) GTEST_SKIP() << "no meteorology from tools/metgen";
    const RunResult r = run_command(zephyrax_bin() + " pathnames", d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("CONGRATULATIONS"), std::string::npos) << r.out;
    // one line per release point for every field read: three files
    std::istringstream in(read_file(d.file("output/wetscav_precip.txt")));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        double date, time, lon, lat, lsp, convp;
        ASSERT_TRUE(ls >> date >> time >> lon >> lat >> lsp >> convp) << line;
        EXPECT_NEAR(lon, 4.9, 1e-3);
        EXPECT_NEAR(lat, 44.9, 1e-3);
        EXPECT_NEAR(lsp, 4.0, 0.01);
        EXPECT_NEAR(convp, 3.0, 0.01);
        ++n;
    }
    EXPECT_GE(n, 1);
    // the sensitivity to wet deposition is non-zero where it rains
    const auto h = zxr::read_header(d.file("output/header"));
    bool found = false;
    for (const auto& e : fs::directory_iterator(d.file("output")))
        if (e.path().filename().string().rfind("grid_wetdep_", 0) == 0) {
            const auto g = zxr::read_grid_file(e.path().string(), h);
            double s = 0;
            for (float v : g.at(h, 1, 1).field) s += v;
            if (s > 0) found = true;
        }
    EXPECT_TRUE(found) << "a wet-deposition sensitivity field with content";
}
