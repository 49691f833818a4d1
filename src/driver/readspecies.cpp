// The species description file SPECIES/SPECIES_nnn: one chemical species or aerosol, in the
// namelist form (group species_params) or the older fixed line layout, stored in one species
// slot, summarised on standard output and echoed as SPECIES_nnn.namelist.
#include <array>
#include <cmath>
#include <utility>
#include <cstdio>
#include <string>

#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// A real in the Fortran edit descriptor fw.d: right-justified, asterisks when too wide.
std::string fmt_f(float v, int w, int d) {
    // snprintf rounds to d decimals and pads on the left to w columns. With w 5 and d 2, 0.9
    // becomes " 0.90", while 123.456 becomes "123.46", one character too long, and comes back as
    // five asterisks.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, static_cast<double>(v));
    std::string s(buf);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return s;
}

// An integer in the edit descriptor iw.
std::string fmt_i(int v, int w) {
    // The width test has to come before the padding, because w minus the length is an unsigned
    // subtraction that would wrap round for a longer text. With w 3 the number 24 becomes " 24"
    // and 1000 becomes three asterisks.
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Bounds of a particle species, within which the size classes and Stokes settling of the
// particle step hold: diameters of 1 nm to 100 um (larger ones settle faster than Stokes' law
// allows), densities of 1 to 25000 kg/m3 (the densest solids are about 22600 kg/m3), and a
// geometric standard deviation of at most 10.
constexpr float dquer_min = 1.0e-9f, dquer_max = 1.0e-4f;
constexpr float density_min = 1.0f, density_max = 25000.0f;
constexpr float dsigma_max = 10.0f;

// A value of the species slot that no formula can take (NaN, Inf, a negative factor), or "".
std::string number_fault(const species_table& c, int ks) {
    // The values are taken from the slot and not from the file, so the namelist form and the fixed
    // layout pass the same test. The labels are the namelist item names, also for a file in the
    // fixed layout.
    const std::pair<const char*, float> items[] = {
        {"PDECAY", c.decay[ks]},           {"PWETA_GAS", c.weta_gas[ks]},
        {"PWETB_GAS", c.wetb_gas[ks]},     {"PCRAIN_AERO", c.crain_aero[ks]},
        {"PCSNOW_AERO", c.csnow_aero[ks]}, {"PCCN_AERO", c.ccn_aero[ks]},
        {"PIN_AERO", c.in_aero[ks]},       {"PRELDIFF", c.reldiff[ks]},
        {"PHENRY", c.henry[ks]},           {"PF0", c.f0[ks]},
        {"PDENSITY", c.density[ks]},       {"PDQUER", c.dquer[ks]},
        {"PDSIGMA", c.dsigma[ks]},         {"PDRYVEL", c.dryvel[ks]},
        {"PWEIGHTMOLAR", c.weightmolar[ks]}, {"POHCCONST", c.ohcconst[ks]},
        {"POHDCONST", c.ohdconst[ks]},     {"POHNCONST", c.ohnconst[ks]}};
    // Finiteness is tested before the signs because a NaN compares false with any number: a NaN in
    // henry would slip through the test henry < 0 below.
    for (const auto& [name, v] : items)
        if (!std::isfinite(v)) return std::string(name) + " = " + fmt_item(v) + " is not a finite number";
    // The mesophyll resistance of a depositing gas is 1/(henry/3000 + 100 f0): a negative term
    // would make the deposition velocity negative.
    if (c.henry[ks] < 0.0f) return "PHENRY = " + fmt_item(c.henry[ks]) + ": Henry's constant cannot be negative";
    // With henry 3000 and f0 0.1 the resistance is 1/(1 + 10), about 0.09. A negative f0 could
    // turn that sum negative even when henry is positive, so the two terms are tested separately.
    if (c.f0[ks] < 0.0f) return "PF0 = " + fmt_item(c.f0[ks]) + ": the reactivity factor cannot be negative";
    // Walks the area and point tables together from index 1 and returns the text for the first bad
    // entry, or an empty string. The condition is a negated "at least zero and finite", so a NaN
    // fails it too. A factor of 0 is accepted and simply means no emission in that hour or on that
    // day.
    auto factors = [](const auto& area, const auto& point, int n, const char* what) {
        for (int i = 1; i <= n; ++i)
            for (float v : {area[i], point[i]})
                if (!(v >= 0.0f && std::isfinite(v)))
                    return std::string(what) + " " + std::to_string(i) + " is " + fmt_item(v) +
                           "; factors must be finite and not negative";
        return std::string();
    };
    if (auto f = factors(c.area_hour[ks], c.point_hour[ks], 24,
                         "an hourly emission factor (PAREA_HOUR, PPOINT_HOUR) of hour");
        !f.empty())
        return f;
    if (auto f = factors(c.area_dow[ks], c.point_dow[ks], 7,
                         "a day-of-week emission factor (PAREA_DOW, PPOINT_DOW) of day");
        !f.empty())
        return f;
    return "";
}

// A particle the size classes and the settling cannot take, or "".
std::string particle_fault(const species_table& c, int ks) {
    // The first fault found is returned, so the order of the tests decides the message. A gas with
    // diameter 0 and a density of zero or less meets none of the conditions and reaches the empty
    // string at the end.
    const float d = c.dquer[ks], rho = c.density[ks];
    if (d < 0.0f) return "PDQUER = " + fmt_item(d) + ": a particle diameter cannot be negative";
    if (rho > 0.0f && d <= 0.0f)
        return "PDENSITY = " + fmt_item(rho) +
               " makes the species a particle, which needs a diameter PDQUER > 0 (m)";
    // This also catches a diameter typed in micrometres: 0.5 is taken as half a metre and refused,
    // while 5.0e-7 passes.
    if (d > 0.0f && (d < dquer_min || d > dquer_max))
        return "PDQUER = " + fmt_item(d) + " m lies outside the particle diameters of " +
               fmt_item(dquer_min) + " to " + fmt_item(dquer_max) + " m";
    // A density of zero or less is not a fault here. Together with a positive diameter it stands
    // for an aerosol without dry deposition, which readspecies handles in its summary.
    if (rho > 0.0f && (rho < density_min || rho > density_max))
        return "PDENSITY = " + fmt_item(rho) + " kg/m3 lies outside the particle densities of " +
               fmt_item(density_min) + " to " + fmt_item(density_max) + " kg/m3";
    // Only the upper limit is tested here. The lower one, a value above 1, is enforced by
    // readspecies before it calls this function.
    if (d > 0.0f && c.dsigma[ks] > dsigma_max)
        return "PDSIGMA = " + fmt_item(c.dsigma[ks]) +
               ": the geometric standard deviation of the sizes must not exceed " +
               fmt_item(dsigma_max);
    return "";
}

// The namelist items with the values they keep when the file omits them. One object serves both
// directions: it receives the group that is read, and later supplies the echo, so both use the
// same item names.
struct SpeciesItems {
    std::string pspecies;
    // The negative defaults act as "not given": the code below tests these quantities with > 0, so
    // an omitted item leaves its process switched off instead of running with an invented value.
    float pdecay = -999.9f, pweta_gas = -9.9e-09f, pwetb_gas = 0.0f;
    float pcrain_aero = -9.9e-09f, pcsnow_aero = -9.9e-09f, pccn_aero = -9.9e-09f,
          pin_aero = -9.9e-09f;
    float preldiff = -9.9f, phenry = 0.0f, pf0 = 0.0f, pdensity = -9.9e09f, pdquer = 0.0f,
          pdsigma = 0.0f, pdryvel = -9.99f, pweightmolar = -999.9f, pohcconst = -9.99f,
          pohdconst = -9.9e-09f, pohnconst = 2.0f;
    // These arrays count from 0 and the tables of the species slot from 1, so each copy between
    // them shifts the index by one.
    std::array<float, 24> parea_hour, ppoint_hour;
    std::array<float, 7> parea_dow, ppoint_dow;
    // A factor of 1 leaves the emission unchanged, so a file without these tables gives a source
    // that is constant over the day and the week.
    SpeciesItems() {
        parea_hour.fill(1.0f);
        ppoint_hour.fill(1.0f);
        parea_dow.fill(1.0f);
        ppoint_dow.fill(1.0f);
    }
    // The namelist works on the members themselves, so this object has to outlive any read or
    // write through nl. The lengths 7 and 24 must agree with the array sizes declared above, since
    // only a bare pointer is handed over.
    void bind(Namelist& nl) {
        nl.add("pspecies", pspecies, 16)
            .add("pdecay", pdecay)
            .add("pweta_gas", pweta_gas)
            .add("pwetb_gas", pwetb_gas)
            .add("pcrain_aero", pcrain_aero)
            .add("pcsnow_aero", pcsnow_aero)
            .add("pccn_aero", pccn_aero)
            .add("pin_aero", pin_aero)
            .add("preldiff", preldiff)
            .add("phenry", phenry)
            .add("pf0", pf0)
            .add("pdensity", pdensity)
            .add("pdquer", pdquer)
            .add("pdsigma", pdsigma)
            .add("pdryvel", pdryvel)
            .add("pweightmolar", pweightmolar)
            .add("pohcconst", pohcconst)
            .add("pohdconst", pohdconst)
            .add("pohnconst", pohnconst)
            .add("parea_dow", parea_dow.data(), 7)
            .add("parea_hour", parea_hour.data(), 24)
            .add("ppoint_dow", ppoint_dow.data(), 7)
            .add("ppoint_hour", ppoint_hour.data(), 24);
    }
};

// Every number of the group with its value in the species slot ks, in the order of the
// group: f(item, slot value).
template <class F>
void each_value(SpeciesItems& it, species_table& spec, int ks, F f) {
    f(it.pdecay, spec.decay[ks]);
    f(it.pweta_gas, spec.weta_gas[ks]);
    f(it.pwetb_gas, spec.wetb_gas[ks]);
    f(it.pcrain_aero, spec.crain_aero[ks]);
    f(it.pcsnow_aero, spec.csnow_aero[ks]);
    f(it.pccn_aero, spec.ccn_aero[ks]);
    f(it.pin_aero, spec.in_aero[ks]);
    f(it.preldiff, spec.reldiff[ks]);
    f(it.phenry, spec.henry[ks]);
    f(it.pf0, spec.f0[ks]);
    f(it.pdensity, spec.density[ks]);
    f(it.pdquer, spec.dquer[ks]);
    f(it.pdsigma, spec.dsigma[ks]);
    f(it.pdryvel, spec.dryvel[ks]);
    f(it.pweightmolar, spec.weightmolar[ks]);
    f(it.pohcconst, spec.ohcconst[ks]);
    f(it.pohdconst, spec.ohdconst[ks]);
    f(it.pohnconst, spec.ohnconst[ks]);
    for (int i = 1; i <= 24; ++i) {
        f(it.parea_hour[i - 1], spec.area_hour[ks][i]);
        f(it.ppoint_hour[i - 1], spec.point_hour[ks][i]);
    }
    for (int i = 1; i <= 7; ++i) {
        f(it.parea_dow[i - 1], spec.area_dow[ks][i]);
        f(it.ppoint_dow[i - 1], spec.point_dow[ks][i]);
    }
}

// The file of one species: its name, its number as three digits, the box when it is missing.
struct SpeciesFile {
    int id_spec;
    std::string aspecnumb, fname;
    [[noreturn]] void missing() const {
        fatal_box({" #####################################################",
                   " #### ZEPHYRAX MODEL ERROR!                      #### ",
                   free_line("#### THE SPECIES FILE FOR SPECIES ", id_spec),
                   " #### CANNOT BE FOUND: CREATE FILE",
                   free_line("#### " + fname),
                   " #####################################################"});
    }
};

// The namelist form; false when the file holds no group with a species name.
bool read_namelist_form(const SpeciesFile& sf, species_table& spec, int ks, SpeciesItems& it) {
    TextFile f;
    if (!f.open(sf.fname)) sf.missing();
    spec.assspec = false;
    Namelist nl("species_params");
    it.bind(nl);
    const int readerror = nl.read(f);
    f.close();
    if (readerror > 0) {
        // the group is there but one of its items cannot be taken
        input_error(sf.fname, 0, "group &species_params: " + nl.error());
    }
    if (readerror != 0 || rtrim(it.pspecies).empty()) return false;
    spec.species[ks] = pad_to(it.pspecies, 10);
    each_value(it, spec, ks, [](float item, float& slot) { slot = item; });
    return true;
}

// The older fixed layout; the echo items then show what was read.
void read_fixed_layout(const SpeciesFile& sf, species_table& spec, int ks, SpeciesItems& it) {
    say_line("SPECIES file not in NAMELIST format, attempting to read as fixed format");
    TextFile f;
    if (!f.open(sf.fname)) sf.missing();
    skplin(6, f);
    struct Field {
        const char* fmt;
        float* v;
        const char* name;
    };
    std::string line;
    auto next = [&](const char* what) -> std::string& {
        if (!f.getline(line))
            input_error(sf.fname, f.line_no() + 1, std::string("the file ends before ") + what);
        return line;
    };
    FortranFormat("(a10)").read(next("the species name"), {&spec.species[ks]}, sf.fname,
                                f.line_no(), "species name");
    spec.species[ks] = pad_to(spec.species[ks], 10);
    const Field fields[] = {
        {"(f18.1)", &spec.decay[ks], "decay (half-life)"},
        {"(e18.1)", &spec.weta_gas[ks], "weta_gas"},
        {"(f18.2)", &spec.wetb_gas[ks], "wetb_gas"},
        {"(e18.1)", &spec.crain_aero[ks], "crain_aero"},
        {"(f18.2)", &spec.csnow_aero[ks], "csnow_aero"},
        {"(e18.1)", &spec.ccn_aero[ks], "ccn_aero"},
        {"(f18.2)", &spec.in_aero[ks], "in_aero"},
        {"(f18.1)", &spec.reldiff[ks], "reldiff"},
        {"(e18.1)", &spec.henry[ks], "henry"},
        {"(f18.1)", &spec.f0[ks], "f0"},
        {"(e18.1)", &spec.density[ks], "density"},
        {"(e18.1)", &spec.dquer[ks], "dquer"},
        {"(e18.1)", &spec.dsigma[ks], "dsigma"},
        {"(f18.2)", &spec.dryvel[ks], "dryvel"},
        {"(f18.2)", &spec.weightmolar[ks], "weightmolar"},
        {"(e18.2)", &spec.ohcconst[ks], "ohcconst"},
        {"(f8.2)", &spec.ohdconst[ks], "ohdconst"},
        {"(f8.2)", &spec.ohnconst[ks], "ohnconst"},
    };
    for (const Field& fd : fields)
        FortranFormat(fd.fmt).read(next(fd.name), {fd.v}, sf.fname, f.line_no(), fd.name);
    next("the table of hourly emission factors");
    for (int i = 1; i <= 24; ++i) {
        int ihour = 0;
        read_list(f, {&ihour, &spec.area_hour[ks][i], &spec.point_hour[ks][i]},
                  "hourly emission factors, hour " + std::to_string(i));
    }
    next("the table of daily emission factors");
    for (int i = 1; i <= 7; ++i) {
        int idow = 0;
        read_list(f, {&idow, &spec.area_dow[ks][i], &spec.point_dow[ks][i]},
                  "daily emission factors, day " + std::to_string(i));
    }
    f.close();
    it.pspecies = spec.species[ks] + "      ";
    each_value(it, spec, ks, [](float& item, float slot) { item = slot; });
}

// The summary of an aerosol, with the checks of its kind.
void summarise_aerosol(const species_table& spec, int ks) {
    const std::pair<const char*, float> eff[] = {
        {"  Particle CCN  efficiency (CCNeff):", spec.ccn_aero[ks]},
        {"  Particle  IN  efficiency (INeff) :", spec.in_aero[ks]},
        {"  Particle Rain efficiency (Crain) :", spec.crain_aero[ks]},
        {"  Particle Snow efficiency (Csnow) :", spec.csnow_aero[ks]},
    };
    for (const auto& e : eff) {
        if (e.second > 0.0f)
            say_line(std::string(e.first) + fmt_f(e.second, 5, 2));
        else
            say_line(std::string(e.first) + "   OFF");
    }
    if (spec.density[ks] > 0.0f) {
        say_line("  Dry deposition is turned         :   ON");
        if (spec.reldiff[ks] > 0.0f)
            stop_text("density>0 (SPECIES is a particle) implies reldiff <=0  ");
    } else {
        if (spec.reldiff[ks] <= 0.0f) stop_text("density<=0 (SPECIES is a gas) implies reldiff >0  ");
        say_line("  Dry deposition is (density<0)    :   OFF");
    }
    if (spec.crain_aero[ks] > 10.0f || spec.csnow_aero[ks] > 10.0f || spec.ccn_aero[ks] > 1.0f ||
        spec.in_aero[ks] > 1.0f) {
        say("*******************************************");
        say(" WARNING: Particle Scavenging parameter likely out of range ");
        say("       Likely   range for Crain    0.0-10");
        say("       Likely   range for Csnow    0.0-10");
        say("       Physical range for CCNeff   0.0-1");
        say("       Physical range for INeff    0.0-1");
        say("*******************************************");
    }
}

// The summary of a gas, with the checks of its kind.
void summarise_gas(const species_table& spec, int ks) {
    if (spec.weta_gas[ks] > 0.0f && spec.wetb_gas[ks] > 0.0f) {
        say("  Wet removal for gases      is turned: ON");
        say("  Gas below-cloud scavenging parameter A  ", spec.weta_gas[ks]);
        say_line("  Gas below-cloud scavenging parameter B  " + fmt_f(spec.wetb_gas[ks], 5, 2));
    } else {
        say("  Wet removal for gases      is turned: OFF ");
    }
    if (spec.reldiff[ks] > 0.0f)
        say("  Dry deposition for gases   is turned: ON ");
    else
        say("  Dry deposition for gases   is turned: OFF ");
    if (spec.weta_gas[ks] > 0.0f &&
        (spec.weta_gas[ks] > 1.0e-4f || spec.weta_gas[ks] < 1.0e-9f || spec.wetb_gas[ks] > 0.8f ||
         spec.wetb_gas[ks] < 0.4f)) {
        say("*******************************************");
        say(" WARNING: Gas below-cloud scavengig is out of likely range");
        say("          Likely range for A is 1E-04 to 1E-08");
        say("          Likely range for B is 0.60  to 0.80 ");
        say("*******************************************");
    }
    if ((spec.weta_gas[ks] > 0.0f || spec.wetb_gas[ks] > 0.0f) && spec.henry[ks] <= 0.0f) {
        fatal_box({" #####################################################",
                   " #### ZEPHYRAX MODEL ERROR!                      #### ",
                   " #### WET DEPOSITION SWITCHED ON, BUT NO HENRYS  #### ",
                   " #### CONSTANT IS SET                            ####",
                   " #### PLEASE MODIFY SPECIES DESCR. FILE!        #### ",
                   " #####################################################"});
    }
}

// The numbers of the slot, the summary on standard output with the checks of each kind, and
// the checks that hold for both kinds.
void check_and_summarise(const SpeciesFile& sf, const species_table& spec, int ks) {
    const std::string fault = number_fault(spec, ks);
    if (!fault.empty()) input_error(sf.fname, 0, fault);
    say(" ");
    say_line(" SPECIES: " + fmt_i(sf.id_spec, 3) + "  " + spec.species[ks] +
             (spec.dquer[ks] > 0.0f ? "  (AEROSOL) " : "  (GAS) "));
    if (spec.dquer[ks] > 0.0f)
        summarise_aerosol(spec, ks);
    else
        summarise_gas(spec, ks);
    // A size distribution needs a geometric standard deviation above 1: with 1 or less the
    // size classes are not defined, so it is refused in every mode.
    if (spec.dquer[ks] > 0.0f && spec.dsigma[ks] <= 1.0f) {
        fatal_box({" #### ZEPHYRAX MODEL WARNING                     ####",
                   " #### in SPECIES_" + sf.aspecnumb + "                             ####",
                   " #### dsigma (geometric std. dev.) must be > 1   ####",
                   " #### to adapt older SPECIES files,              ####",
                   " #### if dsigma was < 1                          ####",
                   " #### use the reciprocal of the old dsigma       ####"});
    }
    if (spec.reldiff[ks] > 0.0f && spec.density[ks] > 0.0f) {
        fatal_box({" #### ZEPHYRAX MODEL ERROR! FILE \"SPECIES\"    ####",
                   " #### IS CORRUPT. SPECIES CANNOT BE BOTH      ####",
                   " #### PARTICLE AND GAS.                       ####",
                   free_line("#### SPECIES NUMBER" + sf.aspecnumb)});
    }
    const std::string pfault = particle_fault(spec, ks);
    if (!pfault.empty()) input_error(sf.fname, 0, pfault);
}

}  // namespace

