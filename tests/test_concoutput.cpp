// Sampling and gridded binary output: mass closure, residence times, deposition, mixing
// ratios, receptors and the side files of an output time, read back with the independent
// reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <omp.h>

#include "../tools/zxread/zxread.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "shared/errors.hpp"

using namespace zx;
using namespace zxtest;

namespace {

struct Out : OutputCase {
    void output(int itime, float outnum) {
        float a, b, c;
        concoutput(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc,
                   itime, outnum, a, b, c);
        unc[0] = a;
        unc[1] = b;
        unc[2] = c;
    }
    zxr::Header header() {
        writeheader(output_view(m.com), m.com, m.point, m.outg);
        return zxr::read_header(dir.file("header"));
    }
    float unc[3] = {};
};

// West and south edges belong to the grid, east and north edges do not, so a point on the border
// between two cells is counted once.
bool inside(const OutGridSpec& g, double lon, double lat) {
    return lon >= g.lon0 && lon < g.lon0 + g.nx * g.dx && lat >= g.lat0 &&
           lat < g.lat0 + g.ny * g.dy;
}

}  // namespace

// Mass closure over a whole interval: the expected mass is summed while the particles are placed,
// then compared with what the file gives back after sampling, averaging and writing.
TEST_F(Out, MassInTheGridEqualsTheParticleMass) {
    init();
    // Particles scattered over and around the output grid, of every age, some above its top.
    Lcg r{12345ULL};
    const int n = 1500;
    double mass_in = 0;
    for (int i = 1; i <= n; ++i) {
        // Longitudes run from -26 to 26 and latitudes from 26 to 54, while the grid covers -20 to
        // 20 and 30 to 50, so a good share of the particles lies outside and must not leak in.
        const double lon = -26 + 52 * r.next(), lat = 26 + 28 * r.next();
        const float z = static_cast<float>(3600 * r.next());
        const float xm = static_cast<float>(0.5 + r.next());
        // Ages reach 30000 s, well past the 10800 s at which a particle starts to be spread over
        // neighbouring cells, so both ways of sampling take part in the sum.
        const int age = static_cast<int>(30000 * r.next());
        put_particle(m, i, lon, lat, z, xm, 0, -age);
        if (inside(g, lon, lat) && z < 3000.0f) mass_in += xm;
    }
    // Keeps the ratio below meaningful: with hardly any mass inside, the division would say
    // nothing.
    ASSERT_GT(mass_in, 100.0);
    // 10800 s in steps of 900 s gives a summed sample weight of 12; output() divides the
    // accumulated samples by it, which turns the sum into a time mean.
    const float outnum = sample_interval(0, 10800, 900);
    EXPECT_FLOAT_EQ(outnum, 12.0f);
    output(10800, outnum);

    const zxr::Header h = header();
    const std::string name = "grid_conc_20120101030000_001";
    ASSERT_TRUE(file_exists(dir.file(name)));
    const zxr::GridFile f = zxr::read_grid_file(dir.file(name), h);
    EXPECT_EQ(f.itime, 10800);
    // One time record, then four records each for the wet, dry and air fields: 1 + 3 x 4 = 13.
    EXPECT_EQ(f.nrecords, 13u);
    const zxr::Totals t = zxr::totals(h, f.at(h, 1, 1));
    // Concentration times cell volume, summed over the cells, gives kilograms again and so can be
    // set against the particle mass directly.
    EXPECT_NEAR(t.field_volsum / mass_in, 1.0, 1e-5);
    EXPECT_EQ(t.wet_cells, 0);  // no deposition in this run
    // The interval's samples are used up; the uncertainty of one class is 0.
    for (std::size_t k = 0; k < m.unc.gridunc.size(); ++k) ASSERT_EQ(m.unc.gridunc.data()[k], 0.0f);
    EXPECT_EQ(unc[0], 0.0f);
    EXPECT_EQ(zxr::read_dates(dir.file("dates")), std::vector<std::string>{"20120101030000"});
    EXPECT_FALSE(file_exists(dir.file("grid_pptv_20120101030000_001")));

    // The reader program prints the same totals.
    const RunResult rr = run_command(tool_bin("zxread") + " totals '" + dir.path + "'");
    EXPECT_EQ(rr.status, 0) << rr.err;
    EXPECT_NE(rr.out.find(name), std::string::npos) << rr.out;
}

