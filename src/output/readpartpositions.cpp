// Restart: the particles of an earlier run, read from its end dump "partposit_end" together
// with its binary "header", are put back into the particle store.
#include <algorithm>
#include <cmath>
#include <string>

#include "shared/dates.hpp"
#include "shared/random.hpp"
#include "output/output_files.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// A record that the layout needs; the end of the file there is an input error.
void need_record(RecordReader& f, const std::string& name, const std::string& what) {
    if (!f.next())
        input_error(name, 0, "the file ends before the record of " + what + " (record " +
                                 std::to_string(f.record_no() + 1) + ")");
}

[[noreturn]] void date_box(double julin, double bdate) {
    int d1 = 0, t1 = 0, d2 = 0, t2 = 0;
    caldate(julin, d1, t1);
    caldate(bdate, d2, t2);
    fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR IN READPARTPOSITIONS#### "),
               free_line(" #### ENDING TIME OF PREVIOUS MODEL RUN DOES   #### "),
               free_line(" #### NOT AGREE WITH STARTING TIME OF THIS RUN.#### "),
               free_line("julin: ", julin, d1, t1), free_line("bdate: ", bdate, d2, t2)});
}

// Bounds of a particle position as a release point may give it (degrees, m above ground).
constexpr float lon_limit = 720.0f, lat_limit = 90.0f, z_limit = 1.0e6f;

// What makes a particle record of the dump unusable for this run: the item, its value and why;
// "" when it can be taken. A release number must name one of this run's release points unless
// it is a particle's running number (domain filling, quasi-Lagrangian mode).
std::string particle_fault(const run_settings& set, const release_dims& rel, int npointin,
                           float xlonin, float ylatin, float ztrain, const float* xmassin,
                           int nspec) {
    auto outside = [](const char* item, float v, float lo, float hi, const char* unit) {
        return std::string("the ") + item + " " + fmt_item(v) + " is not a number from " +
               fmt_item(lo) + " to " + fmt_item(hi) + unit;
    };
    if (!(std::fabs(xlonin) <= lon_limit))
        return outside("longitude", xlonin, -lon_limit, lon_limit, " degrees");
    if (!(std::fabs(ylatin) <= lat_limit))
        return outside("latitude", ylatin, -lat_limit, lat_limit, " degrees");
    if (!(ztrain >= 0.0f && ztrain <= z_limit))
        return outside("height", ztrain, 0.0f, z_limit, " m above ground");
    const bool release_point = set.mdomainfill == 0 && set.mquasilag == 0;
    if (npointin < 1 || (release_point && npointin > rel.numpoint))
        return "the release number " + std::to_string(npointin) +
               (release_point ? " is not one of this run's release points 1 to " +
                                    std::to_string(rel.numpoint)
                              : std::string(" is not a running number from 1 on"));
    for (int ks = 1; ks <= nspec; ++ks)
        if (!std::isfinite(xmassin[ks]))
            return "the mass " + fmt_item(xmassin[ks]) + " of species " + std::to_string(ks) +
                   " is not a finite number";
    return "";
}

// Grid position of a longitude and latitude of the dump; a longitude beyond this run's columns
// that lies on them a whole turn away (a grid that begins at another meridian) is taken there.
void grid_position(const met_grid& grid, float xlonin, float ylatin, float& x, float& y) {
    const double nxm = static_cast<double>(grid.nxmin1);
    x = (xlonin - grid.xlon0) / grid.dx;
    y = (ylatin - grid.ylat0) / grid.dy;
    if (x < 0.0f || static_cast<double>(x) >= nxm) {
        float turn = std::fmod(xlonin - grid.xlon0, 360.0f);
        if (turn < 0.0f) turn += 360.0f;
        const float xt = turn / grid.dx;
        if (static_cast<double>(xt) < nxm) x = xt;
    }
}

// Outside this run's domain, by the test that removes a particle leaving it in the step.
bool outside_domain(const met_grid& grid, double x, double y) {
    return x < 0.0 || x >= static_cast<double>(grid.nxmin1) || y < 0.0 ||
           y > static_cast<double>(grid.nymin1);
}

