// The run settings file COMMAND: the namelist group "command" or one of the two older fixed
// line layouts, the echo COMMAND.namelist, then the checks of the settings and the values the
// rest of the model derives from them.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Turns the file COMMAND into run settings in two stages. The first sets defaults, reads the
// namelist group or an older fixed layout and writes the echo; the second derives the values in
// effect and stops at the first setting that is invalid or conflicts with another. Derived values
// mostly go to fields of their own, so the values as read stay available beside them. The stages
// must run in this order, because the echo is meant to show the input before anything is derived
// from it.
[[noreturn]] void stop_box(std::initializer_list<std::string> texts) {
    fatal_box(free_lines(texts));
}

[[noreturn]] void command_open_failure(const std::string& dir) {
    cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"COMMAND\"    #### ", dir);
}

// Every item of the group in its declared order, bound to the run-settings record.
void bind_command(Namelist& nl, run_settings& c) {
    // The list is bound to the fields of c, so one binding serves both the read and the echo, and
    // c must outlive nl. A setting that is not added here can be neither read from the group nor
    // echoed.
    nl.add("ldirect", c.ldirect)
        .add("ibdate", c.ibdate)
        .add("ibtime", c.ibtime)
        .add("iedate", c.iedate)
        .add("ietime", c.ietime)
        .add("loutstep", c.loutstep)
        .add("loutaver", c.loutaver)
        .add("loutsample", c.loutsample)
        .add("itsplit", c.itsplit)
        .add("lsynctime", c.lsynctime)
        .add("ctl", c.ctl)
        .add("ifine", c.ifine)
        .add("iout", c.iout)
        .add("ipout", c.ipout)
        .add("ipoutfac", c.ipoutfac)
        .add("lsubgrid", c.lsubgrid)
        .add("lconvection", c.lconvection)
        .add("lagespectra", c.lagespectra)
        .add("ipin", c.ipin)
        .add("ioutputforeachrelease", c.ioutputforeachrelease)
        .add("iflux", c.iflux)
        .add("mdomainfill", c.mdomainfill)
        .add("ind_source", c.ind_source)
        .add("ind_receptor", c.ind_receptor)
        .add("mquasilag", c.mquasilag)
        .add("nested_output", c.nested_output)
        .add("linit_cond", c.linit_cond)
        .add("lnetcdfout", c.lnetcdfout)
        .add("surf_only", c.surf_only)
        .add("cblflag", c.cblflag)
        .add("linversionout", c.linversionout)
        .add("ohfields_path", c.ohfields_path, 256)
        .add("d_trop", c.d_trop)
        .add("d_strat", c.d_strat);
}

void set_defaults(run_settings& c) {
    // Zero is not a valid direction. It lets readcommand notice that the group was absent or did
    // not set ldirect.
    c.ldirect = 0;
    c.ibdate = 20000101;
    c.ibtime = 0;
    c.iedate = 20000102;
    c.ietime = 0;
    c.loutstep = 10800;
    c.loutaver = 10800;
    c.loutsample = 900;
    c.itsplit = 999999999;
    c.lsynctime = 900;
    c.ctl = -5.0f;
    c.ifine = 4;
    c.iout = 3;
    c.ipout = 0;
    c.ipoutfac = 1;
    c.lsubgrid = 1;
    c.lconvection = 1;
    c.lagespectra = 0;
    c.ipin = 1;
    c.ioutputforeachrelease = 1;
    c.iflux = 1;
    c.mdomainfill = 0;
    c.ind_source = 1;
    c.ind_receptor = 1;
    c.mquasilag = 0;
    c.nested_output = 0;
    c.linit_cond = 0;
    c.lnetcdfout = 0;
    c.surf_only = 0;
    c.cblflag = 0;
    c.linversionout = 0;
    c.ohfields_path = "../../zephin/";
    // Cleared here because readcommand_checks only ever sets these two flags to true.
    c.wetbkdep = false;
    c.drybkdep = false;
}