TEST_F(Out, KernelKeepsMassAndSpreadsOldParticles) {
    init();
    // A 3-hour-old particle at three quarters of a cell east and one quarter north of the
    // corner of cell (10, 5) is spread over four cells; a younger one stays in its cell.
    const double xl = 10.75, yl = 5.25;
    const double x = (xl * g.dx - m.com.xoutshift) / m.com.dx;
    const double y = (yl * g.dy - m.com.youtshift) / m.com.dy;
    put_particle(m, 1, 0, 0, 50.0f, 1.0f, 0, -10800);
    m.com.xtra1(1) = x;
    m.com.ytra1(1) = y;
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    auto cell = [&](int ix, int jy) { return m.unc.gridunc(ix, jy, 1, 1, 1, 1, 1); };
    EXPECT_FLOAT_EQ(cell(10, 5), 0.5625f);
    EXPECT_FLOAT_EQ(cell(10, 4), 0.1875f);
    EXPECT_FLOAT_EQ(cell(11, 4), 0.0625f);
    EXPECT_FLOAT_EQ(cell(11, 5), 0.1875f);
    m.unc.gridunc.fill(0);
    m.com.itramem(1) = -10799;
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    EXPECT_FLOAT_EQ(cell(10, 5), 1.0f);
    EXPECT_FLOAT_EQ(cell(11, 5), 0.0f);
    // At the centre of a cell the kernel puts everything into that cell.
    m.unc.gridunc.fill(0);
    m.com.itramem(1) = -20000;
    m.com.xtra1(1) = (10.5 * g.dx - m.com.xoutshift) / m.com.dx;
    m.com.ytra1(1) = (5.5 * g.dy - m.com.youtshift) / m.com.dy;
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    EXPECT_FLOAT_EQ(cell(10, 5), 1.0f);
    // Near the grid edge an old particle goes whole into its cell.
    m.unc.gridunc.fill(0);
    m.com.xtra1(1) = (0.3 * g.dx - m.com.xoutshift) / m.com.dx;
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    EXPECT_FLOAT_EQ(cell(0, 5), 1.0f);
}

