// Bad meteorological input (AVAILABLE and the GRIB files) and a full output disk through the
// program: dates that do not exist, files missing or cut short in the middle of a run, fields
// outside their physical bounds, a first file without the height of the ground, and writes
// that fail. Each names the file and what is wrong with it; none crashes.
#include <cmath>

#include "badinput_fixture.hpp"
#include "gribcopy.hpp"

namespace zxtest {
namespace {

using Available = BadInputTest;
using Grib = BadInputTest;
using FullDisk = BadInputTest;

std::function<void(const BadCase&)> available(std::string from, std::string to) {
    return [=](const BadCase& k) {
        const std::string name = k.dir.file("meteo/AVAILABLE");
        std::string t = read_file(name);
        const std::size_t at = t.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        write_file(name, t);
    };
}

TEST_F(Available, RefusedLists) {
    const std::string file = "ERROR in file meteo/AVAILABLE, line ";
    run_rows({
        {"AVAILABLE 20120132", available("20120101 030000", "20120132 030000"),
         {file + "5:", "the date 20120132 does not exist"}},
        {"AVAILABLE month 13", available("20120101 060000", "20121301 060000"),
         {file + "6:", "the date 20121301 does not exist"}},
        {"AVAILABLE time -30000", available("20120101 030000", "20120101 -30000"),
         {file + "5:", "the time -30000 does not exist"}},
        {"AVAILABLE time 006000", available("20120101 030000", "20120101 006000"),
         {file + "5:", "the time 6000 does not exist"}},
        // a listed file that is not there, found when the run needs it
        {"AVAILABLE names a missing file", available("EN12010106", "EN12010199"),
         {"WINDFIELD", "CANNOT BE OPENED", "meteo/EN12010199: cannot be opened: No such file or directory"}},
        // the first file, which the grid check reads, cut short
        {"AVAILABLE first file cut short", [](const BadCase& k) { k.cut_meteo("EN12010100", 0.4); },
         {"meteo/EN12010100: message", "cannot be read (the file is cut short or damaged)",
          "CAN NOT OPEN INPUT DATA FILE EN12010100"}},
    });
}

TEST_F(Grib, RefusedFields) {
    const std::string box = "METEOROLOGICAL FIELD OUT OF RANGE";
    auto value = [](std::string file, int param, std::string v) {
        return [=](const BadCase& k) { k.grib_value(file, param, v); };
    };
    auto meteo = [](std::string settings) {
        return [=](const BadCase& k) { k.remake_meteo(settings); };
    };
    const std::string ncep = "--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2";
    run_rows({
        // the first file, read by the grid check and then by the time loop
        {"GRIB temperature 1e30", value("EN12010100", 130, "1000000000000000000000000000000.0"),
         {box, "file:  meteo/EN12010100", "field: temperature (K), model level", "from 100.0 to 400.0"}},
        {"GRIB surface pressure -1", value("EN12010100", 134, "-1.0"),
         {box, "field: surface pressure (Pa)", "value -1.0"}},
        {"GRIB 2 m temperature 0", value("EN12010100", 167, "0.0"), {box, "field: 2 m temperature (K)"}},
        {"GRIB 2 m dew point 9999", value("EN12010100", 168, "9999.0"), {box, "field: 2 m dew point (K)"}},
        {"GRIB vertical velocity 1e30", value("EN12010100", 77, "1000000000000000000000000000000.0"),
         {box, "field: vertical velocity, model level"}},
        {"GRIB humidity 9999", value("EN12010100", 133, "9999.0"), {box, "field: specific humidity (kg/kg)"}},
        // a later file, read in the middle of the run
        {"GRIB wind 1e30 in the third file", value("EN12010106", 131, "1000000000000000000000000000000.0"),
         {"7200 Seconds simulated", box, "file:  meteo/EN12010106", "field: eastward wind (m/s)"}},
        {"GRIB third file cut short", [](const BadCase& k) { k.cut_meteo("EN12010106", 0.5); },
         {"WINDFIELD", "IS NOT GRIB FORMAT", "meteo/EN12010106: message", "cannot be read (the file is cut short or damaged)"}},
        {"GRIB third file empty", [](const BadCase& k) { k.cut_meteo("EN12010106", 0.0); },
         {"WINDFIELD", "meteo/EN12010106: it holds no GRIB message"}},
        // the height of the ground is not optional
        {"GRIB without geopotential", meteo(std::string(case_meteo) + " --omit z"),
         {"meteorological file", "EN12010100", "holds no geopotential of the surface (field 129)"}},
        // the NCEP kind
        {"GRIB NCEP without surface height", meteo(ncep + " --omit orog"),
         {"GF12010100", "holds no geopotential height of the surface"}},
        {"GRIB NCEP temperature 1e30", meteo(ncep + " --set t0:1.0e30"),
         {box, "field: 2 m temperature (K)"}},
        {"GRIB NCEP temperature on levels", [](const BadCase& k) {
             k.remake_meteo("--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2");
             k.grib_value("GF12010100", 130, "5.0");
         }, {box, "file:  meteo/GF12010100", "field: temperature (K), isobaric level", "hPa", "value 5.0"}},
    });
}

// Which messages an edit changes: edition 2 by discipline, category, number and type of the first
// surface, edition 1 by parameter and level type.
std::function<bool(codes_handle*)> msg2(long disc, long cat, long num, long surf) {
    return [=](codes_handle* h) {
        return grib_long(h, "discipline") == disc && grib_long(h, "parameterCategory") == cat &&
               grib_long(h, "parameterNumber") == num &&
               grib_long(h, "typeOfFirstFixedSurface") == surf;
    };
}
std::function<bool(codes_handle*)> msg1(long param, long ltype) {
    return [=](codes_handle* h) {
        return grib_long(h, "indicatorOfParameter") == param &&
               grib_long(h, "indicatorOfTypeOfLevel") == ltype;
    };
}
// Point `point` (every point when < 0) of the messages `which` of meteo/file set to v, those
// messages repacked as IEEE floats so that NaN and 1e30 stay what they are.
std::function<void(const BadCase&)> ieee(std::string file, std::function<bool(codes_handle*)> which,
                                         double v, long point = -1) {
    return [=](const BadCase& k) {
        const std::string f = k.dir.file("meteo/" + file);
        copy_grib(
            f, f + ".new", [](codes_handle*) { return true; },
            [&](codes_handle* h) {
                if (which(h)) shift_values(h, v, true, point);
            });
        std::filesystem::rename(f + ".new", f);
    };
}
// The meteorology made again, then edited.
std::function<void(const BadCase&)> remade(std::string settings,
                                           std::function<void(const BadCase&)> edit = {}) {
    return [=](const BadCase& k) {
        k.remake_meteo(settings);
        if (edit && !testing::Test::HasFatalFailure()) edit(k);
    };
}
// meteo/file replaced by the file of that name that tools/metgen makes with these settings.
std::function<void(const BadCase&)> replaced(std::string file, std::string settings) {
    return [=](const BadCase& k) {
        const RunResult g = run_command(tool_bin("metgen") + " --out alt --no-available " + settings,
                                        k.dir.path);
        ASSERT_EQ(g.status, 0) << g.out << g.err;
        std::filesystem::rename(k.dir.file("alt/" + file), k.dir.file("meteo/" + file));
    };
}

const std::string ncep2 = "--kind ncep --edition 2 --count 4 --step-hours 3 --start 2012010100 "
                          "--wind uniform:5,2 --hmix 800 --rh 60";

// The fields the NCEP kind reads besides the isobaric ones, each checked against its physical
// range before anything is derived from it, and a mixing height the message marks as missing.
TEST_F(Grib, RefusedNcepSigmaLevelAndMixingHeight) {
    const std::string box = "METEOROLOGICAL FIELD OUT OF RANGE";
    const std::string file = "file:  meteo/GF12010100";
    const double nan = std::nan("");
    const auto sig_u = msg2(0, 2, 2, 104), sig_t = msg2(0, 0, 0, 104), hpbl = msg2(0, 3, 196, 1);
    const std::string first = "GF12010100";
    run_rows({
        {"NCEP sigma-level wind 1e30", remade(ncep2, ieee(first, sig_u, 1e30)),
         {box, file, "field: eastward wind (m/s), sigma level 0.995", "value 1e+30"}},
        {"NCEP sigma-level wind NaN at one point", remade(ncep2, ieee(first, sig_u, nan, 17)),
         {box, "field: eastward wind (m/s), sigma level 0.995", "value NaN at grid column 6, row 9"}},
        {"NCEP sigma-level temperature 500", remade(ncep2, ieee(first, sig_t, 500.0)),
         {box, "field: temperature (K), sigma level 0.995", "value 500.0", "from 100.0 to 400.0"}},
        {"NCEP mixing height 1e30", remade(ncep2, ieee(first, hpbl, 1e30)),
         {box, file, "field: boundary-layer height (m)", "from 0.0 to 10000.0"}},
        {"NCEP mixing height NaN", remade(ncep2, ieee(first, hpbl, nan)),
         {box, "field: boundary-layer height (m)", "value NaN"}},
        {"NCEP mixing height -500", remade(ncep2, ieee(first, hpbl, -500.0)),
         {box, "field: boundary-layer height (m)", "value -500.0"}},
        {"NCEP mixing height 0 runs", remade(ncep2, ieee(first, hpbl, 0.0)), {}, 0},
    });
}

TEST_F(Grib, RefusedNcepHumidityMaskAndPrecipitation) {
    const std::string box = "METEOROLOGICAL FIELD OUT OF RANGE";
    const double nan = std::nan("");
    const auto rh2 = msg2(0, 1, 1, 103), lsm = msg2(2, 0, 0, 1), prate = msg2(0, 1, 7, 1),
               cprat = msg2(0, 1, 196, 1);
    const std::string first = "GF12010100";
    run_rows({
        {"NCEP 2 m relative humidity NaN", remade(ncep2, ieee(first, rh2, nan)),
         {box, "field: 2 m relative humidity (%)", "value NaN"}},
        {"NCEP 2 m relative humidity -50", remade(ncep2, ieee(first, rh2, -50.0)),
         {box, "field: 2 m relative humidity (%)", "value -50.0", "from -1.0 to 200.0"}},
        {"NCEP 2 m relative humidity 1e30", remade(ncep2, ieee(first, rh2, 1e30)),
         {box, "field: 2 m relative humidity (%)", "value 1e+30"}},
        {"NCEP land-sea mask 2", remade(ncep2, ieee(first, lsm, 2.0)),
         {box, "field: land-sea mask", "value 2.0", "from 0.0 to 1.0"}},
        // the total rate is checked before it is split into its two parts
        {"NCEP precipitation rate NaN", remade(ncep2, ieee(first, prate, nan)),
         {box, "field: precipitation rate", "value NaN"}},
        {"NCEP precipitation rate negative", remade(ncep2, ieee(first, prate, -1.0e-3)),
         {box, "field: precipitation rate", "value -0.001", "from 0.0 to 1000.0"}},
        {"NCEP convective rate NaN", remade(ncep2, ieee(first, cprat, nan)),
         {box, "field: convective precipitation rate", "value NaN"}},
        // edition 1: the same fields by their own codes, in a later file
        {"NCEP edition 1 sigma-level wind 1e30 in the third file",
         remade("--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2",
                ieee("GF12010106", msg1(33, 107), 1e30)),
         {"7200 Seconds simulated", box, "file:  meteo/GF12010106",
          "field: eastward wind (m/s), sigma level 0.995"}},
        {"NCEP edition 1 mixing height -500",
         remade("--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2",
                ieee(first, msg1(221, 1), -500.0)),
         {box, "field: boundary-layer height (m)", "value -500.0"}},
        // a mixing height the message itself marks as missing is no height
        {"NCEP mixing height missing in the bitmap", remade(ncep2, [](const BadCase& k) {
             const std::string f = k.dir.file("meteo/GF12010100");
             copy_grib(
                 f, f + ".new", [](codes_handle*) { return true; },
                 [](codes_handle* h) {
                     if (grib_long(h, "parameterCategory") != 3 || grib_long(h, "parameterNumber") != 196)
                         return;
                     ASSERT_EQ(codes_set_long(h, "bitmapPresent", 1), 0);
                     double missing = 0;
                     ASSERT_EQ(codes_get_double(h, "missingValue", &missing), 0);
                     size_t n = 0;
                     codes_get_size(h, "values", &n);
                     std::vector<double> v(n, 800.0);
                     v[3] = v[40] = missing;  // two points missing
                     ASSERT_EQ(codes_set_double_array(h, "values", v.data(), n), 0);
                 });
             std::filesystem::rename(f + ".new", f);
         }),
         {box, "field: boundary-layer height (m)", "2 grid points marked missing in the message"}},
    });
}

// Every message the model stores must lie on the grid of its file, in the grid check and in
// the field readers, whichever field it holds.
TEST_F(Grib, MessagesOnAnotherGrid) {
    const std::string ncep = "--kind ncep --edition 2 --count 4 --step-hours 3 --start 2012010100 "
                             "--wind uniform:5,2";
    const std::string own = "the first message of the file on the grid 11 x 11 points from 0 E 50 N "
                            "to 10 E 40 N by 1 x 1 degrees.";
    run_rows({
        {"GRIB temperature shifted in the third file",
         remade(std::string(case_meteo) + " --faulty-from 2 --shift-grid 2.5:t"),
         {"7200 Seconds simulated", "meteorological file meteo/EN12010106",
          "(temperature (130)) lies on the grid 11 x 11 points from 2.5 E 50 N to 12.5 E 40 N by 1 x 1 "
          "degrees,", own}},
        {"GRIB 10 m wind shifted in the third file",
         remade(std::string(case_meteo) + " --faulty-from 2 --shift-grid 2.5:10u"),
         {"meteorological file meteo/EN12010106", "(10 m eastward wind (165)) lies on the grid 11 x 11 "
          "points from 2.5 E", own}},
        {"GRIB surface pressure shifted in the first file",
         remade(std::string(case_meteo) + " --shift-grid 2.5:sp"),
         {"meteorological file meteo/EN12010100", "(field 134) lies on the grid 11 x 11 points from 2.5 E",
          own}},
        {"GRIB NCEP temperature shifted in the third file",
         remade(ncep + " --faulty-from 2 --shift-grid 2.5:t"),
         {"meteorological file meteo/GF12010106", "(temperature (11)) lies on the grid 11 x 11 points "
          "from 2.5 E", own}},
        {"GRIB NCEP sigma-level wind shifted in the third file",
         remade(ncep + " --faulty-from 2 --shift-grid 2.5:sigu"),
         {"meteorological file meteo/GF12010106", "(eastward wind on the sigma level (33)) lies on the grid"}},
        {"GRIB NCEP relative humidity shifted in the first file",
         remade(ncep + " --shift-grid -1:rh"),
         {"meteorological file meteo/GF12010100", "(relative humidity (52)) lies on the grid 11 x 11 "
          "points from 359 E", own}},
    });
}

// The stops of the field readers that keep the model's own text name the file (and the message)
// on the line before it, with what was found.
TEST_F(Grib, ReaderStopsNameTheFile) {
    const std::string ecmwf = case_meteo;
    const std::string ncep = "--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2";
    run_rows({
        {"GRIB third file with 12 columns", replaced("EN12010106", ecmwf + " --nx 12"),
         {" #### meteorological file meteo/EN12010106, message 1: 12 points along a parallel, the "
          "run's grid 11\nSTOP READWIND: NX NOT CONSISTENT"}},
        {"GRIB third file with 12 rows", replaced("EN12010106", ecmwf + " --ny 12"),
         {" #### meteorological file meteo/EN12010106, message 1: 12 points along a meridian, the "
          "run's grid 11\nSTOP READWIND: NY NOT CONSISTENT"}},
        {"GRIB third file with 19 model levels", replaced("EN12010106", ecmwf + " --nlev 19"),
         {" #### meteorological file meteo/EN12010106, message 1: 19 model levels in its hybrid "
          "coefficients, the run's grid 20\nSTOP READWIND: VERTICAL DISCRETIZATION NOT CONSISTENT"}},
        {"GRIB third file with the lowest 15 levels", replaced("EN12010106", ecmwf + " --levels-written 15"),
         {" #### meteorological file meteo/EN12010106: eastward wind up to model level 15 from the "
          "ground, the run has 20\nSTOP READWIND: NUVZ NOT CONSISTENT"}},
        {"GRIB third file a degree east", replaced("EN12010106", ecmwf + " --lon0 1"),
         {" #### meteorological file meteo/EN12010106, message ", ": first longitude 1.0, the run's "
          "grid 0.0\nSTOP READWIND: LOWER LEFT LONGITUDE NOT CONSISTENT"}},
        {"GRIB NCEP third file with 12 columns",
         remade(ncep, replaced("GF12010106", ncep + " --nx 12")),
         {" #### meteorological file meteo/GF12010106, message 1: 12 points along a parallel, the "
          "run's grid 11\nSTOP READWIND: NX NOT CONSISTENT"}},
        {"GRIB NCEP third file on 20 levels",
         remade(ncep, replaced("GF12010106", ncep + " --plevels 1000,975,950,925,900,850,800,750,700,"
                                                    "650,600,550,500,450,400,350,300,250,200,150")),
         {" #### meteorological file meteo/GF12010106: eastward wind on 20 isobaric levels of the "
          "run, the run has 26\nSTOP READWIND: NUVZ NOT CONSISTENT"}},
        {"GRIB NCEP third file half a degree north",
         remade(ncep, replaced("GF12010106", ncep + " --lat0 40.5")),
         {" #### meteorological file meteo/GF12010106, message 1: southern latitude 40.5, the run's "
          "grid 40.0\nSTOP READWIND: LOWER LEFT LATITUDE NOT CONSISTENT"}},
    });
}

// The NCEP products' temperature and wind at sigma 0.995 are the model's lowest level: other
// sigma levels do not stand in for it.
TEST_F(Grib, NcepSigmaLevelOtherThanTheProducts) {
    const std::string ncep = "--kind ncep --count 4 --step-hours 3 --start 2012010100 --wind uniform:5,2";
    for (const std::string ed : {" --edition 1", " --edition 2"})
        run_rows({
            {"GRIB NCEP sigma levels 0.98 and 0.9 only" + ed,
             remade(ncep + ed + " --omit sigt,sigu,sigv --extra-sigma 0.98,0.9"),
             {"STOP READWIND: file meteo/GF12010100 holds temperature or wind on the sigma levels "
              "0.98, 0.9 but not all three at sigma 0.995"}},
            {"GRIB NCEP without sigma-level wind" + ed, remade(ncep + ed + " --omit sigu"),
             {"STOP READWIND: eastward wind on the sigma level (33) missing in file meteo/GF12010100"}},
        });
}

// Each file's valid time against the time AVAILABLE lists it at: one warning line per file that
// differs, in a full run and in information mode, and the run follows the list (users reuse a
// file under other dates on purpose), so its output equals that of the run on correctly dated
// files.
TEST_F(Available, ValidTimesAgainstTheList) {
    auto count = [](const std::string& all, const std::string& what) {
        int n = 0;
        for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    };
    const std::string warn = " ZEPHYRAX WARNING: meteorological file ";
    struct Case {
        std::string name;
        std::function<void(const BadCase&)> edit;
        std::vector<std::string> lines;  // each exactly once; no other warning of this kind
    };
    const std::vector<Case> cases = {
        {"the last two files valid four days later",
         remade(std::string(case_meteo) + " --faulty-from 2 --time-offset 96"),
         {warn + "meteo/EN12010106 is valid at 20120105 060000, AVAILABLE lists it at 20120101 060000\n",
          warn + "meteo/EN12010109 is valid at 20120105 090000, AVAILABLE lists it at 20120101 090000\n"}},
        {"two names swapped in the list",
         [](const BadCase& k) {
             const std::string name = k.dir.file("meteo/AVAILABLE");
             std::string t = read_file(name);
             const std::size_t a = t.find("EN12010103"), b = t.find("EN12010106");
             t.replace(a, 10, "EN12010106");
             t.replace(b, 10, "EN12010103");
             write_file(name, t);
         },
         {warn + "meteo/EN12010106 is valid at 20120101 060000, AVAILABLE lists it at 20120101 030000\n",
          warn + "meteo/EN12010103 is valid at 20120101 030000, AVAILABLE lists it at 20120101 060000\n"}},
        {"one file listed under two times", available("EN12010106", "EN12010103"),
         {warn + "meteo/EN12010103 is valid at 20120101 030000, AVAILABLE lists it at 20120101 060000\n"}},
        // a later message of its own time, in a file whose first message agrees with the list
        {"one message of the second file an hour late",
         [](const BadCase& k) {
             const std::string f = k.dir.file("meteo/EN12010103");
             copy_grib(
                 f, f + ".new", [](codes_handle*) { return true; },
                 [](codes_handle* h) {
                     if (grib_long(h, "indicatorOfParameter") == 167) {
                         ASSERT_EQ(codes_set_long(h, "dataTime", 400), 0);
                     }
                 });
             std::filesystem::rename(f + ".new", f);
         },
         {warn + "meteo/EN12010103, message "}},
    };
    BadCase plain(base_->path);
    const RunResult ref = plain.run();
    ASSERT_EQ(ref.status, 0) << ref.out << ref.err;
    EXPECT_EQ(count(ref.out, warn), 0) << ref.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadCase k(base_->path);
        c.edit(k);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const RunResult info = run_command(zephyrax_bin() + " -i", k.dir.path);
        const RunResult run = k.run();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("CONGRATULATIONS"), std::string::npos);
        EXPECT_EQ(count(run.out, warn), static_cast<int>(c.lines.size())) << run.out;
        for (const auto& l : c.lines) EXPECT_EQ(count(run.out, l), 1) << l << run.out;
        // information mode reads only the first message of each file
        ASSERT_EQ(info.status, 0) << info.out << info.err;
        EXPECT_NE(info.out.find("info only mode (stop)"), std::string::npos) << info.out;
        if (c.lines[0].find("message") == std::string::npos) {
            for (const auto& l : c.lines) EXPECT_EQ(count(info.out, l), 1) << l << info.out;
        } else {
            EXPECT_EQ(count(info.out, warn), 0) << info.out;
        }
    }
    // the list decides: the output of the run on files dated four days late is that of the
    // run on the files as dated
    BadCase late(base_->path);
    cases[0].edit(late);
    ASSERT_EQ(late.run().status, 0);
    expect_same_files(plain.dir.file("output"), late.dir.file("output"));
}

// Output on a disk that is full: every write beyond a few kilobytes fails (a file-size limit
// with its signal ignored gives the writes the error of a full disk).
TEST_F(FullDisk, WritesThatFailStopTheRun) {
    const std::string limit = "trap '' XFSZ; ulimit -f 24; ";
    run_rows({
        {"netCDF output on a full disk", set("COMMAND", "IOUT", "9"),
         {"NetCDF: HDF error", "ERROR writing the netCDF output file output/grid_conc_20120101000000.nc (closed)",
          "STOP Stopped"}, 1, limit},
        // the first file written, the echo of the settings, cannot be written either
        {"binary output on a full disk", nullptr,
         {"FILE \"COMMAND\"", "CANNOT BE OPENED IN THE DIRECTORY", "output/"}, 1,
         "trap '' XFSZ; ulimit -f 1; "},
    });
}

}  // namespace
}  // namespace zxtest
