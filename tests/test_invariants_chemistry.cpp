// A whole run with OH chemistry: an OH climatology made here, varying with height, scaled
// through the morning by the photolysis rate of the rising sun; the mass left on particles
// held at three heights against k [OH] dt evaluated step by step in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

constexpr double kPi = 3.1415927;

// Solar zenith angle (degrees) at latitude and longitude (degrees) on day `doy` of a leap year
// at hour h (UTC, whole hours and minutes), by the declination and equation-of-time series.
double zenith(double lat, double lon, int doy, double h) {
    const double r = doy * 6.2831855 / 365;
    const double dekl = 0.396 - 22.97 * std::cos(r) + 3.631 * std::sin(r) -
                        0.389 * std::cos(2 * r) + 0.038 * std::sin(2 * r) -
                        0.158 * std::cos(3 * r) + 0.077 * std::sin(3 * r);
    const double eq = 0.003 - 7.343 * std::sin(r) - 9.47 * std::sin(2 * r) -
                      0.329 * std::sin(3 * r) - 0.196 * std::sin(4 * r) + 0.552 * std::cos(r) -
                      3.02 * std::cos(2 * r) - 0.076 * std::cos(3 * r) - 0.125 * std::cos(4 * r);
    const double t = h + eq / 60 + lon / 15 - 12;
    const double d = kPi / 180;
    const double s = std::sin(lat * d) * std::sin(dekl * d) +
                     std::cos(lat * d) * std::cos(dekl * d) * std::cos(t * kPi / 12);
    return 90 - std::asin(s) * 180 / kPi;
}

// Clear-sky J(O1D): log-linear in the slant factor between tabulated angles, times the NO2
// photolysis factor.
double photolysis(double sza) {
    if (sza >= 90) return 0;
    const double za[11] = {0, 10, 20, 30, 40, 50, 60, 70, 78, 86, 90.0001};
    const double fp[11] = {0.004616, 0.004478,  0.004131, 0.003583,  0.002867, 0.002081,
                           0.001235, 0.0005392, 0.00022,  0.0001302, 0.0000902};
    int iz = 0;
    for (int i = 0; i < 10; ++i)
        if (sza >= za[i]) iz = i;
    const double d = kPi / 180;
    const double z1 = 1 / std::cos(za[iz] * d), z2 = 1 / std::cos(za[iz + 1] * d),
                 zg = 1 / std::cos(sza * d);
    const double f1 = std::log(fp[iz]), f2 = std::log(fp[iz + 1]);
    return std::exp((zg - z1) / (z2 - z1) * (f2 - f1) + f1) * 0.0145 *
           std::exp(-0.4 / std::cos(sza * d));
}

void put_record(std::string& out, const std::vector<float>& v) {
    const uint32_t n = static_cast<uint32_t>(4 * v.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(v.data()), n);
    out.append(reinterpret_cast<const char*>(&n), 4);
}
void put_int(std::string& out, int32_t i) {
    const uint32_t n = 4;
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(&i), 4);
    out.append(reinterpret_cast<const char*>(&n), 4);
}

}  // namespace

