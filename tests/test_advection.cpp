// Motion of particles by the resolved wind on the sphere and by free-atmosphere diffusion:
// uniform and solid-body winds, forward and backward runs, the global seam, the poles, leaving
// a regional domain, and the variance 2 D t of the diffusion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "dynamics/advance.hpp"
#include "driver/timemanager.hpp"
#include "dynamics/dynamics.hpp"
#include "boundary_layer_fixture.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

void no_read(const zx::MetReadRecords&, int, int, const zx::MetSource&, zx::MetWork&) {}

// A run of the time loop releasing npart particles at one point at time 0, with the output
// schedule beyond the end of the run and the listed files spanning it.
void point_release_run(Model& m, int ldirect, int lsynctime, int ideltas, double x, double y,
                       float z, int npart) {
    auto& c = m.com;
    plain_settings(m, ldirect, lsynctime, ideltas);
    c.memtime[1] = c.memtime[2] = zx::no_time;
    c.indmin = 1;
    c.loutstep_dir = 4 * ideltas;
    c.loutaver_dir = c.lsynctime_dir;
    c.loutsample_dir = c.lsynctime_dir;
    c.loutstep = std::abs(c.loutstep_dir);
    c.loutaver = c.loutsample = c.lsynctime;
    c.iout_kind = 1;
    const int nf = std::abs(ideltas) / 10800 + 2;
    c.numbwf = nf;
    c.wfname.assign(nf + 1, "file");
    c.wftime.assign(nf + 1, 0);
    for (int i = 1; i <= nf; ++i) c.wftime[i] = ldirect * (i - 1) * 10800;

    auto& p = m.point;
    const Bounds one{1, 1};
    for (auto* a : {&p.ireleasestart, &p.ireleaseend, &p.npart}) a->allocate(one);
    p.kindz.allocate(one);
    for (auto* a : {&p.xpoint1, &p.xpoint2, &p.ypoint1, &p.ypoint2}) a->allocate(one);
    p.zpoint1.allocate(one);
    p.zpoint2.allocate(one);
    p.xmass.allocate(one, Bounds{1, zx::maxspec});
    p.rho_rel.allocate(one);
    m.xmass.xmasssave.allocate(one);
    c.numpoint = 1;
    p.ireleasestart(1) = p.ireleaseend(1) = 0;
    p.npart(1) = npart;
    p.kindz(1) = 1;
    p.xpoint1(1) = p.xpoint2(1) = x;
    p.ypoint1(1) = p.ypoint2(1) = y;
    p.zpoint1(1) = p.zpoint2(1) = z;
    p.xmass(1, 1) = 1.0f;
    c.bdate = 2460000.5;
    zx::timemanager(m, zx::ecmwf_source, no_read);
}

double mean_x(const Model& m) {
    double s = 0;
    int n = 0;
    for (int j = 1; j <= m.com.numpart; ++j)
        if (m.com.itra1(j) != zx::free_slot) {
            s += m.com.xtra1(j);
            ++n;
        }
    return n ? s / n : -1.0;
}

struct Particle {
    double x, y;
    float z;
    int ldt = 0;
    float up = 0, vp = 0, wp = 0, us = 0, vs = 0, ws = 0;
    int16_t cbt = 1;
    int nstop = 0;
};

void step(Model& m, Particle& p, int itime) {
    float prob[zx::maxspec + 1] = {};
    zxtest::advance_record(m, p, itime, prob);
}

// Cartesian unit vector of a grid position.
void unit_vector(const Model& m, const Particle& p, double r[3]) {
    const double lat = lat_of(m, p.y) * kPi / 180, lon = lon_of(m, p.x) * kPi / 180;
    r[0] = std::cos(lat) * std::cos(lon);
    r[1] = std::cos(lat) * std::sin(lon);
    r[2] = std::sin(lat);
}

}  // namespace