TEST_F(Out, SamplingRules) {
    // Each case: one particle, a setting, and where its mass must land (level, release slot,
    // amount) or that it adds nothing.
    struct Case {
        const char* name;
        float z;
        int age;
        float weight;
        int ioutputforeachrelease, mdomainfill, maxpointspec_act, npoint;
        int ind_samp;
        float scav;  // deposition weight in the backward dry-deposition mode; > 1 means off
        int kz, kp;  // 0: nothing added
        double expect;
    };
    const double rho1 = 1.2 * std::exp(0.0), rho2 = 1.2f * std::exp(-100.0f / 8000.0f);
    const Case cases[] = {
        {"level top belongs to the next layer", 100.0f, 0, 1, 0, 0, 1, 1, 0, 2, 2, 1, 1.0},
        {"above the grid top", 3000.0f, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0.0},
        {"half weight", 10.0f, 0, 0.5f, 0, 0, 1, 1, 0, 2, 1, 1, 0.5},
        {"older than the last age class", 10.0f, 50000, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0.0},
        {"own release slot", 10.0f, 0, 1, 1, 0, 3, 2, 0, 2, 1, 2, 1.0},
        {"domain filling uses slot 1", 10.0f, 0, 1, 1, 1, 3, 2, 0, 2, 1, 1, 1.0},
        {"stratospheric filling uses slot 1", 10.0f, 0, 1, 1, 2, 3, 2, 0, 2, 1, 1, 1.0},
        {"no slot per release: slot 1", 10.0f, 0, 1, 2, 0, 1, 2, 0, 2, 1, 1, 1.0},
        {"divided by the air density", 50.0f, 0, 1, 0, 0, 1, 1, -1, 2, 1, 1,
         1.0 / ((50 * rho2 + 50 * rho1) / 100)},
        {"no deposition event yet", 10.0f, 0, 1, 0, 0, 1, 1, 0, -1.0f, 0, 0, 0.0},
        {"deposition weight not a number", 10.0f, 0, 1, 0, 0, 1, 1, 0, NAN, 0, 0, 0.0},
        {"deposition weight", 10.0f, 0, 1, 0, 0, 1, 1, 0, 0.25f, 1, 1, 0.25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model mm;
        setup_met(mm);
        setup_run(mm, dir.path, 1, 3);
        mm.com.lage[1] = 40000;
        mm.com.ioutputforeachrelease = k.ioutputforeachrelease;
        mm.com.mdomainfill = k.mdomainfill;
        mm.com.maxpointspec_act = k.maxpointspec_act;
        mm.com.ind_samp = k.ind_samp;
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        if (k.scav <= 1.0f || std::isnan(k.scav)) {
            mm.com.drybkdep = true;
            mm.com.xscav_frac1.allocate(Bounds{1, 2}, Bounds{1, maxspec});
            mm.com.xscav_frac1(1, 1) = k.scav;
        }
        quiet([&] {
            outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        });
        put_particle(mm, 1, 0.5, 40.5, k.z, 1.0f, 0, -k.age);
        mm.com.npoint(1) = k.npoint;
        conccalc(output_view(mm.com), mm.com.slots(), mm.com.receptors(), mm.outg, mm.unc, 0,
                 k.weight);
        double total = 0;
        for (std::size_t i = 0; i < mm.unc.gridunc.size(); ++i) total += mm.unc.gridunc.data()[i];
        if (k.kz == 0) {
            EXPECT_EQ(total, 0.0);
        } else {
            EXPECT_NEAR(mm.unc.gridunc(20, 10, k.kz, 1, k.kp, 1, 1), k.expect, 1e-6 * k.expect);
            EXPECT_NEAR(total, k.expect, 1e-6 * k.expect);
        }
    }
}

// Deposition is put straight into the accumulators, without particles, so the two files differ
// only by what is added between the two outputs.
TEST_F(Out, DepositionIsCumulative) {
    init();
    m.com.wetdep = m.com.drydep = true;
    m.unc.wetgridunc(5, 5, 1, 1, 1, 1) = 2e-3f;
    m.unc.drygridunc(10, 3, 1, 1, 1, 1) = 1e-3f;
    output(10800, 1.0f);
    // Adds to a cell that already holds 2e-3; if output() cleared the deposition fields as it
    // clears the air samples, the second file would show only 1e-3 here.
    m.unc.wetgridunc(5, 5, 1, 1, 1, 1) += 1e-3f;
    m.unc.wetgridunc(7, 8, 1, 1, 1, 1) = 4e-3f;
    output(21600, 1.0f);
    const zxr::Header h = header();
    const auto f1 = zxr::read_grid_file(dir.file("grid_conc_20120101030000_001"), h);
    const auto f2 = zxr::read_grid_file(dir.file("grid_conc_20120101060000_001"), h);
    const auto t1 = zxr::totals(h, f1.at(h, 1, 1)), t2 = zxr::totals(h, f2.at(h, 1, 1));
    EXPECT_NEAR(t1.wet_areasum, 2e-3, 1e-9);
    // 2e-3 + 1e-3 in cell (5, 5) plus 4e-3 in cell (7, 8). The dry field gets nothing new and must
    // read the same in both files.
    EXPECT_NEAR(t2.wet_areasum, 7e-3, 1e-9);
    EXPECT_NEAR(t1.dry_areasum, 1e-3, 1e-9);
    EXPECT_NEAR(t2.dry_areasum, 1e-3, 1e-9);
    EXPECT_EQ(t2.wet_cells, 2);
    // The stored value is 1e12 x mass / area of the cell.
    EXPECT_FLOAT_EQ(f1.at(h, 1, 1).wet[5 + 5 * 40], 1e12f * 2e-3f / m.outg.area(5, 5));
    // The accumulators are left for the rest of the run.
    EXPECT_FLOAT_EQ(m.unc.wetgridunc(5, 5, 1, 1, 1, 1), 3e-3f);
    EXPECT_EQ(zxr::read_dates(dir.file("dates")).size(), 2u);
}

// In a backward run the output is a residence time: the share of the released mass found in the
// grid times the length of the interval.
TEST_F(Out, BackwardResidenceTimes) {
    init(-1, 1);
    // Must equal the summed mass of the particles below (1000 x 2/1000), because the result is
    // normalised by the released mass; the factor 2 would show up if that division were left out.
    m.point.xmass(1, 1) = 2.0f;
    Lcg r{12345ULL};
    const int n = 1000;
    int in = 0;
    for (int i = 1; i <= n; ++i) {
        const double lon = -30 + 60 * r.next(), lat = 25 + 30 * r.next();
        // Stays below the 3000 m grid top, so whether a particle counts depends on its horizontal
        // position alone.
        const float z = static_cast<float>(2900 * r.next());
        put_particle(m, i, lon, lat, z, 2.0f / n, 0, 0);
        if (inside(g, lon, lat)) ++in;
    }
    ASSERT_GT(in, 300);
    const double frac = static_cast<double>(in) / n;
    // End time and step are both negative, as time runs backwards; the second interval starts
    // where the first one ended.
    float outnum = sample_interval(0, -10800, -900);
    output(-10800, outnum);
    outnum = sample_interval(-10800, -21600, -900);
    output(-21600, outnum);

    const zxr::Header h = header();
    EXPECT_EQ(h.ibdate, 20120102);  // a backward run starts at its end date
    EXPECT_EQ(h.loutaver, -10800);
    // Files are named by the end date minus the elapsed time.
    for (const char* name : {"grid_time_20120101210000_001", "grid_time_20120101180000_001"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(file_exists(dir.file(name)));
        const auto f = zxr::read_grid_file(dir.file(name), h);
        EXPECT_LT(f.itime, 0);
        const auto t = zxr::totals(h, f.at(h, 1, 1));
        // Seconds are summed as they are, without cell volumes. If 450 of the 1000 particles were
        // inside, the total would be 10800 x 0.45 = 4860 s.
        EXPECT_NEAR(t.field_sum / (10800.0 * frac), 1.0, 1e-5);
        EXPECT_EQ(t.wet_cells + t.dry_cells, 0);
    }
    EXPECT_EQ(zxr::read_dates(dir.file("dates")),
              (std::vector<std::string>{"20120101210000", "20120101180000"}));
    EXPECT_FALSE(file_exists(dir.file("grid_conc_20120101210000_001")));
}

TEST_F(Out, BackwardDepositionModesNameTheirFiles) {
    for (int mode : {3, 4}) {
        Model mm;
        TempDir d;
        setup_met(mm);
        setup_run(mm, d.path, -1, 1);
        mm.com.ind_receptor = mode;
        mm.com.wetbkdep = mode == 3;
        mm.com.drybkdep = mode == 4;
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        quiet([&] {
            outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        });
        float a, b, c;
        concoutput(output_view(mm.com), mm.com.receptors(), mm.com.open(), mm.point, mm.outg,
                   mm.unc, -10800, 1.0f, a, b, c);
        const char* want = mode == 3 ? "grid_wetdep_20120101210000_001" : "grid_drydep_20120101210000_001";
        EXPECT_TRUE(file_exists(d.file(want))) << want;
        EXPECT_FALSE(file_exists(d.file("grid_time_20120101210000_001")));
    }
}

TEST_F(Out, OutputKinds) {
    // iout 1 and 5: concentrations only; 2: mixing ratios only; 3: both, with the same
    // deposition fields in each.
    struct Case {
        int iout;
        bool conc, pptv;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {5, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.iout);
        Model mm;
        TempDir d;
        setup_met(mm);
        setup_run(mm, d.path);
        mm.com.iout_kind = k.iout;
        mm.com.wetdep = true;
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        quiet([&] {
            outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        });
        mm.unc.wetgridunc(3, 3, 1, 1, 1, 1) = 1e-3f;
        // 1 kg in cell (20, 10) of layer 1, whose middle is 50 m above ground.
        put_particle(mm, 1, 0.5, 40.5, 20.0f, 1.0f, 0, 0);
        conccalc(output_view(mm.com), mm.com.slots(), mm.com.receptors(), mm.outg, mm.unc, 0, 1.0f);
        float a, b, c;
        concoutput(output_view(mm.com), mm.com.receptors(), mm.com.open(), mm.point, mm.outg,
                   mm.unc, 0, 1.0f, a, b, c);
        const std::string conc = d.file("grid_conc_20120101000000_001");
        const std::string pptv = d.file("grid_pptv_20120101000000_001");
        EXPECT_EQ(file_exists(conc), k.conc);
        EXPECT_EQ(file_exists(pptv), k.pptv);
        writeheader(output_view(mm.com), mm.com, mm.point, mm.outg);
        const auto h = zxr::read_header(d.file("header"));
        if (k.pptv) {
            const auto f = zxr::read_grid_file(pptv, h);
            const double rho = (1.2f * std::exp(-100.0f / 8000.0f) * 50 + 1.2f * 50) / 100;
            const double want = 1e12 / mm.outg.volume(20, 10, 1) * 28.97 / 29.0 / rho;
            EXPECT_NEAR(f.at(h, 1, 1).field[20 + 10 * 40] / want, 1.0, 1e-6);
        }
        if (k.conc && k.pptv) {
            const auto rc = zxr::read_records(conc), rp = zxr::read_records(pptv);
            for (int r = 1; r <= 8; ++r) EXPECT_EQ(rc[r], rp[r]) << "record " << r;
        }
    }
}

TEST_F(Out, ReceptorGetsTheKernelValue) {
    init();
    m.com.iout_kind = 3;
    m.com.numreceptor = 2;
    m.com.receptorname[1] = "NEAR";
    m.com.receptorname[2] = "FAR";
    m.com.xreceptor[1] = 100.0f;
    m.com.yreceptor[1] = 65.0f;
    m.com.xreceptor[2] = 20.0f;
    m.com.yreceptor[2] = 20.0f;
    m.com.receptorarea[1] = m.com.receptorarea[2] = 4.0e10f;
    // A fresh particle half a kernel width east of the receptor at 10 m; another straight
    // above it, higher than the kernel reaches.
    const float hx = 0.29f * m.com.dx, hy = 0.18f * m.com.dy, hz = 50.0f;
    put_particle(m, 1, 0, 0, 10.0f, 3.0f, 0, 0);
    m.com.xtra1(1) = 100.0 + 0.5 * hx;
    m.com.ytra1(1) = 65.0;
    put_particle(m, 2, 0, 0, 55.0f, 5.0f, 0, 0);
    m.com.xtra1(2) = 100.0;
    m.com.ytra1(2) = 65.0;
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 0.5f);
    const double xd = static_cast<float>((m.com.xtra1(1) - 100.0) / hx), zd = 10.0 / 50.0;
    const double kern = 0.596831 * (1.0 - (xd * xd + zd * zd));
    const double want = 2 * 0.5 * 3.0 * kern / (hx * hy * hz) / 4.0e10;
    EXPECT_NEAR(m.com.creceptor(1, 1) / want, 1.0, 1e-5);
    EXPECT_EQ(m.com.creceptor(2, 1), 0.0f);

    output(0, 0.5f);
    // The receptor files stay open for the run; closing them here lets the reader see all.
    auto close_receptor_files = [&] {
        m.com.unitoutrecept.reset();
        m.com.unitoutreceptppt.reset();
    };
    close_receptor_files();
    const auto rc = zxr::read_receptor_file(dir.file("receptor_conc"), 1);
    ASSERT_EQ(rc.names.size(), 2u);
    EXPECT_EQ(rc.names[0], "NEAR");
    ASSERT_EQ(rc.times.size(), 1u);
    EXPECT_NEAR(rc.times[0].values[0][0] / (1e12 * want / 0.5), 1.0, 1e-5);
    EXPECT_EQ(rc.times[0].values[0][1], 0.0f);
    const auto rp = zxr::read_receptor_file(dir.file("receptor_pptv"), 1);
    ASSERT_EQ(rp.times.size(), 1u);
    EXPECT_NEAR(rp.times[0].values[0][0] / (1e12 * want / 0.5 * 28.97 / 29.0 / 1.2), 1.0, 1e-5);
    const auto fr = zxr::read_factor_dryreceptor(dir.file("factor_dryreceptor"));
    ASSERT_EQ(fr.size(), 1u);
    ASSERT_EQ(fr[0].second.size(), 2u);
    EXPECT_NEAR(fr[0].second[0], 1.0 / 0.99, 1e-6);
    EXPECT_EQ(m.com.creceptor(1, 1), 0.0f);  // cleared for the next interval

    // iout 2: no concentration records.
    m.com.iout_kind = 2;
    output(10800, 1.0f);
    close_receptor_files();
    EXPECT_EQ(zxr::read_receptor_file(dir.file("receptor_conc"), 1).times.size(), 1u);
    EXPECT_EQ(zxr::read_receptor_file(dir.file("receptor_pptv"), 1).times.size(), 2u);
    EXPECT_EQ(zxr::read_factor_dryreceptor(dir.file("factor_dryreceptor")).size(), 2u);
}

TEST_F(Out, NoReceptorsNoReceptorFiles) {
    init();
    output(10800, 1.0f);
    EXPECT_FALSE(file_exists(dir.file("factor_dryreceptor")));
    EXPECT_FALSE(file_exists(dir.file("receptor_conc")));
}

TEST_F(Out, DatesAndItsBackup) {
    init();
    write_file(dir.file("dates"), "20110101000000\n20110101030000\n20110101060000\n");
    output(10800, 1.0f);
    EXPECT_EQ(read_file(dir.file("dates.bak")), "20110101000000\n20110101030000\n20110101060000\n");
    EXPECT_EQ(read_file(dir.file("dates")), "20120101030000\n");
    output(21600, 1.0f);
    EXPECT_EQ(read_file(dir.file("dates")), "20120101030000\n20120101060000\n");
    EXPECT_EQ(zxr::read_dates(dir.file("dates.bak")).size(), 3u);

    // Without an earlier list no backup is made.
    Model fresh;
    TempDir d;
    setup_met(fresh);
    setup_run(fresh, d.path);
    setup_outgrid(fresh, g);
    quiet([&] {
        outgrid_init(fresh.com.settings(), fresh.com.grid(), fresh.com.fields(), fresh.com.spec(),
                     fresh.com.releases(), fresh.com.outnums(), fresh.com.receptors(), fresh.outg,
                     fresh.unc, fresh.flux);
    });
    float a, b, c;
    concoutput(output_view(fresh.com), fresh.com.receptors(), fresh.com.open(), fresh.point,
               fresh.outg, fresh.unc, 10800, 1.0f, a, b, c);
    EXPECT_FALSE(file_exists(d.file("dates.bak")));
    EXPECT_EQ(read_file(d.file("dates")), "20120101030000\n");
}

// The backup has to succeed before the old list is overwritten; if it fails, the run stops with
// status 1, names the file, and the old dates survive.
TEST_F(Out, DatesIsKeptWhenItsBackupCannotBeWritten) {
    init();
    const std::string old = "20110101000000\n20110101030000\n";
    write_file(dir.file("dates"), old);
    std::filesystem::create_directory(dir.file("dates.bak"));  // cannot be opened as a file
    try {
        testing::internal::CaptureStdout();
        output(10800, 1.0f);
        // Reached only when nothing was thrown. The capture must be ended on this path as well as
        // in the handler, or it would stay active for the tests that follow.
        testing::internal::GetCapturedStdout();
        FAIL() << "no stop";
    } catch (const StopRun& s) {
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.text().find("dates.bak"), std::string::npos) << s.text();
    }
    EXPECT_EQ(read_file(dir.file("dates")), old);
}

