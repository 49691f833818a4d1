// netCDF output: the file definition (dimensions, variables, attributes, release points), the
// records of the output times against the binary output of the same accumulators and against
// the particle mass, backward residence times, the nested file, the write test of the output
// directory and the library's error report; a whole run with netCDF output.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/zxread/zxread.hpp"
#include "output/netcdf_output.hpp"
#include "output/output.hpp"
#include "output_fixture.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

using namespace zx;
using namespace zxtest;

namespace {

// A netCDF file opened for reading with the C API; every failing call fails the test.
struct Nc {
    // Stays negative until an open succeeds, which is how the destructor knows whether there is a
    // handle to close.
    int id = -1;
    explicit Nc(const std::string& path) {
        const int st = nc_open(path.c_str(), NC_NOWRITE, &id);
        // A non-fatal check, because the fatal ASSERT macros return from the function and cannot
        // be used in a constructor. The test therefore runs on after a failed open and reports the
        // later reads as failures too.
        EXPECT_EQ(st, NC_NOERR) << path << ": " << nc_strerror(st);
    }
    ~Nc() {
        if (id >= 0) nc_close(id);
    }
    // Lists the dimensions in id order, so the position in the result is the dimension id. The
    // definition test relies on this when it compares the ids of a variable with this list.
    std::vector<std::pair<std::string, size_t>> dims() const {
        int n = 0;
        nc_inq_ndims(id, &n);
        std::vector<std::pair<std::string, size_t>> out;
        for (int d = 0; d < n; ++d) {
            // NC_MAX_NAME leaves out the terminating null, hence the extra character.
            char name[NC_MAX_NAME + 1];
            size_t len = 0;
            nc_inq_dim(id, d, name, &len);
            out.emplace_back(name, len);
        }
        return out;
    }
    std::vector<std::string> vars() const {
        int n = 0;
        nc_inq_nvars(id, &n);
        std::vector<std::string> out;
        for (int v = 0; v < n; ++v) {
            char name[NC_MAX_NAME + 1];
            nc_inq_varname(id, v, name);
            out.emplace_back(name);
        }
        return out;
    }
    // A missing name is recorded as a failure and -1 is returned, so the calling test goes on
    // instead of ending here.
    int var(const std::string& name) const {
        int v = -1;
        EXPECT_EQ(nc_inq_varid(id, name.c_str(), &v), NC_NOERR) << name;
        return v;
    }
    bool has_var(const std::string& name) const {
        int v = -1;
        return nc_inq_varid(id, name.c_str(), &v) == NC_NOERR;
    }
    // Reads a text attribute at exactly its stored length. netCDF keeps no terminating null and
    // may hold trailing blanks, so the length is asked for first and the blanks are kept; callers
    // that compare padded units apply rtrim themselves.
    std::string text(int varid, const char* att) const {
        size_t len = 0;
        if (nc_inq_attlen(id, varid, att, &len) != NC_NOERR) {
            ADD_FAILURE() << "no attribute " << att;
            return {};
        }
        std::string s(len, '\0');
        nc_get_att_text(id, varid, att, s.data());
        return s;
    }
    float fatt(int varid, const char* att) const {
        // NaN compares unequal to every number, so a failed read cannot pass a later comparison by
        // chance.
        float v = NAN;
        EXPECT_EQ(nc_get_att_float(id, varid, att, &v), NC_NOERR) << att;
        return v;
    }
    int iatt(int varid, const char* att) const {
        int v = -999;
        EXPECT_EQ(nc_get_att_int(id, varid, att, &v), NC_NOERR) << att;
        return v;
    }
    // Names of the attributes in the order they were created; with NC_GLOBAL as varid it lists the
    // file's global attributes. The tests compare the whole list, so both a missing attribute and
    // a changed order show up.
    std::vector<std::string> atts(int varid) const {
        int n = 0;
        nc_inq_varnatts(id, varid, &n);
        std::vector<std::string> out;
        for (int a = 0; a < n; ++a) {
            char name[NC_MAX_NAME + 1];
            nc_inq_attname(id, varid, a, name);
            out.emplace_back(name);
        }
        return out;
    }
    size_t dimlen(const char* name) const {
        int d = -1;
        size_t len = 0;
        nc_inq_dimid(id, name, &d);
        nc_inq_dimlen(id, d, &len);
        return len;
    }
    // Reads one block of a variable. start and count follow the dimension order in the file,
    // slowest first, and the values come back with the last dimension running fastest. Counts {1,
    // 1, 1, 4, 20, 40} give 3200 floats, one whole field.
    std::vector<float> floats(const std::string& name, std::vector<size_t> start,
                              std::vector<size_t> count) const {
        size_t n = 1;
        for (size_t c : count) n *= c;
        std::vector<float> v(n);
        const int st = nc_get_vara_float(id, var(name), start.data(), count.data(), v.data());
        EXPECT_EQ(st, NC_NOERR) << name << ": " << nc_strerror(st);
        return v;
    }
    // Reads a complete variable by building a block that starts at zero and spans the present
    // length of each dimension. For the unlimited dimension that is the number of records written
    // so far.
    std::vector<float> all_floats(const std::string& name) const {
        const int v = var(name);
        int nd = 0;
        nc_inq_varndims(id, v, &nd);
        std::vector<int> dids(static_cast<size_t>(nd));
        nc_inq_vardimid(id, v, dids.data());
        std::vector<size_t> start(static_cast<size_t>(nd), 0), count;
        for (int d : dids) {
            size_t len = 0;
            nc_inq_dimlen(id, d, &len);
            count.push_back(len);
        }
        return floats(name, start, count);
    }
    std::vector<int> ints(const std::string& name) const {
        const int v = var(name);
        int nd = 0;
        nc_inq_varndims(id, v, &nd);
        std::vector<int> dids(static_cast<size_t>(nd));
        nc_inq_vardimid(id, v, dids.data());
        size_t n = 1;
        for (int d : dids) {
            size_t len = 0;
            nc_inq_dimlen(id, d, &len);
            n *= len;
        }
        std::vector<int> out(n);
        nc_get_var_int(id, v, out.data());
        return out;
    }
};

// Runs f and returns the StopRun it throws, so that a test can look at the status and message of a
// stop without ending the process. Exceptions of other types pass through.
template <class F>
StopRun stop_of(F f) {
    try {
        f();
    } catch (const StopRun& s) {
        return s;
    }
    ADD_FAILURE() << "no stop";
    return StopRun({}, false, -1);
}

// Fixture for the file tests on top of OutputCase, whose model m, grid g and directory dir are
// used throughout. The tests change switches after init() but before the header is written, since
// the header call defines the file from them.
struct NcOut : OutputCase {
    // Particles scattered over and around the output grid at every level; returns the mass
    // inside the grid.
    double scatter(int n, int itime) {
        // The generator restarts from a fixed seed on each call, so both output times get the same
        // positions and masses and only the times differ.
        Lcg r{987654321ULL};
        double mass_in = 0;
        for (int i = 1; i <= n; ++i) {
            // Longitudes run from -26 to 26 while the grid spans -20 to 20, and heights run to
            // 3600 m above a top level of 3000 m. Some particles thus fall outside on each side
            // and above, and must not be counted.
            const double lon = -26 + 52 * r.next(), lat = 26 + 28 * r.next();
            const float z = static_cast<float>(3600 * r.next());
            const float xm = static_cast<float>(0.5 + r.next());
            put_particle(m, i, lon, lat, z, xm, itime, itime - static_cast<int>(30000 * r.next()));
            // Lower edges belong to the grid and upper edges do not, as with cell indices cut to
            // whole numbers. A particle exactly on the upper edge would lie in cell nx, which does
            // not exist.
            if (lon >= g.lon0 && lon < g.lon0 + g.nx * g.dx && lat >= g.lat0 &&
                lat < g.lat0 + g.ny * g.dy && z < g.heights.back())
                mass_in += xm;
        }
        return mass_in;
    }
};

}  // namespace