// A uniform eastward wind of 10 m/s moves the plume U t / (R cos(lat)) in longitude, forward
// and backward, and a backward run from the end of a forward run returns to the start.
TEST(Advection, UniformWindForwardBackwardAndReturn) {
    const double x0 = 10.0, y0 = 67.5;  // 20 E, 45 N on the 2-degree global grid
    const double U = 10.0, T = 86400.0;
    const double expected_dx = U * T / (kRearth * std::cos(45.0 * kPi / 180)) * 180 / kPi / 2.0;

    auto fwd = std::make_unique<Model>();
    global_grid(*fwd);
    particle_store(*fwd);
    random_pool(*fwd);
    fill_wind(*fwd, [&](double, double, double& u, double& v) { u = U; v = 0; });
    point_release_run(*fwd, 1, 900, 86400, x0, y0, 3000.0f, 50);
    ASSERT_EQ(fwd->com.numpart, 50);
    const double x1 = mean_x(*fwd);
    EXPECT_NEAR((x1 - x0) / expected_dx, 1.0, 1e-3);
    for (int j = 1; j <= 50; ++j) {
        EXPECT_EQ(fwd->com.itra1(j), 86400);
        EXPECT_NEAR(fwd->com.ytra1(j), y0, 1e-6);
        EXPECT_NEAR(fwd->com.ztra1(j), 3000.0f, 1e-2);
    }

    auto bwd = std::make_unique<Model>();
    global_grid(*bwd);
    particle_store(*bwd);
    random_pool(*bwd);
    fill_wind(*bwd, [&](double, double, double& u, double& v) { u = U; v = 0; });
    point_release_run(*bwd, -1, 900, -86400, x0, y0, 3000.0f, 50);
    EXPECT_NEAR((x0 - mean_x(*bwd)) / expected_dx, 1.0, 1e-3);

    auto back = std::make_unique<Model>();
    global_grid(*back);
    particle_store(*back);
    random_pool(*back);
    fill_wind(*back, [&](double, double, double& u, double& v) { u = U; v = 0; });
    point_release_run(*back, -1, 900, -86400, x1, y0, 3000.0f, 50);
    EXPECT_NEAR(mean_x(*back), x0, 1e-4);
}

// Particles leaving a regional domain are removed; on a global grid every particle stays and
// crosses the seam at the date line.
TEST(Advection, LeavingRegionalDomainFreesSlotGlobalKeepsAll) {
    const double U = 20.0;
    auto reg = std::make_unique<Model>();
    regional_grid(*reg, 30, 20, 1.0f, 1.0f, 0.0f, 30.0f);
    particle_store(*reg);
    random_pool(*reg);
    fill_wind(*reg, [&](double, double, double& u, double& v) { u = U; v = 0; });
    point_release_run(*reg, 1, 900, 86400, 20.0, 10.0, 3000.0f, 20);
    ASSERT_EQ(reg->com.numpart, 20);
    for (int j = 1; j <= 20; ++j) EXPECT_EQ(reg->com.itra1(j), zx::free_slot);

    auto glob = std::make_unique<Model>();
    global_grid(*glob);
    particle_store(*glob);
    random_pool(*glob);
    fill_wind(*glob, [&](double, double, double& u, double& v) { u = U; v = 0; });
    point_release_run(*glob, 1, 900, 86400, 175.0, 60.0, 3000.0f, 20);  // 350 E, 30 N
    const double dxg = U * 86400 / (kRearth * std::cos(30.0 * kPi / 180)) * 180 / kPi / 2.0;
    for (int j = 1; j <= 20; ++j) {
        EXPECT_EQ(glob->com.itra1(j), 86400);
        EXPECT_NEAR(glob->com.xtra1(j), 175.0 + dxg - 180.0, 1e-2);
        EXPECT_GT(glob->com.xtra1(j), 0.0);
        EXPECT_LT(glob->com.xtra1(j), 180.0);
    }
}

// Solid-body rotation about the earth's axis: particles stay on their latitude circle, cross
// the seam and come back after one period.
TEST(Advection, SolidBodyRotationAroundTheGlobe) {
    auto m = std::make_unique<Model>();
    global_grid(*m);
    particle_store(*m);
    random_pool(*m);
    const double U = 40.0;  // equatorial speed
    fill_wind(*m, [&](double lat, double, double& u, double& v) {
        u = U * std::cos(lat * kPi / 180);
        v = 0;
    });
    plain_settings(*m, 1, 3600, 0);
    const double period = 2 * kPi * kRearth / U;
    const int nsteps = static_cast<int>(std::lround(period / 3600.0));
    for (double lat : {-60.0, -20.0, 0.0, 35.0, 70.0}) {
        Particle p{90.0, (lat + 90) / 2, 4000.0f};
        bool crossed_seam = false;
        double xprev = p.x;
        for (int n = 0; n < nsteps; ++n) {
            step(*m, p, n * 3600);
            ASSERT_EQ(p.nstop, 0);
            EXPECT_NEAR(p.y, (lat + 90) / 2, 1e-6) << "latitude " << lat;
            if (p.x < xprev) crossed_seam = true;
            xprev = p.x;
        }
        EXPECT_TRUE(crossed_seam);
        // one period later within the time step's share of a revolution
        const double per_step = 180.0 * 3600.0 / period;
        EXPECT_NEAR(std::remainder(p.x - 90.0, 180.0), 0.0, per_step) << "latitude " << lat;
    }
}

