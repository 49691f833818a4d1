// Whole runs whose particle outputs must agree with the physics and with each other: plume
// centres against the displacement U t and the particle dumps, averaged dumps against the
// instantaneous dumps of every step, and the mass fluxes of a uniform wind through every face.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

constexpr double kDeg = 0.017453292;  // radians per degree, as the model writes it
constexpr double kRearth = 6371000.0;

// Centre of mass of points on the sphere (degrees): the direction of the summed unit vectors.
void centre(const std::vector<zxr::DumpParticle>& ps, double& lon, double& lat) {
    double x = 0, y = 0, z = 0;
    for (const auto& p : ps) {
        const double l = p.lon * kDeg, f = p.lat * kDeg;
        x += std::sin(l) * std::cos(f);
        y -= std::cos(l) * std::cos(f);
        z += std::sin(f);
    }
    const double n = static_cast<double>(ps.size());
    x /= n, y /= n, z /= n;
    lon = std::atan2(x, -y) / kDeg;
    lat = std::atan2(z, std::sqrt(x * x + y * y)) / kDeg;
}

// An instantaneous release at 5 E, 45 N above the mixed layer.
void point_release(RunCase& r, int parts) {
    Release a;
    a.z1 = 1000;
    a.z2 = 1500;
    a.parts = parts;
    r.releases = {a};
}

}  // namespace

// The plume of a uniform westerly moves east by U t along its latitude, and the centre that
// the trajectory file reports is the centre of mass of the particles dumped at the same time.
TEST(ParticleOutputs, PlumeCentreFollowsUtAndTheDumps) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    const double U = 8.0;
    r.meteo = regional_meteo("--wind uniform:8,0");
    r.cmd["IOUT"] = "5";
    point_release(r, 2000);
    r.run();
    std::ifstream t(r.out("trajectories.txt"));
    std::string line;
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(std::getline(t, line));  // header of one release
    int hour = 0;
    while (std::getline(t, line)) {
        const zxr::TrajLine l = zxr::parse_traj_line(line);
        ++hour;
        const int time = 3600 * hour;
        EXPECT_EQ(l.release, 1);
        const auto ps = r.dump(time);
        ASSERT_EQ(ps.size(), 2000u);
        double lon = 0, lat = 0, zmean = 0, sx = 0;
        centre(ps, lon, lat);
        for (const auto& p : ps) {
            zmean += p.z + p.topo;
            sx += (p.lon - lon) * (p.lon - lon);
        }
        zmean /= 2000.0;
        // the file's centre is that of the dump: to its last written decimal and the float
        // sums of 2000 unit vectors (some 1e-4 degree)
        EXPECT_NEAR(l.xcenter, lon, 2.5e-4) << time;
        EXPECT_NEAR(l.ycenter, lat, 2.5e-4) << time;
        EXPECT_NEAR(l.zcenter, zmean, 0.06) << time;
        // the displacement along 45 N; the release box centre at 5 E, the spread of the
        // particles about the centre giving the uncertainty of the mean
        const double expect = 5.0 + U * time / (kRearth * std::cos(45.0 * kDeg)) / kDeg;
        const double se = std::sqrt(sx / 2000.0 / 2000.0) + 0.2 / std::sqrt(12.0 * 2000.0);
        EXPECT_NEAR(lon, expect, 5 * se) << time;
        EXPECT_NEAR(lat, 45.0, 5 * se) << time;
    }
    EXPECT_EQ(hour, 6);
    // the reader tool prints the dumps
    if (file_exists(tool_bin("zxread"))) {
        const RunResult p = run_command(
            tool_bin("zxread") + " particles output/partposit_20120101060000", r.d.path);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out.rfind("itime 21600 particles 2000", 0), 0u) << p.out.substr(0, 200);
    }
}

// The averaged dump of an hour holds the means of the four samples of that hour, each taken at
// the particle's position after its step and at the time of the step's start: in a uniform
// westerly the positions average to the place of the plume 1350 s before the output time, and
// in an atmosphere warming uniformly by 0.5 K per hour every particle's temperature averages
// to that of 2250 s before it.
TEST(ParticleOutputs, AveragedDumpsAreTheMeansOfTheSteps) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    const double U = 8.0;
    r.meteo = regional_meteo("--isothermal --t0 280 --wind uniform:8,0 --trend t0:1.5");
    r.cmd["IPOUT"] = "3";
    point_release(r, 2000);
    r.run();
    const double per_s = U / (kRearth * std::cos(45.0 * kDeg)) / kDeg;  // degrees per s
    for (int hour = 1; hour <= 6; ++hour) {
        SCOPED_TRACE("hour " + std::to_string(hour));
        const int end = 3600 * hour;
        const auto rec =
            zxr::read_partposit_average(r.out("partposit_average_" + RunCase::stamp(end)));
        const auto now = r.dump(end);
        ASSERT_EQ(rec.size(), now.size());  // slot i is record i, every slot live
        ASSERT_EQ(rec.size(), 2000u);
        const double tt = 280.0 + 1.5 * (end - 2250) / 10800.0;
        double lon = 0, lat = 0, lon_now = 0, spread = 0;
        for (std::size_t i = 0; i < rec.size(); ++i) {
            ASSERT_NEAR(rec[i][9], std::round((tt - 273.15) * 300), 1.0) << i;
            lon += rec[i][0] / 180.0;
            lat += rec[i][1] / 360.0;
            lon_now += now[i].lon;
        }
        const double n = static_cast<double>(rec.size());
        lon /= n, lat /= n, lon_now /= n;
        for (const auto& p : now) spread += (p.lon - lon_now) * (p.lon - lon_now);
        // uncertainty of a plume mean: the spread of the particles, the release box, and the
        // packing of each averaged position to 1/180 and 1/360 degree
        const double se =
            std::sqrt(spread / n / n) + 0.2 / std::sqrt(12.0 * n) + 1.0 / 180.0 / std::sqrt(n);
        EXPECT_NEAR(lon_now, 5.0 + per_s * end, 5 * se);
        EXPECT_NEAR(lon, 5.0 + per_s * (end - 1350), 5 * se);
        EXPECT_NEAR(lat, 45.0, 5 * se);
    }
}

