// Age classes: one class without limit, or the class limits of the file AGECLASSES (namelist
// group "ageclass" or the older line layout), echoed as AGECLASSES.namelist.
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Fills the number of age classes and their limits in rel. Without age spectra it sets one class
// and returns before touching a file. Otherwise it tries the namelist group first, falls back to
// the older line layout if the file does not contain the group name, writes the echo and then
// checks the values.
[[noreturn]] void ageclasses_open_failure(const std::string& dir) {
    cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"AGECLASSES\" #### ", dir);
}

}  // namespace

void readageclasses(release_dims& rel, const run_settings& set, const run_paths& paths) {
    // The negative count marks "not read": if it survives the group read in a file without the
    // group name, the older layout is tried.
    rel.nageclass = -1;
    if (set.lagespectra != 1) {
        // A single class that no particle outgrows.
        rel.nageclass = 1;
        rel.lage[1] = 999999999;
        return;
    }

    const std::string optdir = path_entry(paths, 1);
    const std::string outdir = path_entry(paths, 2);
    const std::string name = optdir + "AGECLASSES";
    for (int i = 1; i <= maxageclass; ++i) rel.lage[i] = 0;

    Namelist nl("ageclass");
    // The list is bound to the fields of rel, so the echo below also shows values that came from
    // the older layout.
    nl.add("nageclass", rel.nageclass).add("lage", &rel.lage[1], maxageclass);

    GroupRead group;
    if (!read_group(nl, name, group)) ageclasses_open_failure(optdir);

    const bool namelist_file = file_contains(name, "&ageclass");
    // Meant as a namelist: the older layout could only fail on its text.
    if (group.status != 0 && namelist_file) group_read_error(name, "ageclass", group);
    if (group.status != 0 || (rel.nageclass < 0 && !namelist_file)) {
        TextFile g;
        if (!g.open(name)) ageclasses_open_failure(optdir);
        skplin(13, g);
        read_list(g, {&rel.nageclass}, "nageclass");
        read_list(g, {&rel.lage[1]}, "lage(1)");
        for (int i = 2; i <= rel.nageclass; ++i) {
            int age = 0;
            read_list(g, {&age}, "lage(" + std::to_string(i) + ")");
            // All announced values are read, but those beyond maxageclass are not stored, which
            // keeps the writes inside lage until the count check below stops the run.
            if (i <= maxageclass) rel.lage[i] = age;
        }
        g.close();
    }

    // The echo precedes the checks, so a rejected file still leaves a record of what was read.
    if (!nl.write_file(outdir + "AGECLASSES.namelist")) ageclasses_open_failure(outdir);

    if (rel.nageclass > maxageclass)
        fatal_box(free_lines({" #### ZEPHYRAX MODEL ERROR! NUMBER OF AGE     #### ",
                         " #### CLASSES GREATER THAN MAXIMUM ALLOWED.   #### ",
                         " #### CHANGE SETTINGS IN FILE AGECLASSES OR   #### ",
                         " #### RECOMPILE WITH LARGER MAXAGECLASS IN    #### ",
                         " #### FILE PAR_MOD.                        #### "}));
    // This also catches a namelist that leaves out nageclass, since the count is then still -1.
    if (rel.nageclass < 1)
        fatal_box(free_lines({" #### ZEPHYRAX MODEL ERROR! NUMBER OF AGE     #### ",
                         " #### CLASSES MUST BE AT LEAST ONE. CHANGE    #### ",
                         " #### SETTINGS IN FILE AGECLASSES.            #### "}));
    if (rel.lage[1] <= 0)
        fatal_box(free_lines({" #### ZEPHYRAX MODEL ERROR! AGE OF FIRST      #### ",
                         " #### CLASS MUST BE GREATER THAN ZERO. CHANGE #### ",
                         " #### SETTINGS IN FILE AGECLASSES.            #### "}));
}

}  // namespace zx
