// The release-point file RELEASES, in its namelist form (group releases_ctrl, then one group
// release per point) or the older fixed line layout (plain or with comment lines). Fills the
// release-point table, lets every released species be read and derived, checks each point
// against the run, converts the release periods to model seconds and echoes the whole
// configuration as RELEASES.namelist.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "shared/dates.hpp"
#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Compared with the particle count of one point: above 100 the release keeps its start and end, at
// 100 or fewer the storing pass puts all of it at the middle of the period.
constexpr int num_min_discrete = 100;
// Room for the species lists of a namelist group, so that a file naming more species than
// this build holds is told so instead of failing to read.
constexpr int nspec_read_cap = 1000;

const char* hashes = "#####################################################";

// Exponent form of 14 characters: sign position, one digit, point, seven decimals, E+nn.
std::string es14_7(float v) {
    char buf[64];
    // A positive value prints as 13 characters, for example 1.5000000E+00, and gets one blank in
    // front below; a negative one fills all 14 with its sign.
    std::snprintf(buf, sizeof buf, "%.7E", static_cast<double>(v));
    std::string s(buf);
    if (s.size() < 14) s = std::string(14 - s.size(), ' ') + s;
    return s;
}

// A box of this reader: its heading, the given lines as they are, the frame.
[[noreturn]] void releases_box(std::initializer_list<std::string> body) {
    std::vector<std::string> v{free_line(hashes),
                               free_line("#### ZEPHYRAX MODEL SUBROUTINE READRELEASES:     ####"),
                               free_line("####                                             ####")};
    v.insert(v.end(), body);
    v.push_back(free_line(hashes));
    fatal_box(v);
}

[[noreturn]] void open_box() {
    fatal_box({free_line(hashes), free_line("   ZEPHYRAX MODEL SUBROUTINE READRELEASES: "),
               free_line(""), free_line("FATAL ERROR - FILE CONTAINING PARTICLE RELEASE POINTS"),
               free_line("POINTS IS NOT AVAILABLE OR YOU ARE NOT"),
               free_line("PERMITTED FOR ANY ACCESS"), free_line(hashes)});
}

[[noreturn]] void corrupt_box() {
    releases_box({free_line("#### FATAL ERROR - FILE \"RELEASES\" IS            ####"),
                  free_line("#### CORRUPT. PLEASE CHECK YOUR INPUTS FOR       ####"),
                  free_line("#### MISTAKES OR GET A NEW \"RELEASES\"-           ####"),
                  free_line("#### FILE ...                                    ####")});
}

[[noreturn]] void species_box() {
    releases_box({free_line("#### ERROR - MAXIMUM NUMBER OF EMITTED SPECIES IS####"),
                  free_line("#### TOO LARGE. PLEASE REDUCE NUMBER OF SPECIES. ####")});
}

[[noreturn]] void nspec_box(const std::string& fname, int nspec) {
    releases_box({free_line("#### ERROR - AT LEAST ONE SPECIES MUST BE        ####"),
                  free_line("#### RELEASED; THE NUMBER OF SPECIES (NSPEC) IS: ####"),
                  free_line("####", nspec), free_line("#### FILE:", fname)});
}

[[noreturn]] void specnum_box(const std::string& fname, int num) {
    releases_box({free_line("#### ERROR - A SPECIES NUMBER MUST LIE IN 0..999 ####"),
                  free_line("#### SPECIES NUMBER GIVEN:", num), free_line("#### FILE:", fname)});
}

// A namelist group that is there but cannot be read (unknown item, bad value).
// `what` names the line and the item.
[[noreturn]] void group_box(const std::string& fname, const std::string& group,
                            const std::string& what) {
    releases_box({free_line("#### FATAL ERROR - A NAMELIST GROUP OF FILE      ####"),
                  free_line("#### \"RELEASES\" CANNOT BE READ:                  ####"),
                  free_line("#### FILE:", fname), free_line("#### GROUP: &" + group),
                  free_line("####", what)});
}

// One value line of the older layout, numbers in free form. At the end of the file: false when
// that is allowed here, an input error otherwise; a value that cannot be read: the box.
bool read_values(TextFile& f, const std::vector<FTarget>& items, bool eof_ends,
                 const std::string& what) {
    std::string line;
    // The line number is raised by one in the message because the line that is lacking would
    // follow the last one read. Callers pass eof_ends as true only where the list of release
    // points may end.
    if (!f.getline(line)) {
        if (eof_ends) return false;
        input_error(f.name(), f.line_no() + 1, "the file ends before " + what);
    }
    if (!read_list_string(line, items)) corrupt_box();
    return true;
}