TEST(NetcdfUnits, TableOfRunKinds) {
    struct Case {
        int ldirect, ind_source, ind_receptor;
        const char* units;
    };
    // In the forward rows the unit follows ind_receptor, and changing ind_source from 1 to 2 makes
    // no difference. In the backward rows both count: equal settings cancel to plain seconds,
    // unequal ones leave a density factor. ind_receptor 3 is expected to give the same unit as 2.
    const Case cases[] = {{1, 1, 1, "ng m-3"},   {1, 2, 1, "ng m-3"},  {1, 1, 2, "ng kg-1"},
                          {-1, 1, 1, "s"},       {-1, 1, 2, "s m3 kg-1"},
                          {-1, 2, 1, "s kg m-3"}, {-1, 2, 2, "s"},      {-1, 1, 3, "s m3 kg-1"}};
    for (const Case& k : cases) {
        com_mod c;
        c.ldirect = k.ldirect;
        c.ind_source = k.ind_source;
        c.ind_receptor = k.ind_receptor;
        const std::string u = output_units(c);
        // The unit comes back as a fixed field of 15 characters filled with blanks, so it is
        // trimmed before the comparison.
        EXPECT_EQ(u.size(), 15u);
        EXPECT_EQ(rtrim(u), k.units) << k.ldirect << " " << k.ind_source << " " << k.ind_receptor;
    }
}

