// "trajectories.txt": the header with the run's start, switches and release points, written at
// start-up; the file stays open for the plume statistics of every output time.
#include <cstdio>
#include <string>

#include "output/output_files.hpp"
#include "shared/textformat.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Does not return, so openouttraj can use the file pointer after its null test without a second
// check.
[[noreturn]] void traj_box() {
    fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR!   THE FILE         #### "),
               free_line(" #### trajectories.txt                         #### "),
               free_line(" #### CANNOT BE OPENED. IF A FILE WITH THIS    #### "),
               free_line(" #### NAME ALREADY EXISTS, DELETE IT AND START #### "),
               free_line(" #### THE PROGRAM AGAIN.                       #### ")});
}

}  // namespace

void openouttraj(const run_settings& set, const run_report& report, const run_paths& paths,
                 const met_grid& grid, const release_dims& rel, open_files& units,
                 const point_mod& p) {
    const std::string name = outio::output_dir(paths) + "trajectories.txt";
    std::FILE* fp = std::fopen(name.c_str(), "w");
    if (!fp) traj_box();
    // Ownership passes to units here, together with the closer; fp is only borrowed below and must
    // not be closed in this function.
    units.unitouttraj.reset(fp, [](std::FILE* f) { std::fclose(f); });

    std::string text;
    {
        std::string l;
        // A forward run (ldirect = 1) starts at ibdate and ibtime; any other value starts at the
        // end of the period, iedate and ietime.
        put_i(l, set.ldirect == 1 ? set.ibdate : set.iedate, 8);
        l += ' ';
        put_i(l, set.ldirect == 1 ? set.ibtime : set.ietime, 6);
        l += ' ';
        l += rtrim(report.zephversion);
        text += l + '\n';
    }
    text += free_line(set.method, set.lsubgrid, set.lconvection) + '\n';
    text += free_line(rel.numpoint) + '\n';
    for (int i = 1; i <= rel.numpoint; ++i) {
        // Release corners are held in grid units: position 10 with dx = 0.5 and xlon0 = -180 is
        // written as longitude -175.
        const float xp1 = static_cast<float>(p.xpoint1(i)) * grid.dx + grid.xlon0;
        const float yp1 = static_cast<float>(p.ypoint1(i)) * grid.dy + grid.ylat0;
        const float xp2 = static_cast<float>(p.xpoint2(i)) * grid.dx + grid.xlon0;
        const float yp2 = static_cast<float>(p.ypoint2(i)) * grid.dy + grid.ylat0;
        text += free_line(p.ireleasestart(i), p.ireleaseend(i), xp1, yp1, xp2, yp2, p.zpoint1(i),
                          p.zpoint2(i), static_cast<int>(p.kindz(i)), p.npart(i)) +
                '\n';
        // With more than maxpoint release points, every point takes the one shared entry maxpoint
        // + 1 instead of its own. An index past the end of compoint gives a blank line of 40
        // characters, so each point still fills two lines.
        const std::size_t k = rel.numpoint > maxpoint ? maxpoint + 1 : static_cast<std::size_t>(i);
        text += pad_to(k < rel.compoint.size() ? rel.compoint[k] : std::string(), 40) + '\n';
    }
    // The flush brings out a failed write now; buffered text could otherwise fail unnoticed until
    // much later, as the file stays open.
    if (std::fputs(text.c_str(), fp) < 0 || std::fflush(fp) != 0)
        stop_text("cannot write the output file " + name);
}

}  // namespace zx