TEST_F(Out, DensityRatioFileAppends) {
    init();
    output(10800, 1.0f);  // moist air 1/0.99 times as dense as dry air everywhere
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= m.com.nz; ++k)
            for (int jy = 0; jy < nymax; ++jy)
                for (int ix = 0; ix < nxmax; ++ix) m.com.rho_dry(ix, jy, k, s) = m.com.rho(ix, jy, k, s);
    output(21600, 1.0f);
    const zxr::Header h = header();
    auto fields = zxr::read_factor_drygrid(dir.file("factor_drygrid"), h);
    ASSERT_EQ(fields.size(), 2u);
    for (float v : fields[0]) ASSERT_NEAR(v, 1.0 / 0.99, 1e-6);
    const auto recs = zxr::read_records(dir.file("factor_drygrid"));
    EXPECT_EQ(recs[4].size() + recs[5].size() + recs[6].size() + recs[7].size(), 8u);  // empty
    std::size_t pos = 0;
    const auto f0 = zxr::take_sparse(recs, pos, "f");
    EXPECT_EQ(f0.starts, std::vector<int32_t>{40 * 20});  // one run over all cells
    EXPECT_EQ(f0.values.size(), 40u * 20 * 4);

    // A second run in the same directory continues the file and starts a new list of dates.
    Model again;
    setup_met(again);
    setup_run(again, dir.path);
    setup_outgrid(again, g);
    quiet([&] {
        outgrid_init(again.com.settings(), again.com.grid(), again.com.fields(), again.com.spec(),
                     again.com.releases(), again.com.outnums(), again.com.receptors(), again.outg,
                     again.unc, again.flux);
    });
    float a, b, c;
    concoutput(output_view(again.com), again.com.receptors(), again.com.open(), again.point,
               again.outg, again.unc, 10800, 1.0f, a, b, c);
    EXPECT_EQ(zxr::read_factor_drygrid(dir.file("factor_drygrid"), h).size(), 3u);
    EXPECT_EQ(read_file(dir.file("dates")), "20120101030000\n");
    EXPECT_EQ(read_file(dir.file("dates.bak")), "20120101030000\n20120101060000\n");
}

