// A whole model run in a temporary case directory, for the invariants between outputs and
// against physics: the option files are written from a few settings (COMMAND items, one
// species, release boxes, output grids), the meteorology comes from tools/metgen, the program
// runs as a separate process and its files are read back with the independent reader.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tools/zxread/zxread.hpp"
#include "../tools/zxread/zxread_particles.hpp"
#include "testutil.hpp"

namespace zxtest {

// One release box (degrees, m above ground), its period "YYYYMMDD", "HHMMSS" and mass (kg).
struct Release {
    std::string date1 = "20120101", time1 = "000000", date2 = "20120101", time2 = "000000";
    double lon1 = 4.9, lon2 = 5.1, lat1 = 44.9, lat2 = 45.1, z1 = 1000, z2 = 1500;
    double mass = 1.0e6;
    int parts = 2000;
    std::string name = "SOURCE";
};

// metgen settings of the regional grid of the cases, 2 W to 18 E and 38 to 53 N at 1 degree,
// three files 3 hours apart from the run start, followed by `more`.
inline std::string regional_meteo(const std::string& more) {
    return "--kind ecmwf --nx 21 --ny 16 --lon0 -2 --lat0 38 --count 3 --step-hours 3"
           " --start 2012010100 " + more;
}

struct RunCase {
    TempDir d;
    // COMMAND items (name -> value as written)
    std::map<std::string, std::string> cmd = {
        {"LDIRECT", "1"},        {"IBDATE", "20120101"},  {"IBTIME", "000000"},
        {"IEDATE", "20120101"},  {"IETIME", "060000"},    {"LOUTSTEP", "3600"},
        {"LOUTAVER", "3600"},    {"LOUTSAMPLE", "900"},   {"ITSPLIT", "99999999"},
        {"LSYNCTIME", "900"},    {"CTL", "-5.0"},         {"IFINE", "4"},
        {"IOUT", "1"},           {"IPOUT", "1"},          {"LSUBGRID", "0"},
        {"LCONVECTION", "0"},    {"LAGESPECTRA", "0"},    {"IPIN", "0"},
        {"IOUTPUTFOREACHRELEASE", "0"}, {"IFLUX", "0"},   {"MDOMAINFILL", "0"},
        {"IND_SOURCE", "1"},     {"IND_RECEPTOR", "1"},   {"MQUASILAG", "0"},
        {"NESTED_OUTPUT", "0"},  {"LINIT_COND", "0"},     {"SURF_ONLY", "0"},
    };
    // species parameters (name without the leading P -> value as written)
    std::map<std::string, std::string> species = {
        {"SPECIES", "\"TRACER\""}, {"DECAY", "-999.9"},   {"WETA_GAS", "-9.9E-09"},
        {"WETB_GAS", "0.0"},       {"CRAIN_AERO", "-9.9E-09"}, {"CSNOW_AERO", "-9.9E-09"},
        {"CCN_AERO", "-9.9E-09"},  {"IN_AERO", "-9.9E-09"}, {"RELDIFF", "-9.9"},
        {"HENRY", "0.0"},          {"F0", "0.0"},         {"DENSITY", "-9.9E09"},
        {"DQUER", "0.0"},          {"DSIGMA", "0.0"},     {"DRYVEL", "-9.99"},
        {"WEIGHTMOLAR", "29.0"},   {"OHCCONST", "-9.99"}, {"OHDCONST", "-9.9E-09"},
        {"OHNCONST", "2.0"},
    };
    std::vector<Release> releases = {Release{}};
    // OUTGRID: lower left corner, cells, spacing, layer tops
    std::string outgrid = " OUTLON0=0.0,\n OUTLAT0=40.0,\n NUMXGRID=20,\n NUMYGRID=15,\n"
                          " DXOUT=0.5,\n DYOUT=0.5,\n OUTHEIGHTS=100.0, 500.0, 1000.0, 2000.0, 5000.0,\n";
    std::string outgrid_nest;  // OUTGRID_NEST body when not empty
    std::string ageclasses;    // AGECLASSES file when not empty
    // metgen settings
    std::string meteo = regional_meteo("--wind uniform:5,0");

    int origin = 0;  // start of the run in s after 2012-01-01 00:00 (names carry the date)

    std::string out(const std::string& name) const { return d.file("output/" + name); }