TEST_F(NcOut, FileDefinitionOfAForwardRun) {
    init();
    m.com.ibtime = 123045;  // units and name keep all six digits
    m.com.iout_kind = 3;
    m.com.wetdep = m.com.drydep = true;
    m.com.decay[1] = 1.5e-5f;
    m.com.henry[1] = 3.0f;
    m.com.itsplit = 43200;
    m.com.ctl_inv = 0.2f;
    for (int jy = 0; jy < g.ny; ++jy)
        for (int ix = 0; ix < g.nx; ++ix) m.outg.oroout(ix, jy) = 10.0f * ix + jy + 0.75f;
    m.point.ireleasestart(1) = 1000;
    m.point.ireleaseend(1) = 4600;
    m.point.xmass(1, 1) = 2.5f;
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);

    const std::string name = dir.file("grid_conc_20120101123045.nc");
    ASSERT_TRUE(file_exists(name));
    EXPECT_EQ(rtrim(m.ncout.ncfname), name);
    EXPECT_EQ(m.ncout.ncfname.size(), 255u);
    EXPECT_EQ(m.ncout.tpointer, 0);
    EXPECT_FALSE(file_exists(dir.file("test_dir.txt")));
    Nc f(name);
    int format = 0;
    nc_inq_format(f.id, &format);
    EXPECT_EQ(format, NC_FORMAT_NETCDF4);

    const std::vector<std::pair<std::string, size_t>> dims = {
        {"time", 0},    {"longitude", 40}, {"latitude", 20}, {"height", 4}, {"numspec", 1},
        {"pointspec", 1}, {"nageclass", 1}, {"nchar", 45},   {"numpoint", 1}, {"bnds", 2}};
    EXPECT_EQ(f.dims(), dims);
    int unlim = -1;
    nc_inq_unlimdim(f.id, &unlim);
    EXPECT_EQ(unlim, 0);
    const std::vector<std::string> vars = {
        "time",     "time_bnds", "longitude", "latitude", "height", "height_bnds", "RELCOM", "RELLNG1",
        "RELLNG2",  "RELLAT1",   "RELLAT2",  "RELZZ1",     "RELZZ2",       "RELKINDZ",
        "RELSTART", "RELEND",    "RELPART",  "RELXMASS",   "LAGE",         "ORO",
        "spec001_mr", "spec001_pptv", "WD_spec001", "DD_spec001"};
    EXPECT_EQ(f.vars(), vars);
    EXPECT_EQ(m.ncout.timeid, f.var("time"));
    EXPECT_EQ(m.ncout.timebndsid, f.var("time_bnds"));
    EXPECT_EQ(m.ncout.specid[1], f.var("spec001_mr"));
    EXPECT_EQ(m.ncout.specidppt[1], f.var("spec001_pptv"));
    EXPECT_EQ(m.ncout.wdspecid[1], f.var("WD_spec001"));
    EXPECT_EQ(m.ncout.ddspecid[1], f.var("DD_spec001"));

    // Time units to the second (CF attributes in detail: test_netcdf_cf).
    EXPECT_EQ(f.text(f.var("time"), "units"), "seconds since 2012-01-01 12:30:45");
    EXPECT_EQ(f.text(f.var("time"), "calendar"), "proleptic_gregorian");
    EXPECT_EQ(f.text(f.var("RELZZ1"), "units"), "meters");

    // Field variables: dimension order in the file, chunks of one slab, deflate 9 without
    // shuffle, species attributes.
    const int mr = f.var("spec001_mr");
    std::vector<int> dimids(6);
    nc_inq_vardimid(f.id, mr, dimids.data());
    EXPECT_EQ(dimids, (std::vector<int>{6, 5, 0, 3, 2, 1}));
    int storage = 0;
    size_t chunks[6] = {};
    nc_inq_var_chunking(f.id, mr, &storage, chunks);
    EXPECT_EQ(storage, NC_CHUNKED);
    EXPECT_EQ(std::vector<size_t>(chunks, chunks + 6), (std::vector<size_t>{1, 1, 1, 4, 20, 40}));
    int shuffle = -1, deflate = -1, level = -1;
    nc_inq_var_deflate(f.id, mr, &shuffle, &deflate, &level);
    EXPECT_EQ(shuffle, 0);
    EXPECT_EQ(deflate, 1);
    EXPECT_EQ(level, 9);
    EXPECT_EQ(f.atts(mr), (std::vector<std::string>{"_FillValue", "units", "long_name", "decay",
                                                   "weightmolar", "ohcconst", "ohdconst",
                                                   "vsetaver", "cell_methods"}));
    EXPECT_EQ(f.text(mr, "units"), "ng m-3");
    EXPECT_EQ(f.text(mr, "long_name"), "TRACER");
    EXPECT_FLOAT_EQ(f.fatt(mr, "decay"), 1.5e-5f);
    EXPECT_FLOAT_EQ(f.fatt(mr, "weightmolar"), 29.0f);
    EXPECT_EQ(f.text(f.var("spec001_pptv"), "units"), "pptv");
    EXPECT_EQ(f.atts(f.var("WD_spec001")),
              (std::vector<std::string>{"_FillValue", "units", "weta_gas", "wetb_gas", "ccn_aero", "in_aero",
                                        "dquer", "henry"}));
    EXPECT_EQ(f.atts(f.var("DD_spec001")),
              (std::vector<std::string>{"_FillValue", "units", "dryvel", "reldiff", "henry", "f0", "dquer",
                                        "density", "dsigma"}));
    EXPECT_FLOAT_EQ(f.fatt(f.var("DD_spec001"), "henry"), 3.0f);

    // Global attributes.
    EXPECT_EQ(f.text(NC_GLOBAL, "Conventions"), "CF-1.6");
    EXPECT_EQ(f.text(NC_GLOBAL, "title"), "ZEPHYRAX model output");
    EXPECT_EQ(f.text(NC_GLOBAL, "institution"), "VARN");
    EXPECT_EQ(f.text(NC_GLOBAL, "source"), "ZEPHYRAX test version model output");
    EXPECT_EQ(f.text(NC_GLOBAL, "references").size(), 66u);
    const std::string history = f.text(NC_GLOBAL, "history");
    ASSERT_GT(history.size(), 39u);
    EXPECT_EQ(history[4], '-');
    EXPECT_EQ(history[10], ' ');
    EXPECT_EQ(history[13], ':');
    EXPECT_TRUE(history[17] == '+' || history[17] == '-') << history;
    EXPECT_EQ(history.substr(22, 13), "  created by ");
    EXPECT_NE(history.find(" on "), std::string::npos);
    EXPECT_EQ(f.text(NC_GLOBAL, "ibdate"), "20120101");
    EXPECT_EQ(f.text(NC_GLOBAL, "ibtime"), "123045");
    EXPECT_EQ(f.text(NC_GLOBAL, "iedate"), "20120102");
    EXPECT_EQ(f.text(NC_GLOBAL, "ietime"), "000000");
    EXPECT_EQ(f.iatt(NC_GLOBAL, "ldirect"), 1);
    EXPECT_EQ(f.iatt(NC_GLOBAL, "loutstep"), 10800);
    EXPECT_EQ(f.iatt(NC_GLOBAL, "iout"), 3);
    EXPECT_EQ(f.iatt(NC_GLOBAL, "itsplit"), 43200);
    EXPECT_FLOAT_EQ(f.fatt(NC_GLOBAL, "ctl"), 0.2f);
    EXPECT_FLOAT_EQ(f.fatt(NC_GLOBAL, "outlon0"), -20.0f);
    EXPECT_EQ(f.iatt(NC_GLOBAL, "linit_cond"), 0);
    EXPECT_EQ(f.atts(NC_GLOBAL).back(), "linit_cond");
    EXPECT_EQ(f.atts(NC_GLOBAL).size(), 37u);

    // Values written once: cell centres, levels, release point, age classes, orography.
    const auto lon = f.all_floats("longitude");
    ASSERT_EQ(lon.size(), 40u);
    EXPECT_FLOAT_EQ(lon[0], -19.5f);
    EXPECT_FLOAT_EQ(lon[39], 19.5f);
    EXPECT_FLOAT_EQ(f.all_floats("latitude")[0], 30.5f);
    EXPECT_EQ(f.all_floats("height"), (std::vector<float>{100, 500, 1000, 3000}));
    EXPECT_EQ(f.ints("RELSTART"), std::vector<int>{1000});
    EXPECT_EQ(f.ints("RELEND"), std::vector<int>{4600});
    EXPECT_EQ(f.ints("RELKINDZ"), std::vector<int>{1});
    EXPECT_EQ(f.ints("RELPART"), std::vector<int>{1000});
    EXPECT_FLOAT_EQ(f.all_floats("RELLNG1")[0], 81.0f * 2.0f - 180.0f);
    EXPECT_FLOAT_EQ(f.all_floats("RELLAT2")[0], 61.0f * 2.0f - 90.0f);
    EXPECT_FLOAT_EQ(f.all_floats("RELZZ2")[0], 100.0f);
    EXPECT_FLOAT_EQ(f.all_floats("RELXMASS")[0], 2.5f);
    EXPECT_EQ(f.ints("LAGE"), std::vector<int>{999999999});
    const auto oro = f.ints("ORO");
    ASSERT_EQ(oro.size(), 800u);
    EXPECT_EQ(oro[0], 0);                // 0.75 m
    EXPECT_EQ(oro[3 + 2 * 40], 32);      // 32.75 m
    char relcom[46] = {};
    nc_get_var_text(f.id, f.var("RELCOM"), relcom);
    EXPECT_EQ(std::string(relcom, 45), pad_to("POINT1", 45));
}