// Text for the messages of point_fault, whose range tests also send NaN here; it is spelled out so
// that the message looks the same whatever the platform prints for it.
std::string value_text(float v) { return std::isnan(v) ? std::string("NaN") : fmt_item(v); }

// What a release point holds that no release can be made of: the item and why, or "".
std::string point_fault(int idate1, int itime1, int idate2, int itime2, float lon1, float lon2,
                        float lat1, float lat2, float z1, float z2, int zkind, int parts,
                        const std::vector<float>& mass, int nspec) {
    // Only the first fault found is reported, in the order dates, coordinates, height kind,
    // heights, particles, masses. Dates and times must pass here before the caller turns them into
    // Julian dates.
    const struct {
        const char* name;
        int date, time;
    } dates[] = {{"IDATE1/ITIME1", idate1, itime1}, {"IDATE2/ITIME2", idate2, itime2}};
    for (const auto& d : dates) {
        if (!valid_date(d.date))
            return std::string(d.name) + ": the date " + std::to_string(d.date) +
                   " does not exist (YYYYMMDD, month 01-12, a day of the month)";
        if (!valid_time(d.time))
            return std::string(d.name) + ": the time " + std::to_string(d.time) +
                   " does not exist (HHMISS, hour 00-23, minutes and seconds 00-59)";
    }
    const struct {
        const char* name;
        float v, lo, hi;
    } reals[] = {{"LON1", lon1, -720.0f, 720.0f}, {"LON2", lon2, -720.0f, 720.0f},
                 {"LAT1", lat1, -90.0f, 90.0f},   {"LAT2", lat2, -90.0f, 90.0f},
                 {"Z1", z1, -1.0e6f, 1.0e6f},     {"Z2", z2, -1.0e6f, 1.0e6f}};
    // The test is written as "not inside the range" on purpose: comparisons with NaN are false, so
    // NaN is refused too. Testing for v < lo or v > hi would let it through. Both limits
    // themselves are allowed.
    for (const auto& r : reals)
        if (!(r.v >= r.lo && r.v <= r.hi))
            return std::string(r.name) + " = " + value_text(r.v) + " must be a number from " +
                   fmt_item(r.lo) + " to " + fmt_item(r.hi);
    if (zkind < 1 || zkind > 3)
        return "ZKIND = " + std::to_string(zkind) +
               " must be 1 (m above ground), 2 (m above sea level) or 3 (hPa)";
    // Heights above sea level, kind 2, have no further limit than the general range, so a point
    // below sea level is accepted there. Kinds 1 and 3 get their own tests.
    if (zkind == 1 && (z1 < 0.0f || z2 < 0.0f))
        return "Z1, Z2 = " + value_text(z1) + ", " + value_text(z2) +
               ": heights above ground must not be negative";
    if (zkind == 3 && (z1 <= 0.0f || z2 <= 0.0f || z1 > 1100.0f || z2 > 1100.0f))
        return "Z1, Z2 = " + value_text(z1) + ", " + value_text(z2) +
               ": pressures must lie above 0 and at most 1100 hPa";
    // Zero does not reach this test from the storing pass, which stops with a box of its own for
    // that case; what is caught here is a negative count.
    if (parts < 0)
        return "PARTS = " + std::to_string(parts) + ": at least 1 particle must be released";
    for (int ks = 1; ks <= nspec; ++ks) {
        const float v = mass[static_cast<std::size_t>(ks)];
        if (!(v >= 0.0f && std::isfinite(v)))
            return "MASS of species " + std::to_string(ks) + " = " + value_text(v) +
                   ": the released quantity must be a finite number, not negative";
    }
    return "";
}

// Whole seconds of a Julian-date difference, to the nearest second.
int seconds_of(double days) { return static_cast<int>(std::lround(days * 86400.0)); }

// The release file being read: its layout, the species numbers and masses as read, and the
// values of one release group (those not reset before a read keep the last one read).
struct ReleaseFile {
    std::string fname;
    TextFile f;
    bool oldlayout = false;  // the older fixed layout
    bool old = false;        // the older layout with comment lines
    std::vector<int> specnum_rel = std::vector<int>(nspec_read_cap + 1, 0);  // entry 0 unused
    std::vector<float> mass = std::vector<float>(nspec_read_cap + 1, 0.0f);
    int idate1 = 0, itime1 = 0, idate2 = 0, itime2 = 0, parts = 0;
    float lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0, z1 = 0, z2 = 0;
    int16_t zkind = 1;
    std::string comment;
    Namelist relread{"release"}, relwrite{"release"};