    bool available() const { return file_exists(tool_bin("metgen")) && file_exists(zephyrax_bin()); }

    // Writes the case (meteorology only once) and runs the program; a failed step is a test
    // failure.
    RunResult run() {
        namespace fs = std::filesystem;
        fs::create_directories(d.file("options/SPECIES"));
        fs::create_directories(d.file("output"));
        for (const char* t : {"surfdata.t", "surfdepo.t", "RECEPTORS"})
            fs::copy_file(source_dir() + "/tests/data/entry/options/" + t, d.file(std::string("options/") + t),
                          fs::copy_options::overwrite_existing);
        if (!file_exists(d.file("options/IGBP_int1.dat"))) write_empty_landuse(d.file("options/IGBP_int1.dat"));
        if (!file_exists(d.file("meteo/AVAILABLE"))) {
            const RunResult g = make_meteo(d, meteo);
            EXPECT_EQ(g.status, 0) << g.out << g.err;
        }
        write_case_pathnames(d);
        std::string c = "&COMMAND\n";
        for (const auto& [k, v] : cmd) c += " " + k + "=" + v + ",\n";
        write_file(d.file("options/COMMAND"), c + " /\n");
        std::string s = "&SPECIES_PARAMS\n";
        for (const auto& [k, v] : species) s += " P" + k + "=" + v + ",\n";
        write_file(d.file("options/SPECIES/SPECIES_001"), s + " /\n");
        std::string r = "&RELEASES_CTRL\n NSPEC=1,\n SPECNUM_REL=1,\n /\n";
        for (const Release& q : releases) {
            char b[512];
            std::snprintf(b, sizeof b,
                          "&RELEASE\n IDATE1=%s,\n ITIME1=%s,\n IDATE2=%s,\n ITIME2=%s,\n LON1=%.4f,\n"
                          " LON2=%.4f,\n LAT1=%.4f,\n LAT2=%.4f,\n Z1=%.2f,\n Z2=%.2f,\n ZKIND=1,\n"
                          " MASS=%.6E,\n PARTS=%d,\n COMMENT=\"%s\",\n /\n",
                          q.date1.c_str(), q.time1.c_str(), q.date2.c_str(), q.time2.c_str(), q.lon1,
                          q.lon2, q.lat1, q.lat2, q.z1, q.z2, q.mass, q.parts, q.name.c_str());
            r += b;
        }
        write_file(d.file("options/RELEASES"), r);
        write_file(d.file("options/OUTGRID"), "&OUTGRID\n" + outgrid + " /\n");
        if (!outgrid_nest.empty())
            write_file(d.file("options/OUTGRID_NEST"), "&OUTGRIDN\n" + outgrid_nest + " /\n");
        if (!ageclasses.empty()) write_file(d.file("options/AGECLASSES"), ageclasses);
        const RunResult res = run_command(zephyrax_bin() + " pathnames", d.path);
        EXPECT_EQ(res.status, 0) << res.out << res.err;
        EXPECT_NE(res.out.find("CONGRATULATIONS"), std::string::npos) << res.out << res.err;
        return res;
    }

    // "YYYYMMDDhhmmss" of the run start + seconds (within 2012-01-01/02)
    static std::string stamp(int seconds) {
        char b[32];
        const int day = 1 + seconds / 86400, s = seconds % 86400;
        std::snprintf(b, sizeof b, "201201%02d%02d%02d%02d", day, s / 3600, s / 60 % 60, s % 60);
        return b;
    }
    zxr::Header header(const std::string& name = "header") const { return zxr::read_header(out(name)); }
    // The particles of the dump at model time `seconds`.
    std::vector<zxr::DumpParticle> dump(int seconds) const {
        const auto b = zxr::read_partposit(out("partposit_" + stamp(origin + seconds)), 1);
        EXPECT_EQ(b.size(), 1u);
        return b.empty() ? std::vector<zxr::DumpParticle>{} : b[0].particles;
    }
    double airborne(int seconds) const {
        double s = 0;
        for (const auto& p : dump(seconds)) s += p.xmass[0];
        return s;
    }
    // The concentration file of model time `seconds`.
    zxr::GridFile grid(int seconds, const zxr::Header& h, const std::string& prefix = "grid_conc_") const {
        return zxr::read_grid_file(out(prefix + stamp(origin + seconds) + "_001"), h);
    }
};

}  // namespace zxtest
