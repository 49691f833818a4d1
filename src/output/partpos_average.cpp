// Time-averaged particle output: every particle step adds the particle's position and
// surroundings to its sums; at each output time the means are packed into 2-byte integers and
// written as "partposit_average_YYYYMMDDhhmmss", one 24-byte record per live particle slot.
#include <cmath>

#include "output/output_files.hpp"
#include "output/metpoint.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr float deg2rad = 0.017453292f;

// A value packed without limits (the position).
inline int16_t pack_free(float v) { return static_cast<int16_t>(std::lround(v)); }

// A value packed into -32766 .. 32766; one too large or not a number is written as 32766.
inline int16_t pack_clamped(float v) {
    // Written as a negation because a comparison with NaN is false, which sends NaN into this
    // branch too. Both limits are tested before the rounding, since a larger value would not fit
    // the 2-byte integer.
    if (!(v <= 32766.0f)) return 32766;
    if (v < -32766.0f) return -32766;
    return static_cast<int16_t>(std::lround(v));
}

}  // namespace

// Adds one sample to the sums of slot j, which partoutput_average later divides by npart_av and
// clears. The single count serves all the sums, so a call has to add to each of them exactly once.
void partpos_average(const met_grid& grid, const met_files& files, const met_fields& met,
                     particle_slots& store, int itime, int j) {
    const partio::Times t = partio::times_at(files, itime);
    const float xlon = partio::lon_of(grid, store.xtra1(j));
    const float ylat = partio::lat_of(grid, store.ytra1(j));
    const partio::Cell cell = partio::cell_at(store.xtra1(j), store.ytra1(j));
    const partio::Levels lev = partio::levels_at(grid, store.ztra1(j));

    const float lam = xlon * deg2rad, phi = ylat * deg2rad;
    const float cphi = std::cos(phi);
    store.npart_av(j) += 1;
    // The position is summed as a unit vector, because longitudes cannot be averaged across the
    // date line. The axes are turned so that longitude 0 on the equator is (0, -1, 0); the atan2
    // calls in partoutput_average undo exactly this choice.
    store.part_av_cartx(j) += std::sin(lam) * cphi;
    store.part_av_carty(j) -= cphi * std::cos(lam);
    store.part_av_cartz(j) += std::sin(phi);
    store.part_av_z(j) += store.ztra1(j);
    store.part_av_topo(j) += partio::bilinear(met.oro, cell);
    store.part_av_pv(j) += partio::at_particle(met.pv, cell, lev, t);
    store.part_av_qv(j) += partio::at_particle(met.qv, cell, lev, t);
    store.part_av_tt(j) += partio::at_particle(met.tt, cell, lev, t);
    store.part_av_uu(j) += partio::at_particle(met.uu, cell, lev, t);
    store.part_av_vv(j) += partio::at_particle(met.vv, cell, lev, t);
    store.part_av_rho(j) += partio::at_particle(met.rho, cell, lev, t);
    store.part_av_tro(j) += partio::at_particle_2d(met.tropopause, cell, t);
    store.part_av_hmix(j) += partio::at_particle_2d(met.hmix, cell, t);
}

