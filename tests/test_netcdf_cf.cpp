// netCDF output as standard tools read it: a forward and a backward run that start at a time
// with seconds, each written once as binary and once as netCDF output. The netCDF files are read
// back through the netCDF C API: the time units carry the seconds of the start, so that every
// time decodes to the binary output's own date stamp; every data variable states its fill
// value, so that the never-written deposition of the backward run reads as missing; the CF
// attributes that tools look at are there, and no text attribute is padded with blanks; and
// every cell equals the binary output of the same run. The bounds of time and height say which
// averaging interval and which layer each value covers.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/zxread/zxread.hpp"
#include "testutil.hpp"

using namespace zxtest;

namespace {

std::string text_att(int ncid, int varid, const char* name) {
    size_t len = 0;
    if (nc_inq_attlen(ncid, varid, name, &len) != NC_NOERR) return "<none>";
    std::string s(len, '\0');
    nc_get_att_text(ncid, varid, name, s.data());
    return s;
}

int var_of(int ncid, const std::string& name) {
    int v = -1;
    EXPECT_EQ(nc_inq_varid(ncid, name.c_str(), &v), NC_NOERR) << name;
    return v;
}

std::vector<float> slab(int ncid, const std::string& name, const std::vector<size_t>& start,
                        const std::vector<size_t>& count) {
    size_t n = 1;
    for (size_t c : count) n *= c;
    std::vector<float> v(n);
    EXPECT_EQ(nc_get_vara_float(ncid, var_of(ncid, name), start.data(), count.data(), v.data()),
              NC_NOERR)
        << name;
    return v;
}

// The run settings: six hours from 00:15:45 (forward) or back from 06:15:45, output hourly,
// averaged over `loutaver` seconds.
std::string command(int ldirect, int iout, int loutaver) {
    const bool fw = ldirect == 1;
    return std::string("&COMMAND\n LDIRECT=") + (fw ? "1" : "-1") +
           ",\n IBDATE=20120101, IBTIME=001545,\n IEDATE=20120101, IETIME=061545,\n"
           " LOUTSTEP=3600,\n LOUTAVER=" + std::to_string(loutaver) +
           ",\n LOUTSAMPLE=900,\n ITSPLIT=99999999,\n"
           " LSYNCTIME=900,\n CTL=-5.0,\n IFINE=4,\n IOUT=" +
           std::to_string(iout) +
           ",\n IPOUT=0,\n LSUBGRID=1,\n LCONVECTION=1,\n LAGESPECTRA=0,\n IPIN=0,\n"
           " IOUTPUTFOREACHRELEASE=" +
           (fw ? "0" : "1") +
           ",\n IFLUX=0,\n MDOMAINFILL=0,\n IND_SOURCE=1,\n IND_RECEPTOR=1,\n MQUASILAG=0,\n"
           " NESTED_OUTPUT=0,\n LINIT_COND=0,\n SURF_ONLY=0,\n /\n";
}

std::string releases(int ldirect) {
    const bool fw = ldirect == 1;
    return std::string(
               "&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=1,\n /\n&RELEASE\n IDATE1=20120101,\n"
               " ITIME1=") +
           (fw ? "001545" : "051545") +
           ",\n IDATE2=20120101,\n ITIME2=" + (fw ? "021545" : "061545") +
           ",\n LON1=4.9,\n LON2=5.1,\n LAT1=44.9,\n LAT2=45.1,\n Z1=0.0,\n Z2=100.0,\n"
           " ZKIND=1,\n MASS=1.0E6,\n PARTS=4000,\n COMMENT=\"SO2 NEAR 5E 45N\",\n /\n";
}

// One run of the case in a fresh directory; its output directory stays with the returned dir.
void run_case(const TempDir& d, int ldirect, int iout, int loutaver = 3600) {
    copy_case_options(d, "tests/data/entry/options");
    std::filesystem::copy_file(source_dir() + "/examples/options/SPECIES/SPECIES_003",
                               d.file("options/SPECIES/SPECIES_001"),
                               std::filesystem::copy_options::overwrite_existing);
    write_file(d.file("options/COMMAND"), command(ldirect, iout, loutaver));
    write_file(d.file("options/RELEASES"), releases(ldirect));
    const RunResult inv = run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path);
    ASSERT_EQ(inv.status, 0) << inv.err;
    const RunResult g = make_meteo(d,
                                   "--kind ecmwf --nx 21 --ny 16 --lon0 -5 --lat0 35 --dx 1 --dy 1"
                                   " --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2"
                                   " --precip 1.5,0.5 --tcc 0.8 --rh 80");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
    const RunResult r = run_command(zephyrax_bin() + " pathnames", d.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// "seconds since YYYY-MM-DD hh:mm:ss" plus t seconds, as the stamp YYYYMMDDhhmmss.
std::string decode(const std::string& units, int t) {
    std::tm tm{};
    int n = 0;
    if (std::sscanf(units.c_str(), "seconds since %d-%d-%d %d:%d:%d%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &n) != 6 ||
        static_cast<size_t>(n) != units.size())
        return "undecodable units: " + units;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t s = timegm(&tm) + t;
    std::tm r{};
    gmtime_r(&s, &r);
    char b[32];
    std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &r);
    return b;
}

}  // namespace

TEST(NetcdfCf, ForwardAndBackwardFilesReadRightAndEqualTheBinaryOutput) {
    if (!file_exists(tool_bin("metgen")) || !file_exists(tool_bin("mkland")))
        GTEST_SKIP() << "tools are not built";
    for (const int ldirect : {1, -1}) {
        SCOPED_TRACE(ldirect);
        const bool fw = ldirect == 1;
        TempDir bin, ncd;
        ASSERT_NO_FATAL_FAILURE(run_case(bin, ldirect, 1));
        ASSERT_NO_FATAL_FAILURE(run_case(ncd, ldirect, 9));
        const std::string start = fw ? "20120101001545" : "20120101061545";
        const std::string name =
            ncd.file("output/") + (fw ? "grid_conc_" : "grid_time_") + start + ".nc";
        ASSERT_TRUE(file_exists(name)) << name;
        int id = -1;
        ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &id), NC_NOERR);

