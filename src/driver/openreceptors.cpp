// The receptor time-series files receptor_conc (concentrations) and receptor_pptv (mixing
// ratios): created at start-up with the receptor names and positions, kept open for the
// records of every output time.
#include <memory>
#include <string>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

// Builds one record of receptor names and one of receptor positions, then writes this same pair at
// the head of each file that the output kind calls for. The writers are stored in units, whose
// shared pointers keep the files open after the function returns. With no receptors it returns at
// once and leaves units as it was.
void openreceptors(open_files& units, const receptor_set& rec, const met_grid& grid,
                   const run_settings& set, const run_paths& paths) {
    if (rec.numreceptor < 1) return;
    const std::string outdir = path_entry(paths, 2);

    Record names, positions;
    for (int j = 1; j <= rec.numreceptor; ++j) {
        const auto k = static_cast<std::size_t>(j);
        names.str(rec.receptorname[k], 16);
        // Turns grid units back into degrees: x = 380 with dx = 0.5 and xlon0 = -180 gives 10.
        positions.r4(rec.xreceptor[k] * grid.dx + grid.xlon0)
            .r4(rec.yreceptor[k] * grid.dy + grid.ylat0);
    }
    auto open_one = [&](const char* file, const char* line2, std::shared_ptr<RecordWriter>& unit) {
        unit = std::make_shared<RecordWriter>();
        if (!unit->open(outdir + file)) {
            // Cleared before the stop, so that units does not keep a writer without an open file.
            unit.reset();
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! THE FILE           #### "),
                       free_line(line2),
                       free_line(" #### CANNOT BE OPENED.                        #### ")});
        }
        unit->write(names);
        unit->write(positions);
    };
    // Kind 3 passes both tests and gets both files, kind 5 only the concentrations, and kind 4
    // neither.
    if (set.iout_kind == 1 || set.iout_kind == 3 || set.iout_kind == 5)
        open_one("receptor_conc", " ####              receptor_conc               #### ",
                 units.unitoutrecept);
    if (set.iout_kind == 2 || set.iout_kind == 3)
        open_one("receptor_pptv", " ####              receptor_pptv               #### ",
                 units.unitoutreceptppt);
}

}  // namespace zx
