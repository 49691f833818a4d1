// Particle dumps, the restart from an end dump, and the time-averaged particle dumps, read back
// with the independent reader; whole runs that write them and a run that continues another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../tools/zxread/zxread_particles.hpp"
#include "shared/dates.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "stop_helpers.hpp"

using namespace zx;
using namespace zxtest;

namespace {

// Runs f, which must stop the run; returns the stop.
template <class F>
StopRun stops(F f) {
    try {
        printed(f);
    } catch (const StopRun& s) {
        return s;
    }
    ADD_FAILURE() << "the run did not stop";
    return StopRun({}, false, 0);
}

// Fields linear in x, y, height and time, so that the interpolation to a particle reproduces
// them exactly: value = base + ax * i + ay * j + az * height + at * (slot - 1).
struct Linear {
    float base, ax, ay, az, at;
    double at_point(double x, double y, double z, double w2) const {
        return base + ax * x + ay * y + az * z + at * w2;
    }
};
const Linear kTT{250.0f, 0.1f, -0.2f, -0.0065f, 3.0f};
const Linear kQV{0.004f, 1e-5f, 2e-5f, -1e-7f, 0.001f};
const Linear kPV{1.0f, 0.01f, 0.02f, 1e-4f, 0.5f};
const Linear kRHO{1.2f, 1e-4f, 2e-4f, -1e-5f, 0.01f};
const Linear kUU{5.0f, 0.05f, 0.02f, 1e-3f, 1.0f};
const Linear kVV{-2.0f, 0.01f, 0.03f, 5e-4f, -1.0f};
const Linear kORO{300.0f, 2.0f, -1.0f, 0.0f, 0.0f};
const Linear kHMIX{800.0f, 1.0f, 3.0f, 0.0f, 200.0f};
const Linear kTROPO{11000.0f, -2.0f, 5.0f, 0.0f, -100.0f};

void fill_linear(Model& m) {
    com_mod& c = m.com;
    c.memtime[1] = 0;
    c.memtime[2] = 10800;
    for (int s = 1; s <= 2; ++s)
        for (int jy = 0; jy < nymax; ++jy)
            for (int ix = 0; ix < nxmax; ++ix) {
                for (int k = 1; k <= c.nz; ++k) {
                    const float z = c.height[k];
                    c.tt(ix, jy, k, s) = static_cast<float>(kTT.at_point(ix, jy, z, s - 1));
                    c.qv(ix, jy, k, s) = static_cast<float>(kQV.at_point(ix, jy, z, s - 1));
                    c.pv(ix, jy, k, s) = static_cast<float>(kPV.at_point(ix, jy, z, s - 1));
                    c.rho(ix, jy, k, s) = static_cast<float>(kRHO.at_point(ix, jy, z, s - 1));
                    c.uu(ix, jy, k, s) = static_cast<float>(kUU.at_point(ix, jy, z, s - 1));
                    c.vv(ix, jy, k, s) = static_cast<float>(kVV.at_point(ix, jy, z, s - 1));
                }
                c.hmix(ix, jy, 1, s) = static_cast<float>(kHMIX.at_point(ix, jy, 0, s - 1));
                c.tropopause(ix, jy, 1, s) = static_cast<float>(kTROPO.at_point(ix, jy, 0, s - 1));
                if (s == 1) c.oro(ix, jy) = static_cast<float>(kORO.at_point(ix, jy, 0, 0));
            }
}

// The state of an earlier run in dir: the met grid, one release point, an output grid and
// its header, and a particle store of n slots.
struct EarlierRun {
    Model m;
    void init(const std::string& dir, int ldirect = 1, int slots = 100) {
        setup_met(m);
        setup_run(m, dir, ldirect);
        OutGridSpec g;
        setup_outgrid(m, g);
        com_mod_allocate_part(m.com.slots(), m.com.settings(), slots);
        fill_linear(m);
        m.com.itsplit = 999999999;
        printed([&] {
            outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(),
                         m.com.releases(), m.com.outnums(), m.com.receptors(), m.outg, m.unc,
                         m.flux);
            writeheader(output_view(m.com), m.com, m.point, m.outg);
        });
    }
};

