// Plume trajectories: per release at an output time, the centre of its particles, their mean
// heights and surroundings, their spread, and a k-means clustering into five groups, appended
// to "trajectories.txt".
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "output/output.hpp"
#include "output/output_files.hpp"
#include "shared/textformat.hpp"
#include "output/metpoint.hpp"
#include "output/particle_output.hpp"
#include "output/plume.hpp"
#include "shared/errors.hpp"

namespace zx {

namespace partio {

// Great-circle distance in km between two points given in radians, by the spherical law of cosines
// on a radius of 6371.2 km. clustering calls this one because it holds its positions in radians.
float distance2(float rlat1, float rlon1, float rlat2, float rlon2) {
    // Points closer than 3.0e-4 rad in both coordinates, about 1.9 km along a meridian, count as
    // coincident. So close together the argument of acos is almost 1, where rounding spoils the
    // result and a value just above 1 would give NaN.
    if (std::fabs(rlat1 - rlat2) < 3.0e-4f && std::fabs(rlon1 - rlon2) < 3.0e-4f) return 0.0f;
    const double la1 = rlat1, la2 = rlat2;
    // The cosine of the difference takes care of the date line: longitudes 3.1 and -3.1 differ by
    // 6.2, which acts like 0.083 rad.
    const double dlon = static_cast<double>(rlon1 - rlon2);
    return static_cast<float>(
        std::acos(std::sin(la1) * std::sin(la2) + std::cos(la1) * std::cos(la2) * std::cos(dlon)) *
        6371200.0 / 1000.0);
}

float distance(float rlat1, float rlon1, float rlat2, float rlon2) {
    if (std::fabs(rlat1 - rlat2) < 0.03f && std::fabs(rlon1 - rlon2) < 0.03f) return 0.0f;
    constexpr double degpr = 57.29577951308238;
    const double la1 = static_cast<double>(rlat1) / degpr, la2 = static_cast<double>(rlat2) / degpr;
    const double dlon = static_cast<double>(rlon1 - rlon2) / degpr;
    return static_cast<float>(
        std::acos(std::sin(la1) * std::sin(la2) + std::cos(la1) * std::cos(la2) * std::cos(dlon)) *
        6371200.0 / 1000.0);
}

// Averages the particles as unit vectors and turns the mean vector back into degrees, so a plume
// across the date line keeps its place: longitudes 170 and -170 on the equator give a centre at
// 180, not 0. Requires n > 0, because the sums are divided by n.
void centerofmass(const float* xl, const float* yl, int n, float& xcenter, float& ycenter) {
    float xav = 0.0f, yav = 0.0f, zav = 0.0f;
    for (int l = 0; l < n; ++l) {
        const float lam = xl[l] * deg2rad, phi = yl[l] * deg2rad;
        xav += std::sin(lam) * std::cos(phi);
        yav -= std::cos(lam) * std::cos(phi);
        zav += std::sin(phi);
    }
    const float fn = static_cast<float>(n);
    xav /= fn;
    yav /= fn;
    zav /= fn;
    // yav was summed with a minus sign, so -yav is the cosine part and atan2 returns the longitude
    // in -180 to 180.
    xcenter = std::atan2(xav, -yav) / deg2rad;
    ycenter = std::atan2(zav, std::sqrt(xav * xav + yav * yav)) / deg2rad;
}

// k-means on the sphere: each pass assigns every particle to its nearest centre, then moves the
// centres to the mean of their members. xl and yl are degrees on entry, radians during the passes
// and degrees again on return, so the caller can go on using them. Requires n >= ncluster. nclust
// receives group numbers from 1.
void clustering(float* xl, float* yl, const float* zl, int n, int32_t* nclust, Clusters& cl) {
    for (int j = 0; j < n; ++j) {
        xl[j] *= deg2rad;
        yl[j] *= deg2rad;
    }
    // seeds: the particles c n / 5 (counted from 1)
    for (int k = 0; k < ncluster; ++k) {
        // Spreads the seeds over the particle order: n = 12 with five groups gives particles 2, 4,
        // 7, 9 and 12. With n below ncluster the first s would be 0 and s - 1 would index before
        // the array.
        const int s = (k + 1) * n / ncluster;
        cl.xclust[k] = xl[s - 1];
        cl.yclust[k] = yl[s - 1];
        cl.zclust[k] = 0.0f;
    }
    int npclust[ncluster] = {};
    float rmsold = -5.0f;
    // At most 100 passes, so the loop ends even if the spread keeps changing.
    for (int pass = 1; pass <= 100; ++pass) {
        float xav[ncluster] = {}, yav[ncluster] = {}, zav[ncluster] = {};
        float total = 0.0f;
        for (int k = 0; k < ncluster; ++k) {
            npclust[k] = 0;
            cl.rmsclust[k] = 0.0f;
        }
        for (int j = 0; j < n; ++j) {
            float distmin = 1.0e10f;
            int best = 0;
            for (int k = 0; k < ncluster; ++k) {
                const float d = distance2(yl[j], xl[j], cl.yclust[k], cl.xclust[k]);
                if (d < distmin) {
                    distmin = d;
                    best = k;
                }
            }
            nclust[j] = best + 1;
            npclust[best] += 1;
            // Squared distances refer to the centres as they stood before this pass moves them, so
            // rms and rmsclust describe the assignment just made.
            cl.rmsclust[best] += distmin * distmin;
            total += distmin * distmin;
            const float cphi = std::cos(yl[j]);
            xav[best] += std::sin(xl[j]) * cphi;
            yav[best] -= std::cos(xl[j]) * cphi;
            zav[best] += std::sin(yl[j]);
        }
        cl.rms = std::sqrt(total / static_cast<float>(n));
        for (int k = 0; k < ncluster; ++k) {
            // A group without members keeps its previous centre, which avoids a division by zero
            // and lets it win particles in a later pass.
            if (npclust[k] <= 0) continue;
            const float fm = static_cast<float>(npclust[k]);
            cl.rmsclust[k] = std::sqrt(cl.rmsclust[k] / fm);
            xav[k] /= fm;
            yav[k] /= fm;
            zav[k] /= fm;
            cl.xclust[k] = std::atan2(xav[k], -yav[k]);
            cl.yclust[k] = std::atan2(zav[k], std::sqrt(xav[k] * xav[k] + yav[k] * yav[k]));
        }
        // Converged when the spread changes by less than half a percent; a spread that stays
        // exactly the same (also 0, when every particle sits on its centre) has converged too.
        if (pass > 1) {
            if (cl.rms == rmsold) break;
            // Example: a spread going from 200 km to 199.2 km changes by 0.004 of its value and
            // ends the loop. The test for rmsold > 0 keeps the division valid.
            if (rmsold > 0.0f && std::fabs(cl.rms - rmsold) / rmsold < 0.005f) break;
        }
        rmsold = cl.rms;
    }

    // Heights play no part in the grouping; their means are taken afterwards from the final
    // assignment.
    float zsum[ncluster] = {};
    for (int j = 0; j < n; ++j) zsum[nclust[j] - 1] += zl[j];
    for (int k = 0; k < ncluster; ++k) {
        cl.zclust[k] = npclust[k] > 0 ? zsum[k] / static_cast<float>(npclust[k]) : 0.0f;
        cl.xclust[k] /= deg2rad;
        cl.yclust[k] /= deg2rad;
        cl.fclust[k] = 100.0f * static_cast<float>(npclust[k]) / static_cast<float>(n);
    }
    for (int j = 0; j < n; ++j) {
        xl[j] /= deg2rad;
        yl[j] /= deg2rad;
    }
    float s = 0.0f;
    for (int j = 0; j < n; ++j) {
        // Vertical spread is measured from the mean height of the particle's own group, not from
        // that of the whole plume.
        const float d = zl[j] - cl.zclust[nclust[j] - 1];
        s += d * d;
    }
    cl.zrms = s > 0.0f ? std::sqrt(s / static_cast<float>(n)) : s;
}

}  // namespace partio

namespace {

// Work arrays over the particle store, laid out at the first call.
void layout_work(const release_dims& rel, const particle_slots& store, traj_work& traj) {
    const long cap = store.itra1.allocated() ? store.itra1.ubound(0) : 0;
    // The arrays are kept while they are large enough for both the store and the release points;
    // otherwise all six are allocated anew.
    if (traj.traj_xl.allocated() && traj.traj_xl.ubound(0) >= cap && traj.traj_first.allocated() &&
        traj.traj_first.ubound(0) >= rel.numpoint + 1)
        return;
    // At least one element, so the bounds stay valid when the store is empty.
    const Bounds P{1, std::max(cap, 1L)};
    traj.traj_xl.allocate(P);
    traj.traj_yl.allocate(P);
    traj.traj_zl.allocate(P);
    traj.traj_nclust.allocate(P);
    traj.traj_order.allocate(P);
    traj.traj_first.allocate(Bounds{1, rel.numpoint + 1});
}

}  // namespace

// Sorts the due particles by release once, then writes one line per release that has any. The
// position arrays are refilled from index 0 for each release. Without an open trajectory file
// nothing is done.
void plumetraj(const run_paths& paths, const met_grid& grid, const met_files& files,
               const met_fields& met, const release_dims& rel, const particle_slots& store,
               traj_work& traj, open_files& units, const point_mod& p, int itime) {
    if (!units.unitouttraj) return;
    layout_work(rel, store, traj);
    const partio::Times t = partio::times_at(files, itime);

    // The particles due now, sorted by release point, each point's particles in slot order.
    const int np = rel.numpoint;
    int32_t* first = traj.traj_first.data();  // entries 0 .. numpoint
    // Counting sort in three steps: count per point, running sums, then placement. Slots 1, 2, 3
    // with points 2, 1, 2 give counts 1 and 2, ends 1 and 3, and the order 2, 1, 3 with starts 0
    // and 1.
    for (int i = 0; i <= np; ++i) first[i] = 0;
    for (int j = 1; j <= store.numpart; ++j)
        if (store.itra1(j) == itime && store.npoint(j) >= 1 && store.npoint(j) <= np)
            ++first[store.npoint(j)];
    for (int i = 1; i <= np; ++i) first[i] += first[i - 1];  // first[i]: end of point i
    // Must be taken before the placement below, which turns first[np] from the end of the last
    // point into its start.
    const int total = first[np];
    // Going down through the slots while filling each point from its end keeps the slots ascending
    // within a point.
    for (int j = store.numpart; j >= 1; --j)
        if (store.itra1(j) == itime && store.npoint(j) >= 1 && store.npoint(j) <= np)
            traj.traj_order.data()[--first[store.npoint(j)]] = j;
    // first[i] is now the start of point i

    float* xl = traj.traj_xl.data();
    float* yl = traj.traj_yl.data();
    float* zl = traj.traj_zl.data();
    std::string line;
    for (int i = 1; i <= np; ++i) {
        // Skips a release whose start lies further from itime than the oldest age class; the
        // absolute value makes this work for either time direction.
        if (std::abs(static_cast<long>(p.ireleasestart(i)) - itime) > rel.lage[rel.nageclass])
            continue;
        const int from = first[i], to = i < np ? first[i + 1] : total;
        const int n = to - from;
        if (n == 0) continue;

        float topocenter = 0, hmixcenter = 0, pvcenter = 0, tropocenter = 0;
        int hmixfract = 0, pvfract = 0, tropofract = 0;
        for (int l = 0; l < n; ++l) {
            const int j = traj.traj_order.data()[from + l];
            xl[l] = partio::lon_of(grid, store.xtra1(j));
            yl[l] = partio::lat_of(grid, store.ytra1(j));
            const partio::Cell cell = partio::cell_at(store.xtra1(j), store.ytra1(j));
            const float topo = partio::bilinear(met.oro, cell);
            topocenter += topo;
            const partio::Levels lev = partio::levels_at(grid, store.ztra1(j));
            const float pvi = partio::at_particle(met.pv, cell, lev, t);
            pvcenter += pvi;
            // The limit changes sign with the hemisphere: below 2 north of the equator, above -2
            // elsewhere, latitude 0 included.
            if (yl[l] > 0.0f ? pvi < 2.0f : pvi > -2.0f) ++pvfract;
            const float hmixi = partio::at_particle_2d(met.hmix, cell, t);
            const float tri = partio::at_particle_2d(met.tropopause, cell, t);
            if (store.ztra1(j) < tri) ++tropofract;
            // Tropopause and particle heights are compared above ground, but averaged with the
            // terrain added; the mixing height is averaged without it.
            tropocenter += tri + topo;
            if (store.ztra1(j) < hmixi) ++hmixfract;
            zl[l] = store.ztra1(j) + topo;
            hmixcenter += hmixi;
        }
        const float fn = static_cast<float>(n);
        topocenter /= fn;
        hmixcenter /= fn;
        pvcenter /= fn;
        tropocenter /= fn;
        const float hmixf = 100.0f * static_cast<float>(hmixfract) / fn;
        const float pvf = 100.0f * static_cast<float>(pvfract) / fn;
        const float tropof = 100.0f * static_cast<float>(tropofract) / fn;

        // Fewer particles than clusters: no clustering, its fields are written as 0.
        partio::Clusters cl;
        // The size test protects the seeding in clustering, which needs at least one particle per
        // group.
        if (n >= partio::ncluster) partio::clustering(xl, yl, zl, n, traj.traj_nclust.data(), cl);

        float xcenter = 0, ycenter = 0;
        partio::centerofmass(xl, yl, n, xcenter, ycenter);
        float zcenter = 0, zrmsdist = 0;
        mean_sp(zl, n, zcenter, zrmsdist);
        float sum = 0.0f;
        // Horizontal spread about the centre in km; this needs xl and yl in degrees, as clustering
        // leaves them.
        for (int l = 0; l < n; ++l) {
            const float d = partio::distance(yl[l], xl[l], ycenter, xcenter);
            sum += d * d;
        }
        // A sum that is zero or NaN fails the comparison and gives 0, so the line holds a plain
        // number.
        float rmsdist = sum > 0.0f ? std::sqrt(sum / fn) : 0.0f;
        if (!(rmsdist >= 0.0f)) rmsdist = 0.0f;

        line.clear();
        put_i(line, i, 5);
        // Time since the middle of the release: one from 0 to 3600 s seen at 10800 s gives 9000.
        // The sum of start and end is formed as long.
        put_i(line,
                      itime - (static_cast<long>(p.ireleasestart(i)) + p.ireleaseend(i)) / 2, 8);
        put_f(line, xcenter, 9, 4);
        put_f(line, ycenter, 9, 4);
        put_f(line, zcenter, 8, 1);
        put_f(line, topocenter, 8, 1);
        put_f(line, hmixcenter, 8, 1);
        put_f(line, tropocenter, 8, 1);
        put_f(line, pvcenter, 8, 2);
        put_f(line, rmsdist, 8, 1);
        put_f(line, cl.rms, 8, 1);
        put_f(line, zrmsdist, 8, 1);
        put_f(line, cl.zrms, 8, 1);
        put_f(line, hmixf, 6, 1);
        put_f(line, pvf, 6, 1);
        put_f(line, tropof, 6, 1);
        // Each group adds fields of width 8, 8, 7, 6 and 8, so 37 columns per group after the
        // plume's own values.
        for (int k = 0; k < partio::ncluster; ++k) {
            put_f(line, cl.xclust[k], 8, 3);
            put_f(line, cl.yclust[k], 8, 3);
            put_f(line, cl.zclust[k], 7, 0);
            put_f(line, cl.fclust[k], 6, 1);
            put_f(line, cl.rmsclust[k], 8, 1);
        }
        line += '\n';
        if (std::fputs(line.c_str(), units.unitouttraj.get()) < 0)
            stop_text("cannot write the output file " + outio::output_dir(paths) +
                      "trajectories.txt");
    }
    // Hands the lines of this output time to the system now, so they do not wait in the buffer for
    // the next one.
    std::fflush(units.unitouttraj.get());
}

}  // namespace zx