// Solid-body rotation about an axis in the equatorial plane (through 0 E, 0 N): the flow goes
// over both poles. Particles keep their distance from the axis, pass through the polar frames
// and come back to their start after one period.
TEST(Advection, SolidBodyRotationAcrossThePoles) {
    auto m = std::make_unique<Model>();
    global_grid(*m);
    particle_store(*m);
    random_pool(*m);
    const double U = 50.0;
    fill_wind(*m, [&](double lat, double lon, double& u, double& v) {
        const double f = lat * kPi / 180, l = lon * kPi / 180;
        u = -U * std::sin(f) * std::cos(l);
        v = U * std::sin(l);
    });
    plain_settings(*m, 1, 1800, 0);
    const double period = 2 * kPi * kRearth / U;
    const int nsteps = static_cast<int>(std::lround(period / 1800.0));
    for (double lon0 : {88.0, 93.0, 268.0}) {
        Particle p{lon0 / 2, 45.0 + 2.5, 5000.0f};  // 5 N
        double r0[3];
        unit_vector(*m, p, r0);
        double maxlat = -90, minlat = 90;
        for (int n = 0; n < nsteps; ++n) {
            step(*m, p, n * 1800);
            ASSERT_EQ(p.nstop, 0) << "step " << n;
            double r[3];
            unit_vector(*m, p, r);
            EXPECT_NEAR(r[0], r0[0], 0.01) << "start " << lon0 << " step " << n;
            maxlat = std::max(maxlat, lat_of(*m, p.y));
            minlat = std::min(minlat, lat_of(*m, p.y));
        }
        EXPECT_GT(maxlat, 85.0);
        EXPECT_LT(minlat, -85.0);
        double r[3];
        unit_vector(*m, p, r);
        const double dot = r[0] * r0[0] + r[1] * r0[1] + r[2] * r0[2];
        EXPECT_LT(std::acos(std::min(1.0, dot)) * 180 / kPi, 2.0) << "start " << lon0;
    }
}

namespace {

// Variances (m2) of the eastward, northward and vertical displacement of n particles after t
// seconds of diffusion in still air, moved directly by the particle step.
void diffusion_variances(int lsynctime, double t, float z0, int n, double& vx, double& vy,
                         double& vz) {
    auto m = std::make_unique<Model>();
    global_grid(*m);
    random_pool(*m);
    fill_wind(*m, [](double, double, double& u, double& v) { u = v = 0; }, 100.0f, 10000.0f);
    plain_settings(*m, 1, lsynctime, 0);
    m->com.d_trop = 50.0f;
    m->com.d_strat = 1.0f;
    const double y0 = 60.0;  // 30 N
    const double coslat = std::cos(30.0 * kPi / 180);
    double sx = 0, sxx = 0, sy = 0, syy = 0, sz = 0, szz = 0;
    const int nsteps = static_cast<int>(t / lsynctime);
    for (int i = 0; i < n; ++i) {
        Particle p{50.0, y0, z0};
        for (int s = 0; s < nsteps; ++s) step(*m, p, s * lsynctime);
        const double dxm = (p.x - 50.0) / m->com.dxconst * coslat;
        const double dym = (p.y - y0) / m->com.dyconst;
        const double dz = p.z - z0;
        sx += dxm, sxx += dxm * dxm, sy += dym, syy += dym * dym, sz += dz, szz += dz * dz;
    }
    vx = sxx / n - (sx / n) * (sx / n);
    vy = syy / n - (sy / n) * (sy / n);
    vz = szz / n - (sz / n) * (sz / n);
}

double pool_mean_square(const Model& m) {
    double s = 0;
    for (int i = 1; i <= zx::maxrand; ++i) s += double(m.rannumb(i)) * m.rannumb(i);
    return s / zx::maxrand;
}

}  // namespace