// The older fixed layouts: 7 header lines and one value line each (short), or 8 header lines
// and each value line followed by three comment lines (long). Line 10 tells them apart.
void read_fixed_layout(run_settings& c, const std::string& name, const std::string& optdir) {
    TextFile f;
    if (!f.open(name)) command_open_failure(optdir);
    skplin(9, f);
    std::string line = pad_to(f.need_line("line 10 (layout of the file)"), 50);
    const bool old = line.find("LDIRECT") != std::string::npos;
    if (old)
        say("COMMAND in old long format, please update to namelist format");
    else
        say("COMMAND in old short format, please update to namelist format");
    f.rewind();
    skplin(old ? 8 : 7, f);

    struct Entry {
        std::vector<FTarget> items;
        const char* what;
    };
    // The order of the entries is the order of the value lines in the file, so moving one would
    // assign values to the wrong settings. Settings without an entry, such as ipoutfac,
    // lnetcdfout, cblflag and d_trop, cannot be given in these layouts.
    const Entry entries[] = {
        {{&c.ldirect}, "ldirect"},
        {{&c.ibdate, &c.ibtime}, "ibdate, ibtime"},
        {{&c.iedate, &c.ietime}, "iedate, ietime"},
        {{&c.loutstep}, "loutstep"},
        {{&c.loutaver}, "loutaver"},
        {{&c.loutsample}, "loutsample"},
        {{&c.itsplit}, "itsplit"},
        {{&c.lsynctime}, "lsynctime"},
        {{&c.ctl}, "ctl"},
        {{&c.ifine}, "ifine"},
        {{&c.iout}, "iout"},
        {{&c.ipout}, "ipout"},
        {{&c.lsubgrid}, "lsubgrid"},
        {{&c.lconvection}, "lconvection"},
        {{&c.lagespectra}, "lagespectra"},
        {{&c.ipin}, "ipin"},
        {{&c.ioutputforeachrelease}, "ioutputforeachrelease"},
        {{&c.iflux}, "iflux"},
        {{&c.mdomainfill}, "mdomainfill"},
        {{&c.ind_source}, "ind_source"},
        {{&c.ind_receptor}, "ind_receptor"},
        {{&c.mquasilag}, "mquasilag"},
        {{&c.nested_output}, "nested_output"},
        {{&c.linit_cond}, "linit_cond"},
        {{&c.surf_only}, "surf_only"},
    };
    const int n = static_cast<int>(std::size(entries));
    for (int k = 0; k < n; ++k) {
        read_list(f, entries[k].items, entries[k].what);
        if (old && k < n - 1) skplin(3, f);
    }
    f.close();
}

// A box line of the usual width: " #### " + text in 40 columns + "#### ".
std::string framed(const std::string& text) { return " #### " + pad_to(text, 40) + "#### "; }

[[noreturn]] void command_box(std::initializer_list<std::string> texts) {
    // The heading is added here, so callers pass only their message lines, each written to fit the
    // 40 columns that framed pads to.
    std::vector<std::string> v{" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### "};
    for (const auto& t : texts) v.push_back(framed(t));
    fatal_box(v);
}

// A switch whose value is not one of those it is documented with.
void check_switch(const char* name, int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (value == a) return;
    std::string list;
    std::size_t k = 0;
    for (int a : allowed) {
        // The counter is raised before the comparison, so only the last value is joined with OR:
        // four allowed values give "1, 2, 3 OR 4", two give "0 OR 1".
        if (k++) list += k == allowed.size() ? " OR " : ", ";
        list += std::to_string(a);
    }
    command_box({std::string(name) + " = " + std::to_string(value) + " IS NOT ALLOWED:",
                 "IT MUST BE " + list + "."});
}

// A date and time that exist in the calendar.
void check_date(const char* what, int date, int time) {
    // Date and time are tested apart, so the message names the one that is wrong. The calls stand
    // before juldate is given these values.
    if (!valid_date(date))
        command_box({std::string(what) + " DATE " + std::to_string(date) + " DOES NOT",
                     "EXIST: IT MUST BE YYYYMMDD (YEAR 1 TO", "9999, MONTH 01-12, A DAY OF THE MONTH)."});
    if (!valid_time(time))
        command_box({std::string(what) + " TIME " + std::to_string(time) + " DOES NOT",
                     "EXIST: IT MUST BE HHMISS (HOUR 00-23,", "MINUTES AND SECONDS 00-59)."});
}