    explicit ReleaseFile(std::string name) : fname(std::move(name)) {}
    ReleaseFile(const ReleaseFile&) = delete;
    ReleaseFile& operator=(const ReleaseFile&) = delete;

    void bind_release(Namelist& nl, int nmass) {
        nl.add("idate1", idate1)
            .add("itime1", itime1)
            .add("idate2", idate2)
            .add("itime2", itime2)
            .add("lon1", lon1)
            .add("lon2", lon2)
            .add("lat1", lat1)
            .add("lat2", lat2)
            .add("z1", z1)
            .add("z2", z2)
            .add("zkind", zkind)
            .add("mass", &mass[1], nmass)
            .add("parts", parts)
            .add("comment", comment, 40);
    }
    void skip_comments(int n) {
        if (old) skplin(n, f);
    }
    // One block of the older layout into the group values; false at the end of the list.
    bool read_block(int nspec);
};

bool ReleaseFile::read_block(int nspec) {
    std::string dummy;
    if (!f.getline(dummy)) return false;
    if (!read_values(f, {&idate1, &itime1}, true, "idate1 itime1")) return false;
    skip_comments(2);
    read_values(f, {&idate2, &itime2}, false, "idate2 itime2");
    skip_comments(2);
    float* reals[] = {&lon1, &lat1, &lon2, &lat2};
    const char* names[] = {"lon1", "lat1", "lon2", "lat2"};
    for (int k = 0; k < 4; ++k) {
        read_values(f, {reals[k]}, false, names[k]);
        skip_comments(2);
    }
    int zk = 1;
    read_values(f, {&zk}, false, "zkind");
    zkind = static_cast<int16_t>(zk);
    skip_comments(2);
    read_values(f, {&z1}, false, "z1");
    skip_comments(2);
    read_values(f, {&z2}, false, "z2");
    skip_comments(2);
    read_values(f, {&parts}, false, "parts");
    skip_comments(2);
    for (int ks = 1; ks <= nspec; ++ks) {
        read_values(f, {&mass[static_cast<std::size_t>(ks)]}, false,
                    "the mass of species " + std::to_string(ks));
        skip_comments(2);
    }
    FortranFormat("(a40)").read(f, {&comment}, "the name of the release point");
    comment = pad_to(comment, 40);
    skip_comments(1);
    return true;
}

// The control group (number of species and their numbers) or, in the older layout, the
// header with the species numbers; the echo is opened once the control group is read.
void read_control(ReleaseFile& rf, species_table& spec, std::ofstream& echo,
                  const std::string& outdir) {
    TextFile& f = rf.f;
    if (!f.open(rf.fname)) open_box();
    Namelist ctrl("releases_ctrl");
    ctrl.add("nspec", spec.nspec).add("specnum_rel", &rf.specnum_rel[1], nspec_read_cap);
    const int ctrl_status = ctrl.read(f);
    if (ctrl_status > 0) group_box(rf.fname, "releases_ctrl", ctrl.error());

    echo.open(outdir + "RELEASES.namelist", std::ios::out | std::ios::trunc);
    if (!echo) cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"RELEASES\"    #### ", outdir);

    rf.oldlayout = ctrl_status != 0;
    if (!rf.oldlayout) {
        if (spec.nspec < 1) nspec_box(rf.fname, spec.nspec);
        if (spec.nspec > maxspec) species_box();
        return;
    }
    f.close();
    if (!f.open(rf.fname)) open_box();
    skplin(12, f);
    const std::string line13 = f.need_line("line 13 (header of the release file)");
    rf.old = line13.substr(0, 50).find("Total") != std::string::npos;
    f.rewind();
    skplin(11, f);
    read_values(f, {&spec.nspec}, false, "the number of species");
    rf.skip_comments(2);
    if (spec.nspec < 1) nspec_box(rf.fname, spec.nspec);
    if (spec.nspec > maxspec) species_box();
    for (int i = 1; i <= spec.nspec; ++i) {
        read_values(f, {&rf.specnum_rel[static_cast<std::size_t>(i)]}, false,
                    "the number of species " + std::to_string(i));
        rf.skip_comments(2);
    }
}

