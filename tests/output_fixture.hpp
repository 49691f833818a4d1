// A model state for the gridded-output tests, set up directly: a global 2-degree
// meteorological grid with an exponential density profile, an output grid, one species, one
// release point and a small particle store.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "output/output.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

namespace zxtest {

struct OutGridSpec {
    float lon0 = -20.0f, lat0 = 30.0f, dx = 1.0f, dy = 1.0f;
    int nx = 40, ny = 20;
    std::vector<float> heights = {100.0f, 500.0f, 1000.0f, 3000.0f};
};

// Meteorological grid: global, 2 degrees, columns from -180, rows from -90; levels up to
// 20 km; air density 1.2 exp(-z / 8000) kg/m3, dry air 1 % less; flat terrain.
inline void setup_met(zx::Model& m) {
    zx::com_mod& c = m.com;
    c.xlon0 = -180.0f;
    c.ylat0 = -90.0f;
    c.dx = 2.0f;
    c.dy = 2.0f;
    c.nx = 181;
    c.ny = 91;
    c.nxmin1 = 180;
    c.nymin1 = 90;
    c.nz = 10;
    const float h[] = {0, 100, 300, 600, 1000, 2000, 4000, 7000, 10000, 20000};
    for (int k = 1; k <= c.nz; ++k) c.height[k] = h[k - 1];
    c.memind[1] = 1;
    c.memind[2] = 2;
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= c.nz; ++k)
            for (int jy = 0; jy < zx::nymax; ++jy)
                for (int ix = 0; ix < zx::nxmax; ++ix) {
                    const float rho = 1.2f * std::exp(-c.height[k] / 8000.0f);
                    c.rho(ix, jy, k, s) = rho;
                    c.rho_dry(ix, jy, k, s) = 0.99f * rho;
                }
}

inline void setup_outgrid(zx::Model& m, const OutGridSpec& g) {
    zx::com_mod& c = m.com;
    c.outlon0 = g.lon0;
    c.outlat0 = g.lat0;
    c.dxout = g.dx;
    c.dyout = g.dy;
    c.numxgrid = g.nx;
    c.numygrid = g.ny;
    c.numzgrid = static_cast<int>(g.heights.size());
    c.xoutshift = c.xlon0 - c.outlon0;
    c.youtshift = c.ylat0 - c.outlat0;
    m.outg.outheight.allocate(zx::Bounds{1, c.numzgrid});
    m.outg.outheighthalf.allocate(zx::Bounds{1, c.numzgrid});
    for (int k = 1; k <= c.numzgrid; ++k) m.outg.outheight(k) = g.heights[k - 1];
}

