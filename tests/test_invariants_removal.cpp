// Whole runs on generated meteorology that tie the removal of particle mass to physics: the
// mass budget of a forward run with decay, dry and wet deposition, and the airborne fraction
// under a steady rain in each scavenging regime against the scavenging law evaluated here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

constexpr double kLn2 = 0.69314718055994531;

double deposited(const RunCase& r, const zxr::Header& h, int t, double* wet = nullptr,
                 double* dry = nullptr) {
    const zxr::GridFile g = r.grid(t, h);
    const zxr::Totals s = zxr::totals(h, g.blocks.at(0));
    if (wet) *wet = s.wet_areasum;
    if (dry) *dry = s.dry_areasum;
    return s.wet_areasum + s.dry_areasum;
}

}  // namespace

// Released = airborne + wet + dry + decayed. With a half-life of 6 h everything released at
// once (particles and deposits alike) decays as exp(-lambda t); the deposition fields are
// stated at the middle of the averaging interval (the time of their last decay, half an
// interval before the output time), so they carry exp(lambda * 1800 s) against the airborne
// mass of the dump at the output time.
TEST(MassBudget, AirborneWetDryAndDecayedAddUpToTheRelease) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    r.meteo += " --precip 2,0.5 --tcc 1 --clouds liquid-ice --cloud 2000,4000,0.0001";
    r.species["DECAY"] = "21600.0";
    r.species["WETA_GAS"] = "2.0E-05";
    r.species["WETB_GAS"] = "0.8";
    r.species["HENRY"] = "1.0";
    r.species["DRYVEL"] = "0.08";
    r.releases[0].z1 = 0;
    r.releases[0].z2 = 200;
    r.releases[0].parts = 4000;
    r.run();
    const zxr::Header h = r.header();
    const double M = r.releases[0].mass, lambda = kLn2 / 21600.0;
    double wet = 0, dry = 0;
    for (int t = 3600; t <= 21600; t += 3600) {
        const double air = r.airborne(t);
        const double dep = deposited(r, h, t, &wet, &dry);
        const double expected = M * std::exp(-lambda * t);
        EXPECT_NEAR(air + dep * std::exp(-lambda * 1800.0), expected, 2e-5 * M)
            << "t " << t << " airborne " << air << " wet " << wet << " dry " << dry;
    }
    // every path carries a share that the budget would notice
    EXPECT_GT(wet, 0.02 * M);
    EXPECT_GT(dry, 0.02 * M);
    EXPECT_LT(r.airborne(21600), 0.45 * M);
}

// ------------------------------------------------------------------------------------------
// Steady rain: every particle sits in the same regime, so the airborne fraction after n steps
// is the product of the per-step factors 1 - f (1 - exp(-L dt)) with the precipitating fraction
// f and the scavenging coefficient L of the rain of the field nearest the middle of each step.