TEST_F(NcOut, OutputKindFourAndDepositionOffDefineNoFields) {
    init();
    m.com.iout_kind = 4;
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);
    Nc f(dir.file("grid_conc_20120101000000.nc"));
    // ORO is the last of the variables that do not depend on the output kind, so finding it at the
    // end shows that no concentration or deposition variable was defined after it.
    EXPECT_EQ(f.vars().back(), "ORO");
}

TEST_F(NcOut, ReleasePointNamesBeyondTheThousandth) {
    for (int n : {1000, 1001}) {
        SCOPED_TRACE(n);
        Model mm;
        setup_met(mm);
        setup_run(mm, dir.path, 1, n);
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        quiet([&] {
            outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        });
        writeheader_netcdf(output_view(mm.com), mm.com, mm.point, mm.outg, mm.ncout, false);
        Nc f(dir.file("grid_conc_20120101000000.nc"));
        std::string names(45 * static_cast<size_t>(n), '?');
        nc_get_var_text(f.id, f.var("RELCOM"), names.data());
        EXPECT_EQ(names.substr(0, 45), pad_to("POINT1", 45));
        EXPECT_EQ(names.substr(999 * 45, 45), pad_to("POINT1000", 45));
        if (n == 1001) {
            EXPECT_EQ(names.substr(1000 * 45, 45), pad_to("NA", 45));
        }
        EXPECT_EQ(f.ints("RELSTART").size(), static_cast<size_t>(n));
    }
}