        // Time: units to the second; every record decodes to the binary output's date stamp.
        const int tid = var_of(id, "time");
        const std::string units = text_att(id, tid, "units");
        EXPECT_EQ(units, "seconds since 2012-01-01 " + std::string(fw ? "00" : "06") + ":15:45");
        EXPECT_EQ(text_att(id, tid, "calendar"), "proleptic_gregorian");
        const auto dates = zxr::read_dates(bin.file("output/dates"));
        ASSERT_EQ(dates.size(), 6u);
        size_t nt = 0;
        int tdim = -1;
        nc_inq_dimid(id, "time", &tdim);
        nc_inq_dimlen(id, tdim, &nt);
        ASSERT_EQ(nt, dates.size());
        std::vector<int> times(nt);
        nc_get_var_int(id, tid, times.data());
        for (size_t k = 0; k < nt; ++k) EXPECT_EQ(decode(units, times[k]), dates[k]) << k;

        // CF coordinates and the surface height.
        const struct {
            const char* var;
            const char* axis;
            const char* standard_name;
        } coords[] = {{"time", "T", "time"},
                      {"longitude", "X", "longitude"},
                      {"latitude", "Y", "latitude"},
                      {"height", "Z", "height"}};
        for (const auto& c : coords) {
            SCOPED_TRACE(c.var);
            const int v = var_of(id, c.var);
            EXPECT_EQ(text_att(id, v, "axis"), c.axis);
            if (c.standard_name) {
                EXPECT_EQ(text_att(id, v, "standard_name"), c.standard_name);
            }
        }
        EXPECT_EQ(text_att(id, var_of(id, "ORO"), "standard_name"), "surface_altitude");
        EXPECT_EQ(text_att(id, var_of(id, "spec001_mr"), "units"), fw ? "ng m-3" : "s");
        EXPECT_EQ(text_att(id, var_of(id, "spec001_mr"), "long_name"), "SO2");