namespace {

struct Scav {
    bool aerosol = false;
    double weta = 0, wetb = 0;               // below-cloud gas
    double crain = 0, csnow = 0, dquer = 0;  // below-cloud aerosol (diameter in m)
    double ccn = 0, in = 0;                  // in-cloud aerosol
    double henry = 0;                        // in-cloud gas
    bool in_cloud = false;
};

double lfr(double p) {
    return p > 20 ? 0.95 : p > 8 ? 0.9 : p > 3 ? 0.8 : p > 1 ? 0.65 : 0.5;
}

// Scavenging coefficient (1/s) and precipitating fraction of large-scale rain lsp (mm/h)
// under cloud cover cc, at temperature t (K); ctwc the column cloud water when the file has it.
void scavenging(const Scav& s, double lsp, double cc, double t, double ctwc, double& rate,
                double& frac) {
    frac = std::max(0.05, cc * lfr(lsp));
    const double prec = lsp / frac;
    if (!s.in_cloud) {
        if (!s.aerosol) {
            rate = s.weta * std::pow(prec, s.wetb);
        } else if (t >= 273) {  // rain
            const double L = std::log10(s.dquer);
            rate = s.crain * std::pow(10.0, 274.35757 + 332839.6 / std::pow(L, 4) +
                                                226656.58 / std::pow(L, 3) + 58005.914 / (L * L) +
                                                6588.3857 / L + 0.244984 * std::sqrt(prec));
        } else {  // snow
            const double L = std::log10(s.dquer);
            rate = s.csnow * std::pow(10.0, 22.7 + 1321.0 / (L * L) + 381.0 / L);
        }
        return;
    }
    const double cl = ctwc > 0 ? ctwc * frac / cc : 0.2 * std::pow(prec, 0.36);
    double si;
    if (s.aerosol) {
        const double ice = t <= 253 ? 1.0 : t >= 273 ? 0.0 : std::pow((t - 273) / 20, 2);
        si = ((1 - ice) * s.ccn + ice * s.in) / cl;
    } else {
        si = 1.0 / (cl + (1 - cl) / (s.henry * 0.082014285 * t));
    }
    rate = 6.2 * si * prec / 3.6e6;
}

struct RainRow {
    const char* what;
    std::string meteo;  // added to the case's metgen settings
    std::map<std::string, std::string> species;
    Scav s;
    double ls0, ls_trend, cc, temp;
    double clw = 0;  // cloud water of the file (kg/kg) when the clouds come from it
};

// Relative accuracy of the scavenging coefficient in single precision: the below-cloud aerosol
// law raises 10 to a sum of terms of up to 1600 that cancel to about -5, so its exponent
// carries an error of some 1e-4 (a relative error of the coefficient of 2.3 per unit of the
// exponent); every other law is good to a few float roundings.
double rate_accuracy(const Scav& s) {
    return s.aerosol && !s.in_cloud ? 1e-3 : 2e-6;
}

// Tolerance of an airborne fraction `want`: the float products of 24 steps, plus the error of
// the coefficient times the scavenged amount -ln(want).
double fraction_tolerance(const Scav& s, double want) {
    return 5e-6 * want + rate_accuracy(s) * want * -std::log(want);
}

// Airborne fraction at each output hour of a run of 6 h with steps of 900 s.
std::vector<double> expected_fractions(const RainRow& row, double ctwc_per_clw) {
    std::vector<double> out;
    double f = 1;
    for (int k = 1; k <= 24; ++k) {
        const int itime = 900 * k;
        const double mid = itime - 450;
        // the field nearest the middle of the step (3-hourly files)
        const int file = static_cast<int>(std::floor(mid / 10800.0 + 0.5));
        const double lsp = row.ls0 + row.ls_trend * file;
        double rate = 0, frac = 0;
        scavenging(row.s, lsp, row.cc, row.temp, ctwc_per_clw * row.clw, rate, frac);
        f *= 1 - frac * (1 - std::exp(-rate * 900.0));
        if (k % 4 == 0) out.push_back(f);
    }
    return out;
}

std::vector<double> run_fractions(const RainRow& row) {
    RunCase r;
    r.meteo = regional_meteo("--wind uniform:3,0 " + row.meteo);
    for (const auto& [k, v] : row.species) r.species[k] = v;
    r.releases[0].parts = 200;
    r.run();
    std::vector<double> out;
    for (int t = 3600; t <= 21600; t += 3600) {
        const auto parts = r.dump(t);
        EXPECT_EQ(parts.size(), 200u) << row.what << " t " << t;
        double s = 0;
        for (const auto& p : parts) s += p.xmass[0];
        out.push_back(s / r.releases[0].mass);
    }
    return out;
}

const std::string kIso = "--isothermal --t0 280 ";
// Saturated enough for clouds of humidity, with the model top at 200 hPa so that an isothermal
// atmosphere stays a physical one (specific humidity below 0.03 kg/kg at every level).
const std::string kMoist = "--ptop 20000 --rh 90 ";

// Species items of the in-cloud rows. A gas is wet-deposited only with its below-cloud parameters
// set; in cloud they play no part.
std::map<std::string, std::string> gas_in_cloud() {
    return {{"HENRY", "1.0"}, {"WETA_GAS", "2.0E-05"}, {"WETB_GAS", "0.8"}};
}
std::map<std::string, std::string> aerosol_in_cloud() {
    return {{"CCN_AERO", "0.9"}, {"IN_AERO", "0.1"}, {"DQUER", "1.0E-06"}, {"DSIGMA", "2.0"},
            {"DENSITY", "1000.0"}};
}

std::vector<RainRow> rain_rows() {
    Scav gas_below;
    gas_below.weta = 2e-5;
    gas_below.wetb = 0.8;
    Scav aero_below;
    aero_below.aerosol = true;
    aero_below.crain = 1.0;
    aero_below.csnow = 0.5;
    aero_below.dquer = 1e-6;
    Scav gas_in;
    gas_in.in_cloud = true;
    gas_in.henry = 1.0;
    Scav aero_in;
    aero_in.aerosol = true;
    aero_in.in_cloud = true;
    aero_in.ccn = 0.9;
    aero_in.in = 0.1;
    const std::map<std::string, std::string> gas_b = {
        {"WETA_GAS", "2.0E-05"}, {"WETB_GAS", "0.8"}, {"HENRY", "1.0"}};
    const std::map<std::string, std::string> aero_b = {{"CRAIN_AERO", "1.0"},
                                                       {"CSNOW_AERO", "0.5"},
                                                       {"DQUER", "1.0E-06"},
                                                       {"DSIGMA", "2.0"},
                                                       {"DENSITY", "1000.0"}};
    const std::map<std::string, std::string> gas_i = gas_in_cloud(), aero_i = aerosol_in_cloud();
    const std::string below = "--clouds liquid-ice --cloud 3000,6000,0.0001 ";
    return {
        {"gas below cloud", kIso + below + "--precip 2,0 --trend ls:1.5 --tcc 1", gas_b, gas_below,
         2, 1.5, 1, 280},
        {"aerosol below cloud", kIso + below + "--precip 2,0 --trend ls:1.5 --tcc 0.6", aero_b,
         aero_below, 2, 1.5, 0.6, 280},
        {"aerosol below cloud, snow",
         "--isothermal --t0 263 " + below + "--precip 2,0 --trend ls:1.5 --tcc 1", aero_b,
         aero_below, 2, 1.5, 1, 263},
        {"gas in cloud, humidity", kIso + kMoist + "--precip 2,0 --trend ls:1.5 --tcc 1", gas_i,
         gas_in, 2, 1.5, 1, 280},
        {"aerosol in cloud, humidity", kIso + kMoist + "--precip 4,0 --trend ls:-0.8 --tcc 0.6",
         aero_i, aero_in, 4, -0.8, 0.6, 280},
        {"aerosol in cloud, humidity, mixed phase",
         "--isothermal --t0 263 " + kMoist + "--precip 2,0 --tcc 1", aero_i, aero_in, 2, 0, 1,
         263},
    };
}

}  // namespace

