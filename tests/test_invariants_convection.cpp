// A whole run with moist convection in a conditionally unstable, moist atmosphere: particles
// and mass are kept, the convection lifts a good part of a surface release far above the
// mixed layer, and the vertical mass fluxes of the flux files (turbulent steps and convective
// jumps alike, each counted from its old height) balance the change of the mass below every
// layer middle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

void convective_case(RunCase& r, bool convection) {
    r.meteo = regional_meteo(
        "--wind uniform:0.5,0 --t0 305 --lapse 0.007 --ztrop 15000"
        " --rh 90 --nlev 40 --precip 0,3");
    r.cmd["LCONVECTION"] = convection ? "1" : "0";
    r.cmd["IFLUX"] = "1";
    r.outgrid =
        " OUTLON0=-2.0,\n OUTLAT0=38.0,\n NUMXGRID=40,\n NUMYGRID=30,\n DXOUT=0.5,\n"
        " DYOUT=0.5,\n OUTHEIGHTS=1000.0, 3000.0, 8000.0, 16000.0, 40000.0,\n";
    r.releases = {Release{.time2 = "010000", .z1 = 0, .z2 = 800, .parts = 4000}};
}

}  // namespace

TEST(ConvectionRun, KeepsParticlesAndMassAndItsFluxesBalanceTheMassBelowEachMiddle) {
    RunCase conv, calm;
    if (!conv.available()) GTEST_SKIP() << "model or metgen not built";
    convective_case(conv, true);
    convective_case(calm, false);
    conv.run();
    calm.run();
    const zxr::Header h = conv.header();
    const double middles[3] = {500, 2000, 5500};
    auto below = [&](const std::vector<zxr::DumpParticle>& ps, double z) {
        double s = 0;
        for (const auto& p : ps) s += p.z < z ? p.xmass[0] : 0.0;
        return s;
    };
    const double M = conv.releases[0].mass;
    std::vector<zxr::DumpParticle> prev = conv.dump(3600);
    double lifted = 0, lifted_calm = 0;
    for (int t = 7200; t <= 21600; t += 3600) {
        SCOPED_TRACE("t " + std::to_string(t));
        const auto now = conv.dump(t);
        // nothing removed: every particle and its mass are still there
        ASSERT_EQ(now.size(), 4000u);
        double mass = 0;
        for (const auto& p : now) mass += p.xmass[0];
        EXPECT_NEAR(mass, M, 1e-6 * M);
        const auto f = zxr::read_flux_file(conv.out("grid_flux_" + RunCase::stamp(t)), h);
        const auto& b = f.at(h, 1, 1, 1);
        for (int kz = 1; kz <= 3; ++kz) {
            double up = 0, down = 0;
            for (int jy = 0; jy < h.numygrid; ++jy)
                for (int ix = 0; ix < h.numxgrid; ++ix) {
                    const auto k = static_cast<std::size_t>(ix + jy * h.numxgrid +
                                                            (kz - 1) * h.numxgrid * h.numygrid);
                    const double a = zxr::cell_area(h, jy) * 3600.0 / 1e12;  // back to kg
                    up += b.comp[4][k] * a;
                    down += b.comp[5][k] * a;
                }
            const double change = below(prev, middles[kz - 1]) - below(now, middles[kz - 1]);
            EXPECT_GT(up + down, 1e-3 * M) << "layer " << kz;  // a few particles at least
            EXPECT_NEAR(up - down, change, 2e-5 * M)
                << "layer " << kz << " up " << up << " down " << down;
        }
        prev = now;
        lifted = M - below(now, 5500);
        lifted_calm = M - below(calm.dump(t), 5500);
    }
    // the convection carries a good part of the release above 5.5 km; turbulence alone does not
    EXPECT_GT(lifted, 0.1 * M) << lifted_calm;
    EXPECT_LT(lifted_calm, 0.01 * M);
}

// Rain in the convecting atmosphere: what the particles lose, the wet deposition holds, while
// convection moves them through the cloud.
TEST(ConvectionRun, RainsOutWhatTheParticlesLose) {
    RunCase r;
    if (!r.available()) GTEST_SKIP() << "model or metgen not built";
    convective_case(r, true);
    r.cmd["IFLUX"] = "0";
    r.species["WETA_GAS"] = "5.0E-05";
    r.species["WETB_GAS"] = "0.8";
    r.species["HENRY"] = "1.0E2";
    r.run();
    const zxr::Header h = r.header();
    const double M = r.releases[0].mass;
    double wet = 0;
    for (int t = 3600; t <= 21600; t += 3600) {
        const auto tot = zxr::totals(h, r.grid(t, h).blocks.at(0));
        wet = tot.wet_areasum;
        EXPECT_EQ(tot.dry_areasum, 0.0);
        EXPECT_NEAR(r.airborne(t) + wet, M, 2e-5 * M) << "t " << t;
    }
    EXPECT_GT(wet, 0.05 * M);
}