// Forward from 6 to 12 UTC on 21 June, and backward from 12 to 6 UTC (the step's length without
// its sign, the hourly fields going back an hour at a time).
TEST(OhRun, LossFollowsTheRateConstantTimesTheOhOfHeightAndHour) {
    for (const int ld : {1, -1}) {
        SCOPED_TRACE(ld == 1 ? "forward" : "backward");
        RunCase r;
        if (!r.available()) GTEST_SKIP() << "model or metgen not built";
        // one OH column at 5 E, 45 N with three levels; every photolysis point of every month the
        // same mean rate J0
        const std::vector<float> altoh = {1000, 3000, 10000};
        const std::vector<double> ohlev = {2.0e6, 5.0e6, 1.0e6};
        const float J0 = 2.0e-5f;
        {
            std::string f;
            put_int(f, 1);
            put_int(f, 1);
            put_int(f, 3);
            std::vector<float> lonjr(360), latjr(180);
            for (int i = 0; i < 360; ++i) lonjr[static_cast<std::size_t>(i)] = -179.5f + i;
            for (int j = 0; j < 180; ++j) latjr[static_cast<std::size_t>(j)] = -89.5f + j;
            put_record(f, lonjr);
            put_record(f, latjr);
            put_record(f, std::vector<float>(360 * 180 * 12, J0));
            put_record(f, {-40.0f});  // longitudes replaced by the next but one record
            put_record(f, {45.0f});
            put_record(f, {5.0f});
            put_record(f, altoh);
            std::vector<float> field;
            for (int month = 0; month < 12; ++month)
                for (double v : ohlev) field.push_back(static_cast<float>(v));
            put_record(f, field);
            put_record(f, std::vector<float>(6, 0.0f));
            std::filesystem::create_directories(r.d.file("oh/OH_FIELDS"));
            write_file(r.d.file("oh/OH_FIELDS/OH_variables.bin"), f);
        }
        r.meteo =
            "--kind ecmwf --nx 21 --ny 16 --lon0 -2 --lat0 38 --count 3 --step-hours 3"
            " --start 2012062106 --isothermal --t0 250 --wind uniform:1,0";
        r.cmd["IBDATE"] = r.cmd["IEDATE"] = "20120621";
        r.cmd["IBTIME"] = "060000";
        r.cmd["IETIME"] = "120000";
        r.cmd["OHFIELDS_PATH"] = "\"oh/\"";
        const std::string at = ld == 1 ? "060000" : "120000";  // the release at the run's start
        if (ld == -1) {
            r.cmd["LDIRECT"] = "-1";
            r.cmd["IOUTPUTFOREACHRELEASE"] = "1";
            r.cmd["IND_RECEPTOR"] = "2";  // the released quantity as mass
        }
        r.species["OHCCONST"] = "1.0E-16";
        r.species["OHNCONST"] = "2.0";
        r.species["OHDCONST"] = "100.0";
        // particles at the heights of the three OH levels' nearest edges: 1000, 6500, 14000 m
        const double heights[3] = {1000, 6500, 14000};
        r.releases.clear();
        for (int k = 0; k < 3; ++k) {
            r.releases.push_back(Release{.date1 = "20120621",
                                         .time1 = at,
                                         .date2 = "20120621",
                                         .time2 = at,
                                         .z1 = heights[k] - 10,
                                         .z2 = heights[k] + 10,
                                         .parts = 100,
                                         .name = "LEVEL" + std::to_string(k + 1)});
        }
        r.run();

        const double T = 250, rate0 = 1.0e-16 * T * T * std::exp(-100.0 / T);
        const int doy =
            5 * 31 + 21 - static_cast<int>(0.4 * 6 + 2.3) + 1;  // 21 June of a leap year
        const int start_hour = ld == 1 ? 6 : 12;
        auto hourly = [&](int k, int t) {  // OH of level k at model time t (whole hours)
            return ohlev[static_cast<std::size_t>(k)] *
                   photolysis(zenith(45, 5, doy, start_hour + t / 3600.0)) / J0;
        };
        double f[3] = {1, 1, 1};
        for (int step = 1; step <= 24; ++step) {
            const int itime = ld * 900 * step;
            // the reaction of a step uses the hourly pair kept since the previous step
            const int h1 = ld * 3600 * ((900 * step - 900) / 3600), h2 = h1 + ld * 3600;
            for (int k = 0; k < 3; ++k) {
                const double a = hourly(k, h1), b = hourly(k, h2);
                const double oh = a + (b - a) * (itime - h1) / static_cast<double>(h2 - h1);
                f[k] *= std::exp(-rate0 * oh * 900);
            }
            if (itime % 3600 != 0) continue;
            const int hour = start_hour + itime / 3600;
            const std::string name = "partposit_20120621" + std::string(hour < 10 ? "0" : "") +
                                     std::to_string(hour) + "0000";
            const auto dump = zxr::read_partposit(r.out(name), 1);
            ASSERT_EQ(dump.size(), 1u);
            ASSERT_EQ(dump[0].particles.size(), 300u);
            for (const auto& p : dump[0].particles) {
                const int k = p.npoint - 1;
                ASSERT_NEAR(p.z, heights[k], 500.0);  // still nearest its level's edge
                const double want = f[k] * r.releases[static_cast<std::size_t>(k)].mass / 100;
                // float products of the steps and the float rate: a few 1e-6 of the loss
                const double loss = -std::log(f[k]);
                ASSERT_NEAR(p.xmass[0], want, want * (2e-6 + 2e-5 * loss))
                    << name << " level " << k + 1;
            }
        }
        // the morning sun and the levels give distinct losses
        EXPECT_LT(f[1], 0.8);
        EXPECT_LT(f[1], f[0]);
        EXPECT_LT(f[0], f[2]);
    }
}