// Writes the first n records (all when n is npos) as an unformatted sequential file.
void write_records(const std::string& file, const std::vector<zxr::Bytes>& recs,
                   std::size_t n = std::string::npos) {
    std::string out;
    for (std::size_t k = 0; k < recs.size() && k < n; ++k) {
        const uint32_t len = static_cast<uint32_t>(recs[k].size());
        out.append(reinterpret_cast<const char*>(&len), 4);
        out.append(recs[k].begin(), recs[k].end());
        out.append(reinterpret_cast<const char*>(&len), 4);
    }
    write_file(file, out);
}

// The run that continues: same settings, its start moved to `start` (days after the earlier
// run's start), every slot free.
void continuation(Model& m, const std::string& dir, double start, int ldirect = 1, int slots = 100) {
    setup_met(m);
    setup_run(m, dir, ldirect);
    com_mod_allocate_part(m.com.slots(), m.com.settings(), slots);
    m.com.bdate += start;
    m.com.ipin = 1;
    m.com.mintime = 60;
    m.com.itsplit = 7200;
    m.com.itra1.fill(free_slot);
}

}  // namespace

// Every live particle is written with the meteorology at its place: for fields linear in
// position, height and time the dump holds the exact values, and the end record closes it.
TEST(PartOutput, DumpHoldsLiveParticlesAndTheirSurroundings) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    Model& m = a.m;
    m.com.ipout = 1;
    const int itime = 2700;  // a quarter of the way from the first to the second time level
    put_particle(m, 1, 12.3, 45.6, 150.0f, 2.5f, itime, -600);
    put_particle(m, 2, -70.0, 10.0, 50.0f, 1.0f, free_slot, 0);  // free
    put_particle(m, 3, 100.25, -33.3, 2500.0f, 0.75f, itime, 900);
    m.com.npoint(3) = 7;
    partoutput(m.com.settings(), m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(),
               m.com.spec(), m.com.slots(), itime);

    const auto blocks = zxr::read_partposit(d.file("partposit_20120101004500"), 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].itime, itime);
    ASSERT_EQ(blocks[0].particles.size(), 2u);
    const int slots[] = {1, 3};
    for (int n = 0; n < 2; ++n) {
        const auto& p = blocks[0].particles[static_cast<std::size_t>(n)];
        const int j = slots[n];
        const double x = m.com.xtra1(j), y = m.com.ytra1(j), z = m.com.ztra1(j);
        EXPECT_EQ(p.npoint, m.com.npoint(j));
        EXPECT_EQ(p.itramem, m.com.itramem(j));
        EXPECT_FLOAT_EQ(p.lon, static_cast<float>(x * 2.0 - 180.0));
        EXPECT_FLOAT_EQ(p.lat, static_cast<float>(y * 2.0 - 90.0));
        EXPECT_EQ(p.z, m.com.ztra1(j));
        EXPECT_EQ(p.xmass[0], m.com.xmass1(j, 1));
        const double w = 0.25;
        EXPECT_NEAR(p.tt, kTT.at_point(x, y, z, w), 2e-3);
        EXPECT_NEAR(p.qv, kQV.at_point(x, y, z, w), 1e-8);
        EXPECT_NEAR(p.pv, kPV.at_point(x, y, z, w), 1e-5);
        EXPECT_NEAR(p.rho, kRHO.at_point(x, y, z, w), 1e-6);
        EXPECT_NEAR(p.topo, kORO.at_point(x, y, 0, 0), 1e-3);
        EXPECT_NEAR(p.hmix, kHMIX.at_point(x, y, 0, w), 1e-3);
        EXPECT_NEAR(p.tropo, kTROPO.at_point(x, y, 0, w), 1e-2);
    }
    // The end record: -99999, -9999.9 everywhere else.
    const auto recs = zxr::read_records(d.file("partposit_20120101004500"));
    ASSERT_EQ(recs.size(), 4u);
    zxr::Cursor e(recs[3], "end");
    EXPECT_EQ(e.i4(), -99999);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.r4(), -9999.9f);
    EXPECT_EQ(e.i4(), -99999);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(e.r4(), -9999.9f);
    e.end();
}