// A real setting that must be a finite number, at least `lo`.
void check_real(const char* name, float value, float lo) {
    // A comparison with NaN is false, so the lower limit alone would let NaN through. Passing
    // minus infinity as lo asks only for a finite value, and the message then leaves out the
    // limit.
    if (!std::isfinite(value) || value < lo) {
        std::string v = std::isnan(value) ? "NaN" : fmt_item(value);
        command_box({std::string(name) + " = " + v + " IS NOT ALLOWED:",
                     std::isfinite(lo) ? "IT MUST BE A FINITE NUMBER >= " + fmt_item(lo) + "."
                                       : std::string("IT MUST BE A FINITE NUMBER.")});
    }
}

// The step control of the particle step: at most this many vertical sub-steps of a time step,
// whose own minimum is 1 s; more only multiply the cost of the run.
constexpr int max_ifine = 100;

}  // namespace

void readcommand(run_settings& c, particle_slots& store, const run_paths& paths,
                 const run_report& report) {
    const std::string optdir = path_entry(paths, 1);
    const std::string outdir = path_entry(paths, 2);
    set_defaults(c);

    const std::string name = optdir + "COMMAND";
    Namelist nl("command");
    bind_command(nl, c);

    GroupRead group;
    if (!read_group(nl, name, group)) command_open_failure(optdir);

    if (group.status != 0 || c.ldirect == 0) {
        if (file_contains(name, "&command")) {
            // The file is meant as a namelist: reading it as a fixed layout could only fail
            // on its text, so report what is wrong with the group itself.
            if (group.status != 0) group_read_error(name, "command", group);
            input_error(name, 0,
                        "namelist group command: ldirect is missing or 0; the run direction must "
                        "be 1 (forward) or -1 (backward)");
        }
        read_fixed_layout(c, name, optdir);
    }

    c.ohfields_path = rtrim(c.ohfields_path);

    // The settings as read, before any check or derivation changes them.
    // The echo is the run's first file in the output directory: when it cannot be written,
    // the line before the box says which path and why (a missing directory, no permission).
    const std::string echo = outdir + "COMMAND.namelist";
    errno = 0;
    if (!nl.write_file(echo)) {
        const int why = errno;
        say("ERROR: cannot write " + echo + (why != 0 ? ": " + std::string(std::strerror(why)) : ""));
        command_open_failure(outdir);
    }

    readcommand_checks(c, store, report);
}

