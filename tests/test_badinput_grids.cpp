// Bad output grids (OUTGRID, OUTGRID_NEST) and receptors (RECEPTORS) through the program: a NaN
// origin, spacings and sizes no grid can have, output levels that are NaN or begin at the
// ground, receptors at NaN. Each names the file and the item.
#include "badinput_fixture.hpp"

namespace zxtest {
namespace {

using Outgrid = BadInputTest;
using Receptors = BadInputTest;

BadRow og(std::string item, std::string value, std::vector<std::string> expect) {
    return setting_row("OUTGRID", "OUTGRID", std::move(item), std::move(value), std::move(expect));
}

TEST_F(Outgrid, RefusedGrids) {
    const std::string box = " #### ZEPHYRAX MODEL ERROR! FILE \"OUTGRID\"    #### ";
    const std::string levels = "OF OUTPUT LEVELS IS CORRUPT AT LEVEL";
    // A nested grid switched on, with the nest file of the given text.
    auto nest = [](std::string text) {
        return [=](const BadCase& k) {
            k.set("COMMAND", "NESTED_OUTPUT", "1");
            write_file(k.opt("OUTGRID_NEST"), "&OUTGRIDN\n" + text + " /\n");
        };
    };
    const std::string good_nest =
        " OUTLON0N=2.0,\n OUTLAT0N=42.0,\n NUMXGRIDN=4,\n NUMYGRIDN=4,\n DXOUTN=0.25,\n DYOUTN=0.25,\n";
    run_rows({
        og("OUTLON0", "NaN", {box, "outlon0 = NaN (must be a longitude)"}),
        og("OUTLAT0", "NaN", {box, "outlat0 = NaN (must be a latitude, -90 to 90)"}),
        og("OUTLAT0", "-100.0", {box, "outlat0 = -100.0"}),
        // a namelist with a spacing of 0 is no older layout with missing lines
        og("DXOUT", "0.0", {box, "dxout = 0.0 (must be > 0)"}),
        og("DXOUT", "-0.5", {box, "dxout = -0.5 (must be > 0)"}),
        og("DYOUT", "NaN", {box, "dyout = NaN (must be > 0)"}),
        og("NUMXGRID", "0", {box, "numxgrid = 0 (must be >= 1)"}),
        og("OUTHEIGHTS", "0.0, 500.0", {levels, "1", "OUTHEIGHTS = 0.0 (M)", "THE FIRST ABOVE 0"}),
        og("OUTHEIGHTS", "100.0, NaN, 1000.0", {levels, "2", "OUTHEIGHTS = NaN"}),
        og("OUTHEIGHTS", "100.0, Inf", {levels, "2", "OUTHEIGHTS = "}),
        og("OUTHEIGHTS", "500.0, 100.0", {levels, "2"}),
        {"OUTGRID_NEST OUTLON0N=NaN", nest(" OUTLON0N=NaN,\n" + good_nest.substr(good_nest.find(" OUTLAT0N"))),
         {"FILE \"OUTGRID_NEST\"", "outlon0n = NaN"}},
        {"OUTGRID_NEST DXOUTN=0", nest(good_nest.substr(0, good_nest.find(" DXOUTN")) + " DXOUTN=0.0,\n DYOUTN=0.25,\n"),
         {"FILE \"OUTGRID_NEST\"", "dxoutn = 0.0 (must be > 0)"}},
        {"OUTGRID_NEST inside the mother grid", nest(good_nest), {}, 0},
    });
}

TEST_F(Receptors, RefusedReceptors) {
    run_rows({
        {"RECEPTORS LON=NaN", set("RECEPTORS", "LON", "NaN"),
         {"ERROR in file options/RECEPTORS", "receptor \"SITE_A\": LON and LAT must be numbers"}},
        {"RECEPTORS LAT=Inf", set("RECEPTORS", "LAT", "Inf"), {"ERROR in file options/RECEPTORS", "LAT"}},
        {"RECEPTORS first group without LON", drop("RECEPTORS", "LON"),
         {"ERROR in file options/RECEPTORS", "the first group &receptors gives no longitude LON"}},
        {"RECEPTORS LON=-1e30", set("RECEPTORS", "LON", "-1.0E30"),
         {"ERROR in file options/RECEPTORS", "gives no longitude LON (or one below -900)"}},
        {"RECEPTORS LAT=80 (outside the domain)", set("RECEPTORS", "LAT", "80.0"),
         {"A RECEPTOR LIES", "OUTSIDE THE METEOROLOGICAL DOMAIN"}},
    });
}

}  // namespace
}  // namespace zxtest