void readspecies(species_table& spec, const run_paths& paths, int id_spec, int pos_spec) {
    const int ks = pos_spec;

    if (id_spec < 0 || id_spec > 999) {
        fatal_box({" #####################################################",
                   " #### ZEPHYRAX MODEL ERROR!                      #### ",
                   " #### THE SPECIES NUMBER MUST LIE IN 0 ... 999:  #### ",
                   free_line("####", id_spec),
                   " #####################################################"});
    }

    // Defaults; the factor tables of the slot are set to 1 before the file is opened
    SpeciesItems it;
    for (int i = 1; i <= 24; ++i) spec.area_hour[ks][i] = spec.point_hour[ks][i] = 1.0f;
    for (int i = 1; i <= 7; ++i) spec.area_dow[ks][i] = spec.point_dow[ks][i] = 1.0f;
    spec.specnum[ks] = id_spec;
    const std::string aspecnumb = i3_3(id_spec);
    const SpeciesFile sf{id_spec, aspecnumb,
                         path_entry(paths, 1) + "SPECIES/SPECIES_" + aspecnumb};

    if (!read_namelist_form(sf, spec, ks, it)) read_fixed_layout(sf, spec, ks, it);
    check_and_summarise(sf, spec, ks);

    // The echo
    const std::string outdir = path_entry(paths, 2);
    const std::string echo = outdir + "SPECIES_" + aspecnumb + ".namelist";
    Namelist out("species_params");
    it.bind(out);
    if (!out.write_file(echo)) {
        cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"SPECIES_" + aspecnumb + ".namelist",
                        outdir);
    }
}

}  // namespace zx