TEST(SteadyRain, AirborneFractionFollowsTheScavengingLaw) {
    if (!RunCase().available()) GTEST_SKIP() << "model or metgen not built";
    for (const RainRow& row : rain_rows()) {
        const auto got = run_fractions(row);
        const auto want = expected_fractions(row, 0);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_LT(want.back(), 0.9) << row.what;  // enough removal to see a wrong factor
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], fraction_tolerance(row.s, want[i]))
                << row.what << " hour " << i + 1;
    }
}

// In-cloud scavenging with the cloud water of the file: the column cloud water is that of the
// file's cloud on the model's levels. It is taken from the first hour of one run (and must lie
// a little above the cloud water times the air mass of the column), and then has to give every
// hour of that run and of runs with other cloud water, cloud cover and rain.
TEST(SteadyRain, InCloudScavengingWithTheCloudWaterOfTheFile) {
    if (!RunCase().available()) GTEST_SKIP() << "model or metgen not built";
    Scav gas_in;
    gas_in.in_cloud = true;
    gas_in.henry = 1.0;
    Scav aero_in = gas_in;
    aero_in.aerosol = true;
    aero_in.ccn = 0.9;
    aero_in.in = 0.1;
    const std::map<std::string, std::string> gas_i = gas_in_cloud(), aero_i = aerosol_in_cloud();
    auto meteo = [](double clw, const char* rain) {
        return kIso + "--clouds liquid-ice --cloud 0,100000," + std::to_string(clw) + ",0 " + rain;
    };
    std::vector<RainRow> rows = {
        {"aerosol, file cloud water", meteo(1e-5, "--precip 2,0 --tcc 1"), aero_i, aero_in, 2, 0, 1,
         280, 1e-5},
        {"aerosol, more cloud water, less cover, rising rain",
         meteo(2.5e-5, "--precip 2,0 --trend ls:1.5 --tcc 0.6"), aero_i, aero_in, 2, 1.5, 0.6, 280,
         2.5e-5},
        {"gas, file cloud water", meteo(1e-5, "--precip 4,0 --trend ls:-0.8 --tcc 0.8"), gas_i,
         gas_in, 4, -0.8, 0.8, 280, 1e-5},
    };
    // column cloud water per unit of cloud water from the first hour of the first row
    const auto first = run_fractions(rows[0]);
    const double step = std::pow(first[0], 0.25);
    double frac = 0, rate = 0;
    scavenging(rows[0].s, 2, 1, 280, 1.0, rate, frac);  // rate for a column cloud water of 1
    const double rate1 = -std::log(1 - (1 - step) / frac) / 900.0;
    const double ctwc_per_clw =
        rate / rate1 / rows[0].clw;         // the aerosol rate goes as 1 / cloud water
    const double column = 101325.0 / 9.81;  // air mass of the column, kg/m2
    // the model sums the density of each level times the depth up to the next one, which
    // over-counts a density falling with height: at least the column, at most a quarter more
    EXPECT_GT(ctwc_per_clw, 0.99 * column);
    EXPECT_LT(ctwc_per_clw, 1.25 * column);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto got = k == 0 ? first : run_fractions(rows[k]);
        const auto want = expected_fractions(rows[k], ctwc_per_clw);
        EXPECT_LT(want.back(), 0.9) << rows[k].what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], fraction_tolerance(rows[k].s, want[i]))
                << rows[k].what << " hour " << i + 1;
    }
}

// Splitting at output times: a particle is halved into two whenever its split time is due, the
// interval to its next split doubling (1, 2, 4 h for a split time of 1 h), so the dumps (taken
// before the split of their output time) hold 1, 2, 4, 4, 8, 8 times the released particles,
// and the mass in the air and in the output grid stays what was released.
TEST(Splitting, DoublesTheParticlesAndKeepsTheMass) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    r.cmd["ITSPLIT"] = "3600";
    r.releases[0].parts = 500;
    r.run();
    const zxr::Header h = r.header();
    const double M = r.releases[0].mass;
    const std::size_t factor[6] = {1, 2, 4, 4, 8, 8};
    for (int hour = 1; hour <= 6; ++hour) {
        const int t = 3600 * hour;
        const auto ps = r.dump(t);
        EXPECT_EQ(ps.size(), 500 * factor[hour - 1]) << "hour " << hour;
        double air = 0;
        for (const auto& p : ps) air += p.xmass[0];
        EXPECT_NEAR(air, M, 1e-6 * M) << "hour " << hour;
        const zxr::Totals tot = zxr::totals(h, r.grid(t, h).blocks.at(0));
        EXPECT_NEAR(tot.field_volsum, M, 1e-5 * M) << "hour " << hour;
    }
}
