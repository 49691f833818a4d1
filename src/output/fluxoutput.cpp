// The flux file of an output time: the mass that crossed the cell middles since the last
// output, per m2 of the crossed face and per second, as "grid_flux_YYYYMMDDhhmmss".
#include <cstdlib>

#include "output/output_files.hpp"
#include "output/metpoint.hpp"
#include "output/particle_output.hpp"
#include "shared/fortio.hpp"

namespace zx {

// Writes the accumulated fluxes to a new file and then zeroes them, so each file covers one output
// interval. One pass over the raw array first picks the form of each component; the nested loops
// then write a form flag and the field for every species, release slot, age class and component.
// Without an allocated flux array no file is created.
void fluxoutput(const run_settings& set, const run_paths& paths, const species_table& spec,
                const release_dims& rel, const outgrid_numbers& outn, const outg_mod& og,
                flux_mod& fl, int itime) {
    FArray<float, 7>& flux = fl.flux;
    if (!flux.allocated()) return;
    const int nxg = outn.numxgrid, nyg = outn.numygrid, nzg = outn.numzgrid;

    RecordWriter f;
    outio::open_output(f, outio::output_dir(paths) + "grid_flux_" + outio::date_stamp(set, itime),
                       false);
    Record r;
    r.i4(itime);
    f.write(r);

    // Sparse or full form per component, decided once for the whole file from the number of
    // positive entries over all species, releases and age classes.
    long count[7] = {};
    {
        const float* p = flux.data();
        // Relies on the component being the first, fastest-running index with extent 6: p[k] is
        // component 1 and p[k + 5] is component 6 of the same cell.
        for (std::size_t k = 0; k < flux.size(); k += 6)
            for (int comp = 1; comp <= 6; ++comp)
                if (p[k + static_cast<std::size_t>(comp - 1)] > 0.0f) ++count[comp];
    }
    const long ncells = static_cast<long>(nxg) * nyg * nzg;
    bool sparse[7];
    // The count spans all classes, but the limit is a quarter of a single grid. With 400 cells, 99
    // positive entries give the sparse form and 100 the full one.
    for (int comp = 1; comp <= 6; ++comp) sparse[comp] = 4 * count[comp] < ncells;

    const float outstep = static_cast<float>(set.loutstep);
    constexpr float factor = 1.0e12f;
    auto value = [&](int comp, int ix, int jy, int kz, int ks, int kp, int nage) {
        // Components 1 and 2 use the east face, 3 and 4 the north face, 5 and 6 the horizontal
        // cell area. A flux of 3.6 through 1e6 m2 in 3600 s gives 1000.
        const float a = comp <= 2 ? og.areaeast(ix, jy, kz)
                                  : (comp <= 4 ? og.areanorth(ix, jy, kz) : og.area(ix, jy));
        return factor * flux(comp, ix, jy, kz, ks, kp, nage) / a / outstep;
    };

    static constexpr int order[6] = {2, 1, 3, 4, 5, 6};
    for (int ks = 1; ks <= spec.nspec; ++ks)
        for (int kp = 1; kp <= rel.maxpointspec_act; ++kp)
            for (int nage = 1; nage <= rel.nageclass; ++nage)
                for (int comp : order) {
                    r.clear();
                    if (sparse[comp]) {
                        r.i4(1);
                        f.write(r);
                        for (int kz = 1; kz <= nzg; ++kz)
                            for (int jy = 0; jy < nyg; ++jy)
                                for (int ix = 0; ix < nxg; ++ix) {
                                    if (!(flux(comp, ix, jy, kz, ks, kp, nage) > 0.0f)) continue;
                                    r.clear();
                                    // Since kz starts at 1, indices begin at nxg * nyg: on a 10 by
                                    // 5 grid, ix = 3, jy = 2, kz = 1 gives 73.
                                    r.i4(ix + jy * nxg + kz * nxg * nyg)
                                        .r4(value(comp, ix, jy, kz, ks, kp, nage));
                                    f.write(r);
                                }
                        r.clear();
                        // Ends the list, whose length is not written beforehand; no cell index is
                        // negative.
                        r.i4(-999).r4(999.0f);
                        f.write(r);
                    } else {
                        r.i4(2);
                        f.write(r);
                        // One record per level and ix, holding all jy values, zeros included.
                        for (int kz = 1; kz <= nzg; ++kz)
                            for (int ix = 0; ix < nxg; ++ix) {
                                r.clear();
                                for (int jy = 0; jy < nyg; ++jy)
                                    r.r4(value(comp, ix, jy, kz, ks, kp, nage));
                                f.write(r);
                            }
                    }
                }
    f.close();
    flux.fill(0.0f);
}

}  // namespace zx