// Writes the means of the slots whose itra1 equals itime and clears the sums of all slots up to
// numpart. Record i belongs to slot i, and its 24 bytes are the 12 two-byte values of v, so a new
// field needs a longer record as well.
void partoutput_average(const run_settings& set, const run_paths& paths, const met_grid& grid,
                        particle_slots& store, int itime) {
    const std::string name =
        outio::output_dir(paths) + "partposit_average_" + outio::date_stamp(set, itime);
    DirectFile f;
    if (!f.open(name, 24, true)) stop_text("cannot create or write the output file " + name);
    Record r;
    for (int i = 1; i <= store.numpart; ++i) {
        if (store.itra1(i) == itime) {
            int16_t v[12];
            const int nav = store.npart_av(i);
            if (nav > 0) {
                const float n = static_cast<float>(nav);
                const float cx = store.part_av_cartx(i) / n, cy = store.part_av_carty(i) / n,
                            cz = store.part_av_cartz(i) / n;
                // The mean vector is shorter than 1 when the samples differ, but atan2 uses only
                // ratios, so it needs no scaling. Equal samples at 170 and -160 degrees on the
                // equator give -175, where a plain mean would give 5.
                float lon = std::atan2(cx, -cy) / deg2rad;
                const float lat = std::atan2(cz, std::sqrt(cx * cx + cy * cy)) / deg2rad;
                if (lon > 180.0f) lon -= 360.0f;
                if (lon < -180.0f) lon += 360.0f;
                // With the longitude within 180 and the latitude within 90 degrees, both products
                // stay within about 32400, which is why the position can be packed without
                // clamping.
                v[0] = pack_free(lon * 180.0f);
                v[1] = pack_free(lat * 360.0f);
                // Doubling keeps half-metre steps and the offset uses the negative half of the
                // range: 1000 m becomes -30000, and heights above 32383 m are clamped.
                v[2] = pack_clamped(store.part_av_z(i) / n * 2.0f - 32000.0f);
                v[3] = pack_clamped(store.part_av_topo(i) / n * 2.0f - 32000.0f);
                v[4] = pack_clamped(store.part_av_tro(i) / n * 2.0f - 32000.0f);
                v[5] = pack_clamped(store.part_av_hmix(i) / n * 2.0f - 32000.0f);
                // A mean density of 1.2 becomes 24000 - 32000 = -8000.
                v[6] = pack_clamped(store.part_av_rho(i) / n * 20000.0f - 32000.0f);
                v[7] = pack_clamped(store.part_av_qv(i) / n * 1000000.0f - 32000.0f);
                v[8] = pack_clamped(store.part_av_pv(i) / n * 100.0f);
                // Taken relative to 273.15 to spend the range on both sides of freezing: 283.15 K
                // becomes 3000, and the clamp sets in about 109 K away.
                v[9] = pack_clamped((store.part_av_tt(i) / n - 273.15f) * 300.0f);
                v[10] = pack_clamped(store.part_av_uu(i) / n * 200.0f);
                v[11] = pack_clamped(store.part_av_vv(i) / n * 200.0f);
            } else {
                // No step since its release: there is nothing to average. The position is
                // the particle's own; every other field carries the mark of a missing value.
                float lon = partio::lon_of(grid, store.xtra1(i));
                // On a grid that runs past 180 degrees this wrap is needed for the packing: 190
                // would give 34200, too large for two bytes, while -170 gives -30600.
                if (lon > 180.0f) lon -= 360.0f;
                if (lon < -180.0f) lon += 360.0f;
                v[0] = pack_free(lon * 180.0f);
                v[1] = pack_free(partio::lat_of(grid, store.ytra1(i)) * 360.0f);
                for (int k = 2; k < 12; ++k) v[k] = 32766;
            }
            r.clear();
            for (int k = 0; k < 12; ++k) r.i2(v[k]);
            f.write(i, r);
        }
        // Done outside the test on itra1, so sums left in a slot that was not written do not enter
        // a later mean.
        store.npart_av(i) = 0;
        store.part_av_cartx(i) = 0.0f;
        store.part_av_carty(i) = 0.0f;
        store.part_av_cartz(i) = 0.0f;
        store.part_av_z(i) = 0.0f;
        store.part_av_topo(i) = 0.0f;
        store.part_av_pv(i) = 0.0f;
        store.part_av_qv(i) = 0.0f;
        store.part_av_tt(i) = 0.0f;
        store.part_av_uu(i) = 0.0f;
        store.part_av_vv(i) = 0.0f;
        store.part_av_rho(i) = 0.0f;
        store.part_av_tro(i) = 0.0f;
        store.part_av_hmix(i) = 0.0f;
    }
    f.close();
}

}  // namespace zx
