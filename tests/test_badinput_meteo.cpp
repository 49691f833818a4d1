// Bad meteorological input (AVAILABLE and the GRIB files) and a full output disk through the
// program: dates that do not exist, files missing or cut short in the middle of a run, fields
// outside their physical bounds, a first file without the height of the ground, and writes
// that fail. Each names the file and what is wrong with it; none crashes.
#include "badinput_fixture.hpp"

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