// Free-troposphere diffusion gives the horizontal variance 2 D t, stratospheric diffusion the
// vertical variance 2 D t, whatever the synchronisation interval. The pool holds deviates
// clipped at +-3, whose mean square is a little below 1.
TEST(Advection, FreeAtmosphereDiffusionVariance) {
    auto pm = std::make_unique<Model>();
    random_pool(*pm);
    const double msq = pool_mean_square(*pm);
    EXPECT_GT(msq, 0.98);
    EXPECT_LT(msq, 1.0);
    pm.reset();

    const double t = 21600.0;
    const int n = 4000;
    for (int ls : {300, 900, 3600}) {
        double vx, vy, vz;
        diffusion_variances(ls, t, 5000.0f, n, vx, vy, vz);  // troposphere
        const double expected = 2 * 50.0 * t * msq;
        EXPECT_NEAR(vx / expected, 1.0, 0.08) << "lsynctime " << ls;
        EXPECT_NEAR(vy / expected, 1.0, 0.08) << "lsynctime " << ls;
        EXPECT_LT(vz, 1e-6);
        diffusion_variances(ls, t, 20000.0f, n, vx, vy, vz);  // stratosphere
        EXPECT_NEAR(vz / (2 * 1.0 * t * msq), 1.0, 0.08) << "lsynctime " << ls;
        EXPECT_LT(vx, 1e-6);
    }
}

// A particle reflected at the ground and one driven into the model top stay inside the column.
TEST(Advection, GroundAndTopKeepParticlesInside) {
    auto m = std::make_unique<Model>();
    regional_grid(*m, 20, 20, 1.0f, 1.0f, 0.0f, 40.0f);
    random_pool(*m);
    fill_wind(*m, [](double, double, double& u, double& v) { u = v = 0; }, 500.0f);
    plain_settings(*m, 1, 900, 0);
    for (int n = 1; n <= 2; ++n)
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 20; ++i)
                for (int k = 1; k <= m->com.nz; ++k) m->com.ww(i, j, k, n) = -5.0f;
    Particle down{10.0, 10.0, 1000.0f};
    step(*m, down, 0);  // 4500 m down from 1000 m: mirrored at the ground
    EXPECT_GE(down.z, 0.0f);
    EXPECT_LE(down.z, 500.0f);
    for (int n = 1; n <= 2; ++n)
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 20; ++i)
                for (int k = 1; k <= m->com.nz; ++k) m->com.ww(i, j, k, n) = 5.0f;
    Particle up{10.0, 10.0, 28000.0f};
    step(*m, up, 0);
    EXPECT_LT(up.z, m->com.height[m->com.nz]);
    EXPECT_GT(up.z, m->com.height[m->com.nz] - 1.0f);
}

// ------------------------------------------------------------------------------------------
// The whole program on synthetic GRIB files: a point release above the mixed layer in a
// uniform westerly of 10 m/s. The centre of the gridded concentration (forward) or residence
// time (backward) of each averaging interval lies U t / (R cos(lat)) east (west) of the point.

#include <filesystem>
#include <fstream>

#include "../tools/zxread/zxread.hpp"
#include "testutil.hpp"