        // Every text attribute without padding blanks; every variable that is not a
        // coordinate, the bounds of one, or the names of the release points states the
        // default fill value.
        int nvars = 0;
        nc_inq_nvars(id, &nvars);
        for (int v = -1; v < nvars; ++v) {  // -1: the global attributes
            char vname[NC_MAX_NAME + 1] = "global";
            if (v >= 0) nc_inq_varname(id, v, vname);
            SCOPED_TRACE(vname);
            int natts = 0;
            nc_inq_varnatts(id, v, &natts);
            for (int a = 0; a < natts; ++a) {
                char aname[NC_MAX_NAME + 1];
                nc_inq_attname(id, v, a, aname);
                nc_type type;
                nc_inq_atttype(id, v, aname, &type);
                if (type != NC_CHAR) continue;
                const std::string t = text_att(id, v, aname);
                EXPECT_TRUE(t.empty() || t.back() != ' ') << aname << " = \"" << t << "\"";
            }
            if (v < 0) continue;
            int dimids[NC_MAX_VAR_DIMS], nd = 0;
            nc_inq_varndims(id, v, &nd);
            nc_inq_vardimid(id, v, dimids);
            char d0[NC_MAX_NAME + 1];
            nc_inq_dimname(id, dimids[0], d0);
            const bool coordinate = (nd == 1 && std::string(d0) == vname) ||
                                    std::string(vname) == "time_bnds" ||
                                    std::string(vname) == "height_bnds";
            nc_type type;
            nc_inq_vartype(id, v, &type);
            if (coordinate || type == NC_CHAR) continue;
            int no_fill = -1;
            if (type == NC_FLOAT) {
                float fill = 0;
                EXPECT_EQ(nc_get_att_float(id, v, "_FillValue", &fill), NC_NOERR);
                EXPECT_EQ(fill, NC_FILL_FLOAT);
                float dflt = 0;
                nc_inq_var_fill(id, v, &no_fill, &dflt);
            } else {
                int fill = 0;
                EXPECT_EQ(nc_get_att_int(id, v, "_FillValue", &fill), NC_NOERR);
                EXPECT_EQ(fill, NC_FILL_INT);
                int dflt = 0;
                nc_inq_var_fill(id, v, &no_fill, &dflt);
            }
            EXPECT_EQ(no_fill, 0);
        }

        // Cell by cell the binary output of the same run; the deposition of the backward run
        // is never written and reads as the fill value.
        const zxr::Header h = zxr::read_header(bin.file("output/header"));
        const size_t nx = static_cast<size_t>(h.numxgrid), ny = static_cast<size_t>(h.numygrid),
                     nz = static_cast<size_t>(h.numzgrid);
        double total = 0, wet = 0, dry = 0;
        for (size_t k = 0; k < nt; ++k) {
            SCOPED_TRACE(dates[k]);
            const auto g = zxr::read_grid_file(
                bin.file("output/") + (fw ? "grid_conc_" : "grid_time_") + dates[k] + "_001", h);
            const auto& b = g.at(h, 1, 1);
            const auto mr = slab(id, "spec001_mr", {0, 0, k, 0, 0, 0}, {1, 1, 1, nz, ny, nx});
            ASSERT_EQ(mr.size(), b.field.size());
            for (size_t c = 0; c < mr.size(); ++c) {
                ASSERT_EQ(mr[c], b.field[c]) << "cell " << c;
                total += mr[c];
            }
            const auto wd = slab(id, "WD_spec001", {0, 0, k, 0, 0}, {1, 1, 1, ny, nx});
            const auto dd = slab(id, "DD_spec001", {0, 0, k, 0, 0}, {1, 1, 1, ny, nx});
            for (size_t c = 0; c < nx * ny; ++c) {
                if (fw) {
                    ASSERT_EQ(wd[c], b.wet[c]) << "cell " << c;
                    ASSERT_EQ(dd[c], b.dry[c]) << "cell " << c;
                    wet += wd[c];
                    dry += dd[c];
                } else {
                    ASSERT_EQ(wd[c], NC_FILL_FLOAT);
                    ASSERT_EQ(dd[c], NC_FILL_FLOAT);
                }
            }
        }
        EXPECT_GT(total, 0.0);
        if (fw) {
            EXPECT_GT(wet, 0.0);
            EXPECT_GT(dry, 0.0);
        }
        nc_close(id);
    }
}

