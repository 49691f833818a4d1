// A run dumped at 6 h and continued from its end dump to 12 h against the run of 12 h without
// the interruption: the particles taken over, their release times and masses, the particles
// released after the restart and the mass in the output grid, which is the airborne mass
// sampled over each interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "run_case.hpp"

using namespace zxtest;

namespace {

void restart_case(RunCase& r) {
    r.meteo =
        "--kind ecmwf --nx 21 --ny 16 --lon0 -2 --lat0 38 --count 5 --step-hours 3"
        " --start 2012010100 --wind uniform:4,1";
    r.species["DECAY"] = "21600.0";
    r.outgrid =
        " OUTLON0=1.0,\n OUTLAT0=41.0,\n NUMXGRID=24,\n NUMYGRID=16,\n DXOUT=0.5,\n"
        " DYOUT=0.5,\n OUTHEIGHTS=100.0, 500.0, 1000.0, 2000.0, 10000.0,\n";
    r.releases = {Release{.time1 = "000000",
                          .time2 = "020000",
                          .z1 = 0,
                          .z2 = 1000,
                          .parts = 3000,
                          .name = "BEFORE"},
                  Release{.time1 = "070000",
                          .time2 = "080000",
                          .lon1 = 3.9,
                          .lon2 = 4.1,
                          .z1 = 0,
                          .z2 = 1000,
                          .mass = 5.0e5,
                          .parts = 1000,
                          .name = "AFTER"}};
}

// (release time counted from `origin`, mass) of every particle, sorted.
std::vector<std::pair<int, float>> ages_and_masses(const std::vector<zxr::DumpParticle>& ps,
                                                   int origin) {
    std::vector<std::pair<int, float>> v;
    for (const auto& p : ps) v.emplace_back(p.itramem + origin, p.xmass[0]);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(RestartRun, ContinuedRunEqualsTheUninterruptedOne) {
    RunCase whole, cut;
    if (!whole.available()) GTEST_SKIP() << "model or metgen not built";
    restart_case(whole);
    whole.cmd["IETIME"] = "120000";
    whole.run();

    restart_case(cut);
    const Release later = cut.releases[1];
    cut.releases.pop_back();  // a run takes only releases inside its own time
    cut.cmd["IETIME"] = "060000";
    cut.cmd["IPOUT"] = "2";
    cut.run();
    const auto end = zxr::read_partposit(cut.out("partposit_end"), 1);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].itime, 21600);
    const auto at6 = whole.dump(21600);
    ASSERT_GT(at6.size(), 2900u);
    // the end dump is the state of the uninterrupted run at that time, particle by particle
    ASSERT_EQ(end[0].particles.size(), at6.size());
    for (std::size_t i = 0; i < at6.size(); ++i) {
        const auto &p = end[0].particles[i], &q = at6[i];
        ASSERT_EQ(p.npoint, q.npoint) << i;
        ASSERT_EQ(p.itramem, q.itramem) << i;
        ASSERT_EQ(p.lon, q.lon) << i;
        ASSERT_EQ(p.lat, q.lat) << i;
        ASSERT_EQ(p.z, q.z) << i;
        ASSERT_EQ(p.xmass[0], q.xmass[0]) << i;
    }

    // continued from 6 h, with the release that lies after that time
    cut.cmd["IBTIME"] = "060000";
    cut.cmd["IETIME"] = "120000";
    cut.cmd["IPIN"] = "1";
    cut.cmd["IPOUT"] = "1";
    cut.origin = 21600;
    cut.releases = {later};
    cut.run();
    const zxr::Header hw = whole.header(), hc = cut.header();
    for (int t = 3600; t <= 21600; t += 3600) {
        const auto pw = whole.dump(21600 + t), pc = cut.dump(t);
        SCOPED_TRACE("hour " + std::to_string(6 + t / 3600));
        // the same particles: their release times (from the first run's start) and masses agree
        // exactly, the particles taken over and those released after the restart alike
        ASSERT_EQ(pc.size(), pw.size());
        EXPECT_EQ(ages_and_masses(pc, 21600), ages_and_masses(pw, 0));
        // the mass in the output grid: every particle stays inside it
        const auto tw = zxr::totals(hw, whole.grid(21600 + t, hw).blocks.at(0));
        const auto tc = zxr::totals(hc, cut.grid(t, hc).blocks.at(0));
        EXPECT_NEAR(tc.field_volsum, tw.field_volsum, 1e-5 * tw.field_volsum);
        // and that mass is the sampled airborne mass: the particles of the dump, each present
        // from its release on and decaying from then, at the samples of the interval every
        // 900 s (the two ends weighing half)
        double sampled = 0, weights = 0;
        for (int s = 21600 + t - 3600; s <= 21600 + t; s += 900) {
            const double w = s == 21600 + t - 3600 || s == 21600 + t ? 0.5 : 1.0;
            double air = 0;
            for (const auto& p : pw) {
                if (p.itramem > s) continue;
                const Release& rel = whole.releases[static_cast<std::size_t>(p.npoint - 1)];
                air += rel.mass / rel.parts * std::exp(-std::log(2.0) / 21600.0 * (s - p.itramem));
            }
            sampled += w * air;
            weights += w;
        }
        EXPECT_NEAR(tw.field_volsum, sampled / weights, 2e-5 * tw.field_volsum);
        // the plume goes on the same way: its centre agrees within the spread of the means
        double xw = 0, yw = 0, xc = 0, yc = 0, vx = 0;
        for (const auto& p : pw) {
            xw += p.lon;
            yw += p.lat;
        }
        for (const auto& p : pc) {
            xc += p.lon;
            yc += p.lat;
        }
        const double n = static_cast<double>(pw.size());
        xw /= n, yw /= n, xc /= n, yc /= n;
        for (const auto& p : pw) vx += (p.lon - xw) * (p.lon - xw);
        const double se = std::sqrt(vx / n / n);  // standard error of the mean longitude
        EXPECT_NEAR(xc, xw, 5 * se + 1e-4);
        EXPECT_NEAR(yc, yw, 5 * se + 1e-4);
    }
}
