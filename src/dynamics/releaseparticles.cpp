// New particles of one synchronisation step from the release points: counts spread over the
// release period with the emission profiles of the local hour and weekday and the fractional
// remainder carried from step to step, random positions in the release box, heights in metres
// above ground, masses per particle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/interpol.hpp"
#include "shared/random.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "meteo/parallel_rows.hpp"

namespace zx {

namespace {

[[noreturn]] void store_full() {
    fatal_box({" #####################################################",
               " #### ZEPHYRAX MODEL SUBROUTINE RELEASEPARTICLES: ####",
               " ####                                             ####",
               " #### ERROR - TOTAL NUMBER OF PARTICLES REQUIRED  ####",
               " #### EXCEEDS THE MAXIMUM ALLOWED NUMBER. REDUCE  ####",
               " #### EITHER NUMBER OF PARTICLES PER RELEASE POINT####",
               " #### OR REDUCE NUMBER OF RELEASE POINTS.         ####",
               " #####################################################"});
}

// A release layer that reaches above the top model level; `where` says how it was given.
[[noreturn]] void above_top(const release_dims& rd, int i, const std::string& where) {
    // The index is capped at 1001 and checked against the list, so a release without a stored name
    // still gets its message, with an empty name.
    const int ic = std::min(i, 1001);
    const std::string name =
        ic < static_cast<int>(rd.compoint.size()) ? rtrim(rd.compoint[ic]) : std::string();
    fatal_box({" #### ZEPHYRAX MODEL SUBROUTINE RELEASEPARTICLES: ####",
               " #### ERROR - RELEASE HEIGHT ABOVE THE MODEL TOP   ####",
               " #### release " + std::to_string(i) + " " + name, " #### " + where,
               " #### CHANGE THE RELEASE HEIGHT IN FILE RELEASES  ####"});
}

// The draws of one released particle, taken in order: its slot, the fractions of the release
// box and layer, its uncertainty class and its number (the release point, or its running
// number in quasi-Lagrangian runs).
struct ReleaseDraws {
    int ipart = 0, nclass = 0, id = 0;
    float rx = 0, ry = 0, rz = 0;
};

constexpr int release_batch = 65536;

// Puts the particle of release point i with the draws d into its slot: position, masses, times,
// height above ground; returns the air density at the release where the masses are given as
// mixing ratio. Writes only the particle's own slot.
float place_particle(const run_settings& rs, const met_grid& g, const met_fields& f,
                     const species_table& sp, const release_dims& rd, const point_mod& pt,
                     particle_slots& ps, int i, int itime, const ReleaseDraws& d,
                     const float* timecorrect, float average_timecorrect) {
    const int ipart = d.ipart;
    float x = static_cast<float>(pt.xpoint1(i)) +
              d.rx * static_cast<float>(pt.xpoint2(i) - pt.xpoint1(i));
    if (g.xglobal) {
        const float nxm = static_cast<float>(g.nxmin1);
        if (x > nxm) x -= nxm;
        if (x < 0.0f) x += nxm;
    }
    ps.xtra1(ipart) = x;
    const float y = static_cast<float>(pt.ypoint1(i)) +
                    d.ry * static_cast<float>(pt.ypoint2(i) - pt.ypoint1(i));
    ps.ytra1(ipart) = y;

    for (int k = 1; k <= sp.nspec; ++k) {
        ps.xmass1(ipart, k) = pt.xmass(i, k) / static_cast<float>(pt.npart(i)) *
                             timecorrect[k] / average_timecorrect;
        if (rs.wetbkdep || rs.drybkdep) ps.xscav_frac1(ipart, k) = -1.0f;
    }

    start_particle(rs, ps, ipart, itime, d.id, d.nclass);

    float z = pt.zpoint1(i) + d.rz * (pt.zpoint2(i) - pt.zpoint1(i));
    // horizontal cell of the particle; the row above keeps to the store's last row
    const int ix = static_cast<int>(x), jy = static_cast<int>(y);
    const int ixp = ix + 1, jyp = jy + 1 > nymax - 1 ? jy : jy + 1;
    const float ddx = x - static_cast<float>(ix), ddy = y - static_cast<float>(jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    auto bil2 = [&](const FArray<float, 2>& a) {
        return p1 * a(ix, jy) + p2 * a(ixp, jy) + p3 * a(ix, jyp) + p4 * a(ixp, jyp);
    };
    auto bil4 = [&](const FArray<float, 4>& a, int k) {
        return p1 * a(ix, jy, k, 2) + p2 * a(ixp, jy, k, 2) + p3 * a(ix, jyp, k, 2) +
               p4 * a(ixp, jyp, k, 2);
    };
    const float topo = bil2(f.oro);

    if (pt.kindz(i) == 2) {
        z -= topo;
    } else if (pt.kindz(i) == 3) {
        const float p = z;
        float pressold = 0.0f;
        bool found = false;
        for (int kz = 1; kz <= g.nz; ++kz) {
            const float press = bil4(f.rho, kz) * r_air * bil4(f.tt, kz) / 100.0f;
            if (press < p) {
                if (kz == 1)
                    z = g.height[1] / 2.0f;
                else
                    z = ((pressold - p) * g.height[kz] + (p - press) * g.height[kz - 1]) /
                        (pressold - press);
                found = true;
                break;
            }
            pressold = press;
        }
        if (!found)
            above_top(rd, i, "pressure " + fmt_item(p) + " hPa lies above the top model level");
    }
    // The backward deposition modes set their own layer, which the top may cut.
    if (pt.kindz(i) != 3 && !rs.wetbkdep && !rs.drybkdep && z > g.height[g.nz])
        above_top(rd, i,
                  "height " + fmt_item(z) + " m above ground lies above the top model level at " +
                      fmt_item(g.height[g.nz]) + " m");
    z = std::max(z, 1e-6f);
    z = std::min(z, particle_ceiling(g));
    ps.ztra1(ipart) = z;

    float rho_rel = 0.0f;
    if (rs.ind_rel == 1 || rs.ind_rel == 3 || rs.ind_rel == 4) {
        const auto [indz, indzp, dz1, dz2] = levels_around(g, z, 1, 2);
        rho_rel = (dz2 * bil4(f.rho, indz) + dz1 * bil4(f.rho, indzp)) / (dz1 + dz2);
        for (int k = 1; k <= sp.nspec; ++k) ps.xmass1(ipart, k) *= rho_rel;
    }
    return rho_rel;
}


}  // namespace

void releaseparticles(const run_settings& rs, const met_grid& g, const met_fields& f,
                      const species_table& sp, release_dims& rd, point_mod& pt, xmass_mod& xm,
                      particle_slots& ps, random_state& rnd, int itime) {

    // local calendar of the step
    const double julmonday = juldate(19000101, 0);
    double jul = rs.bdate + static_cast<double>(itime) / 86400.0;
    {
        int ymd = 0, hms = 0;
        caldate(jul, ymd, hms);
        const int month = (ymd % 10000) / 100;
        if (month >= 4 && month <= 9) jul += 1.0 / 24.0;  // summer time
    }

    int minpart = 1;
    float timecorrect[maxspec + 1] = {};
    std::vector<ReleaseDraws> batch;
    for (int i = 1; i <= rd.numpoint; ++i) {
        const int istart = pt.ireleasestart(i), iend = pt.ireleaseend(i);
        if (itime < istart || itime > iend) continue;

        float xlonav = g.xlon0 + static_cast<float>(pt.xpoint1(i) + pt.xpoint2(i)) / 2.0f * g.dx;
        if (xlonav < -180.0f) xlonav += 360.0f;
        if (xlonav > 180.0f) xlonav -= 360.0f;
        const double jullocal = jul + static_cast<double>(xlonav) / 360.0;
        double juldiff = jullocal - julmonday;
        const int nweeks = static_cast<int>(juldiff / 7.0);
        juldiff -= 7.0 * nweeks;
        int ndayofweek = static_cast<int>(juldiff) + 1;
        int nhour = static_cast<int>(std::lround(24.0 * (juldiff - static_cast<int>(juldiff))));
        if (nhour == 0) {
            nhour = 24;
            ndayofweek = static_cast<int>(juldiff);
            if (ndayofweek == 0) ndayofweek = 7;
        }

        const bool point_source = std::abs(pt.xpoint2(i) - pt.xpoint1(i)) < 1e-4 &&
                                  std::abs(pt.ypoint2(i) - pt.ypoint1(i)) < 1e-4;
        float average_timecorrect = 0.0f;
        for (int k = 1; k <= sp.nspec; ++k) {
            timecorrect[k] = point_source ? sp.point_hour[k][nhour] * sp.point_dow[k][ndayofweek]
                                          : sp.area_hour[k][nhour] * sp.area_dow[k][ndayofweek];
            average_timecorrect += timecorrect[k];
        }
        average_timecorrect /= static_cast<float>(sp.nspec);

        int numrel;
        if (istart == iend) {
            numrel = pt.npart(i);
        } else {
            float rate = std::abs(static_cast<float>(rs.lsynctime_dir) * static_cast<float>(pt.npart(i)) /
                                  static_cast<float>(iend - istart));
            if (itime == istart || itime == iend) rate /= 2.0f;
            const float a = rate * average_timecorrect + static_cast<float>(xm.xmasssave(i));
            numrel = static_cast<int>(a);
            xm.xmasssave(i) = a - static_cast<float>(numrel);
        }

        // The particles go in batches: first, in order, each one's slot and its draws from the
        // generator; then the placement of the batch, which writes only the particle's own
        // slot, on every core. A stop met in the placement is the one of the first particle in
        // order that meets it, and a full store is met only after the particles before it.
        batch.resize(static_cast<size_t>(std::min(numrel, release_batch)));
        for (int n0 = 1; n0 <= numrel; n0 += release_batch) {
            const int nb = std::min(release_batch, numrel - n0 + 1);
            int placed = 0;
            bool full = false;
            for (; placed < nb; ++placed) {
                // the next free slot
                int ipart = minpart;
                while (ipart <= maxpart && ps.itra1(ipart) == itime) ++ipart;
                if (ipart > maxpart) {
                    full = true;
                    break;
                }
                ReleaseDraws& d = batch[static_cast<size_t>(placed)];
                d.ipart = ipart;
                d.rx = ran1(rnd.idum_release, rnd);
                d.ry = ran1(rnd.idum_release, rnd);
                d.nclass = uncertainty_class(ran1(rnd.idum_release, rnd));
                rd.numparticlecount += 1;
                d.id = rs.mquasilag == 0 ? i : rd.numparticlecount;
                d.rz = ran1(rnd.idum_release, rnd);
                ps.itra1(ipart) = itime;  // taken
                ps.numpart = std::max(ps.numpart, ipart);
                minpart = ipart + 1;
            }
            float last_rho = 0.0f;  // the air density at the release of the last one placed
            const auto place = [&](int q) {
                const float rho = place_particle(rs, g, f, sp, rd, pt, ps, i, itime,
                                                 batch[static_cast<size_t>(q)], timecorrect,
                                                 average_timecorrect);
                if (q == placed - 1) last_rho = rho;
            };
            if (placed >= 4096)
                rows_on_every_core(0, placed - 1, place);
            else
                for (int q = 0; q < placed; ++q) place(q);
            if (placed > 0 && (rs.ind_rel == 1 || rs.ind_rel == 3 || rs.ind_rel == 4))
                pt.rho_rel(i) = last_rho;
            if (full) store_full();
        }
    }
}

}  // namespace zx
