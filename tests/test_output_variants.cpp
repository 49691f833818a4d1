// The binary variants of the gridded output: surface-only fields, per-release files of
// backward runs, the nested grid's field files and the initial-condition fields, read back
// with the independent reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../tools/zxread/zxread.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

using namespace zx;
using namespace zxtest;

namespace {

// The tests place particles or set accumulator cells by hand, call one of the output writers, and
// compare what the reader finds in the file with the mass that was put in. The fixture's model m,
// grid g and directory dir carry the state between these steps. Here scatter gives the expected
// mass and volsum_level1 the mass held in a file. Grid settings must be in place before the output
// arrays are set up, and a header must exist before a field file can be decoded, because the
// reader takes its dimensions from it.
struct Variants : OutputCase {
    // Half-open on both axes: the west and south edges count as inside, the east and north edges
    // do not.
    bool inside(double lon, double lat) const {
        return lon >= g.lon0 && lon < g.lon0 + g.nx * g.dx && lat >= g.lat0 &&
               lat < g.lat0 + g.ny * g.dy;
    }
    // n particles over the grid at all levels; returns the mass inside the lowest layer.
    double scatter(int n, int itime, float zmax = 2000.0f) {
        // The seed is fixed, so calls with the same n and zmax place the same particles and return
        // the same mass. Longitude, latitude, height and mass are drawn in that order; an extra
        // draw would shift all later values.
        Lcg r{4242ULL};
        double low = 0;
        for (int i = 1; i <= n; ++i) {
            // The range starts west and south of the grid corner at -20, 30, so some particles
            // miss the grid and must not show up in the file.
            const double lon = -24 + 48 * r.next(), lat = 28 + 24 * r.next();
            const float z = static_cast<float>(zmax * r.next());
            const float xm = static_cast<float>(0.5 + r.next());
            put_particle(m, i, lon, lat, z, xm, itime, itime);
            // The sum takes the mass after its conversion to float, the same value the particle is
            // given, so rounding does not separate the expected mass from the written one.
            if (inside(lon, lat) && z < g.heights[0]) low += xm;
        }
        return low;
    }
    // Turns a written field back into mass: values are stored times 1e12, so each is scaled by
    // 1e-12 and multiplied by its cell volume. The field is flat with x running fastest, while
    // volume takes zero-based x and y and a level counted from 1. With nx = 20, cell (5, 6) is
    // element 125.
    double volsum_level1(const std::vector<float>& field, const FArray<float, 3>& volume,
                         int nx, int ny) {
        double s = 0;
        for (int jy = 0; jy < ny; ++jy)
            for (int ix = 0; ix < nx; ++ix)
                s += field[static_cast<size_t>(ix + jy * nx)] * 1e-12 * volume(ix, jy, 1);
        return s;
    }
};

}  // namespace