// The counting pass over the release groups or blocks.
int count_points(ReleaseFile& rf, int nspec) {
    int count = 0;
    if (!rf.oldlayout) {
        for (;;) {
            rf.idate1 = -1;
            const int st = rf.relread.read(rf.f);
            if (st > 0) group_box(rf.fname, "release", rf.relread.error());
            if (st < 0 || rf.idate1 < 0) break;
            count += 1;
        }
    } else {
        while (rf.read_block(nspec)) count += 1;
    }
    return count;
}

// The tables of count release points; the deposition switches cleared before the species are
// read.
void lay_out_tables(point_mod& p, xmass_mod& xm, release_dims& rel, species_table& spec,
                    int count) {
    const Bounds P{1, count}, S{1, maxspec};
    p.ireleasestart.allocate(P);
    p.ireleaseend.allocate(P);
    p.xpoint1.allocate(P);
    p.xpoint2.allocate(P);
    p.ypoint1.allocate(P);
    p.ypoint2.allocate(P);
    p.zpoint1.allocate(P);
    p.zpoint2.allocate(P);
    p.kindz.allocate(P);
    p.xmass.allocate(P, S);
    p.rho_rel.allocate(P);
    p.npart.allocate(P);
    xm.xmasssave.allocate(P);
    rel.compoint.assign(maxpoint + 2, std::string(45, ' '));  // entries 1..1001

    say("Releasepoints : ", count);
    for (int i = 1; i <= count; ++i) xm.xmasssave(i) = 0.0;
    spec.dep = spec.drydep = spec.wetdep = spec.ohrea = false;
    for (int ks = 1; ks <= maxspec; ++ks) spec.drydepspec[ks] = spec.wetdepspec[ks] = false;
}

// The species of the release: the control group in the echo, then each species read and
// derived.
void read_species(ReleaseFile& rf, species_table& spec, const run_settings& set,
                  const run_paths& paths, std::ofstream& echo, int nspec) {
    if (rf.oldlayout) {
        skplin(11, rf.f);
        read_values(rf.f, {&spec.nspec}, false, "the number of species");
        if (spec.nspec > maxspec) species_box();
        rf.skip_comments(2);
    }
    {
        Namelist w("releases_ctrl");
        w.add("nspec", spec.nspec).add("specnum_rel", &rf.specnum_rel[1], nspec);
        w.write(echo);
    }
    for (int ks = 1; ks <= nspec; ++ks) {
        if (rf.oldlayout) {
            read_values(rf.f, {&rf.specnum_rel[static_cast<std::size_t>(ks)]}, false,
                        "the number of species " + std::to_string(ks));
            rf.skip_comments(2);
        }
        const int num = rf.specnum_rel[static_cast<std::size_t>(ks)];
        if (num < 0 || num > 999) specnum_box(rf.fname, num);
        derive_species(spec, set, paths, ks, num);
    }
    spec.dep = spec.wetdep || spec.drydep;
}

// The next release point into the group values; false after the last one. endblock: the
// all-zero block that ends the older layout.
bool read_point(ReleaseFile& rf, int n, int count, int nspec, bool& endblock) {
    endblock = false;
    if (!rf.oldlayout) {
        if (n > count) return false;
        rf.zkind = 1;
        for (int ks = 1; ks <= nspec_read_cap; ++ks) rf.mass[static_cast<std::size_t>(ks)] = 0.0f;
        rf.parts = 0;
        rf.comment = std::string(40, ' ');
        const int st = rf.relread.read(rf.f);
        if (st != 0) group_box(rf.fname, "release", rf.relread.error());
        return true;
    }
    if (!rf.read_block(nspec)) return false;
    endblock = rf.lon1 == 0.0f && rf.lat1 == 0.0f && rf.lon2 == 0.0f && rf.lat2 == 0.0f &&
               (n > maxpoint || rtrim(pad_to(rf.comment, 8)).empty());
    return true;
}

void store_point(const ReleaseFile& rf, point_mod& p, release_dims& rel, int n, int nspec) {
    p.xpoint1(n) = rf.lon1;
    p.xpoint2(n) = rf.lon2;
    p.ypoint1(n) = rf.lat1;
    p.ypoint2(n) = rf.lat2;
    p.zpoint1(n) = rf.z1;
    p.zpoint2(n) = rf.z2;
    p.kindz(n) = rf.zkind;
    for (int ks = 1; ks <= nspec; ++ks) p.xmass(n, ks) = rf.mass[static_cast<std::size_t>(ks)];
    p.npart(n) = rf.parts;
    rel.compoint[static_cast<std::size_t>(n <= maxpoint ? n : maxpoint + 1)] = pad_to(rf.comment, 45);
}