TEST(PartOutput, EndDumpIsRewrittenAndEmptyDumpHasOnlyTimeAndEnd) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    put_particle(a.m, 1, 0.0, 0.0, 10.0f, 1.0f, 3600, 0);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(),
               3600);  // the last output time and the end of the run
    auto blocks = zxr::read_partposit(d.file("partposit_end"), 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].particles.size(), 1u);
    a.m.com.itra1(1) = free_slot;
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 7200);
    ASSERT_EQ(zxr::read_partposit(d.file("partposit_end"), 1)[0].particles.size(), 0u);
    blocks = zxr::read_partposit(d.file("partposit_end"), 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].itime, 7200);
    EXPECT_TRUE(blocks[0].particles.empty());
    EXPECT_EQ(zxr::read_records(d.file("partposit_end")).size(), 2u);
}

// A dump written at the end of one run and read back by the next gives the same particles:
// positions to the rounding of single precision, masses, release points, release times
// counted from the new start; every particle is due at the first step.
TEST(Restart, DumpReadBackGivesTheSameParticles) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    Model& m = a.m;
    m.com.ipout = 2;
    const int tend = 21600;
    const double lons[] = {-169.7, 5.123456, 179.9, 12.0};
    const double lats[] = {-45.5, 44.987654, 89.1, -89.9};
    for (int i = 1; i <= 4; ++i) {
        put_particle(m, i, lons[i - 1], lats[i - 1], 100.0f * i, 0.5f * i, tend, tend - 3600 * i);
        m.com.npoint(i) = i == 4 ? 1 : i;
    }
    put_particle(m, 5, 0.0, 0.0, 1.0f, 1.0f, free_slot, 0);
    partoutput(m.com.settings(), m.com.paths(), m.com.grid(), m.com.files(), m.com.fields(),
               m.com.spec(), m.com.slots(), tend);

    Model b;
    continuation(b, d.path, tend / 86400.0);
    b.com.numpoint = 3;  // the release points the particles name

    printed([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    const com_mod& c = b.com;
    ASSERT_EQ(c.numpart, 4);
    EXPECT_EQ(c.numparticlecount, 3);
    for (int i = 1; i <= 4; ++i) {
        const float lon = static_cast<float>(m.com.xtra1(i) * 2.0 - 180.0);
        const float lat = static_cast<float>(m.com.ytra1(i) * 2.0 - 90.0);
        EXPECT_EQ(c.xtra1(i), static_cast<double>((lon + 180.0f) / 2.0f)) << i;
        EXPECT_EQ(c.ytra1(i), static_cast<double>((lat + 90.0f) / 2.0f)) << i;
        EXPECT_NEAR(c.xtra1(i), m.com.xtra1(i), 1e-5);
        EXPECT_NEAR(c.ytra1(i), m.com.ytra1(i), 1e-5);
        EXPECT_EQ(c.ztra1(i), m.com.ztra1(i));
        EXPECT_EQ(c.xmass1(i, 1), m.com.xmass1(i, 1));
        EXPECT_EQ(c.npoint(i), m.com.npoint(i));
        EXPECT_EQ(c.itramem(i), -3600 * i);  // released before this run's start
        EXPECT_EQ(c.itra1(i), 0);
        EXPECT_EQ(c.idt(i), 60);
        EXPECT_EQ(c.itrasplit(i), 7200);
        EXPECT_EQ(c.nclass(i), 1);
    }
    EXPECT_EQ(c.itra1(5), free_slot);
}

TEST(Restart, SinglePrecisionRoundingOfTheDump) {
    // On a grid of 1 degree from -180, x = 10.3 is written as -169.69999694824219 and comes
    // back as 10.300003051757812.
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.dx = a.m.com.dy = 1.0f;
    a.m.com.ipout = 2;
    put_particle(a.m, 1, 0, 0, 10.0f, 1.0f, 0, 0);
    a.m.com.xtra1(1) = 10.3;
    a.m.com.ytra1(1) = 100.0;
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 0);
    EXPECT_EQ(zxr::read_partposit(d.file("partposit_end"), 1)[0].particles[0].lon,
              static_cast<float>(-169.69999694824219));
    Model b;
    continuation(b, d.path, 0.0);
    b.com.dx = b.com.dy = 1.0f;
    printed([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    EXPECT_EQ(b.com.xtra1(1), 10.300003051757812);
}

// Several blocks: the last is restored, the largest running number of all is counted; a dump
// of no particle restores none.
TEST(Restart, LastBlockCountsAndAnEmptyDumpRestoresNothing) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    for (int i = 1; i <= 3; ++i) {
        put_particle(a.m, i, 10.0 * i, 5.0, 10.0f, 1.0f, 3600, 0);
        a.m.com.npoint(i) = 10 + i;
    }
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
    const std::string first = read_file(d.file("partposit_end"));
    a.m.com.itra1(1) = 7200;
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 7200);
    write_file(d.file("partposit_end"), first + read_file(d.file("partposit_end")));
    Model b;
    continuation(b, d.path, 7200 / 86400.0);
    b.com.mquasilag = 1;  // the particles carry running numbers, not release points

    printed([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    EXPECT_EQ(b.com.numpart, 1);
    EXPECT_EQ(b.com.numparticlecount, 13);
    EXPECT_EQ(b.com.npoint(1), 11);

    a.m.com.itra1(1) = free_slot;
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 7200);
    ASSERT_EQ(zxr::read_partposit(d.file("partposit_end"), 1)[0].particles.size(), 0u);
    Model e;
    continuation(e, d.path, 7200 / 86400.0);
    printed([&] { readpartpositions(e.com.settings(), e.com.paths(), e.com.grid(), e.com.spec(),
                                    e.com.outnums(), e.com.releases(), e.com.slots(), e.rnd); });
    EXPECT_EQ(e.com.numpart, 0);
    EXPECT_EQ(e.com.numparticlecount, 0);
}

// A dump read on other grids. On 0 to 60 E, 0 to 30 N at 2 degrees the particles outside are
// counted with their mass in one line and their slots stay free, the others keep theirs; on a
// global grid that begins at another meridian than the earlier run's, a longitude a whole turn
// away from the columns is taken where they have it.
TEST(Restart, OtherGridsLeaveOutsideParticlesOutAndTakeLongitudesAWholeTurnAway) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    const struct {
        double lon, lat;
        float mass;
        bool inside;
        double x;  // grid column in the new domain
    } ps[] = {{10.0, 5.0, 1.0f, true, 5.0},  {-170.0, 5.0, 2.0f, false, 0},
              {-150.0, 10.0, 4.0f, false, 0}, {30.0, -1.0, 8.0f, false, 0},
              {-0.0, 30.0, 16.0f, true, 0.0}, {50.0, 31.0, 32.0f, false, 0}};
    for (int i = 1; i <= 6; ++i) put_particle(a.m, i, ps[i - 1].lon, ps[i - 1].lat, 10.0f, ps[i - 1].mass, 3600, 0);
    partoutput(a.m.com, a.m.com, a.m.com, a.m.com, a.m.com, a.m.com, a.m.com, 3600);

    Model b;
    continuation(b, d.path, 3600 / 86400.0);
    set_lonlat_grid(b.com, 0.0f, 0.0f, 2.0f, 31, 16);
    const std::string said =
        printed([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    EXPECT_EQ(b.com.numpart, 6);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.com.itra1(i), ps[i - 1].inside ? 0 : free_slot);
        if (ps[i - 1].inside) {
            EXPECT_NEAR(b.com.xtra1(i), ps[i - 1].x, 1e-5);
        }
    }
    EXPECT_NE(said.find("WARNING: 4 of the 6 particles of " + d.path +
                        "/partposit_end lie outside this run's domain and are not taken over; "
                        "their mass: TRACER 46.0\n"),
              std::string::npos)
        << said;

    // a global grid that begins at 0 E: 170 W and 150 W lie 190 and 210 degrees east of it
    Model g;
    continuation(g, d.path, 3600 / 86400.0);
    g.com.xlon0 = 0.0f;
    const std::string none =
        printed([&] { readpartpositions(g.com.settings(), g.com.paths(), g.com.grid(), g.com.spec(),
                                    g.com.outnums(), g.com.releases(), g.com.slots(), g.rnd); });
    EXPECT_EQ(none.find("outside"), std::string::npos) << none;
    const double x[] = {5.0, 95.0, 105.0, 15.0, 0.0, 25.0};
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(g.com.itra1(i), 0) << i;
        EXPECT_EQ(g.com.xtra1(i), x[i - 1]) << i;
    }
}