// Run settings of a forward run from 2012-01-01 00 UTC with one species and `npoints`
// release points, output into dir.
inline void setup_run(zx::Model& m, const std::string& dir, int ldirect = 1, int npoints = 1) {
    zx::com_mod& c = m.com;
    c.path[2] = dir + "/";
    c.length[2] = static_cast<int>(c.path[2].size());
    c.zephversion = "ZEPHYRAX test version   ";
    c.ldirect = ldirect;
    c.ibdate = 20120101;
    c.ibtime = 0;
    c.iedate = 20120102;
    c.ietime = 0;
    c.bdate = ldirect == 1 ? zx::juldate(c.ibdate, c.ibtime) : zx::juldate(c.iedate, c.ietime);
    c.loutstep = c.loutaver = 10800;
    c.loutsample = c.lsynctime = c.lsynctime_eff = 900;
    c.loutstep_dir = ldirect * 10800;
    c.loutaver_dir = ldirect * 10800;
    c.loutsample_dir = ldirect * 900;
    c.lsynctime_dir = ldirect * 900;
    c.iout_kind = 1;
    c.ind_source = 1;
    c.ind_receptor = 1;
    c.ind_samp = 0;
    c.nspec = 1;
    c.species[1] = "TRACER";
    c.weightmolar[1] = 29.0f;
    c.nageclass = 1;
    c.lage[1] = 999999999;
    c.numpoint = npoints;
    c.ioutputforeachrelease = ldirect == 1 ? 0 : 1;
    c.maxpointspec_act = c.ioutputforeachrelease == 1 ? npoints : 1;
    c.compoint.assign(1002, std::string());
    zx::point_mod& p = m.point;
    const zx::Bounds P{1, npoints};
    p.ireleasestart.allocate(P);
    p.ireleaseend.allocate(P);
    p.npart.allocate(P);
    p.kindz.allocate(P);
    p.xpoint1.allocate(P);
    p.xpoint2.allocate(P);
    p.ypoint1.allocate(P);
    p.ypoint2.allocate(P);
    p.zpoint1.allocate(P);
    p.zpoint2.allocate(P);
    p.xmass.allocate(P, zx::Bounds{1, zx::maxspec});
    for (int i = 1; i <= npoints; ++i) {
        p.ireleasestart(i) = 0;
        p.ireleaseend(i) = ldirect * 3600;
        p.npart(i) = 1000;
        p.kindz(i) = 1;
        p.xpoint1(i) = 80.0 + i;
        p.xpoint2(i) = 81.0 + i;
        p.ypoint1(i) = 60.0;
        p.ypoint2(i) = 61.0;
        p.zpoint1(i) = 0.0f;
        p.zpoint2(i) = 100.0f;
        p.xmass(i, 1) = 1.0f;
        if (i <= 1000) c.compoint[static_cast<std::size_t>(i)] = "POINT" + std::to_string(i);
    }
}

// Meteorological grid units of a longitude and latitude.
inline double gx(const zx::Model& m, double lon) { return (lon - m.com.xlon0) / m.com.dx; }
inline double gy(const zx::Model& m, double lat) { return (lat - m.com.ylat0) / m.com.dy; }

// Puts particle slot i at (lon, lat, z) with mass xm, due at itime, released at itramem.
inline void put_particle(zx::Model& m, int i, double lon, double lat, float z, float xm,
                         int itime, int itramem) {
    zx::com_mod& c = m.com;
    c.itra1(i) = itime;
    c.itramem(i) = itramem;
    c.npoint(i) = 1;
    c.nclass(i) = 1;
    c.xtra1(i) = gx(m, lon);
    c.ytra1(i) = gy(m, lat);
    c.ztra1(i) = z;
    c.xmass1(i, 1) = xm;
    if (i > c.numpart) c.numpart = i;
}

// Deterministic uniform numbers in [0, 1).
struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed) {}
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// A run with meteorology, settings and one output grid laid out, in a temporary output
// directory.
struct OutputCase : ::testing::Test {
    TempDir dir;
    zx::Model m;
    OutGridSpec g;

    void init(int ldirect = 1, int npoints = 1, int nslots = 2000) {
        setup_met(m);
        setup_run(m, dir.path, ldirect, npoints);
        setup_outgrid(m, g);
        zx::com_mod_allocate_part(m.com.slots(), m.com.settings(), nslots);
        quiet([&] {
            zx::outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(),
                             m.com.releases(), m.com.outnums(), m.com.receptors(), m.outg, m.unc,
                             m.flux);
        });
    }
    // Runs f with standard output captured; returns what it printed.
    template <class F>
    std::string quiet(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // Samples every particle at the times of one averaging interval from tstart to tend
    // (weights 0.5 at both ends), the particles standing still; returns outnum.
    float sample_interval(int tstart, int tend, int step) {
        float outnum = 0;
        for (int t = tstart; m.com.ldirect * t <= m.com.ldirect * tend; t += step) {
            for (int i = 1; i <= m.com.numpart; ++i) m.com.itra1(i) = t;
            const float w = (t == tstart || t == tend) ? 0.5f : 1.0f;
            zx::conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, t, w);
            outnum += w;
        }
        return outnum;
    }
};

}  // namespace zxtest