namespace {

// The checks of the settings: each rule names its item, says when the settings fail it and
// gives the box to stop with. The rules of a table are tried in order; the first that fails
// stops the run.
using Lines = std::vector<std::string>;
struct CommandRule {
    const char* item;
    bool (*fails)(const run_settings&);
    Lines box;                                       // the box, when its lines are fixed
    Lines (*box_of)(const run_settings&) = nullptr;  // the box, when it shows values
};

void apply_rules(const run_settings& c, const std::vector<CommandRule>& rules) {
    for (const CommandRule& r : rules)
        if (r.fails(c)) fatal_box(r.box_of ? r.box_of(c) : r.box);
}

// The box of a command rule: its lines free-formatted.
Lines box(std::initializer_list<std::string> texts) { return free_lines(texts); }

// Values the step control divides by or takes roots of.
void check_step_control(const run_settings& c) {
    const struct {
        const char* name;
        float run_settings::*value;
        float lo;
    } reals[] = {{"CTL", &run_settings::ctl, -INFINITY},
                 {"D_TROP", &run_settings::d_trop, 0.0f},
                 {"D_STRAT", &run_settings::d_strat, 0.0f}};
    for (const auto& r : reals) check_real(r.name, c.*r.value, r.lo);
    if (c.ifine > max_ifine)
        command_box({"IFINE = " + std::to_string(c.ifine) + " IS TOO LARGE: AT MOST",
                     std::to_string(max_ifine) + " VERTICAL SUB-STEPS PER TIME STEP."});
}

// Vertical sub-steps and the Lagrangian time-scale ratio in effect.
void derive_step_control(run_settings& c) {
    int lsynctime = c.lsynctime;
    float ctl = c.ctl;
    int ifine = c.ifine;
    if (ifine < 1) ifine = 1;
    if (c.cblflag == 1) {
        c.turbswitch = true;
        if (lsynctime > 1200) lsynctime = 1200;
        if (ctl < 5.0f) {
            say("WARNING: CBL flag active the ratio of TLu/dt has been set to 5");
            ctl = 5.0f;
        }
        if (ctl * static_cast<float>(ifine) < 50.0f) {
            ifine = static_cast<int>(50.0f / ctl) + 1;
            say("WARNING: CBL flag active the ratio of TLW/dt was < 50, ifine has been re-set to",
                ifine);
        }
        say("WARNING: CBL flag active the ratio of TLW/dt is ", static_cast<float>(ifine) * ctl);
        say("WARNING: CBL flag active lsynctime is ", lsynctime);
    } else if (ctl >= 0.1f) {
        c.turbswitch = true;
    } else {
        c.turbswitch = false;
        ifine = 1;
    }
    c.lsynctime_eff = lsynctime;
    c.ifine_eff = ifine;
    c.fine = 1.0f / static_cast<float>(ifine);
    // A ratio that is not positive means fixed time steps; zero has no inverse and stays 0.
    c.ctl_inv = ctl != 0.0f ? 1.0f / ctl : 0.0f;
}

// Release and sampling units and the initial-condition output by run direction; the
// backward deposition modes lay out the scavenging fractions of the particles.
void derive_units_by_direction(run_settings& c, particle_slots& store) {
    if (c.ldirect == 1) {
        c.ind_rel = c.ind_source == 1 ? 0 : 1;
        c.ind_samp = c.ind_receptor == 1 ? 0 : -1;
        c.linit_cond_eff = 0;
        return;
    }
    if (c.ldirect != -1) return;
    c.ind_samp = c.ind_source == 1 ? -1 : 0;
    c.linit_cond_eff = c.linit_cond;
    auto lay_out_scav = [&store]() {
        try {
            store.xscav_frac1.allocate(Bounds{1, maxpart}, Bounds{1, maxspec});
        } catch (const std::bad_alloc&) {
            throw StopRun({"Allocation would exceed memory limit"}, true, 1);
        }
    };
    switch (c.ind_receptor) {
        case 1: c.ind_rel = 1; break;
        case 2: c.ind_rel = 0; break;
        case 3:
            c.ind_rel = 3;
            say(" #### ZEPHYRAX WET DEPOSITION BACKWARD MODE    #### ");
            say(" #### Releaseheight is forced to 0 - 20km      #### ");
            say(" #### Release is performed above ground lev    #### ");
            c.wetbkdep = true;
            lay_out_scav();
            break;
        case 4:
            c.ind_rel = 4;
            say(" #### ZEPHYRAX DRY DEPOSITION BACKWARD MODE    #### ");
            say(" #### Releaseheight is forced to 0 - 2*href    #### ");
            say(" #### Release is performed above ground lev    #### ");
            c.drybkdep = true;
            lay_out_scav();
            break;
        default: break;
    }
}

// The initial-condition option and the run dates, that exist and come in order.
void check_dates(const run_settings& c) {
    if (c.ldirect != 1 && (c.linit_cond < 0 || c.linit_cond > 2))
        stop_box({" #### ZEPHYRAX MODEL ERROR! INVALID OPTION    #### ",
                  " #### FOR LINIT_COND IN FILE \"COMMAND\".       #### "});
    check_date("BEGINNING", c.ibdate, c.ibtime);
    check_date("ENDING", c.iedate, c.ietime);
    static const std::vector<CommandRule> order = {
        {"IEDATE", [](const run_settings& s) { return s.iedate < s.ibdate; },
         box({" #### ZEPHYRAX MODEL ERROR! BEGINNING DATE    #### ",
              " #### IS LARGER THAN ENDING DATE. CHANGE      #### ",
              " #### EITHER POINT 2 OR POINT 3 IN FILE       #### ",
              " #### \"COMMAND\".                              #### "})},
        {"IETIME",
         [](const run_settings& s) { return s.iedate == s.ibdate && s.ietime < s.ibtime; },
         box({" #### ZEPHYRAX MODEL ERROR! BEGINNING TIME    #### ",
              " #### IS LARGER THAN ENDING TIME. CHANGE      #### ",
              " #### EITHER POINT 2 OR POINT 3 IN FILE       #### ",
              " #### \"COMMAND\".                              #### "})},
    };
    apply_rules(c, order);
}

// Time-step method, output kind and the netCDF switch.
void derive_method_and_output_kind(run_settings& c) {
    if (c.ctl_inv > 0.0f) {
        c.method = 1;
        c.mintime = minstep;
    } else {
        c.method = 0;
        c.mintime = c.lsynctime_eff;
    }
    c.iout_kind = c.iout;
    c.netcdfout = c.lnetcdfout;
    if (c.iout >= 8) {
        c.netcdfout = 1;
        c.iout_kind = c.iout - 8;
    }
}

// The output options and the run modes that go together.
const std::vector<CommandRule>& output_option_rules() {
    static const std::vector<CommandRule> rules = {
        {"IOUT", [](const run_settings& c) { return c.iout_kind < 1 || c.iout_kind > 5; },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              " #### IOUT MUST BE 1, 2, 3, 4 OR 5 FOR        #### ",
              " #### STANDARD ZEPHYRAX OUTPUT OR  9 - 13     #### ",
              " #### FOR NETCDF OUTPUT                       #### "})},
        {"SURF_ONLY", [](const run_settings& c) { return c.surf_only == 1 && c.netcdfout == 1; },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              framed("SURFACE-ONLY OUTPUT (SURF_ONLY = 1)"),
              framed("EXISTS ONLY IN THE BINARY FORM: SET"),
              framed("SURF_ONLY = 0 OR CHOOSE BINARY OUTPUT"),
              framed("(IOUT 1 TO 5, LNETCDFOUT = 0).")})},
        {"IOUT",
         [](const run_settings& c) {
             return (c.iout_kind == 2 || c.iout_kind == 3) &&
                    (c.ind_source > 1 || c.ind_receptor > 1);
         },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              " #### VOLUME MIXING RATIO ONLY SUPPORTED      #### ",
              " #### FOR MASS UNITS (at the moment)          #### "})},
        {"IOUTPUTFOREACHRELEASE",
         [](const run_settings& c) {
             return c.ioutputforeachrelease != 0 && c.ioutputforeachrelease != 1;
         },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              framed("IOUTPUTFOREACHRELEASE MUST BE 0 OR 1!")})},
        {"MQUASILAG",
         [](const run_settings& c) { return c.ioutputforeachrelease == 1 && c.mquasilag == 1; },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### OUTPUTFOREACHRELEASE AND QUASILAGRANGIAN####",
              "#### MODE IS NOT POSSIBLE   !                ####"})},
        {"MQUASILAG", [](const run_settings& c) { return c.ldirect < 0 && c.mquasilag == 1; },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### FOR BACKWARD RUNS, QUASILAGRANGIAN MODE ####",
              "#### IS NOT POSSIBLE   !                     ####"})},
        {"IOUTPUTFOREACHRELEASE",
         [](const run_settings& c) { return c.ldirect < 0 && c.ioutputforeachrelease == 0; },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### FOR BACKWARD RUNS, IOUTPUTFOREACHRLEASE ####",
              "#### MUST BE SET TO ONE!                     ####"})},
        // Domain filling of either kind has no release points to separate the output by.
        {"MDOMAINFILL",
         [](const run_settings& c) { return c.ioutputforeachrelease == 1 && c.mdomainfill >= 1; },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### FOR DOMAIN FILLING RUNS OUTPUT FOR      ####",
              "#### EACH RELEASE IS FORBIDDEN !             ####"})},
        {"LINVERSIONOUT", [](const run_settings& c) { return c.linversionout == 1 && c.ldirect == 1; },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### INVERSION OUTPUT FORMAT ONLY FOR        ####",
              "#### BACKWARD RUNS                           ####"})},
        {"IOUT",
         [](const run_settings& c) {
             return c.ldirect < 0 && (c.iout_kind == 2 || c.iout_kind == 3);
         },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### FOR BACKWARD RUNS, IOUT MUST BE 1,4,OR 5####"})},
        {"IOUT",
         [](const run_settings& c) {
             return c.mdomainfill >= 1 && (c.iout_kind == 4 || c.iout_kind == 5);
         },
         box({"#### ZEPHYRAX MODEL ERROR! FILE COMMAND:     ####",
              "#### FOR DOMAIN-FILLING TRAJECTORY OPTION,   ####",
              "#### IOUT MUST NOT BE SET TO 4 OR 5.         ####"})},
        {"IPOUT", [](const run_settings& c) { return c.ipout < 0 || c.ipout > 3; },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              " #### IPOUT MUST BE 0, 1, 2 OR 3!             #### "})},
    };
    return rules;
}