// What release point n holds that no release can be made of.
void check_point(const ReleaseFile& rf, const point_mod& p, int n, int nspec) {
    if (p.npart(n) == 0) {
        fatal_box({free_line("ZEPHYRAX MODEL ERROR"), free_line("RELEASES file is corrupt."),
                   free_line("At least for one release point, there are zero"),
                   free_line("particles released. Make changes to RELEASES.")});
    }
    const std::string fault =
        point_fault(rf.idate1, rf.itime1, rf.idate2, rf.itime2, rf.lon1, rf.lon2, rf.lat1,
                    rf.lat2, rf.z1, rf.z2, rf.zkind, rf.parts, rf.mass, nspec);
    if (!fault.empty())
        input_error(rf.fname, rf.f.line_no(), "release point " + std::to_string(n) + ": " + fault);
}

// The sums over the release points.
struct ReleaseTotals {
    long long numpartmax = 0;  // particles of all points
    float releaserate = 0.0f;  // particles per second of the overlapping releases, at most
};

// Release point n in the model's terms: the heights of the backward deposition modes, the
// longitudes on the grid, the release period in model seconds, checked against the run.
void convert_point(const ReleaseFile& rf, point_mod& p, int n, const run_settings& set,
                   const met_grid& grid, ReleaseTotals& tot) {
    if (set.wetbkdep) {
        p.zpoint1(n) = 0.0f;
        p.zpoint2(n) = 20000.0f;
        p.kindz(n) = 1;
    }
    if (set.drybkdep) {
        p.zpoint1(n) = 0.0f;
        p.zpoint2(n) = 30.0f;
        p.kindz(n) = 1;
    }
    const float xlonmax = grid.xlon0 + static_cast<float>(grid.nxmin1) * grid.dx;
    for (auto* xp : {&p.xpoint1, &p.xpoint2}) {
        float x = static_cast<float>((*xp)(n));
        if (x < grid.xlon0) x += 360.0f;
        if (x > xlonmax) x -= 360.0f;
        (*xp)(n) = x;
    }
    const double jul1 = juldate(rf.idate1, rf.itime1);
    const double jul2 = juldate(rf.idate2, rf.itime2);
    if (jul1 > jul2) {
        fatal_box({free_line("ZEPHYRAX MODEL ERROR"), free_line("Release stops before it begins."),
                   free_line("Make changes to file RELEASES.")});
    }
    if (set.mdomainfill == 0) {
        if ((set.ldirect == 1 && (jul1 < set.bdate || jul2 > set.edate)) ||
            (set.ldirect == -1 && (jul1 < set.edate || jul2 > set.bdate))) {
            fatal_box({free_line("ZEPHYRAX MODEL ERROR"),
                       free_line("Release starts before simulation begins or ends"),
                       free_line("after simulation stops."),
                       free_line("Make files COMMAND and RELEASES consistent.")});
        }
    }
    // Release period in model seconds, to the nearest second (the Julian dates carry rounding
    // noise of a few microseconds). Domain-filling runs get the same conversion, without the
    // window check.
    if (p.npart(n) > num_min_discrete) {
        p.ireleasestart(n) = seconds_of(jul1 - set.bdate);
        p.ireleaseend(n) = seconds_of(jul2 - set.bdate);
    } else {
        const double julm = (jul1 + jul2) / 2.0;
        p.ireleasestart(n) = p.ireleaseend(n) = seconds_of(julm - set.bdate);
    }
    if (p.ireleasestart(n) != p.ireleaseend(n))
        tot.releaserate += static_cast<float>(p.npart(n)) /
                           static_cast<float>(p.ireleaseend(n) - p.ireleasestart(n));
    else
        tot.releaserate = 1.0e8f;
    tot.numpartmax += p.npart(n);
    if (tot.numpartmax > 2147483647LL)
        input_error(rf.fname, rf.f.line_no(),
                    "release point " + std::to_string(n) +
                        ": the particles of all points (PARTS) add up to more than 2147483647");
}