namespace {

namespace fs = std::filesystem;

void make_case(const TempDir& d, const std::string& direction) {
    const std::string src = source_dir() + "/tests/data/";
    fs::create_directories(d.file("options"));
    fs::create_directories(d.file("output"));
    fs::create_directories(d.file("meteo"));
    fs::copy(src + "entry/options/SPECIES", d.file("options/SPECIES"),
             fs::copy_options::recursive);
    for (const char* f : {"surfdata.t", "surfdepo.t"})
        fs::copy(src + "entry/options/" + f, d.file(std::string("options/") + f));
    for (const char* f : {"OUTGRID", "RECEPTORS"})
        fs::copy(src + "timeloop/" + f, d.file(std::string("options/") + f));
    for (const char* f : {"COMMAND", "RELEASES"})
        fs::copy(src + "timeloop/" + direction + "/" + f, d.file(std::string("options/") + f));
    {
        // an empty land-use inventory: one record of 1200 x 600 x 3 bytes
        std::ofstream o(d.file("options/IGBP_int1.dat"), std::ios::binary);
        const unsigned char len[4] = {0x80, 0xf5, 0x20, 0x00};
        o.write(reinterpret_cast<const char*>(len), 4);
        const std::string zeros(2160000, '\0');
        o.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        o.write(reinterpret_cast<const char*>(len), 4);
    }
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
    const auto g = run_command(tool_bin("metgen") +
                                   " --out meteo --kind ecmwf --edition 1 --nx 31 --ny 11 --lon0 0"
                                   " --lat0 40 --dx 1 --dy 1 --nlev 20 --start 2012010100"
                                   " --step-hours 3 --count 5 --wind uniform:10,0",
                               d.path);
    ASSERT_EQ(g.status, 0) << g.err;
}

// Mass-weighted mean longitude of one gridded field.
double centre_lon(const zxr::Header& h, const zxr::FieldBlock& b) {
    double s = 0, w = 0;
    for (int kz = 1; kz <= h.numzgrid; ++kz)
        for (int jy = 0; jy < h.numygrid; ++jy)
            for (int ix = 0; ix < h.numxgrid; ++ix) {
                const float v = b.field[ix + jy * h.numxgrid + (kz - 1) * h.numxgrid * h.numygrid];
                const double m = v * zxr::cell_area(h, jy) * zxr::layer_thickness(h, kz);
                s += m * (h.outlon0 + (ix + 0.5) * h.dxout);
                w += m;
            }
    return w > 0 ? s / w : -999.0;
}

void check_run(const std::string& direction, double lon0, int sign) {
    TempDir d;
    make_case(d, direction);
    const auto r = run_command(zephyrax_bin() + " pathnames", d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("CONGRATULATIONS"), std::string::npos) << r.out;
    const auto h = zxr::read_header(d.file("output/header"));
    const auto dates = zxr::read_dates(d.file("output/dates"));
    ASSERT_EQ(dates.size(), 12u);
    const double per_s = 10.0 / (kRearth * std::cos(45.0 * kPi / 180)) * 180 / kPi;
    const std::string prefix = direction == "forward" ? "grid_conc_" : "grid_time_";
    for (std::size_t k = 0; k < dates.size(); ++k) {
        const auto g = zxr::read_grid_file(d.file("output/" + prefix + dates[k] + "_001"), h);
        // the averaging interval of the k-th output is centred 1800 s before its end
        const double t = 3600.0 * (k + 1) - 1800.0;
        EXPECT_NEAR(centre_lon(h, g.at(h, 1, 1)), lon0 + sign * per_s * t, 0.05)
            << direction << " output " << dates[k];
    }
}

}  // namespace

TEST(EndToEnd, UniformWindMovesThePlumeForward) { check_run("forward", 5.0, 1); }

TEST(EndToEnd, UniformWindMovesTheSensitivityBackward) { check_run("backward", 15.0, -1); }

// A new particle above the mixing height starts without vertical velocity, with the whole
// interval as its time step and mesoscale memories scaled by the grid spread; one exactly at
// the mixing height counts as inside the boundary layer.
TEST(Initialize, AboveAndAtTheMixingHeight) {
    auto m = std::make_unique<Model>();
    regional_grid(*m, 20, 20, 1.0f, 1.0f, 0.0f, 40.0f);
    random_pool(*m);
    fill_wind(*m, [](double, double lon, double& u, double& v) { u = lon; v = 0; }, 800.0f);
    plain_settings(*m, 1, 900, 0);
    m->com.mintime = 200;  // above ctl x 600 s
    int ldt = -1;
    float up = 9, vp = 9, wp = 9, us = 9, vs = 9, ws = 9;
    int16_t cbt = -1;
    zx::initialize(zx::move_inputs(*m), m->interpol, m->hanna, m->rnd, 0, ldt, up, vp, wp, us, vs,
                   ws, 5.5, 5.5, 3000.0f, cbt);
    EXPECT_EQ(ldt, 900);
    EXPECT_EQ(wp, 0.0f);
    EXPECT_EQ(cbt, 1);
    EXPECT_LE(std::abs(up), 0.9f);  // 0.3 x a deviate within +-3
    EXPECT_EQ(vs, 0.0f);            // no spread of v
    EXPECT_GT(m->interpol.usig, 0.0f);
    EXPECT_LE(std::abs(us), 3.0f * m->interpol.usig);
    zx::initialize(zx::move_inputs(*m), m->interpol, m->hanna, m->rnd, 0, ldt, up, vp, wp, us, vs,
                   ws, 5.5, 5.5, 800.0f, cbt);
    EXPECT_EQ(ldt, 200);  // boundary-layer branch: its time step is at least mintime
}