TEST_F(NcOut, FileNamesFollowTheRunDirectionAndMode) {
    struct Case {
        int ldirect;
        bool wet, dry;
        const char* name;
        const char* units;
    };
    const Case cases[] = {{1, false, false, "grid_conc_20120101000000.nc", "ng m-3"},
                          {-1, false, false, "grid_time_20120102000000.nc", "s"},
                          {-1, true, false, "grid_wetdep_20120102000000.nc", "s"},
                          {-1, false, true, "grid_drydep_20120102000000.nc", "s"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model mm;
        TempDir d;
        setup_met(mm);
        setup_run(mm, d.path, k.ldirect, 1);
        mm.com.wetbkdep = k.wet;
        mm.com.drybkdep = k.dry;
        setup_outgrid(mm, g);
        com_mod_allocate_part(mm.com.slots(), mm.com.settings(), 2);
        quiet([&] {
            outgrid_init(mm.com.settings(), mm.com.grid(), mm.com.fields(), mm.com.spec(),
                         mm.com.releases(), mm.com.outnums(), mm.com.receptors(), mm.outg, mm.unc,
                         mm.flux);
        });
        writeheader_netcdf(output_view(mm.com), mm.com, mm.point, mm.outg, mm.ncout, false);
        ASSERT_TRUE(file_exists(d.file(k.name)));
        Nc f(d.file(k.name));
        EXPECT_EQ(rtrim(f.text(f.var("spec001_mr"), "units")), k.units);
        EXPECT_EQ(f.iatt(NC_GLOBAL, "ldirect"), k.ldirect);
        EXPECT_EQ(f.iatt(NC_GLOBAL, "loutstep"), k.ldirect * 10800);
    }
}

TEST_F(NcOut, ForwardRecordsMatchTheBinaryOutputAndTheParticleMass) {
    init();
    m.com.iout_kind = 3;
    m.com.wetdep = true;
    m.com.numreceptor = 1;
    m.com.receptorname[1] = "REC1";
    m.com.xreceptor[1] = static_cast<float>(gx(m, 0.0));
    m.com.yreceptor[1] = static_cast<float>(gy(m, 40.0));
    m.com.receptorarea[1] = 1.0e10f;
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);
    const std::string ncname = dir.file("grid_conc_20120101000000.nc");
    // Deposition accumulated in a few cells.
    m.unc.wetgridunc(3, 4, 1, 1, 1, 1) = 2.0f;
    m.unc.wetgridunc(30, 10, 1, 1, 1, 1) = 0.5f;

    std::vector<double> mass(3);
    for (int k = 1; k <= 2; ++k) {
        const int tend = 10800 * k;
        mass[k] = scatter(1200, tend - 10800);
        // one particle at the receptor
        put_particle(m, 1201, 0.0, 40.0, 10.0f, 1.0f, tend - 10800, tend - 10800);
        mass[k] += 1.0;
        const float outnum = sample_interval(tend - 10800, tend, 900);
        // The same accumulators through the binary writer, for comparison.
        const FArray<float, 7> saved = m.unc.gridunc;
        const FArray<float, 2> crec = m.com.creceptor;
        float u[3];
        concoutput(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc,
                   tend, outnum, u[0], u[1], u[2]);
        m.unc.gridunc = saved;
        m.com.creceptor = crec;
        float a = -1, b = -1, c = -1;
        concoutput_netcdf(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg,
                          m.unc, m.ncout, tend, outnum, a, b, c);
        EXPECT_EQ(a, 0.0f);  // one uncertainty class: no spread
        EXPECT_EQ(m.ncout.tpointer, k);
        for (std::size_t i = 0; i < m.unc.gridunc.size(); ++i)
            ASSERT_EQ(m.unc.gridunc.data()[i], 0.0f);
    }

    writeheader(output_view(m.com), m.com, m.point, m.outg);
    const zxr::Header h = zxr::read_header(dir.file("header"));
    Nc f(ncname);
    EXPECT_EQ(f.dimlen("time"), 2u);
    EXPECT_EQ(f.ints("time"), (std::vector<int>{10800, 21600}));
    const size_t nx = 40, ny = 20, nz = 4;
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const size_t rec = static_cast<size_t>(k - 1);
        const auto mr = f.floats("spec001_mr", {0, 0, rec, 0, 0, 0}, {1, 1, 1, nz, ny, nx});
        const auto pptv = f.floats("spec001_pptv", {0, 0, rec, 0, 0, 0}, {1, 1, 1, nz, ny, nx});
        const auto wd = f.floats("WD_spec001", {0, 0, rec, 0, 0}, {1, 1, 1, ny, nx});
        const std::string stamp = k == 1 ? "20120101030000_001" : "20120101060000_001";
        const auto bin = zxr::read_grid_file(dir.file("grid_conc_" + stamp), h);
        const auto binp = zxr::read_grid_file(dir.file("grid_pptv_" + stamp), h);
        const auto& b = bin.at(h, 1, 1);
        double volsum = 0;
        for (size_t kz = 1; kz <= nz; ++kz)
            for (size_t jy = 0; jy < ny; ++jy)
                for (size_t ix = 0; ix < nx; ++ix) {
                    const size_t c = ix + jy * nx + (kz - 1) * nx * ny;
                    ASSERT_EQ(mr[c], b.field[c]) << ix << " " << jy << " " << kz;
                    ASSERT_NEAR(pptv[c], binp.at(h, 1, 1).field[c], 1e-5f * pptv[c]);
                    volsum += mr[c] * static_cast<double>(m.outg.volume(static_cast<int>(ix),
                                                                        static_cast<int>(jy),
                                                                        static_cast<int>(kz))) *
                              1e-12;
                }
        // Concentration times volume is the particle mass in the grid.
        EXPECT_NEAR(volsum / mass[k], 1.0, 1e-5);
        // Accumulated deposition, the same at both output times, every cell written.
        for (size_t c = 0; c < nx * ny; ++c) ASSERT_EQ(wd[c], b.wet[c]);
        EXPECT_FLOAT_EQ(wd[3 + 4 * nx], 2.0e12f / m.outg.area(3, 4));
    }
    // Receptor records: mixing ratios and concentrations of both output times.
    m.com.unitoutrecept.reset();  // closes the files kept open for the run
    m.com.unitoutreceptppt.reset();
    const auto rc = zxr::read_receptor_file(dir.file("receptor_conc"), 1);
    const auto rp = zxr::read_receptor_file(dir.file("receptor_pptv"), 1);
    ASSERT_EQ(rc.times.size(), 4u);  // binary and netCDF writer, two output times
    ASSERT_EQ(rp.times.size(), 4u);
    EXPECT_EQ(rc.times[1].itime, 10800);
    EXPECT_EQ(rc.times[1].values[0][0], rc.times[0].values[0][0]);
    EXPECT_GT(rc.times[1].values[0][0], 0.0f);
    EXPECT_EQ(rp.times[3].values[0][0], rp.times[2].values[0][0]);
}

