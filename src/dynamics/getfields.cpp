// The two-level meteorological window: keeps the model time between the earlier and the later
// level, reading the next listed file into the slot of the earlier level when the time passes
// the later one (and asking for the file after it to be brought into the file cache while the
// particles move), and recomputes the dry-air density of both slots after a read.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "dynamics/dynamics.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

void no_fields_warning() {
    say("ZEPHYRAX WARNING: NO WIND FIELDS ARE AVAILABLE.");
    say("A TRAJECTORY HAS TO BE TERMINATED.");
}

// Dry-air density of both slots from the model-level pressure of the source kind, over the
// points and levels in use (the rest of the store stays zero, so that a zero-weighted corner
// beyond the last row never brings a non-number).
void dry_density(const met_grid& g, met_fields& met, const MetSource& src) {
    constexpr float r_water = 461.495f;
    const float ratio = r_air / r_water;
    const FArray<float, 4>& p = met.*src.level_pressure;
#pragma omp parallel for collapse(2) schedule(static)
    for (int n = 1; n <= numwfmem; ++n)
        for (int k = 1; k <= g.nz; ++k)
            for (int jy = 0; jy < g.ny; ++jy) {
                const std::size_t i0 = met.rho_dry.index(0, jy, k, n);
                const float* pp = p.data() + i0;
                const float* qq = met.qv.data() + i0;
                const float* tt = met.tt.data() + i0;
                float* rd = met.rho_dry.data() + i0;
                for (int ix = 0; ix < g.nx; ++ix) {
                    const float q = qq[ix];
                    const float pwater = q * pp[ix] / (q + ratio * (1.0f - q));
                    rd[ix] = (pp[ix] - pwater) / (r_air * tt[ix]);
                }
            }
}

}  // namespace

void getfields(const MetReadRecords& r, const release_dims& rel, const point_mod& pt, int itime,
               int& nstop, const MetSource& src, MetWork& w, MetReader reader) {
    met_files& f = r.files;
    const int ld = r.set.ldirect;
    nstop = 0;

    // Outside the list, or a list without a pair of files to bracket the time.
    if (f.numbwf < 2 || ld * f.wftime[1] > ld * itime || ld * itime > ld * f.wftime[f.numbwf]) {
        no_fields_warning();
        nstop = 4;
        return;
    }

    bool searched = false;
    int indj = f.indmin;
    if (ld * f.memtime[1] <= ld * itime && ld * itime < ld * f.memtime[2]) {
        // inside the window: nothing to read
    } else if (ld * itime >= ld * f.memtime[2] && f.memtime[2] != no_time) {
        // the later level becomes the earlier one; the next file goes into the freed slot
        std::swap(f.memind[1], f.memind[2]);
        f.memtime[1] = f.memtime[2];
        for (indj = f.indmin; indj <= f.numbwf - 1; ++indj) {
            if (ld * f.wftime[indj + 1] > ld * itime) {
                reader(r, indj + 1, f.memind[2], src, w);
                read_windfield_ahead(r.paths, f, indj + 2);
                f.memtime[2] = f.wftime[indj + 1];
                nstop = 1;
                break;
            }
        }
        if (indj > f.numbwf - 1) indj = std::max(f.indmin, f.numbwf);
        searched = true;
    } else {
        // fresh start: both levels
        bool found = false;
        for (indj = f.indmin; indj <= f.numbwf - 1; ++indj) {
            if (ld * f.wftime[indj] <= ld * itime && ld * f.wftime[indj + 1] > ld * itime) {
                f.memind[1] = 1;
                reader(r, indj, 1, src, w);
                f.memtime[1] = f.wftime[indj];
                f.memind[2] = 2;
                reader(r, indj + 1, 2, src, w);
                read_windfield_ahead(r.paths, f, indj + 2);
                f.memtime[2] = f.wftime[indj + 1];
                nstop = 1;
                found = true;
                break;
            }
        }
        if (!found) {
            // No pair of files brackets itime (a list whose only usable entry is its last):
            // the window would be left empty.
            no_fields_warning();
            nstop = 4;
            return;
        }
        searched = true;
    }
    if (searched) {
        f.indmin = indj;
        if (r.set.wetbkdep)
            writeprecip(r.set, r.paths, r.grid, r.met, rel, pt, itime, f.memind[1]);
        // The fields it is made of change only with a file read.
        dry_density(r.grid, r.met, src);
    }

    f.lwindinterv = std::abs(f.memtime[2] - f.memtime[1]);
    if (f.lwindinterv > idiffmax) nstop = 3;
}

}  // namespace zx