// The box of an interval that is not a positive time.
Lines not_positive(const char* name, int value) {
    auto v = box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
                  framed(std::string(name) + " MUST BE GREATER THAN ZERO.")});
    v.push_back(free_line(" #### " + std::string(name) + " =", value));
    return v;
}

// Convection, the synchronisation interval and the output intervals, which are divided by one
// another, and the splitting time.
const std::vector<CommandRule>& time_rules() {
    static const std::vector<CommandRule> rules = {
        {"LCONVECTION", [](const run_settings& c) { return c.lconvection != 0 && c.lconvection != 1; },
         box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
              " #### LCONVECTION MUST BE SET TO EITHER 1 OR 0#### "})},
        {"LSYNCTIME", [](const run_settings& c) { return c.lsynctime_eff > 5400; },
         [] {
             auto v = box({" #### ZEPHYRAX MODEL ERROR! SYNCHRONISATION   #### ",
                           " #### TIME IS TOO LONG. MAKE IT SHORTER.      #### "});
             v.push_back(free_line(" #### MINIMUM HAS TO BE: ", 5400));
             return v;
         }()},
        {"LOUTAVER", [](const run_settings& c) { return c.loutaver == 0; },
         box({" #### ZEPHYRAX MODEL ERROR! TIME AVERAGE OF   #### ",
              " #### CONCENTRATION FIELD OUTPUT MUST NOT BE  #### ",
              " #### ZERO.                                   #### ",
              " #### CHANGE INPUT IN FILE COMMAND.           #### "})},
        // The intervals below are divided by one another: each must be a positive time.
        {"LSYNCTIME", [](const run_settings& c) { return c.lsynctime_eff <= 0; }, {},
         [](const run_settings& c) { return not_positive("LSYNCTIME", c.lsynctime_eff); }},
        {"LOUTSTEP", [](const run_settings& c) { return c.loutstep <= 0; }, {},
         [](const run_settings& c) { return not_positive("LOUTSTEP", c.loutstep); }},
        {"LOUTAVER", [](const run_settings& c) { return c.loutaver <= 0; }, {},
         [](const run_settings& c) { return not_positive("LOUTAVER", c.loutaver); }},
        {"LOUTSAMPLE", [](const run_settings& c) { return c.loutsample <= 0; }, {},
         [](const run_settings& c) { return not_positive("LOUTSAMPLE", c.loutsample); }},
        {"LOUTAVER", [](const run_settings& c) { return c.loutaver > c.loutstep; },
         box({" #### ZEPHYRAX MODEL ERROR! TIME AVERAGE OF   #### ",
              " #### CONCENTRATION FIELD OUTPUT MUST NOT BE  #### ",
              " #### GREATER THAN INTERVAL OF OUTPUT.        #### ",
              " #### CHANGE INPUT IN FILE COMMAND.           #### "})},
        {"LOUTSAMPLE", [](const run_settings& c) { return c.loutsample > c.loutaver; },
         box({" #### ZEPHYRAX MODEL ERROR! SAMPLING TIME OF  #### ",
              " #### CONCENTRATION FIELD OUTPUT MUST NOT BE  #### ",
              " #### GREATER THAN TIME AVERAGE OF OUTPUT.    #### ",
              " #### CHANGE INPUT IN FILE COMMAND.           #### "})},
        {"LOUTAVER", [](const run_settings& c) { return c.loutaver % c.lsynctime_eff != 0; },
         box({" #### ZEPHYRAX MODEL ERROR! AVERAGING TIME OF #### ",
              " #### CONCENTRATION FIELD MUST BE A MULTIPLE  #### ",
              " #### OF THE SYNCHRONISATION INTERVAL         #### "})},
        {"LOUTAVER", [](const run_settings& c) { return c.loutaver / c.lsynctime_eff < 2; },
         box({" #### ZEPHYRAX MODEL ERROR! AVERAGING TIME OF #### ",
              " #### CONCENTRATION FIELD MUST BE AT LEAST    #### ",
              " #### TWICE THE SYNCHRONISATION INTERVAL      #### "})},
        {"LOUTSTEP", [](const run_settings& c) { return c.loutstep % c.lsynctime_eff != 0; },
         box({" #### ZEPHYRAX MODEL ERROR! INTERVAL BETWEEN  #### ",
              " #### CONCENTRATION FIELDS MUST BE A MULTIPLE #### ",
              " #### OF THE SYNCHRONISATION INTERVAL         #### "})},
        {"LOUTSTEP", [](const run_settings& c) { return c.loutstep / c.lsynctime_eff < 2; },
         box({" #### ZEPHYRAX MODEL ERROR! INTERVAL BETWEEN  #### ",
              " #### CONCENTRATION FIELDS MUST BE AT LEAST   #### ",
              " #### TWICE THE SYNCHRONISATION INTERVAL      #### "})},
        {"LOUTSAMPLE", [](const run_settings& c) { return c.loutsample % c.lsynctime_eff != 0; },
         box({" #### ZEPHYRAX MODEL ERROR! SAMPLING TIME OF  #### ",
              " #### CONCENTRATION FIELD MUST BE A MULTIPLE  #### ",
              " #### OF THE SYNCHRONISATION INTERVAL         #### "})},
        // The time loop samples and writes only on its steps: every averaging interval runs
        // from loutstep/2 - loutaver/2 to loutstep/2 + loutaver/2 (then on by loutstep), and
        // an interval whose start or end is not a step is never sampled or closed, so nothing
        // is ever written.
        {"LOUTAVER",
         [](const run_settings& c) {
             const int lnext = c.loutstep / 2;
             return (lnext - c.loutaver / 2) % c.lsynctime_eff != 0 ||
                    (lnext + c.loutaver / 2) % c.lsynctime_eff != 0;
         },
         {},
         [](const run_settings& c) {
             const int lnext = c.loutstep / 2;
             auto v = box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
                           framed("THE AVERAGING INTERVALS OF THE OUTPUT"),
                           framed("(LOUTSTEP/2 -+ LOUTAVER/2) MUST BEGIN"),
                           framed("AND END ON MULTIPLES OF LSYNCTIME, ELSE"),
                           framed("NOTHING IS EVER SAMPLED OR WRITTEN."),
                           framed("CHANGE INPUT IN FILE COMMAND.")});
             v.push_back(free_line(" #### FIRST INTERVAL (S):", lnext - c.loutaver / 2,
                                   lnext + c.loutaver / 2));
             return v;
         }},
        {"ITSPLIT", [](const run_settings& c) { return c.itsplit < c.loutaver; },
         box({" #### ZEPHYRAX MODEL ERROR! SPLITTING TIME FOR#### ",
              " #### PARTICLES IS TOO SHORT. PLEASE INCREASE #### ",
              " #### SPLITTING TIME CONSTANT.                #### "})},
        {"MQUASILAG", [](const run_settings& c) { return c.mquasilag == 1 && c.iout_kind >= 4; },
         box({" #### ZEPHYRAX MODEL ERROR! CONFLICTING       #### ",
              " #### OPTIONS: IF MQUASILAG=1, PLUME          #### ",
              " #### TRAJECTORY OUTPUT IS IMPOSSIBLE.        #### "})},
    };
    return rules;
}