TEST_F(NcOut, BackwardResidenceTimes) {
    init(-1, 2);
    m.point.xmass(1, 1) = 2.0f;
    m.point.xmass(2, 1) = 4.0f;
    m.com.wetdep = true;  // defined, never written in a backward run
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);
    const std::string name = dir.file("grid_time_20120102000000.nc");
    ASSERT_TRUE(file_exists(name));
    Lcg r{987654321ULL};
    const int n = 1000;
    int in = 0;
    for (int i = 1; i <= n; ++i) {
        const double lon = -30 + 60 * r.next(), lat = 25 + 30 * r.next();
        const float z = static_cast<float>(2900 * r.next());
        put_particle(m, i, lon, lat, z, 2.0f / n, 0, 0);
        if (i > n / 2) {
            m.com.npoint(i) = 2;  // point 2 carries the other half at twice the mass
            m.com.xmass1(i, 1) = 4.0f / n;
        }
        if (lon >= g.lon0 && lon < g.lon0 + g.nx * g.dx && lat >= g.lat0 &&
            lat < g.lat0 + g.ny * g.dy)
            ++in;
    }
    const float outnum = sample_interval(0, -10800, -900);
    float a, b, c;
    concoutput_netcdf(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc,
                      m.ncout, -10800, outnum, a, b, c);

    Nc f(name);
    EXPECT_EQ(f.ints("time"), std::vector<int>{-10800});
    EXPECT_EQ(f.dimlen("pointspec"), 2u);
    EXPECT_EQ(rtrim(f.text(f.var("spec001_mr"), "units")), "s");
    const auto mr = f.all_floats("spec001_mr");
    ASSERT_EQ(mr.size(), 2u * 40 * 20 * 4);
    double sum = 0;
    for (float v : mr) sum += v;
    // Each release's residence times sum to |loutaver| times its share of particles in the
    // grid, divided by its released quantity: half the particles each.
    EXPECT_NEAR(sum / (10800.0 * static_cast<double>(in) / n), 1.0, 1e-4);
    const auto wd = f.all_floats("WD_spec001");
    for (float v : wd) ASSERT_EQ(v, NC_FILL_FLOAT);
}