// The earlier run's header: its start, its species and its number of release points.
void read_earlier_header(const run_settings& set, const run_paths& paths,
                         const species_table& spec, const outgrid_numbers& outn,
                         const release_dims& rel, const std::string& dir, int& ibdatein,
                         int& ibtimein) {
    const std::string name = dir + "header";
    RecordReader f;
    if (!f.open(name)) outio::cannot_open_box(paths, "header");
    need_record(f, name, "the start date");
    ibdatein = f.i4();
    ibtimein = f.i4();
    for (int k = 2; k <= 5; ++k) need_record(f, name, "the output grid");
    need_record(f, name, "the number of species");
    const int nspecin = f.i4() / 3;
    if (set.ldirect == 1 && nspecin != spec.nspec)
        fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR IN READPARTPOSITIONS#### "),
                   free_line(" #### THE NUMBER OF SPECIES TO BE READ IN DOES #### "),
                   free_line(" #### NOT AGREE WITH CURRENT SETTINGS!         #### ")});
    for (int i = 1; i <= nspecin; ++i) {
        need_record(f, name, "the wet-deposition label of species " + std::to_string(i));
        need_record(f, name, "the dry-deposition label of species " + std::to_string(i));
        need_record(f, name, "the name of species " + std::to_string(i));
        f.i4();
        const std::string specin = f.str(7);
        if (set.ldirect == 1 && specin != pad_to(spec.species[static_cast<std::size_t>(i)], 7))
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR IN READPARTPOSITIONS#### "),
                       free_line(" #### SPECIES NAMES TO BE READ IN DO NOT       #### "),
                       free_line(" #### AGREE WITH CURRENT SETTINGS!             #### ")});
    }
    need_record(f, name, "the number of release points");
    const int numpointin = f.i4();
    if (numpointin != rel.numpoint) {
        say(" #### ZEPHYRAX MODEL WARNING IN READPARTPOSITIONS#### ");
        say(" #### NUMBER OF RELEASE LOCATIONS DOES NOT     #### ");
        say(" #### AGREE WITH CURRENT SETTINGS!             #### ");
    }
    // Each release point: times, box, particle number, name, then three mass records per
    // species of the earlier run.
    for (int i = 1; i <= numpointin; ++i)
        for (int k = 0; k < 4 + 3 * nspecin; ++k)
            need_record(f, name, "release point " + std::to_string(i));
    need_record(f, name, "the model switches");
    need_record(f, name, "the age classes");
    // The orography columns of the output grid close the header; a header without all of
    // them was cut short and is not taken as the earlier run's.
    for (int ix = 0; ix < outn.numxgrid; ++ix)
        need_record(f, name, "orography column " + std::to_string(ix));
    f.close();
}

// The end dump: blocks of a time record, particle records and an end record; the particles of
// the last block, the state to go on from, are left in the store with their positions in grid
// units. Returns the time of that block.
int read_end_dump(const run_settings& set, const run_paths& paths, const met_grid& grid,
                  const species_table& spec, release_dims& rel, particle_slots& store,
                  const std::string& name) {
    RecordReader f;
    if (!f.open(name)) outio::cannot_open_box(paths, "partposit_end");
    const long capacity = store.itra1.allocated() ? store.itra1.ubound(0) : 0;
    int itimein = 0;
    int n = 0;
    bool any_block = false;
    float xmassin[maxspec + 1] = {};
    while (f.next()) {
        itimein = f.i4();
        any_block = true;
        int i = 1;
        for (;;) {
            need_record(f, name, "a particle or the end of the dump of time " +
                                     std::to_string(itimein));
            const int npointin = f.i4();
            const float xlonin = f.r4();
            const float ylatin = f.r4();
            const float ztrain = f.r4();
            const int itramemin = f.i4();
            for (int k = 0; k < 7; ++k) f.r4();  // the meteorological values at the particle
            if (xlonin == -9999.9f) {
                n = i - 1;
                break;
            }
            if (i > capacity)
                input_error(name, 0,
                            "record " + std::to_string(f.record_no()) + ": more particles than the " +
                                std::to_string(capacity) + " slots of the particle store");
            for (int ks = 1; ks <= spec.nspec; ++ks) xmassin[ks] = f.r4();
            const std::string fault = particle_fault(set, rel, npointin, xlonin, ylatin, ztrain,
                                                     xmassin, spec.nspec);
            if (!fault.empty())
                input_error(name, 0,
                            "particle " + std::to_string(i) + " (record " +
                                std::to_string(f.record_no()) + "): " + fault);
            store.npoint(i) = npointin;
            store.ztra1(i) = ztrain;
            store.itramem(i) = itramemin;
            for (int ks = 1; ks <= spec.nspec; ++ks) store.xmass1(i, ks) = xmassin[ks];
            float x = 0.0f, y = 0.0f;
            grid_position(grid, xlonin, ylatin, x, y);
            store.xtra1(i) = x;
            store.ytra1(i) = y;
            rel.numparticlecount = std::max(rel.numparticlecount, npointin);
            ++i;
        }
    }
    f.close();
    if (!any_block) input_error(name, 0, "the file holds no particle dump");
    store.numpart = n;
    return itimein;
}