// Inputs that do not fit this run stop it with their box (exit status 1); a different
// number of release points only warns.
TEST(Restart, MismatchedInputsStopWithTheirBox) {
    struct Case {
        const char* what;
        std::function<void(Model& b, const std::string& dir)> spoil;
        const char* box;  // text of the box, empty: the run goes on
    };
    auto patch_record = [](const std::string& file, std::size_t rec, int32_t v) {
        auto recs = zxr::read_records(file);
        std::memcpy(recs[rec].data(), &v, 4);
        write_records(file, recs);
    };
    const std::vector<Case> cases = {
        {"no header", [](Model&, const std::string& dir) { std::filesystem::remove(dir + "/header"); },
         "header #### \n  #### CANNOT BE OPENED"},
        {"no end dump",
         [](Model&, const std::string& dir) { std::filesystem::remove(dir + "/partposit_end"); },
         "partposit_end #### \n  #### CANNOT BE OPENED"},
        {"two species before",
         [&](Model&, const std::string& dir) { patch_record(dir + "/header", 5, 6); },
         "THE NUMBER OF SPECIES TO BE READ IN DOES"},
        {"other species", [](Model& b, const std::string&) { b.com.species[1] = "TRACEX"; },
         "SPECIES NAMES TO BE READ IN DO NOT"},
        {"eighth character differs",
         [](Model& b, const std::string&) { b.com.species[1] = "TRACER 2"; }, ""},
        {"start 1 s later", [](Model& b, const std::string&) { b.com.bdate += 1.0 / 86400; },
         "ENDING TIME OF PREVIOUS MODEL RUN DOES"},
        {"start 0.5 s later", [](Model& b, const std::string&) { b.com.bdate += 0.5 / 86400; }, ""},
        {"other release points", [](Model& b, const std::string&) { b.com.numpoint = 2; }, ""},
    };
    for (const Case& k : cases) {
        TempDir d;
        EarlierRun a;
        a.init(d.path);
        a.m.com.species[1] = "TRACER 1";
        printed([&] { writeheader(output_view(a.m.com), a.m.com, a.m.point, a.m.outg); });
        a.m.com.ipout = 2;
        put_particle(a.m, 1, 10.0, 5.0, 10.0f, 1.0f, 3600, 0);
        partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
                   a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
        Model b;
        continuation(b, d.path, 3600 / 86400.0);
        b.com.species[1] = "TRACER 1";
        k.spoil(b, d.path);
        if (*k.box) {
            const StopRun s = stops(
                [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                        b.com.outnums(), b.com.releases(), b.com.slots(),
                                        b.rnd); });
            EXPECT_EQ(s.status, 1) << k.what;
            EXPECT_NE(s.text().find(k.box), std::string::npos) << k.what << "\n" << s.text();
            EXPECT_NE(s.text().find("#### ZEPHYRAX MODEL ERROR"), std::string::npos) << k.what;
        } else {
            const std::string said = printed(
                [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                        b.com.outnums(), b.com.releases(), b.com.slots(),
                                        b.rnd); });
            EXPECT_EQ(b.com.numpart, 1) << k.what;
            const bool warned = said.find("NUMBER OF RELEASE LOCATIONS DOES NOT") != std::string::npos;
            EXPECT_EQ(warned, b.com.numpoint != 1) << k.what << "\n" << said;
        }
    }
}