// ------------------------------------------------------------------------------------------
// Mass fluxes of a uniform wind: the plume's mass crosses the east face of each column once.

namespace {

// Eastward and westward mass (kg) through the east face of output column ix, summed over rows
// and layers and over all output intervals, from the flux files.
void face_mass(const RunCase& r, const zxr::Header& h, int hours, std::vector<double>& east,
               std::vector<double>& west) {
    east.assign(static_cast<std::size_t>(h.numxgrid), 0.0);
    west = east;
    std::vector<float> lay(static_cast<std::size_t>(h.numzgrid));
    for (int hour = 1; hour <= hours; ++hour) {
        const auto f = zxr::read_flux_file(r.out("grid_flux_" + RunCase::stamp(3600 * hour)), h);
        const auto& b = f.at(h, 1, 1, 1);
        for (int kz = 1; kz <= h.numzgrid; ++kz)
            for (int jy = 0; jy < h.numygrid; ++jy) {
                // the east face: the meridian arc of the row times the layer depth
                const double area = h.dyout * kRearth * kDeg * zxr::layer_thickness(h, kz);
                for (int ix = 0; ix < h.numxgrid; ++ix) {
                    const auto k = static_cast<std::size_t>(ix + jy * h.numxgrid +
                                                            (kz - 1) * h.numxgrid * h.numygrid);
                    east[static_cast<std::size_t>(ix)] += b.comp[0][k] * area * 3600.0 / 1e12;
                    west[static_cast<std::size_t>(ix)] += b.comp[1][k] * area * 3600.0 / 1e12;
                }
            }
    }
}

}  // namespace

// Regional grid: a plume released at once in a uniform westerly has carried all its mass
// through the east face of every column between the release and where it is after 6 h.
TEST(ParticleOutputs, UniformWindCarriesTheMassThroughEachFaceOnce) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    r.meteo = regional_meteo("--wind uniform:10,0");
    r.cmd["IFLUX"] = "1";
    r.cmd["IPOUT"] = "0";
    point_release(r, 2000);
    r.releases[0].lon1 = r.releases[0].lon2 = 4.6;  // a line across the wind
    r.run();
    const zxr::Header h = r.header();
    std::vector<double> east, west;
    face_mass(r, h, 6, east, west);
    const double M = r.releases[0].mass;
    // 10 m/s for 6 h along 45 N: 2.75 degrees, from 4.6 E to 7.35 E; columns of 0.5 degree
    // from 0 E have their middles at 4.75, 5.25, ..., 7.25 between these (columns 9 to 14)
    for (int ix = 0; ix < h.numxgrid; ++ix) {
        const double want = ix >= 9 && ix <= 14 ? M : 0.0;
        EXPECT_NEAR(east[static_cast<std::size_t>(ix)], want, 2e-5 * M) << "column " << ix;
        EXPECT_NEAR(west[static_cast<std::size_t>(ix)], 0.0, 2e-5 * M) << "column " << ix;
    }
    // the reader tool prints the flux files
    if (file_exists(tool_bin("zxread"))) {
        const RunResult f =
            run_command(tool_bin("zxread") + " flux output/grid_flux_20120101060000", r.d.path);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.out.find("species 1 release 1 age 1 east"), std::string::npos) << f.out;
    }
}

// Global grid: the plume crosses the wrap line at 0 E; the columns on both sides of it count
// its mass once, like every other column it passes.
TEST(ParticleOutputs, FluxesAcrossTheWrapLineOfAGlobalGridCountOnce) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    r.meteo =
        "--kind ecmwf --global 2 --nlev 20 --count 3 --step-hours 3 --start 2012010100"
        " --wind uniform:10,0";
    r.cmd["IFLUX"] = "1";
    r.cmd["IPOUT"] = "0";
    r.outgrid =
        " OUTLON0=0.0,\n OUTLAT0=40.0,\n NUMXGRID=720,\n NUMYGRID=30,\n DXOUT=0.5,\n"
        " DYOUT=0.5,\n OUTHEIGHTS=500.0, 2000.0, 5000.0,\n";
    point_release(r, 2000);
    r.releases[0].lon1 = r.releases[0].lon2 = 357.8;
    r.run();
    const zxr::Header h = r.header();
    std::vector<double> east, west;
    face_mass(r, h, 6, east, west);
    const double M = r.releases[0].mass;
    // 10 m/s for 6 h along 45 N: 2.75 degrees, from 357.8 E to 0.55 E, past the middles
    // 358.25 .. 359.75 (columns 716 to 719) and 0.25 (column 0)
    for (int ix = 0; ix < h.numxgrid; ++ix) {
        const double want = ix >= 716 || ix == 0 ? M : 0.0;
        EXPECT_NEAR(east[static_cast<std::size_t>(ix)], want, 2e-5 * M) << "column " << ix;
        EXPECT_NEAR(west[static_cast<std::size_t>(ix)], 0.0, 2e-5 * M) << "column " << ix;
    }
}
