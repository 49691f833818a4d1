// Bad run settings (COMMAND) through the program: dates that do not exist, switches outside
// their values, numbers the step control cannot take. Each is refused with a box that names
// the item; values that have a meaning of their own still run.
#include "badinput_fixture.hpp"

namespace zxtest {
namespace {

using Command = BadInputTest;

BadRow cmd(std::string item, std::string value, std::vector<std::string> expect, int status = 1) {
    return setting_row("COMMAND", "COMMAND", std::move(item), std::move(value), std::move(expect),
                       status);
}

TEST_F(Command, RefusedAndAcceptedSettings) {
    const std::string head = " #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ";
    run_rows({
        // calendar dates and times that do not exist
        cmd("IBDATE", "20111232", {head, "BEGINNING DATE 20111232 DOES NOT", "EXIST"}),
        cmd("IBDATE", "20121301", {head, "BEGINNING DATE 20121301 DOES NOT"}),
        cmd("IEDATE", "20110229", {head, "ENDING DATE 20110229 DOES NOT"}),
        cmd("IBTIME", "006000", {head, "BEGINNING TIME 6000 DOES NOT", "MINUTES AND SECONDS 00-59"}),
        cmd("IETIME", "-30000", {head, "ENDING TIME -30000 DOES NOT"}),
        cmd("IETIME", "240000", {head, "ENDING TIME 240000 DOES NOT"}),
        // numbers of the step control
        cmd("CTL", "NaN", {head, "CTL = NaN IS NOT ALLOWED", "FINITE NUMBER"}),
        cmd("CTL", "-Inf", {head, "CTL = "}),
        cmd("D_TROP", "-1.0", {head, "D_TROP = -1.0 IS NOT ALLOWED", ">= 0.0"}),
        cmd("D_STRAT", "NaN", {head, "D_STRAT = NaN IS NOT ALLOWED"}),
        cmd("IFINE", "1000", {head, "IFINE = 1000 IS TOO LARGE", "100 VERTICAL SUB-STEPS"}),
        cmd("IFINE", "2147483647", {head, "IFINE = 2147483647 IS TOO LARGE"}),
        cmd("ITSPLIT", "2147483647", {head, "ITSPLIT = 2147483647 IS TOO LARGE"}),
        cmd("IPOUTFAC", "0", {head, "IPOUTFAC = 0 IS NOT ALLOWED"}),
        // switches outside their values
        cmd("IND_SOURCE", "3", {head, "IND_SOURCE = 3 IS NOT ALLOWED:", "IT MUST BE 1 OR 2."}),
        cmd("IND_RECEPTOR", "0", {head, "IND_RECEPTOR = 0 IS NOT ALLOWED:", "IT MUST BE 1, 2, 3 OR 4."}),
        cmd("MDOMAINFILL", "3", {head, "MDOMAINFILL = 3 IS NOT ALLOWED:", "IT MUST BE 0, 1 OR 2."}),
        cmd("MDOMAINFILL", "-1", {head, "MDOMAINFILL = -1 IS NOT ALLOWED:"}),
        cmd("LSUBGRID", "2", {head, "LSUBGRID = 2 IS NOT ALLOWED:", "IT MUST BE 0 OR 1."}),
        cmd("IFLUX", "-1", {head, "IFLUX = -1 IS NOT ALLOWED:"}),
        cmd("IPIN", "2", {head, "IPIN = 2 IS NOT ALLOWED:"}),
        cmd("LAGESPECTRA", "2", {head, "LAGESPECTRA = 2 IS NOT ALLOWED:"}),
        cmd("MQUASILAG", "-1", {head, "MQUASILAG = -1 IS NOT ALLOWED:"}),
        cmd("NESTED_OUTPUT", "2", {head, "NESTED_OUTPUT = 2 IS NOT ALLOWED:"}),
        cmd("SURF_ONLY", "99999999", {head, "SURF_ONLY = 99999999 IS NOT ALLOWED:"}),
        cmd("LNETCDFOUT", "2", {head, "LNETCDFOUT = 2 IS NOT ALLOWED:"}),
        cmd("CBLFLAG", "-1", {head, "CBLFLAG = -1 IS NOT ALLOWED:"}),
        cmd("LINVERSIONOUT", "2", {head, "LINVERSIONOUT = 2 IS NOT ALLOWED:"}),
        // what the settings mean themselves: forward runs drop the initial-condition output,
        // fewer than one sub-step is one
        cmd("LINIT_COND", "5", {}, 0),
        cmd("IFINE", "-1", {}, 0),
        // a namelist without the direction is not taken for an older layout
        {"COMMAND without LDIRECT", drop("COMMAND", "LDIRECT"), {"COMMAND", "ldirect is missing"}},
    });
}

}  // namespace
}  // namespace zxtest