TEST_F(Out, DensityOfTheOutputLayers) {
    // Air density falling linearly with height: the middle of each layer gets the linear
    // value, also above the top model level (extrapolated from the two top levels).
    g.heights = {100, 500, 1000, 3000, 50000};
    init();
    for (int s = 1; s <= 2; ++s)
        for (int k = 1; k <= m.com.nz; ++k)
            for (int jy = 0; jy < nymax; ++jy)
                for (int ix = 0; ix < nxmax; ++ix) {
                    // A linear profile makes interpolation and extrapolation exact, so one formula
                    // gives the expected value for every layer. It is still positive at 26500 m:
                    // 1.2 - 1.06 = 0.14.
                    m.com.rho(ix, jy, k, s) = 1.2f - 4e-5f * m.com.height[k];
                    m.com.rho_dry(ix, jy, k, s) = m.com.rho(ix, jy, k, s);
                }
    output(10800, 1.0f);
    const float mid[] = {50, 300, 750, 2000, 26500};
    for (int kz = 1; kz <= 5; ++kz)
        EXPECT_NEAR(m.outg.densityoutgrid(7, 7, kz), 1.2 - 4e-5 * mid[kz - 1], 1e-5) << kz;
}

// The spread divides by n - 1: for 1, 2, 3 the squared deviations sum to 2, and 2 / 2 = 1. A
// single value has spread 0 instead of 0 / 0.
TEST(MeanSp, MeanAndSpread) {
    const float a[] = {1, 2, 3};
    float xm, xs;
    mean_sp(a, 3, xm, xs);
    EXPECT_FLOAT_EQ(xm, 2.0f);
    EXPECT_FLOAT_EQ(xs, 1.0f);
    mean_sp(a + 1, 1, xm, xs);
    EXPECT_EQ(xm, 2.0f);
    EXPECT_EQ(xs, 0.0f);
    // Squares of these values, about 1.6e-39, are below the normal range of float; equal inputs
    // must still give exactly 0 and not a rounding remainder or a NaN.
    const float same[] = {4e-20f, 4e-20f};
    mean_sp(same, 2, xm, xs);
    EXPECT_EQ(xs, 0.0f);
}