// Each record's value is the mean over the averaging interval that ends at its time stamp:
// with half-hour means every hour, the intervals run from 900 to 2700 s after the start, and
// on by an hour each (the schedule centres them on the middle of each output step), in both run
// directions; the layers of height go from the ground to the first level and then from each
// level to the next. The concentrations state their mean over time, the accumulated
// deposition does not.
TEST(NetcdfCf, BoundsAreTheAveragingIntervalsAndTheLayers) {
    if (!file_exists(tool_bin("metgen")) || !file_exists(tool_bin("mkland")))
        GTEST_SKIP() << "tools are not built";
    for (const int ldirect : {1, -1}) {
        SCOPED_TRACE(ldirect);
        const bool fw = ldirect == 1;
        TempDir d;
        ASSERT_NO_FATAL_FAILURE(run_case(d, ldirect, 9, 1800));
        const std::string name = d.file("output/") + (fw ? "grid_conc_20120101001545.nc"
                                                         : "grid_time_20120101061545.nc");
        int id = -1;
        ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &id), NC_NOERR) << name;

        const int tid = var_of(id, "time");
        EXPECT_EQ(text_att(id, tid, "standard_name"), "time");
        EXPECT_NE(text_att(id, tid, "long_name"), "<none>");
        EXPECT_EQ(text_att(id, tid, "bounds"), "time_bnds");
        std::vector<int> times(6, 0), bnds(12, 0);
        size_t nt = 0;
        int tdim = -1;
        nc_inq_dimid(id, "time", &tdim);
        nc_inq_dimlen(id, tdim, &nt);
        ASSERT_EQ(nt, times.size());
        ASSERT_EQ(nc_get_var_int(id, tid, times.data()), NC_NOERR);
        ASSERT_EQ(nc_get_var_int(id, var_of(id, "time_bnds"), bnds.data()), NC_NOERR);
        for (size_t k = 0; k < nt; ++k) {
            SCOPED_TRACE(k);
            const int start = ldirect * (900 + 3600 * static_cast<int>(k));
            EXPECT_EQ(bnds[2 * k], start);
            EXPECT_EQ(bnds[2 * k + 1], start + ldirect * 1800);
            EXPECT_EQ(times[k], bnds[2 * k + 1]);
        }

        const int hid = var_of(id, "height");
        EXPECT_EQ(text_att(id, hid, "bounds"), "height_bnds");
        const zxr::Header h = zxr::read_header(d.file("output/header"));
        ASSERT_EQ(h.outheight, (std::vector<float>{100.0f, 500.0f, 1000.0f, 5000.0f}));
        std::vector<float> layers(2 * h.outheight.size(), -1.0f);
        ASSERT_EQ(nc_get_var_float(id, var_of(id, "height_bnds"), layers.data()), NC_NOERR);
        EXPECT_EQ(layers, (std::vector<float>{0, 100, 100, 500, 500, 1000, 1000, 5000}));

        EXPECT_EQ(text_att(id, var_of(id, "spec001_mr"), "cell_methods"), "time: mean");
        EXPECT_EQ(text_att(id, var_of(id, "WD_spec001"), "cell_methods"), "<none>");
        EXPECT_EQ(text_att(id, var_of(id, "DD_spec001"), "cell_methods"), "<none>");
        nc_close(id);
    }
}