TEST(Restart, DateBoxNamesBothTimes) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    put_particle(a.m, 1, 10.0, 5.0, 10.0f, 1.0f, 3600, 0);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
    Model b;
    continuation(b, d.path, 7200 / 86400.0);
    const StopRun s =
        stops([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                      b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.text().find("julin: "), std::string::npos) << s.text();
    EXPECT_NE(s.text().find("20120101 10000"), std::string::npos) << s.text();
    EXPECT_NE(s.text().find("20120101 20000"), std::string::npos) << s.text();
}

// A backward run compares neither the species count nor the names.
TEST(Restart, BackwardRunDoesNotCompareSpecies) {
    TempDir d;
    EarlierRun a;
    a.init(d.path, -1);
    a.m.com.ipout = 2;
    put_particle(a.m, 1, 10.0, 5.0, 10.0f, 1.0f, -3600, -600);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), -3600);
    Model b;
    continuation(b, d.path, -3600 / 86400.0, -1);
    b.com.species[1] = "OTHER";
    printed([&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
    EXPECT_EQ(b.com.numpart, 1);
    EXPECT_EQ(b.com.itramem(1), -600 + 3600);
    EXPECT_EQ(b.com.itrasplit(1), -7200);
}

// Dumps cut short or holding more particles than the store are bad input, never a crash.
TEST(Restart, TruncatedOrOversizedDumpIsAnInputError) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    for (int i = 1; i <= 5; ++i) put_particle(a.m, i, 10.0 + i, 5.0, 10.0f, 1.0f, 3600, 0);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
    const std::string whole = read_file(d.file("partposit_end"));
    {
        write_file(d.file("partposit_end"), whole.substr(0, whole.size() - 60));  // no end record
        Model b;
        continuation(b, d.path, 3600 / 86400.0);
        const StopRun s = stops(
            [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("partposit_end"), std::string::npos) << s.text();
    }
    {
        write_file(d.file("partposit_end"), whole);
        Model b;
        continuation(b, d.path, 3600 / 86400.0, 1, 3);
        const StopRun s = stops(
            [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("slots of the particle store"), std::string::npos) << s.text();
    }
    {
        write_file(d.file("partposit_end"), "");
        Model b;
        continuation(b, d.path, 3600 / 86400.0);
        const StopRun s = stops(
            [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("no particle dump"), std::string::npos) << s.text();
    }
}

// A header cut short, even only in its last orography column, is refused naming the file and
// the missing record; the whole header is read.
TEST(Restart, ShortHeaderIsAnInputError) {
    TempDir d;
    EarlierRun a;
    a.init(d.path);
    a.m.com.ipout = 2;
    put_particle(a.m, 1, 10.0, 5.0, 10.0f, 1.0f, 3600, 0);
    partoutput(a.m.com.settings(), a.m.com.paths(), a.m.com.grid(), a.m.com.files(),
               a.m.com.fields(), a.m.com.spec(), a.m.com.slots(), 3600);
    const auto recs = zxr::read_records(d.file("header"));
    for (std::size_t drop : {std::size_t{1}, std::size_t{3}, recs.size() - 6}) {
        write_records(d.file("header"), recs, recs.size() - drop);
        Model b;
        continuation(b, d.path, 3600 / 86400.0);
        b.com.numxgrid = a.m.com.numxgrid;  // this run's output grid, read before the restart
        const StopRun s = stops(
            [&] { readpartpositions(b.com.settings(), b.com.paths(), b.com.grid(), b.com.spec(),
                                    b.com.outnums(), b.com.releases(), b.com.slots(), b.rnd); });
        EXPECT_EQ(s.status, 1) << drop;
        EXPECT_NE(s.text().find(d.path + "/header"), std::string::npos) << drop << s.text();
        if (drop < 5) {
            EXPECT_NE(s.text().find("orography column"), std::string::npos) << drop << s.text();
        }
    }
}

// ------------------------------------------------------------------------------------------
// Time-averaged dumps.

namespace {

struct Avg : ::testing::Test {
    TempDir d;
    Model m;
    void SetUp() override {
        setup_met(m);
        setup_run(m, d.path);
        m.com.ipout = 3;
        com_mod_allocate_part(m.com.slots(), m.com.settings(), 10);
        // uniform atmosphere: 288.15 K, no humidity, density 1.2
        for (int s = 1; s <= 2; ++s)
            for (int k = 1; k <= m.com.nz; ++k)
                for (int jy = 0; jy < nymax; ++jy)
                    for (int ix = 0; ix < nxmax; ++ix) {
                        m.com.tt(ix, jy, k, s) = 288.15f;
                        m.com.rho(ix, jy, k, s) = 1.2f;
                        m.com.uu(ix, jy, k, s) = 10.0f;
                        m.com.vv(ix, jy, k, s) = -5.0f;
                    }
        m.com.memtime[1] = 0;
        m.com.memtime[2] = 10800;
    }
    // one sample of slot j at (lon, lat, z)
    void sample(int j, double lon, double lat, float z) {
        put_particle(m, j, lon, lat, z, 1.0f, 900, 0);
        partpos_average(m.com.grid(), m.com.files(), m.com.fields(), m.com.slots(), 0, j);
    }
    std::vector<zxr::PackedParticle> write(int itime, const std::string& stamp) {
        partoutput_average(m.com.settings(), m.com.paths(), m.com.grid(), m.com.slots(), itime);
        return zxr::read_partposit_average(d.file("partposit_average_" + stamp));
    }
};

}  // namespace

TEST_F(Avg, MeansOfKnownPositionsArePacked) {
    // slot 1: two samples either side of the date line on the equator -> 180 degrees
    sample(1, 179.0, 0.0, 1000.0f);
    sample(1, -179.0, 0.0, 1000.0f);
    // slot 2: 10 and 20 degrees east -> 15; heights 16000 and 18000 -> 17000
    sample(2, 10.0, 0.0, 16000.0f);
    sample(2, 20.0, 0.0, 18000.0f);
    // slot 3: 45 N, a height whose packed value exceeds the range
    sample(3, 30.0, 45.0, 40000.0f);
    // slot 4: sampled but free at the output time; slot 5: released at the output time
    sample(4, 0.0, 0.0, 10.0f);
    put_particle(m, 5, -60.0, -30.0, 50.0f, 1.0f, 900, 900);
    for (int j = 1; j <= 5; ++j) m.com.itra1(j) = 900;
    m.com.itra1(4) = free_slot;

    const auto recs = write(900, "20120101001500");
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0][0], 32400);
    EXPECT_EQ(recs[0][1], 0);
    EXPECT_EQ(recs[0][2], -30000);  // 1000 m
    EXPECT_EQ(recs[0][9], 4500);    // 288.15 K
    EXPECT_EQ(recs[0][6], -8000);   // 1.2 kg/m3
    EXPECT_EQ(recs[0][7], -32000);  // dry
    EXPECT_EQ(recs[0][10], 2000);   // 10 m/s
    EXPECT_EQ(recs[0][11], -1000);  // -5 m/s
    EXPECT_EQ(recs[1][0], 2700);
    EXPECT_EQ(recs[1][2], 2000);  // 17000 m
    EXPECT_EQ(recs[2][0], 5400);
    EXPECT_EQ(recs[2][1], 16200);
    EXPECT_EQ(recs[2][2], 32766);  // clamped
    EXPECT_EQ(zxr::PackedParticle{}, recs[3]);  // not written
    // no sample yet: the particle's own position, every other field marked missing
    EXPECT_EQ(recs[4][0], -10800);
    EXPECT_EQ(recs[4][1], -10800);
    for (int k = 2; k < 12; ++k) EXPECT_EQ(recs[4][static_cast<std::size_t>(k)], 32766) << k;

    // every sum of every slot is cleared
    for (int j = 1; j <= m.com.numpart; ++j) {
        EXPECT_EQ(m.com.npart_av(j), 0);
        EXPECT_EQ(m.com.part_av_z(j), 0.0f);
        EXPECT_EQ(m.com.part_av_cartx(j), 0.0f);
        EXPECT_EQ(m.com.part_av_tt(j), 0.0f);
    }
}