TEST_F(Variants, SurfaceOnlyFieldsAndTheirHeader) {
    init();
    m.com.surf_only = 1;
    m.com.iout_kind = 3;
    m.com.wetdep = true;
    m.com.numreceptor = 1;
    m.com.receptorname[1] = "R";
    m.com.xreceptor[1] = static_cast<float>(gx(m, 0.0));
    m.com.yreceptor[1] = static_cast<float>(gy(m, 40.0));
    m.com.receptorarea[1] = 1e10f;
    m.unc.wetgridunc(5, 6, 1, 1, 1, 1) = 3.0f;
    write_file(dir.file("dates"), "20111231000000\n");  // an earlier run's list is extended
    writeheader_surf(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header_grid_time"));
    ASSERT_EQ(h.numzgrid, 1);

    for (int k = 1; k <= 2; ++k) {
        const int tend = 10800 * k;
        const double low = scatter(1500, tend - 10800);
        const float outnum = sample_interval(tend - 10800, tend, 900);
        float a = -1, b = -1, c = -1;
        quiet([&] {
            concoutput_surf(output_view(m.com), m.com.receptors(), m.com.open(), m.com.report(),
                            m.point, m.outg, m.unc, tend, outnum, a, b, c);
        });
        EXPECT_EQ(a, 0.0f);
        for (std::size_t i = 0; i < m.unc.gridunc.size(); ++i)
            ASSERT_EQ(m.unc.gridunc.data()[i], 0.0f);

        const std::string stamp = k == 1 ? "20120101030000_001" : "20120101060000_001";
        const auto f = zxr::read_grid_file(dir.file("grid_conc_" + stamp), h);
        EXPECT_EQ(f.nrecords, 13u);
        EXPECT_EQ(f.itime, tend);
        const auto& bl = f.at(h, 1, 1);
        // The lowest layer holds the particle mass below its top.
        EXPECT_NEAR(volsum_level1(bl.field, m.outg.volume, g.nx, g.ny) / low, 1.0, 1e-5);
        EXPECT_FLOAT_EQ(bl.wet[static_cast<size_t>(5 + 6 * g.nx)], 3.0e12f / m.outg.area(5, 6));
        EXPECT_TRUE(bl.raw_dry.values.empty());  // no dry deposition in this run: empty
        const auto p = zxr::read_grid_file(dir.file("grid_pptv_" + stamp), h);
        EXPECT_EQ(p.nrecords, 13u);
        EXPECT_EQ(p.at(h, 1, 1).wet, bl.wet);
    }
    EXPECT_EQ(zxr::read_dates(dir.file("dates")),
              (std::vector<std::string>{"20111231000000", "20120101030000", "20120101060000"}));
    EXPECT_FALSE(file_exists(dir.file("dates.bak")));
    const auto fd = zxr::read_factor_drygrid(dir.file("factor_drygrid"), h);
    ASSERT_EQ(fd.size(), 2u);
    EXPECT_NEAR(fd[1][0], 1.0f / 0.99f, 1e-5f);
    m.com.unitoutrecept.reset();
    m.com.unitoutreceptppt.reset();
    EXPECT_EQ(zxr::read_receptor_file(dir.file("receptor_conc"), 1).times.size(), 2u);
    EXPECT_EQ(zxr::read_receptor_file(dir.file("receptor_pptv"), 1).times.size(), 2u);
    EXPECT_EQ(zxr::read_factor_dryreceptor(dir.file("factor_dryreceptor")).size(), 2u);
}

TEST_F(Variants, SurfaceOnlyIndexOfTheFirstLevelAndCheckpoints) {
    g.nx = 4;
    g.ny = 3;
    init();
    m.com.surf_only = 1;
    m.unc.gridunc(1, 2, 1, 1, 1, 1, 1) = 1.0f;  // cell (1, 2) of a 4 x 3 grid
    m.unc.gridunc(2, 2, 3, 1, 1, 1, 1) = 5.0f;  // above the first level: not written
    m.com.verbosity = 1;
    float a, b, c;
    const std::string out = quiet([&] {
        concoutput_surf(output_view(m.com), m.com.receptors(), m.com.open(), m.com.report(),
                        m.point, m.outg, m.unc, 10800, 1.0f, a, b, c);
    });
    for (const char* label : {" inside concoutput_surf ", " concoutput_surf 2",
                              " concoutput_surf 3 (sd)", " concoutput_surf 4 (output)",
                              " concoutput_surf (Concentrations)", " SYSTEM_CLOCK"})
        EXPECT_NE(out.find(label), std::string::npos) << label << "\n" << out;
    const auto recs = zxr::read_records(dir.file("grid_conc_20120101030000_001"));
    ASSERT_EQ(recs.size(), 13u);
    zxr::Cursor starts(recs[10], "run starts");
    EXPECT_EQ(starts.i4(), 21);  // 1 + 2 * 4 + 12
    EXPECT_EQ(recs[12].size(), 4u);

    m.com.verbosity = 2;
    const std::string out2 = quiet([&] {
        concoutput_surf(output_view(m.com), m.com.receptors(), m.com.open(), m.com.report(),
                        m.point, m.outg, m.unc, 21600, 1.0f, a, b, c);
    });
    EXPECT_EQ(out2.find("SYSTEM_CLOCK"), std::string::npos) << out2;
}

TEST_F(Variants, NestedSurfaceAndFullFieldFiles) {
    setup_met(m);
    setup_run(m, dir.path);
    g.lon0 = 0;
    setup_outgrid(m, g);
    m.com.nested_output = 1;
    m.com.outlon0n = -10;
    m.com.outlat0n = 40;
    m.com.dxoutn = m.com.dyoutn = 0.25f;
    m.com.numxgridn = 20;
    m.com.numygridn = 16;
    m.com.xoutshiftn = m.com.xlon0 - m.com.outlon0n;
    m.com.youtshiftn = m.com.ylat0 - m.com.outlat0n;
    com_mod_allocate_part(m.com.slots(), m.com.settings(), 3);
    quiet([&] {
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
        outgrid_init_nest(m.com.settings(), m.com.grid(), m.com.fields(), m.com.releases(),
                          m.com.outnums(), m.outg, m.unc);
    });
    writeheader_nest(output_view(m.com), m.com, m.point, m.outg);
    writeheader_nest_surf(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header hn = zxr::read_header(dir.file("header_nest"));
    const zxr::Header hs = zxr::read_header(dir.file("header_nest_grid_time"));

    auto sample = [&] {
        put_particle(m, 1, -7.1, 41.3, 10.0f, 2.0f, 0, 0);    // only in the nest
        put_particle(m, 2, -8.2, 42.6, 700.0f, 1.0f, 0, 0);   // the nest's third layer
        put_particle(m, 3, 10.5, 40.5, 10.0f, 3.0f, 0, 0);    // only in the mother grid
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    };
    // Full vertical resolution.
    sample();
    float a, b, c;
    concoutput(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc, 3600,
               1.0f, a, b, c);
    concoutput_nest(output_view(m.com), m.com, m.point, m.outg, m.unc, 3600, 1.0f);
    const auto f = zxr::read_grid_file(dir.file("grid_conc_nest_20120101010000_001"), hn);
    EXPECT_EQ(f.nrecords, 13u);
    const zxr::Totals t = zxr::totals(hn, f.at(hn, 1, 1));
    EXPECT_NEAR(t.field_volsum, 3.0, 1e-5);
    for (std::size_t i = 0; i < m.unc.griduncn.size(); ++i) ASSERT_EQ(m.unc.griduncn.data()[i], 0.0f);
    EXPECT_EQ(zxr::read_factor_drygrid(dir.file("factor_drygrid_nest"), hn).size(), 1u);
    EXPECT_EQ(zxr::read_dates(dir.file("dates")).size(), 1u);  // the nest adds no line

    // Surface only: the nest's lowest layer, its own density-ratio file, no dates line.
    sample();
    quiet([&] {
        concoutput_surf(output_view(m.com), m.com.receptors(), m.com.open(), m.com.report(),
                        m.point, m.outg, m.unc, 7200, 1.0f, a, b, c);
        concoutput_surf_nest(output_view(m.com), m.point, m.outg, m.unc, 7200, 1.0f);
    });
    const auto s = zxr::read_grid_file(dir.file("grid_conc_nest_20120101020000_001"), hs);
    EXPECT_EQ(s.nrecords, 13u);
    EXPECT_NEAR(volsum_level1(s.at(hs, 1, 1).field, m.outg.volumen, 20, 16), 2.0, 1e-5);
    EXPECT_EQ(zxr::read_dates(dir.file("dates")).size(), 2u);
    // one 3-D field of the full output, then one of the lowest level
    EXPECT_EQ(zxr::read_records(dir.file("factor_drygrid_nest")).size(), 8u);
    for (std::size_t i = 0; i < m.unc.griduncn.size(); ++i) ASSERT_EQ(m.unc.griduncn.data()[i], 0.0f);
}

TEST_F(Variants, PerReleaseFilesOfABackwardRun) {
    init(-1, 3);
    m.com.surf_only = 1;
    m.com.linversionout = 1;
    // Release 1 emits at the start, release 2 from 3 h before the end of the first interval
    // on (selected only from the second output on), release 3 starts in the same second as 1.
    point_mod& p = m.point;
    p.ireleasestart(1) = -3600;
    p.ireleaseend(1) = 0;
    p.ireleasestart(2) = -21600;
    p.ireleaseend(2) = -14400;
    p.ireleasestart(3) = -3600;
    p.ireleaseend(3) = 0;
    for (int kp = 1; kp <= 3; ++kp) p.xmass(kp, 1) = static_cast<float>(kp);
    write_file(dir.file("dates"), "20111231000000   \n20111231030000\n");
    write_file(dir.file("factor_drygrid"), "an earlier run's file");
    writeheader_surf(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header_grid_time"));

    auto sample_points = [&](int t0) {
        // 300 particles of each point, all in the lowest layer inside the grid
        Lcg r{4242ULL};
        for (int i = 1; i <= 900; ++i) {
            const int kp = (i - 1) / 300 + 1;
            put_particle(m, i, -15 + 30 * r.next(), 32 + 15 * r.next(), 50.0f,
                         static_cast<float>(kp) / 300.0f, t0, t0);
            m.com.npoint(i) = kp;
        }
        return sample_interval(t0, t0 - 10800, -900);
    };
    float a, b, c;
    std::string out = quiet([&] {
        concoutput_inversion(output_view(m.com), m.com.receptors(), m.com.report(), m.point, m.outg,
                             m.unc, -10800, sample_points(0), a, b, c);
    });
    EXPECT_NE(out.find(" warning: replacing old dates file"), std::string::npos) << out;
    EXPECT_NE(out.find(" lstartrel =  T T T"), std::string::npos) << out;
    EXPECT_NE(out.find(" after writing output files: lstart =  F"), std::string::npos) << out;
    for (std::size_t i = 0; i < m.unc.gridunc.size(); ++i) ASSERT_EQ(m.unc.gridunc.data()[i], 0.0f);
    out = quiet([&] {
        concoutput_inversion(output_view(m.com), m.com.receptors(), m.com.report(), m.point, m.outg,
                             m.unc, -21600, sample_points(-10800), a, b, c);
    });
    EXPECT_NE(out.find(" lstartrel =  F T F"), std::string::npos) << out;

    // Release 1 and 3 share the file of their start; release 2 has its own from the second
    // output on. Each block holds its release's residence times only.
    const auto r13 = zxr::read_release_file(dir.file("grid_time_20120101230000_001"), h);
    ASSERT_EQ(r13.size(), 4u);  // two output times, releases 1 and 3 at each
    EXPECT_EQ(r13[0].date, 20120101);
    EXPECT_EQ(r13[0].time, 210000);
    EXPECT_EQ(r13[2].time, 180000);
    const auto r2 = zxr::read_release_file(dir.file("grid_time_20120101180000_001"), h);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r2[0].time, 180000);
    auto total = [](const zxr::ReleaseBlock& b) {
        double s = 0;
        for (float v : b.fields[0]) s += v;
        return s;
    };
    // |loutaver| x (particle mass / released mass) summed: a third of each point's share.
    for (const auto& b : r13) EXPECT_NEAR(total(b) / 10800.0, 1.0, 1e-4);
    EXPECT_NEAR(total(r2[0]) / 10800.0, 1.0, 1e-4);
    // The reader program walks the file block by block.
    const RunResult rr = run_command(tool_bin("zxread") + " release '" +
                                     dir.file("grid_time_20120101230000_001") + "' '" +
                                     dir.file("header_grid_time") + "'");
    EXPECT_EQ(rr.status, 0) << rr.err;
    EXPECT_NE(rr.out.find("output 20120101 180000 age class 1: cells"), std::string::npos)
        << rr.out;

    EXPECT_EQ(read_file(dir.file("releases_out")),
              "20120101230000_001\n20120101180000_001\n");
    EXPECT_EQ(read_file(dir.file("dates.old")), "20111231000000\n20111231030000\n");
    EXPECT_EQ(zxr::read_dates(dir.file("dates")),
              (std::vector<std::string>{"20120101210000", "20120101180000"}));
    EXPECT_EQ(zxr::read_factor_drygrid(dir.file("factor_drygrid"), h).size(), 2u);
}

TEST_F(Variants, InitialConditionFields) {
    init(-1, 2);
    m.com.linit_cond_eff = 2;
    quiet([&] {
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    });
    ASSERT_TRUE(m.unc.init_cond.allocated());
    m.point.xmass(1, 1) = 2.0f;
    m.point.xmass(2, 1) = 4.0f;
    const int tend = -21600;
    Lcg r{4242ULL};
    double inside_mass[3] = {};
    for (int i = 1; i <= 400; ++i) {
        const int kp = i % 2 + 1;
        const double lon = -28 + 56 * r.next(), lat = 24 + 32 * r.next();
        const float z = static_cast<float>(3500 * r.next());
        put_particle(m, i, lon, lat, z, 0.01f * kp, tend, -3600);
        m.com.npoint(i) = kp;
        if (inside(lon, lat) && z < 3000.0f) inside_mass[kp] += 0.01 * kp;
    }
    put_particle(m, 401, 0, 40, 10.0f, 5.0f, tend + 900, 0);  // not due at this time
    for (int i = 1; i <= m.com.numpart; ++i)
        initial_cond_calc(output_view(m.com), m.com, m.outg, m.unc, tend, i);
    initial_cond_output(output_view(m.com), m.point, m.outg, m.unc, tend);

    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    const auto f = zxr::read_initial_file(dir.file("grid_initial_001"), h);
    EXPECT_EQ(f.nrecords, 1u + 12u * 2u);
    EXPECT_EQ(f.itime, tend);
    ASSERT_EQ(f.fields.size(), 2u);
    for (int kp = 1; kp <= 2; ++kp) {
        double s = 0;
        for (float v : f.fields[static_cast<size_t>(kp - 1)]) s += v;
        // the ending mass of each release per released quantity
        EXPECT_NEAR(s * m.point.xmass(kp, 1) / inside_mass[kp], 1.0, 1e-5) << kp;
    }

    // Per release: the file carries the release start in its name, the output time inside.
    m.point.ireleasestart(2) = -7200;
    const std::string out = quiet(
        [&] { initial_cond_output_inversion(output_view(m.com), m.point, m.outg, m.unc, tend); });
    EXPECT_NE(out.find(" listartrel =  T T"), std::string::npos) << out;
    const auto f1 = zxr::read_initial_release_file(dir.file("grid_initial_20120102000000_001"), h);
    EXPECT_EQ(f1.date, 20120101);
    EXPECT_EQ(f1.time, 180000);
    const auto f2 = zxr::read_initial_release_file(dir.file("grid_initial_20120101220000_001"), h);
    EXPECT_EQ(f2.fields[0], f.fields[1]);
    EXPECT_EQ(f1.fields[0], f.fields[0]);
    const RunResult rr =
        run_command(tool_bin("zxread") + " initial '" + dir.file("grid_initial_001") + "'");
    EXPECT_EQ(rr.status, 0) << rr.err;
    EXPECT_NE(rr.out.find("release 2: cells"), std::string::npos) << rr.out;
}

TEST_F(Variants, InitialConditionsDividedByTheAirDensity) {
    init(-1, 1);
    m.com.linit_cond_eff = 1;
    quiet([&] {
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
    });
    // One particle at the centre of a cell in the lowest layer, one outside the grid.
    put_particle(m, 1, -20 + 10.5, 30 + 5.5, 0.0f, 1.2f, -3600, 0);
    put_particle(m, 2, 60.0, 40.0, 10.0f, 1.0f, -3600, 0);
    // A particle that has just left the meteorological domain adds nothing either.
    put_particle(m, 3, 0, 40, 10.0f, 1.0f, -3600, 0);
    m.com.xtra1(3) = -3.5;
    m.com.ytra1(3) = 95.0;
    for (int i = 1; i <= 3; ++i)
        initial_cond_calc(output_view(m.com), m.com, m.outg, m.unc, -3600, i);
    double total = 0;
    for (std::size_t k = 0; k < m.unc.init_cond.size(); ++k) total += m.unc.init_cond.data()[k];
    // at the ground the air density of the test atmosphere is 1.2 kg/m3
    EXPECT_NEAR(total, 1.0, 1e-6);
    EXPECT_NEAR(m.unc.init_cond(10, 5, 1, 1, 1), 1.0, 1e-6);
}

TEST_F(Variants, SurfaceAndPerReleaseWritersReadStorageSlotTwo) {
    // The later time level sits in slot 1; its dry air is 2 % lighter, slot 2's 1 %.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        Model mm;
        TempDir d;
        setup_met(mm);
        setup_run(mm, d.path, variant == 0 ? 1 : -1, 1);
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        testing::internal::CaptureStdout();
        outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                     mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                     mm.flux);
        mm.com.memind[1] = 2;
        mm.com.memind[2] = 1;
        for (int k = 1; k <= mm.com.nz; ++k)
            for (int jy = 0; jy < nymax; ++jy)
                for (int ix = 0; ix < nxmax; ++ix)
                    mm.com.rho_dry(ix, jy, k, 1) = 0.98f * mm.com.rho(ix, jy, k, 1);
        float a, b, c;
        if (variant == 0)
            concoutput_surf(output_view(mm.com), mm.com.receptors(), mm.com.open(), mm.com.report(),
                            mm.point, mm.outg, mm.unc, 10800, 1.0f, a, b, c);
        else
            concoutput_inversion(output_view(mm.com), mm.com.receptors(), mm.com.report(), mm.point,
                                 mm.outg, mm.unc, -10800, 1.0f, a, b, c);
        testing::internal::GetCapturedStdout();
        writeheader_surf(output_view(mm.com), mm.com, mm.point, mm.outg);
        const zxr::Header h = zxr::read_header(d.file("header_grid_time"));
        const auto fd = zxr::read_factor_drygrid(d.file("factor_drygrid"), h);
        ASSERT_EQ(fd.size(), 1u);
        EXPECT_NEAR(fd[0][0], 1.0f / 0.99f, 1e-5f);
    }
}