// Switches with a fixed set of values, and the dump interval.
void check_switches(const run_settings& c) {
    const struct {
        const char* name;
        int run_settings::*value;
        std::initializer_list<int> allowed;
    } switches[] = {
        {"IND_SOURCE", &run_settings::ind_source, {1, 2}},
        {"IND_RECEPTOR", &run_settings::ind_receptor, {1, 2, 3, 4}},
        {"MDOMAINFILL", &run_settings::mdomainfill, {0, 1, 2}},
        {"LSUBGRID", &run_settings::lsubgrid, {0, 1}},
        {"IFLUX", &run_settings::iflux, {0, 1}},
        {"IPIN", &run_settings::ipin, {0, 1}},
        {"LAGESPECTRA", &run_settings::lagespectra, {0, 1}},
        {"MQUASILAG", &run_settings::mquasilag, {0, 1}},
        {"NESTED_OUTPUT", &run_settings::nested_output, {0, 1}},
        {"SURF_ONLY", &run_settings::surf_only, {0, 1}},
        {"LNETCDFOUT", &run_settings::netcdfout, {0, 1}},
        {"CBLFLAG", &run_settings::cblflag, {0, 1}},
        {"LINVERSIONOUT", &run_settings::linversionout, {0, 1}},
    };
    for (const auto& s : switches) check_switch(s.name, c.*s.value, s.allowed);
    if (c.ipoutfac < 1 || static_cast<long long>(c.ipoutfac) * c.loutstep > 2147483647LL)
        command_box({"IPOUTFAC = " + std::to_string(c.ipoutfac) + " IS NOT ALLOWED: THE",
                     "DUMP INTERVAL IPOUTFAC * LOUTSTEP MUST", "BE 1 TO 2147483647 S."});
}