// Every restored particle is due at the first step, its release time counted from this run's
// start. A particle outside this run's domain is not taken over (its slot stays free); how many
// there are and their mass is said in one line.
void restore_particles(const run_settings& set, const met_grid& grid, const species_table& spec,
                       particle_slots& store, random_state& rnd, double julstart,
                       const std::string& name) {
    int outside = 0;
    double outside_mass[maxspec + 1] = {};
    for (int i = 1; i <= store.numpart; ++i) {
        const double julpartin = julstart + static_cast<double>(store.itramem(i)) / 86400.0;
        const float r = ran1(rnd.idum_readpart, rnd);
        store.nclass(i) =
            std::min(static_cast<int>(r * static_cast<float>(nclassunc)) + 1, nclassunc);
        store.idt(i) = set.mintime;
        store.itra1(i) = 0;
        store.itramem(i) = static_cast<int>(std::lround((julpartin - set.bdate) * 86400.0));
        store.itrasplit(i) = set.ldirect * set.itsplit;
        if (outside_domain(grid, store.xtra1(i), store.ytra1(i))) {
            store.itra1(i) = free_slot;
            ++outside;
            for (int ks = 1; ks <= spec.nspec; ++ks) outside_mass[ks] += store.xmass1(i, ks);
        }
    }
    if (outside > 0) {
        std::string masses;
        for (int ks = 1; ks <= spec.nspec; ++ks)
            masses += (ks > 1 ? ", " : "") + rtrim(spec.species[static_cast<std::size_t>(ks)]) +
                      " " + fmt_item(static_cast<float>(outside_mass[ks]));
        say("WARNING: " + std::to_string(outside) + " of the " + std::to_string(store.numpart) +
            " particles of " + name + " lie outside this run's domain and are not taken over; "
            "their mass: " + masses);
    }
}

}  // namespace

void readpartpositions(const run_settings& set, const run_paths& paths, const met_grid& grid,
                       const species_table& spec, const outgrid_numbers& outn, release_dims& rel,
                       particle_slots& store, random_state& rnd) {
    const std::string dir = outio::output_dir(paths);
    rel.numparticlecount = 0;
    int ibdatein = 0, ibtimein = 0;
    read_earlier_header(set, paths, spec, outn, rel, dir, ibdatein, ibtimein);
    const std::string name = dir + "partposit_end";
    const int itimein = read_end_dump(set, paths, grid, spec, rel, store, name);

    // The earlier run must have ended where this one starts.
    const double julstart = juldate(ibdatein, ibtimein);
    const double julin = julstart + static_cast<double>(itimein) / 86400.0;
    if (std::fabs(julin - set.bdate) > 9.999999747378752e-6) date_box(julin, set.bdate);

    restore_particles(set, grid, spec, store, rnd, julstart, name);
}

}  // namespace zx