// The whole program on the example case (a point release of 1e6 kg in 10000 particles inside
// the output grid): at every output time after the release has ended, the mass read back from
// the concentration file is the mass of the particles in the run.
TEST(EndToEndOutput, MassInTheGridIsTheReleasedMass) {
    // Both programs are built separately, so their absence skips the test and does not count as a
    // failure.
    if (!file_exists(tool_bin("metgen")) || !file_exists(zephyrax_bin()))
        GTEST_SKIP() << "model or tools/metgen not built";
    TempDir d;
    std::filesystem::copy(source_dir() + "/tests/data/entry/options", d.file("options"),
                          std::filesystem::copy_options::recursive);
    std::string mark = "\x80\xf5\x20";
    // Appended separately because a string built from a literal ends at the first zero byte. The
    // same four-byte mark has to stand before and after the data for it to be read as one record.
    mark += '\0';
    write_file(d.file("options/IGBP_int1.dat"), mark + std::string(2160000, '\0') + mark);
    std::filesystem::create_directories(d.file("output"));
    const RunResult g = run_command(tool_bin("metgen") +
                                        " --out meteo --kind ecmwf --count 3 --step-hours 3"
                                        " --start 2012010100 --wind uniform:5,2",
                                    d.path);
    ASSERT_EQ(g.status, 0) << g.err;
    // Options, output and meteorology directories and then the list of available fields, relative
    // to the directory in which the model is started below.
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
    const RunResult r = run_command(zephyrax_bin() + " pathnames", d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const auto h = zxr::read_header(d.file("output/header"));
    ASSERT_EQ(h.points.size(), 1u);
    // 1e6 kg shared by 10000 particles, so 100 kg each.
    const double per_particle = h.points[0].xmass[0] / h.points[0].npart;
    const auto dates = zxr::read_dates(d.file("output/dates"));
    ASSERT_EQ(dates.size(), 6u);
    // The number of particles from the last progress line.
    const auto p = r.out.rfind("Particles:");
    ASSERT_NE(p, std::string::npos);
    // Searches backwards from the last "Particles:", so the number belongs to the final progress
    // line; 10 is the length of "simulated:".
    const long numpart = std::stol(r.out.substr(r.out.rfind("simulated:", p) + 10));
    ASSERT_GT(numpart, 9000);
    // Outputs are hourly, so k = 2 is the one at 03 UTC, the first whose averaging interval lies
    // wholly after the release. Earlier means include times when part of the mass was not yet
    // released.
    for (std::size_t k = 2; k < dates.size(); ++k) {  // the release ends at 02 UTC
        const auto f = zxr::read_grid_file(d.file("output/grid_conc_" + dates[k] + "_001"), h);
        EXPECT_EQ(f.itime, static_cast<int>(3600 * (k + 1)));
        const auto t = zxr::totals(h, f.at(h, 1, 1));
        EXPECT_NEAR(t.field_volsum / (numpart * per_particle), 1.0, 1e-5) << dates[k];
    }
}

TEST_F(Out, NestedGridIsSampledToo) {
    setup_met(m);
    setup_run(m, dir.path);
    g.lon0 = 0;  // mother grid 0..40 E, 30..50 N
    setup_outgrid(m, g);
    m.com.nested_output = 1;
    m.com.outlon0n = -10;  // nest -10..-5 E, 40..45 N at 0.25 degrees
    m.com.outlat0n = 40;
    m.com.dxoutn = m.com.dyoutn = 0.25f;
    m.com.numxgridn = 20;
    m.com.numygridn = 20;
    m.com.xoutshiftn = m.com.xlon0 - m.com.outlon0n;
    m.com.youtshiftn = m.com.ylat0 - m.com.outlat0n;
    com_mod_allocate_part(m.com.slots(), m.com.settings(), 3);
    quiet([&] {
        outgrid_init(m.com.settings(), m.com.grid(), m.com.fields(), m.com.spec(), m.com.releases(),
                     m.com.outnums(), m.com.receptors(), m.outg, m.unc, m.flux);
        outgrid_init_nest(m.com.settings(), m.com.grid(), m.com.fields(), m.com.releases(),
                          m.com.outnums(), m.outg, m.unc);
    });
    put_particle(m, 1, -7.1, 41.3, 10.0f, 2.0f, 0, 0);  // only in the nest
    put_particle(m, 2, 10.5, 40.5, 10.0f, 3.0f, 0, 0);  // only in the mother grid
    conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
    EXPECT_FLOAT_EQ(m.unc.griduncn(11, 5, 1, 1, 1, 1, 1), 2.0f);
    EXPECT_FLOAT_EQ(m.unc.gridunc(10, 10, 1, 1, 1, 1, 1), 3.0f);
    double mother = 0, nest = 0;
    for (std::size_t k = 0; k < m.unc.gridunc.size(); ++k) mother += m.unc.gridunc.data()[k];
    for (std::size_t k = 0; k < m.unc.griduncn.size(); ++k) nest += m.unc.griduncn.data()[k];
    EXPECT_FLOAT_EQ(mother, 3.0);
    EXPECT_FLOAT_EQ(nest, 2.0);
}

// The sampling of a plume onto the mother and nested grids and a receptor gives the same bits
// at any number of threads, sampling after sampling, both for small grids (sampled by blocks of
// slots, each block's sums taken in block order) and with a large nested grid (sampled by
// bands of cells): the particles cover the grids unevenly (most of them in a core of a few
// cells, the rest spread, young ones whole into one cell), so the threads' shares of the cells
// move after the first sampling and cells near their edges get additions from particles placed
// by other threads; the masses differ in every bit, so a cell that took its additions in
// another order would differ. More particles than a block of either way of sampling. A nest
// laid over the mother grid, cell for cell, takes the same bits as the mother grid.
TEST(SamplingThreads, SameBitsOnAnyNumberOfThreads) {
    constexpr int n = 300000;
    struct Nest {
        const char* name;
        float lon0, lat0, d;
        int nx, ny;
    };
    for (const Nest nest : {Nest{"small grids", -10, 40, 0.25f, 40, 20},
                            Nest{"large nest", -10, 40, 0.05f, 200, 100},
                            Nest{"nest as the mother grid", -20, 30, 1.0f, 40, 20}}) {
        auto sample = [&](int threads) {
            TempDir dir;
            auto m = std::make_unique<Model>();
            setup_met(*m);
            setup_run(*m, dir.path);
            OutGridSpec g;
            g.lon0 = -20;
            g.nx = 40;
            g.ny = 20;
            setup_outgrid(*m, g);
            com_mod& c = m->com;
            c.nested_output = 1;
            c.outlon0n = nest.lon0;
            c.outlat0n = nest.lat0;
            c.dxoutn = c.dyoutn = nest.d;
            c.numxgridn = nest.nx;
            c.numygridn = nest.ny;
            c.xoutshiftn = c.xlon0 - c.outlon0n;
            c.youtshiftn = c.ylat0 - c.outlat0n;
            c.numreceptor = 1;
            c.receptorname[1] = "R";
            c.xreceptor[1] = static_cast<float>(gx(*m, -5.2));
            c.yreceptor[1] = static_cast<float>(gy(*m, 42.1));
            c.receptorarea[1] = 1e8f;
            com_mod_allocate_part(c.slots(), c.settings(), n);
            testing::internal::CaptureStdout();
            outgrid_init(c.settings(), c.grid(), c.fields(), c.spec(), c.releases(), c.outnums(),
                         c.receptors(), m->outg, m->unc, m->flux);
            outgrid_init_nest(c.settings(), c.grid(), c.fields(), c.releases(), c.outnums(), m->outg,
                              m->unc);
            testing::internal::GetCapturedStdout();
            Lcg r(7);
            for (int i = 1; i <= n; ++i) {
                const bool core = i % 4 != 0;
                const double lon = core ? -5.5 + 1.5 * r.next() : -19.5 + 38.0 * r.next();
                const double lat = core ? 41.5 + 1.2 * r.next() : 30.5 + 19.0 * r.next();
                const float z = static_cast<float>(2900.0 * r.next());
                const int age = i % 3 == 0 ? 1800 : 20000;  // young ones add whole to one cell
                put_particle(*m, i, lon, lat, z, static_cast<float>(0.5 + r.next()), 0, -age);
            }
            omp_set_num_threads(threads);
            for (int s = 0; s < 3; ++s) {
                conccalc(output_view(c), c.slots(), c.receptors(), m->outg, m->unc, 0, 1.0f);
                for (int i = 1; i <= n; i += 2) c.xtra1(i) += 0.01;  // the plume moves on
            }
            omp_set_num_threads(omp_get_num_procs());
            const auto bytes = [](const auto& a) {
                return std::string(reinterpret_cast<const char*>(a.data()), a.size() * sizeof(float));
            };
            return bytes(m->unc.gridunc) + bytes(m->unc.griduncn) +
                   std::string(reinterpret_cast<const char*>(&c.creceptor(1, 1)), sizeof(float));
        };
        const std::string one = sample(1);
        for (int t : {2, 7, 15}) EXPECT_TRUE(sample(t) == one) << nest.name << ", " << t << " threads";
        if (nest.d == 1.0f) {
            const std::size_t half = (one.size() - sizeof(float)) / 2;
            EXPECT_TRUE(one.compare(0, half, one, half, half) == 0) << "nest differs from mother";
        }
    }
}