// Intervals in the run direction, run dates and signed run length, with the checks that the
// model times, 4-byte integers of seconds, hold them.
void derive_run_times(run_settings& c) {
    if (c.ldirect == 1 || c.ldirect == -1) {
        c.lsynctime_dir = c.ldirect * c.lsynctime_eff;
        c.loutstep_dir = c.ldirect * c.loutstep;
        c.loutaver_dir = c.ldirect * c.loutaver;
        c.loutsample_dir = c.ldirect * c.loutsample;
    }
    if (c.ldirect == 1) {
        c.bdate = juldate(c.ibdate, c.ibtime);
        c.edate = juldate(c.iedate, c.ietime);
    } else if (c.ldirect == -1) {
        c.bdate = juldate(c.iedate, c.ietime);
        c.edate = juldate(c.ibdate, c.ibtime);
    } else {
        stop_box({" #### ZEPHYRAX MODEL ERROR! DIRECTION IN      #### ",
                  " #### FILE \"COMMAND\" MUST BE EITHER -1 OR 1.  #### "});
    }
    const double length = (c.edate - c.bdate) * 86400.0;
    if (std::fabs(length) > 2147483647.0)
        stop_box({" #### ZEPHYRAX MODEL ERROR! FILE COMMAND:     #### ",
                  framed("THE RUN IS LONGER THAN 2147483647 S"),
                  framed("(68 YEARS). CHANGE EITHER POINT 2 OR"),
                  framed("POINT 3 IN FILE \"COMMAND\".")});
    c.ideltas = static_cast<int>(std::lround(length));
    // Split times are model seconds past the start, 4-byte integers like every model time.
    if (static_cast<long long>(c.itsplit) + std::abs(static_cast<long long>(c.ideltas)) >
        2147483647LL)
        command_box({"ITSPLIT = " + std::to_string(c.itsplit) + " IS TOO LARGE: THE",
                     "RUN LENGTH PLUS ITSPLIT MUST NOT EXCEED", "2147483647 S."});
}

}  // namespace

void readcommand_checks(run_settings& c, particle_slots& store, const run_report& report) {
    check_step_control(c);
    derive_step_control(c);
    derive_units_by_direction(c, store);
    check_dates(c);
    derive_method_and_output_kind(c);
    apply_rules(c, output_option_rules());
    if (c.lsubgrid != 1 && report.verbosity == 0) {
        say("             ----------------               ");
        say(" INFORMATION: SUBGRIDSCALE TERRAIN EFFECT IS");
        say(" NOT PARAMETERIZED DURING THIS SIMULATION.  ");
        say("             ----------------               ");
    }
    apply_rules(c, time_rules());
    check_switches(c);
    derive_run_times(c);
}

}  // namespace zx
