// Whole domain-filling runs: the particles of each grid row in proportion to the row's air mass
// on a regional and a global grid, and the stratospheric inflow with the ozone its potential
// vorticity implies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

constexpr double kR = 6371000.0, kDeg = 0.017453292;

// Area (m2) of a grid row of dy degrees at latitude lat, per dx degrees of longitude; rows at
// a pole are the polar cap up to half a row from it.
double row_area(double lat, double dx, double dy) {
    const double R2 = kR * kR;
    const double latm = std::max(-90.0, lat - dy / 2), latp = std::min(90.0, lat + dy / 2);
    if (lat <= -90 + 1e-6 || lat >= 90 - 1e-6) {
        const double edge = lat < 0 ? latp : latm;
        const double c = kR * std::cos(edge * kDeg);
        return (kR - std::sqrt(R2 - c * c)) * 40030176.0 * dx / 360.0;
    }
    if (latm < 0 && latp > 0) return dy * kDeg * kR * 40030176.0 * dx / 360.0;
    const double cm = kR * std::cos(latm * kDeg), cp = kR * std::cos(latp * kDeg);
    return std::fabs(std::sqrt(R2 - cp * cp) - std::sqrt(R2 - cm * cm)) * 40030176.0 * dx / 360.0;
}

struct Box {
    double lat0, dy, dx;
    int row1, row2, ncols;  // rows and number of columns of the box (2 to 14 of the grid
                            // from 2 W for a box from 0 to 11.5 E)
};

// Particles of each row at the first output time, by their nearest row.
std::vector<long> rows_of(const std::vector<zxr::DumpParticle>& ps, const Box& b) {
    std::vector<long> n(static_cast<std::size_t>(b.row2 + 1), 0);
    for (const auto& p : ps) {
        const long jy = std::lround((p.lat - b.lat0) / b.dy);
        if (jy >= 0 && jy <= b.row2) ++n[static_cast<std::size_t>(jy)];
    }
    return n;
}

// The fill's count of one column: 0.999 npart times its share of the box's air mass, which on
// flat ground is the share of its row's area.
long column_count(const Box& b, int jy, int npart) {
    double total = 0;
    for (int k = b.row1; k <= b.row2; ++k)
        total += row_area(b.lat0 + k * b.dy, b.dx, b.dy) * b.ncols;
    return std::lround(0.999 * npart * row_area(b.lat0 + jy * b.dy, b.dx, b.dy) / total);
}

}  // namespace

// On flat ground the column air mass goes with the area of the row; a calm hour later every
// row holds the particles the fill gave it, less the few that diffused across its edges. Rows
// at the poles are caps.
TEST(DomainFillRun, RowsHoldParticlesInProportionToTheirAirMass) {
    struct Case {
        const char* what;
        std::string grid;
        Release box;
        Box b;
        int npart;
    };
    const Release regional{.lon1 = 0.0, .lon2 = 11.5, .lat1 = 39.0, .lat2 = 51.5};
    const Release global{.lon1 = 0.0, .lon2 = 360.0, .lat1 = -90.0, .lat2 = 90.0};
    const std::vector<Case> cases = {
        {"regional",
         "--nx 21 --ny 16 --lon0 -2 --lat0 38 --dx 1 --dy 1",
         regional,
         {38.0, 1.0, 1.0, 1, 14, 13},
         60000},
        {"global", "--global 5", global, {-90.0, 5.0, 5.0, 0, 36, 72}, 120000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunCase r;
        if (!r.available()) GTEST_SKIP() << "model or metgen not built";
        r.meteo = "--kind ecmwf " + k.grid +
                  " --count 3 --step-hours 3 --start 2012010100 --wind uniform:0,0";
        r.cmd["MDOMAINFILL"] = "1";
        r.cmd["IETIME"] = "010000";
        Release box = k.box;
        box.z1 = 0;
        box.z2 = 50000;
        box.mass = 1.0;
        box.parts = k.npart;
        box.time2 = "010000";
        r.releases = {box};
        r.run();
        const auto rows = rows_of(r.dump(3600), k.b);
        // A regional box loses at its first step the particles drawn in the outer halves of
        // its edge columns and rows (they lie outside it); a global one those drawn beyond
        // the poles.
        const bool regional = k.b.ncols != 72;
        for (int jy = k.b.row1; jy <= k.b.row2; ++jy) {
            double want = static_cast<double>(column_count(k.b, jy, k.npart)) *
                          (k.b.ncols - (regional ? 1 : 0));
            double tol = 0.01 * want + 2;            // diffusion across the row edges in an hour
            if (jy == k.b.row1 || jy == k.b.row2) {  // half of each column's draws remain
                tol = 4 * std::sqrt(want / 4) + 0.01 * want;
                want /= 2;
            }
            EXPECT_NEAR(static_cast<double>(rows[static_cast<std::size_t>(jy)]), want, tol)
                << "row " << jy;
        }
        // the rows differ enough for a wrong weight to show
        const double outer = static_cast<double>(column_count(k.b, k.b.row2 - 1, k.npart));
        const double mid =
            static_cast<double>(column_count(k.b, (k.b.row1 + k.b.row2) / 2, k.npart));
        EXPECT_GT(std::fabs(mid / outer - 1), 0.1);
    }
}

// Stratospheric filling: only air above 3000 m with more than 2 pvu is represented, and each
// particle carries the ozone of its potential vorticity, 60 ppb per pvu times 48/29 of the
// air mass per particle of the initial fill. The particles fed in at the western side in the
// last step (not yet moved) show it against the potential vorticity the dump gives there, in
// an atmosphere whose tropopause rises and warms from file to file.
TEST(DomainFillRun, StratosphericInflowCarriesTheOzoneOfItsPotentialVorticity) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    r.meteo = regional_meteo("--wind uniform:15,0 --ztrop 9000 --trend ztrop:600,t0:2");
    r.cmd["MDOMAINFILL"] = "2";
    const Release box{.time2 = "060000",
                      .lon1 = 0.0,
                      .lon2 = 11.5,
                      .lat1 = 39.0,
                      .lat2 = 51.5,
                      .z1 = 0,
                      .z2 = 50000,
                      .mass = 1.0,
                      .parts = 60000};
    r.releases = {box};
    const RunResult res = r.run();
    // the fill's air mass and particle count: "Atm. mass: " and the columns' counts
    const auto p = res.out.find("Atm. mass:");
    ASSERT_NE(p, std::string::npos) << res.out;
    const double air = std::atof(res.out.c_str() + p + 10);
    const Box b{38.0, 1.0, 1.0, 1, 14, 13};
    long numparttot = 0;
    for (int jy = b.row1; jy <= b.row2; ++jy)
        numparttot += column_count(b, jy, box.parts) * b.ncols;
    const double per_particle = air / numparttot;
    int fed = 0;
    for (int t = 3600; t <= 21600; t += 3600) {
        for (const auto& q : r.dump(t)) {
            ASSERT_GT(q.xmass[0], 0.0f);
            if (q.itramem != t) continue;  // fed in during this output's step, still in place
            ++fed;
            EXPECT_NEAR(q.lon, 0.0, 1e-5);  // the western side of the box
            EXPECT_GT(q.z, 3000.0f);
            EXPECT_GT(q.pv, 2.0f);
            const double want = per_particle * q.pv * 48.0 / 29.0 * 60.0 / 1e9;
            EXPECT_NEAR(q.xmass[0], want, 2e-5 * want) << "t " << t << " z " << q.z;
        }
    }
    EXPECT_GT(fed, 50);
}
