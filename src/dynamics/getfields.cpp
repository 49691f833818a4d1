// The two-level meteorological window: keeps the model time between the earlier and the later
// level, reading the next listed file into the slot of the earlier level when the time passes
// the later one, and recomputes the dry-air density of both slots.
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
void dry_density(com_mod& c, MetKind metdata_format) {
    constexpr float r_water = 461.495f;
    const float ratio = r_air / r_water;
    const FArray<float, 4>& p = metdata_format == MetKind::ecmwf ? c.prs : c.pplev;
    for (int n = 1; n <= numwfmem; ++n)
        for (int k = 1; k <= c.nz; ++k)
            for (int jy = 0; jy < c.ny; ++jy) {
                const std::size_t i0 = c.rho_dry.index(0, jy, k, n);
                const float* pp = p.data() + i0;
                const float* qq = c.qv.data() + i0;
                const float* tt = c.tt.data() + i0;
                float* rd = c.rho_dry.data() + i0;
                for (int ix = 0; ix < c.nx; ++ix) {
                    const float q = qq[ix];
                    const float pwater = q * pp[ix] / (q + ratio * (1.0f - q));
                    rd[ix] = (pp[ix] - pwater) / (r_air * tt[ix]);
                }
            }
}

}  // namespace

void getfields(Model& m, int itime, int& nstop, MetKind metdata_format, MetWork& w,
               MetReader reader) {
    com_mod& c = m.com;
    const int ld = c.ldirect;
    nstop = 0;

    // Outside the list, or a list without a pair of files to bracket the time.
    if (c.numbwf < 2 || ld * c.wftime[1] > ld * itime || ld * itime > ld * c.wftime[c.numbwf]) {
        no_fields_warning();
        nstop = 4;
        return;
    }

    bool searched = false;
    int indj = c.indmin;
    if (ld * c.memtime[1] <= ld * itime && ld * itime < ld * c.memtime[2]) {
        // inside the window: nothing to read
    } else if (ld * itime >= ld * c.memtime[2] && c.memtime[2] != no_time) {
        // the later level becomes the earlier one; the next file goes into the freed slot
        std::swap(c.memind[1], c.memind[2]);
        c.memtime[1] = c.memtime[2];
        for (indj = c.indmin; indj <= c.numbwf - 1; ++indj) {
            if (ld * c.wftime[indj + 1] > ld * itime) {
                reader(m, indj + 1, c.memind[2], metdata_format, w);
                c.memtime[2] = c.wftime[indj + 1];
                nstop = 1;
                break;
            }
        }
        if (indj > c.numbwf - 1) indj = std::max(c.indmin, c.numbwf);
        searched = true;
    } else {
        // fresh start: both levels
        bool found = false;
        for (indj = c.indmin; indj <= c.numbwf - 1; ++indj) {
            if (ld * c.wftime[indj] <= ld * itime && ld * c.wftime[indj + 1] > ld * itime) {
                c.memind[1] = 1;
                reader(m, indj, 1, metdata_format, w);
                c.memtime[1] = c.wftime[indj];
                c.memind[2] = 2;
                reader(m, indj + 1, 2, metdata_format, w);
                c.memtime[2] = c.wftime[indj + 1];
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
        c.indmin = indj;
        if (c.wetbkdep) writeprecip(c, c, c, c, c, m.point, itime, c.memind[1]);
    }

    dry_density(c, metdata_format);

    c.lwindinterv = std::abs(c.memtime[2] - c.memtime[1]);
    if (c.lwindinterv > idiffmax) nstop = 3;
}

}  // namespace zx
