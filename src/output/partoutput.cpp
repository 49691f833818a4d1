// Particle position dumps: every live particle with the meteorological values at its position,
// to "partposit_YYYYMMDDhhmmss" (one file per dump) or "partposit_end" (rewritten each time).
#include "shared/dates.hpp"
#include "output/output_files.hpp"
#include "output/metpoint.hpp"
#include "output/particle_output.hpp"
#include "shared/fortio.hpp"

namespace zx {

// Writes a record holding itime, one record per particle whose time itra1 equals itime, and a
// closing record of fill values. The file is opened for replacement, so under the undated name
// only the latest dump remains.
void partoutput(const run_settings& set, const run_paths& paths, const met_grid& grid,
                const met_files& files, const met_fields& met, const species_table& spec,
                const particle_slots& store, int itime) {
    const std::string name =
        outio::output_dir(paths) + ((set.ipout == 1 || set.ipout == 3)
                                        ? "partposit_" + outio::date_stamp(set, itime)
                                        : std::string("partposit_end"));
    RecordWriter f;
    outio::open_output(f, name, false);
    Record r;
    r.i4(itime);
    f.write(r);

    // Depends on itime and not on the particle, so it is worked out once ahead of the loop.
    const partio::Times t = partio::times_at(files, itime);
    for (int j = 1; j <= store.numpart; ++j) {
        // A skipped slot leaves no gap in the file, so the place of a record does not give the
        // slot number j.
        if (store.itra1(j) != itime) continue;
        const partio::Cell cell = partio::cell_at(store.xtra1(j), store.ytra1(j));
        const partio::Levels lev = partio::levels_at(grid, store.ztra1(j));
        const float topo = partio::bilinear(met.oro, cell);
        const float pvi = partio::at_particle(met.pv, cell, lev, t);
        const float qvi = partio::at_particle(met.qv, cell, lev, t);
        const float tti = partio::at_particle(met.tt, cell, lev, t);
        const float rhoi = partio::at_particle(met.rho, cell, lev, t);
        const float hmixi = partio::at_particle_2d(met.hmix, cell, t);
        const float tri = partio::at_particle_2d(met.tropopause, cell, t);
        r.clear();
        r.i4(store.npoint(j))
            .r4(partio::lon_of(grid, store.xtra1(j)))
            .r4(partio::lat_of(grid, store.ytra1(j)))
            .r4(store.ztra1(j))
            .i4(store.itramem(j))
            .r4(topo)
            .r4(pvi)
            .r4(qvi)
            .r4(rhoi)
            .r4(hmixi)
            .r4(tri)
            .r4(tti);
        // The masses follow 12 fixed values, so the record length depends on nspec: 14 values for
        // two species.
        for (int ks = 1; ks <= spec.nspec; ++ks) r.r4(store.xmass1(j, ks));
        f.write(r);
    }

    // the end record
    r.clear();
    r.i4(-99999).r4(-9999.9f).r4(-9999.9f).r4(-9999.9f).i4(-99999);
    // Five values stand above; 7 + nspec more give the 12 + nspec values of a particle record, so
    // one read layout fits both.
    for (int k = 0; k < 7 + spec.nspec; ++k) r.r4(-9999.9f);
    f.write(r);
    f.close();
}

}  // namespace zx