TEST_F(NcOut, NestedFileSharesTheRecordOfTheMotherFile) {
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
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, true);
    const std::string nest = dir.file("grid_conc_20120101000000_nest.nc");
    ASSERT_TRUE(file_exists(nest));
    EXPECT_EQ(rtrim(m.ncout.ncfnamen), nest);
    for (int k = 1; k <= 2; ++k) {
        put_particle(m, 1, -7.1, 41.3, 10.0f, 2.0f, 0, 0);  // only in the nest
        put_particle(m, 2, 10.5, 40.5, 10.0f, 3.0f, 0, 0);  // only in the mother grid
        conccalc(output_view(m.com), m.com.slots(), m.com.receptors(), m.outg, m.unc, 0, 1.0f);
        float a, b, c;
        concoutput_netcdf(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg,
                          m.unc, m.ncout, 3600 * k, 1.0f, a, b, c);
        concoutput_nest_netcdf(output_view(m.com), m.point, m.outg, m.unc, m.ncout, 3600 * k,
                               1.0f);
    }
    Nc f(nest);
    EXPECT_EQ(f.dims()[1], (std::pair<std::string, size_t>{"longitude", 20}));
    EXPECT_EQ(f.dims()[3], (std::pair<std::string, size_t>{"height", 4}));
    EXPECT_FLOAT_EQ(f.all_floats("longitude")[0], -9.875f);
    EXPECT_FLOAT_EQ(f.fatt(NC_GLOBAL, "dxout"), 0.25f);
    EXPECT_EQ(f.ints("time"), (std::vector<int>{3600, 7200}));
    const auto mr = f.floats("spec001_mr", {0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 16, 20});
    double mass = 0;
    for (int jy = 0; jy < 16; ++jy)
        for (int ix = 0; ix < 20; ++ix)
            mass += mr[static_cast<size_t>(ix + jy * 20)] * 1e-12 * m.outg.volumen(ix, jy, 1);
    EXPECT_NEAR(mass, 2.0, 1e-5);
    for (std::size_t i = 0; i < m.unc.griduncn.size(); ++i) ASSERT_EQ(m.unc.griduncn.data()[i], 0.0f);
    Nc mf(dir.file("grid_conc_20120101000000.nc"));
    EXPECT_EQ(mf.ints("time"), (std::vector<int>{3600, 7200}));
}

TEST_F(NcOut, UnwritableOutputDirectoryStops) {
    init();
    m.com.path[2] = dir.path + "/missing/";
    // The length is stored apart from the path and has to be updated with it, here and again
    // below.
    m.com.length[2] = static_cast<int>(m.com.path[2].size());
    const StopRun s = stop_of(
        [&] { writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false); });
    EXPECT_EQ(s.status, 1);
    EXPECT_FALSE(s.to_stderr);
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[0], std::string(80, '#'));
    EXPECT_EQ(s.lines[1], " ERROR: output directory " + dir.path +
                              "/missing/ does not exist (or failed to write there).");
    EXPECT_EQ(s.lines[2], " EXITING");
    EXPECT_EQ(s.lines[3], std::string(80, '#'));

    // An existing probe is emptied and removed.
    write_file(dir.file("test_dir.txt"), "left over");
    m.com.path[2] = dir.path + "/";
    m.com.length[2] = static_cast<int>(m.com.path[2].size());
    writeheader_netcdf(output_view(m.com), m.com, m.point, m.outg, m.ncout, false);
    EXPECT_FALSE(file_exists(dir.file("test_dir.txt")));
}