// Gravitational settling is done for one species per particle only.
void settling_switch(const point_mod& p, release_dims& rel, const species_table& spec,
                     const run_settings& set) {
    if (set.mquasilag != 0) {
        if (spec.nspec > 1) rel.lsettling = 0;
    } else {
        for (int i = 1; i <= rel.numpoint; ++i) {
            int nsettle = 0;
            for (int ks = 1; ks <= spec.nspec; ++ks)
                if (p.xmass(i, ks) > 1e-9f) ++nsettle;
            if (nsettle >= 2) rel.lsettling = 0;
        }
    }
    if (!rel.lsettling) say("WARNING: more than 1 species per release point, settling disabled");
}

// The particle budget against the store, and the total mass released.
void echo_budget(const point_mod& p, const release_dims& rel, const species_table& spec,
                 const ReleaseTotals& tot) {
    const int lastage = std::clamp(rel.nageclass, 1, maxageclass);
    const float lagelast = static_cast<float>(rel.lage[static_cast<std::size_t>(lastage)]);
    if (tot.releaserate > 990000.0f / lagelast && tot.numpartmax > maxpart) {
        say(hashes);
        say("#### ZEPHYRAX MODEL SUBROUTINE READRELEASES:     ####");
        say("####                                             ####");
        say("####WARNING - TOTAL NUMBER OF PARTICLES SPECIFIED####");
        say("#### IN FILE \"RELEASES\" MAY AT SOME POINT DURING ####");
        say("#### THE SIMULATION EXCEED THE MAXIMUM ALLOWED   ####");
        say("#### NUMBER (MAXPART).IF RELEASES DO NOT OVERLAP,####");
        say("#### ZEPHYRAX CAN POSSIBLY COMPLETE SUCCESSFULLY.####");
        say("#### HOWEVER, ZEPHYRAX MAY HAVE TO STOP          ####");
        say("#### AT SOME TIME DURING THE SIMULATION. PLEASE  ####");
        say("#### MAKE SURE THAT YOUR SETTINGS ARE CORRECT.   ####");
        say(hashes);
        say("Maximum release rate may be: ", tot.releaserate, " particles per second");
        say("Maximum allowed release rate is: ", static_cast<float>(maxpart) / lagelast,
            " particles per second");
        say("Total number of particles released during the simulation is: ", tot.numpartmax);
        say("Maximum allowed number of particles is: ", maxpart);
    }
    float total = 0.0f;
    for (int i = 1; i <= rel.numpoint; ++i)
        for (int ks = 1; ks <= spec.nspec; ++ks) total += p.xmass(i, ks);
    say_line(" Total mass released:" + es14_7(total));
}

}  // namespace

void readreleases(point_mod& p, xmass_mod& xm, release_dims& rel, species_table& spec,
                  const run_settings& set, const met_grid& grid, const run_paths& paths) {
    const std::string outdir = path_entry(paths, 2);
    ReleaseFile rf(path_entry(paths, 1) + "RELEASES");
    std::ofstream echo;

    // No release points yet; species numbers and masses as read.
    rel.numpoint = 0;
    spec.nspec = -1;
    read_control(rf, spec, echo, outdir);
    const int nspec = spec.nspec;
    rf.bind_release(rf.relread, nspec_read_cap);
    rf.bind_release(rf.relwrite, nspec);

    const int count = count_points(rf, nspec);
    rf.f.rewind();
    if (nspec > maxspec) species_box();
    lay_out_tables(p, xm, rel, spec, count);
    read_species(rf, spec, set, paths, echo, nspec);

    // Storing pass: each point as read goes to the table and the echo, then is checked and
    // converted.
    ReleaseTotals tot;
    rel.numpoint = 0;
    for (;;) {
        rel.numpoint += 1;
        const int n = rel.numpoint;
        bool endblock = false;
        if (!read_point(rf, n, count, nspec, endblock)) break;
        store_point(rf, p, rel, n, nspec);
        rf.relwrite.write(echo);
        if (endblock) break;
        check_point(rf, p, n, nspec);
        convert_point(rf, p, n, set, grid, tot);
    }

    rf.f.close();
    echo.close();
    say("Particles allocated (maxpart)  : ", maxpart);
    say("Particles released (numpartmax): ", tot.numpartmax);
    rel.numpoint -= 1;
    rel.maxpointspec_act = set.ioutputforeachrelease == 1 ? rel.numpoint : 1;
    settling_switch(p, rel, spec, set);
    echo_budget(p, rel, spec, tot);
}

}  // namespace zx
