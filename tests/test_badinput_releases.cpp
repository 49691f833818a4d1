// Bad release points (RELEASES) and species (SPECIES/SPECIES_001) through the program: NaN and
// out-of-range positions, heights, masses and particle counts, dates that do not exist, and
// particles without a size or of a size no settling formula holds for.
#include "badinput_fixture.hpp"

namespace zxtest {
namespace {

using Releases = BadInputTest;
using Species = BadInputTest;

BadRow rel(std::string item, std::string value, std::vector<std::string> expect, int status = 1) {
    return setting_row("RELEASES", "RELEASES", std::move(item), std::move(value), std::move(expect),
                       status, true);
}

TEST_F(Releases, RefusedPoints) {
    run_rows({
        rel("LON1", "NaN", {"release point 1: LON1 = NaN must be a number from -720.0 to 720.0"}),
        rel("LON2", "Inf", {"release point 1: LON2 = "}),
        rel("LAT1", "NaN", {"LAT1 = NaN"}),
        rel("LAT2", "95.0", {"LAT2 = 95.0 must be a number from -90.0 to 90.0"}),
        rel("Z1", "NaN", {"Z1 = NaN"}),
        rel("Z2", "-Inf", {"Z2 = "}),
        rel("Z1", "-10.0", {"heights above ground must not be negative"}),
        rel("ZKIND", "0", {"ZKIND = 0 must be 1 (m above ground), 2 (m above sea level) or 3 (hPa)"}),
        rel("ZKIND", "4", {"ZKIND = 4"}),
        {"RELEASES ZKIND=3 with Z1=0", [](const BadCase& k) {
             k.set("RELEASES", "ZKIND", "3");
             k.set("RELEASES", "Z1", "0.0");
         }, {"pressures must lie above 0 and at most 1100 hPa"}},
        rel("PARTS", "-1", {"PARTS = -1: at least 1 particle must be released"}),
        rel("PARTS", "-2147483648", {"PARTS = -2147483648"}),
        rel("MASS", "-1.0", {"MASS of species 1 = -1.0", "not negative"}),
        rel("MASS", "NaN", {"MASS of species 1 = NaN"}),
        rel("MASS", "Inf", {"MASS of species 1 = "}),
        rel("IDATE1", "20120132", {"IDATE1/ITIME1: the date 20120132 does not exist"}),
        rel("ITIME1", "006000", {"IDATE1/ITIME1: the time 6000 does not exist"}),
        rel("ITIME2", "-30000", {"IDATE2/ITIME2: the time -30000 does not exist"}),
        // a point without an end date: not "there is no year zero"
        {"RELEASES without IDATE2", drop("RELEASES", "IDATE2"),
         {"ERROR in file options/RELEASES", "IDATE2/ITIME2: the date 0 does not exist"}},
        // zero particles keep their own box
        {"RELEASES PARTS=0", set("RELEASES", "PARTS", "0"), {"there are zero", "particles released"}},
        // a layer in metres above the top model level, found at the release
        {"RELEASES Z2=100000.0", set("RELEASES", "Z2", "100000.0"),
         {"RELEASE HEIGHT ABOVE THE MODEL TOP", "release 1 EXAMPLE SOURCE", "above ground lies above the top model level"}},
    });
}

BadRow spec(std::string item, std::string value, std::vector<std::string> expect) {
    return setting_row("SPECIES", "SPECIES/SPECIES_001", std::move(item), std::move(value),
                       std::move(expect), 1, true);
}

// An aerosol of the given diameter (m), density (kg/m3) and geometric standard deviation.
std::function<void(const BadCase&)> aerosol(std::string d, std::string rho, std::string sigma) {
    return [=](const BadCase& k) {
        k.set("SPECIES/SPECIES_001", "PDQUER", d);
        k.set("SPECIES/SPECIES_001", "PDENSITY", rho);
        k.set("SPECIES/SPECIES_001", "PDSIGMA", sigma);
    };
}

TEST_F(Species, RefusedAndAcceptedDescriptions) {
    const std::string file = "ERROR in file options/SPECIES/SPECIES_001";
    run_rows({
        spec("PDQUER", "NaN", {"PDQUER = NaN is not a finite number"}),
        spec("PDENSITY", "NaN", {"PDENSITY = NaN is not a finite number"}),
        spec("PDECAY", "NaN", {"PDECAY = NaN"}),
        spec("PWEIGHTMOLAR", "Inf", {"PWEIGHTMOLAR = "}),
        spec("POHNCONST", "NaN", {"POHNCONST = NaN"}),
        spec("PDRYVEL", "-Inf", {"PDRYVEL = "}),
        spec("PAREA_HOUR", "NaN", {"hourly emission factor", "hour 1 is NaN"}),
        spec("PPOINT_DOW", "-1.0", {"day-of-week emission factor", "day 1 is -1.0"}),
        spec("PHENRY", "-1.0", {"PHENRY = -1.0: Henry's constant cannot be negative"}),
        spec("PF0", "-1.0", {"PF0 = -1.0"}),
        spec("PDQUER", "-1.0E-6", {"PDQUER = -1e-06: a particle diameter cannot be negative"}),
        // a density makes a particle, which needs a size
        spec("PDENSITY", "2500.0", {"PDENSITY = 2500.0 makes the species a particle", "PDQUER > 0"}),
        spec("PDENSITY", "1.5", {"PDENSITY = 1.5 makes the species a particle"}),
        {"SPECIES 1 m aerosol", aerosol("1.0", "2500.0", "1.5"),
         {file, "PDQUER = 1.0 m lies outside the particle diameters of 1e-09 to 0.0001 m"}},
        {"SPECIES 1e30 m aerosol", aerosol("1.0E30", "2500.0", "1.5"), {file, "PDQUER = 1e+30 m"}},
        {"SPECIES aerosol of 1e30 kg/m3", aerosol("1.0E-6", "1.0E30", "1.5"),
         {file, "PDENSITY = 1e+30 kg/m3 lies outside the particle densities of 1.0 to 25000.0 kg/m3"}},
        {"SPECIES aerosol of 0.5 kg/m3", aerosol("1.0E-6", "0.5", "1.5"), {file, "PDENSITY = 0.5 kg/m3"}},
        {"SPECIES aerosol with dsigma 100", aerosol("1.0E-6", "2500.0", "100.0"),
         {file, "PDSIGMA = 100.0", "must not exceed 10.0"}},
        // the bounds themselves and an ordinary aerosol run
        {"SPECIES 100 um aerosol", aerosol("1.0E-4", "25000.0", "10.0"), {"(AEROSOL)"}, 0},
        {"SPECIES 1 um aerosol", aerosol("1.0E-6", "2500.0", "1.5"), {"(AEROSOL)", "Average settling velocity"}, 0},
    });
}

}  // namespace
}  // namespace zxtest