TEST(NetcdfStatus, LibraryErrorIsPrintedAndStops) {
    // A status without error must return quietly; a stop here would escape as an exception and
    // fail the test.
    nf90_err(NC_NOERR);
    // The library's message is printed to standard output, while the stop text travels in the
    // StopRun. The capture is ended before the checks so that their own reports are not swallowed.
    testing::internal::CaptureStdout();
    const StopRun s = stop_of([] { nf90_err(NC_EBADID); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.to_stderr);
    EXPECT_EQ(s.text(), "STOP Stopped");
    EXPECT_EQ(out, " " + std::string(nc_strerror(NC_EBADID)) + "\n");
}

TEST(NetcdfRun, ForwardRunWithNetcdfOutputMatchesTheBinaryRun) {
    if (!file_exists(tool_bin("metgen"))) GTEST_SKIP() << "tools/metgen is not built";
    // Sum of the concentration field per output time: element 0 for the binary run, element 1 for
    // the netCDF run.
    std::vector<std::vector<double>> sums(2);
    for (int variant = 0; variant < 2; ++variant) {
        TempDir d;
        std::filesystem::copy(source_dir() + "/tests/data/entry/options", d.file("options"),
                              std::filesystem::copy_options::recursive);
        if (variant == 1) {
            std::string cmd = read_file(d.file("options/COMMAND"));
            const auto p = cmd.find("IOUT=1,");
            // Without this check a changed options file would leave both runs with binary output.
            ASSERT_NE(p, std::string::npos);
            // Adding 8 to the output kind switches to netCDF: 9 is kind 1 in a netCDF file, and
            // the attribute iout is accordingly expected to read 1.
            cmd.replace(p, 7, "IOUT=9,");
            write_file(d.file("options/COMMAND"), cmd);
        }
        write_empty_landuse(d.file("options/IGBP_int1.dat"));
        std::filesystem::create_directories(d.file("output"));
        const RunResult g = make_meteo(d, "--kind ecmwf --count 3 --step-hours 3"
                                            " --start 2012010100 --wind uniform:5,2");
        ASSERT_EQ(g.status, 0) << g.out << g.err;
        write_case_pathnames(d);
        const RunResult r = run_command(zephyrax_bin() + " pathnames", d.path);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The exit status alone does not show that the run reached its end, so the closing message
        // is looked for too.
        EXPECT_NE(r.out.find("CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL "
                             "RUN!"),
                  std::string::npos);
        // Read in both variants: the netCDF run is expected to write the binary header as well,
        // and it supplies the grid sizes for the block reads.
        const zxr::Header h = zxr::read_header(d.file("output/header"));
        if (variant == 0) {
            for (const auto& date : zxr::read_dates(d.file("output/dates"))) {
                const auto f = zxr::read_grid_file(d.file("output/grid_conc_" + date + "_001"), h);
                double s = 0;
                for (float v : f.at(h, 1, 1).field) s += v;
                sums[0].push_back(s);
            }
        } else {
            EXPECT_FALSE(file_exists(d.file("output/dates")));
            Nc f(d.file("output/grid_conc_20120101000000.nc"));
            EXPECT_EQ(f.iatt(NC_GLOBAL, "iout"), 1);
            const size_t nt = f.dimlen("time");
            const size_t nx = static_cast<size_t>(h.numxgrid), ny = static_cast<size_t>(h.numygrid),
                         nz = static_cast<size_t>(h.numzgrid);
            for (size_t t = 0; t < nt; ++t) {
                const auto v = f.floats("spec001_mr", {0, 0, t, 0, 0, 0}, {1, 1, 1, nz, ny, nx});
                double s = 0;
                for (float x : v) s += x;
                sums[1].push_back(s);
            }
        }
    }
    // Sizes are compared with fatal checks first, because the loop below indexes both lists with
    // the same t.
    ASSERT_EQ(sums[0].size(), 6u);
    ASSERT_EQ(sums[1].size(), sums[0].size());
    for (size_t t = 0; t < sums[0].size(); ++t) {
        // Rules out that the two runs agree merely because both fields are empty.
        EXPECT_GT(sums[0][t], 0.0);
        // Exact equality is meant: both sums add the same floats in the same order, longitude
        // fastest, so even the rounding agrees if the two runs produce the same fields.
        EXPECT_EQ(sums[1][t], sums[0][t]) << t;
    }
}
