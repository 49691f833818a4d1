// Domain filling: at the start the box of release point 1 is filled with particles in
// proportion to the air mass of each grid column (or, with mdomainfill = 2, only with
// stratospheric air, each particle carrying the ozone its potential vorticity implies); later,
// particles that leave the box are removed and new ones are fed in at its sides in proportion
// to the air mass the wind carries in. The boundary state can be kept in "boundcond.bin" for a
// restart.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dynamics/dynamics.hpp"
#include "meteo/interpol.hpp"
#include "shared/random.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr float pih = 0.017453292f;          // pi/180
constexpr float r_earth_df = 6371000.0f;      // m
constexpr float r_earth2 = 40589642956800.0f;  // r_earth squared (m2)
constexpr float earth_circ = 40030176.0f;     // equatorial circumference (m)
constexpr float m_per_degree = 111198.5f;
constexpr float ozonescale = 60.0f;  // ppb of ozone per pvu

inline int nint(float x) { return static_cast<int>(std::lround(x)); }

const char* const boundcond_name = "boundcond.bin";

std::string boundcond_path(const com_mod& c) { return c.path[2] + boundcond_name; }

std::size_t boundcond_bytes(const com_mod& c) {
    return 4 * (c.numcolumn_we.size() + c.numcolumn_sn.size() + c.zcolumn_we.size() +
                c.zcolumn_sn.size() + c.acc_mass_we.size() + c.acc_mass_sn.size());
}

// The boundary arrays over their build extents, zero.
void layout_boundary(com_mod& c) {
    const Bounds two{1, 2}, rows{0, nymax - 1}, cols{0, nxmax - 1}, lev{1, maxcolumn};
    if (!c.numcolumn_we.allocated()) {
        c.numcolumn_we.allocate(two, rows);
        c.numcolumn_sn.allocate(two, cols);
        c.zcolumn_we.allocate(two, rows, lev);
        c.zcolumn_sn.allocate(two, cols, lev);
        c.acc_mass_we.allocate(two, rows, lev);
        c.acc_mass_sn.allocate(two, cols, lev);
        return;
    }
    c.numcolumn_we.fill(0);
    c.numcolumn_sn.fill(0);
    c.zcolumn_we.fill(0.0f);
    c.zcolumn_sn.fill(0.0f);
    c.acc_mass_we.fill(0.0f);
    c.acc_mass_sn.fill(0.0f);
}

// Pressure (Pa) at the model levels of a column, storage slot 1.
void column_pressure(const com_mod& c, int ix, int jy, float* pp) {
    for (int kz = 1; kz <= c.nz; ++kz)
        pp[kz] = c.rho(ix, jy, kz, 1) * r_air * c.tt(ix, jy, kz, 1);
}

// Height (m) of pressure pnew between levels kz and kz+1 of the column, linear in pressure.
float height_of_pressure(const com_mod& c, const float* pp, int kz, float pnew) {
    const float dz1 = pp[kz] - pnew;
    const float dz2 = pnew - pp[kz + 1];
    float z = (c.height[kz + 1] * dz1 + c.height[kz] * dz2) / (dz1 + dz2);
    return std::min(z, c.height[c.nz] - 0.5f);
}

// The level interval kz with pp(kz) >= pnew > pp(kz+1), 0 when there is none.
int pressure_interval(const com_mod& c, const float* pp, float pnew) {
    for (int kz = 1; kz <= c.nz - 1; ++kz)
        if (pp[kz] >= pnew && pp[kz + 1] < pnew) return kz;
    return 0;
}

// Potential vorticity (pvu) at (x, y, z) in storage slot n: bilinear in the horizontal,
// linear in height between the model levels around z.
float pv_at(const com_mod& c, float x, float y, float z, int n) {
    const int ix = std::clamp(static_cast<int>(x), 0, nxmax - 1);
    const int jy = std::clamp(static_cast<int>(y), 0, nymax - 1);
    const int ixp = std::min(ix + 1, nxmax - 1), jyp = std::min(jy + 1, nymax - 1);
    const float ddx = x - static_cast<float>(ix), ddy = y - static_cast<float>(jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    const int above = level_above(c, z);
    const int indzm = above <= c.nz ? above - 1 : std::max(c.nz - 1, 1);
    const int indzp = above <= c.nz ? above : c.nz;
    const float dz1 = z - c.height[indzm];
    const float dz2 = c.height[indzp] - z;
    float y1[2];
    for (int in = 0; in < 2; ++in) {
        const int k = in == 0 ? indzm : indzp;
        y1[in] = p1 * c.pv(ix, jy, k, n) + p2 * c.pv(ixp, jy, k, n) + p3 * c.pv(ix, jyp, k, n) +
                 p4 * c.pv(ixp, jyp, k, n);
    }
    const float dz = dz1 + dz2;
    return dz > 0.0f ? (dz2 * y1[0] + dz1 * y1[1]) / dz : y1[0];
}

// Mass of a new particle of the stratospheric fill: the ozone its potential vorticity implies.
inline float ozone_mass(float xmass, float pv) {
    return xmass * pv * 48.0f / 29.0f * ozonescale / 1.0e9f;
}

inline bool keep_particle(int mdomainfill, float z, float pv) {
    return mdomainfill == 1 || (z > 3000.0f && pv > 2.0f);
}

inline int class_draw(float r) {
    return std::min(static_cast<int>(r * static_cast<float>(nclassunc)) + 1, nclassunc);
}

[[noreturn]] void no_release_box() {
    fatal_box({" #### ZEPHYRAX MODEL SUBROUTINE INIT_DOMAINFILL: ####",
               " #### DOMAIN FILLING NEEDS RELEASE POINT 1 INSIDE ####",
               " #### THE METEOROLOGICAL GRID: NONE IS LEFT.      ####"});
}

[[noreturn]] void no_air_mass(float total) {
    fatal_box({" #### ZEPHYRAX MODEL SUBROUTINE INIT_DOMAINFILL: ####",
               " #### THE FILL BOX HOLDS NO AIR MASS (" + fmt_item(total) + " kg).",
               " #### CHECK THE METEOROLOGICAL FIELDS AND THE    ####",
               " #### BOX OF RELEASE POINT 1.                    ####"});
}

void read_boundcond(com_mod& c) {
    const std::string file = boundcond_path(c);
    RecordReader in;
    if (!in.open(file))
        input_error(file, 0, "cannot be opened: the boundary state of the earlier run is needed");
    if (!in.next()) input_error(file, 0, "holds no record of the boundary state");
    const std::size_t want = boundcond_bytes(c);
    if (in.record().size() != want)
        input_error(file, 0,
                    "record 1 holds " + std::to_string(in.record().size()) + " bytes, " +
                        std::to_string(want) + " expected");
    const uint8_t* p = in.record().data();
    auto take = [&](void* dst, std::size_t n) {
        std::memcpy(dst, p, 4 * n);
        p += 4 * n;
    };
    take(c.numcolumn_we.data(), c.numcolumn_we.size());
    take(c.numcolumn_sn.data(), c.numcolumn_sn.size());
    take(c.zcolumn_we.data(), c.zcolumn_we.size());
    take(c.zcolumn_sn.data(), c.zcolumn_sn.size());
    take(c.acc_mass_we.data(), c.acc_mass_we.size());
    take(c.acc_mass_sn.data(), c.acc_mass_sn.size());
    in.close();
    // level counts beyond the column slots would index past the arrays
    for (std::size_t i = 0; i < c.numcolumn_we.size(); ++i)
        if (c.numcolumn_we.data()[i] < 0 || c.numcolumn_we.data()[i] > maxcolumn)
            input_error(file, 0, "a west/east boundary column has " +
                                     std::to_string(c.numcolumn_we.data()[i]) + " levels");
    for (std::size_t i = 0; i < c.numcolumn_sn.size(); ++i)
        if (c.numcolumn_sn.data()[i] < 0 || c.numcolumn_sn.data()[i] > maxcolumn)
            input_error(file, 0, "a south/north boundary column has " +
                                     std::to_string(c.numcolumn_sn.data()[i]) + " levels");
}

void write_boundcond(const com_mod& c) {
    const std::string file = boundcond_path(c);
    Record r;
    r.i4s(c.numcolumn_we.data(), c.numcolumn_we.size());
    r.i4s(c.numcolumn_sn.data(), c.numcolumn_sn.size());
    r.r4s(c.zcolumn_we.data(), c.zcolumn_we.size());
    r.r4s(c.zcolumn_sn.data(), c.zcolumn_sn.size());
    r.r4s(c.acc_mass_we.data(), c.acc_mass_we.size());
    r.r4s(c.acc_mass_sn.data(), c.acc_mass_sn.size());
    RecordWriter w;
    if (!w.open(file)) input_error(file, 0, "cannot be created to save the boundary state");
    w.write(r);
    w.close();
}

// Thickness (m) of boundary level j of a column of n levels z[1..n]: half the distance between
// its neighbours; the lowest level reaches down to the ground, the top level takes the
// thickness of the level below it. A single level stands for the layer from the ground to
// twice its height.
float level_thickness(const float* z, int j, int n) {
    if (n == 1) return 2.0f * z[1];
    if (j == 1) return (z[2] + z[1]) / 2.0f;
    if (j == n) return n == 2 ? (z[2] + z[1]) / 2.0f : (z[j] - z[j - 2]) / 2.0f;
    return (z[j + 1] - z[j - 1]) / 2.0f;
}

struct Inflow {
    Model& m;
    int itime;
    float dt1, dt2, dtt;
    int minpart = 1;
    std::array<float, maxcolumn + 1> zlev{};  // heights of the column being fed, 1..n

    // Feeds column (k, i) of one side: the levels and accumulators of a boundary array.
    void column(bool we, int k, int ix, int jy, int n, const FArray<float, 3>& zc,
                FArray<float, 3>& accm, int i) {
        n = std::min(n, maxcolumn);
        for (int j = 1; j <= n; ++j) zlev[j] = zc(k, i, j);
        for (int j = 1; j <= n; ++j) level(we, k, ix, jy, zlev.data(), j, n, accm(k, i, j));
    }

    // Wind component `wind` and density at grid point (ix, jy) and height z, linear in height
    // and in time.
    void wind_rho(const FArray<float, 4>& wind, int ix, int jy, float z, float& windx,
                  float& rhox) const {
        const com_mod& c = m.com;
        const int above = level_above(c, z);
        const int indz = above <= c.nz ? above - 1 : std::max(c.nz - 1, 1);
        const int indzp = above <= c.nz ? above : c.nz;
        const float dz1 = z - c.height[indz];
        const float dz2 = c.height[indzp] - z;
        const float dz = 1.0f / (dz1 + dz2);  // model levels rise strictly
        float windhl[2], rhohl[2];
        for (int n = 0; n < 2; ++n) {
            const int slot = c.memind[n + 1];
            windhl[n] = (dz2 * wind(ix, jy, indz, slot) + dz1 * wind(ix, jy, indzp, slot)) * dz;
            rhohl[n] = (dz2 * c.rho(ix, jy, indz, slot) + dz1 * c.rho(ix, jy, indzp, slot)) * dz;
        }
        windx = (windhl[0] * dt2 + windhl[1] * dt1) * dtt;
        rhox = (rhohl[0] * dt2 + rhohl[1] * dt1) * dtt;
    }

    // Potential vorticity at a new particle, linear in time between the two window levels,
    // counted positive in the southern hemisphere too.
    float pv_now(float x, float y, float z) const {
        const com_mod& c = m.com;
        const float a = pv_at(c, x, y, z, c.memind[1]);
        const float b = pv_at(c, x, y, z, c.memind[2]);
        float pv = (a * dt2 + b * dt1) * dtt;
        if (c.ylat0 + y * c.dy < 0.0f) pv = -pv;
        return pv;
    }

    // One boundary level: accumulates the inflowing air mass and turns whole particle masses
    // of it into new particles. `we` selects the west/east sides (else south/north), k the
    // side (1 west/south, 2 east/north), (ix, jy) the boundary grid point, z[1..n] the levels.
    void level(bool we, int k, int ix, int jy, const float* z, int j, int n, float& acc) {
        com_mod& c = m.com;
        float deltaz = level_thickness(z, j, n);
        float boundarea;
        bool corner_lo, corner_hi;
        if (we) {
            boundarea = deltaz * m_per_degree * c.dy;
            corner_lo = jy == c.ny_sn[1];
            corner_hi = jy == c.ny_sn[2];
        } else {
            const float lat = c.ylat0 + static_cast<float>(c.ny_sn[k]) * c.dy;
            boundarea = deltaz * m_per_degree * std::cos(lat * pih) * c.dx;
            corner_lo = ix == c.nx_we[1];
            corner_hi = ix == c.nx_we[2];
        }
        if (corner_lo || corner_hi) boundarea /= 2.0f;

        float windx, rhox;
        wind_rho(we ? c.uu : c.vv, ix, jy, z[j], windx, rhox);
        const float fluxofmass = windx * rhox * boundarea * static_cast<float>(c.lsynctime_dir);

        // inflow is towards the box: eastward/northward on the west/south side
        if (k == 1) {
            if (fluxofmass > 0.0f)
                acc += fluxofmass;
            else if (fluxofmass < 0.0f)
                acc = 0.0f;
        } else {
            if (fluxofmass < 0.0f)
                acc += std::fabs(fluxofmass);
            else if (fluxofmass > 0.0f)
                acc = 0.0f;
        }

        const float xmpp = c.xmassperparticle;
        if (!(xmpp > 0.0f) || !(acc >= 0.5f * xmpp)) return;
        const float want = (acc + 0.5f * xmpp) / xmpp;
        if (!(want <= static_cast<float>(maxpart)))
            stop_text("boundcond_domainfill: too many particles required");
        const int mmass = static_cast<int>(want);
        acc -= static_cast<float>(mmass) * xmpp;

        int32_t& idum = m.rnd.idum_boundcond;
        for (int i = 1; i <= mmass; ++i) {
            int ipart = minpart;
            for (;; ++ipart) {
                if (ipart > maxpart) stop_text("boundcond_domainfill: too many particles required");
                if (c.itra1(ipart) != itime) break;
            }
            float x, y;
            if (we) {
                x = static_cast<float>(ix);
                const float r = ran1(idum, m.rnd);
                if (corner_lo)
                    y = static_cast<float>(jy) + 0.5f * r;
                else if (corner_hi)
                    y = static_cast<float>(jy) - 0.5f * r;
                else
                    y = static_cast<float>(jy) - 0.5f + r;
            } else {
                y = static_cast<float>(jy);
                const float r = ran1(idum, m.rnd);
                if (corner_lo)
                    x = static_cast<float>(ix) + 0.5f * r;
                else if (corner_hi)
                    x = static_cast<float>(ix) - 0.5f * r;
                else
                    x = static_cast<float>(ix) - 0.5f + r;
            }
            float zp;
            if (n == 1)
                zp = z[1];
            else if (j == 1)
                zp = z[1] + (z[2] - z[1]) / 4.0f;
            else if (j == n)
                zp = (2.0f * z[j] + z[j - 1] + c.height[c.nz]) / 4.0f;
            else
                zp = z[j - 1] + ran1(idum, m.rnd) * (z[j + 1] - z[j - 1]);

            const float pv = c.mdomainfill == 2 ? pv_now(x, y, zp) : 0.0f;
            if (!keep_particle(c.mdomainfill, zp, pv)) continue;  // the slot stays free

            c.xtra1(ipart) = x;
            c.ytra1(ipart) = y;
            c.ztra1(ipart) = zp;
            c.nclass(ipart) = class_draw(ran1(idum, m.rnd));
            c.numparticlecount += 1;
            c.npoint(ipart) = c.numparticlecount;
            c.idt(ipart) = c.mintime;
            c.itra1(ipart) = itime;
            c.itramem(ipart) = itime;
            c.itrasplit(ipart) = itime + c.ldirect * c.itsplit;
            c.xmass1(ipart, 1) = c.mdomainfill == 2 ? ozone_mass(xmpp, pv) : xmpp;
            c.numpart = std::max(c.numpart, ipart);
            minpart = ipart + 1;
        }
    }
};

}  // namespace

void init_domainfill(Model& m) {
    com_mod& c = m.com;
    point_mod& pt = m.point;
    if (c.numpoint < 1 || !pt.xpoint1.allocated()) no_release_box();

    // the fill box
    c.nx_we[1] = std::max(static_cast<int>(pt.xpoint1(1)), 0);
    c.nx_we[2] = std::min(static_cast<int>(pt.xpoint2(1)) + 1, c.nxmin1);
    c.ny_sn[1] = std::max(static_cast<int>(pt.ypoint1(1)), 0);
    c.ny_sn[2] = std::min(static_cast<int>(pt.ypoint2(1)) + 1, c.nymin1);
    c.gdomainfill = c.xglobal && c.sglobal && c.nglobal && c.nx_we[1] == 0 &&
                    c.nx_we[2] == c.nxmin1 && c.ny_sn[1] == 0 && c.ny_sn[2] == c.nymin1;
    if (c.xglobal) c.nx_we[2] = std::min(c.nx_we[2], c.nx - 2);
    if (c.gdomainfill && c.ipin != 0) return;  // the particles come from the dump

    layout_boundary(c);
    const int nz = c.nz;
    float pp[nzmax + 1] = {};

    // area of each grid row of the box (m2): the spherical zone of the row
    std::vector<float> gridarea(static_cast<std::size_t>(nymax), 0.0f);
    for (int jy = c.ny_sn[1]; jy <= c.ny_sn[2]; ++jy) {
        const float ylat = c.ylat0 + static_cast<float>(jy) * c.dy;
        const float ylatp = ylat + 0.5f * c.dy;
        const float ylatm = ylat - 0.5f * c.dy;
        float hzone;
        if (ylatm < 0.0f && ylatp > 0.0f) {
            hzone = 1.0f / c.dyconst;
        } else {
            const float cosfactm = std::cos(ylatm * pih) * r_earth_df;
            const float cosfactp = std::cos(ylatp * pih) * r_earth_df;
            if (cosfactm < cosfactp)
                hzone = std::sqrt(r_earth2 - cosfactm * cosfactm) -
                        std::sqrt(r_earth2 - cosfactp * cosfactp);
            else
                hzone = std::sqrt(r_earth2 - cosfactp * cosfactp) -
                        std::sqrt(r_earth2 - cosfactm * cosfactm);
        }
        gridarea[jy] = hzone * earth_circ * c.dx / 360.0f;
    }
    // polar caps of grids that reach a pole
    if (c.sglobal && c.ny_sn[1] == 0) {
        const float ylat = c.ylat0 + 0.5f * c.dy;
        const float cosfactp = std::cos(ylat * pih) * r_earth_df;
        gridarea[0] = (r_earth_df - std::sqrt(r_earth2 - cosfactp * cosfactp)) * earth_circ *
                      c.dx / 360.0f;
    }
    if (c.nglobal && c.ny_sn[2] == c.nymin1) {
        const float ylat = c.ylat0 + static_cast<float>(c.nymin1) * c.dy - 0.5f * c.dy;
        const float cosfactm = std::cos(ylat * pih) * r_earth_df;
        gridarea[c.nymin1] = (r_earth_df - std::sqrt(r_earth2 - cosfactm * cosfactm)) *
                             earth_circ * c.dx / 360.0f;
    }

    // air mass of every column of the box (kg)
    std::vector<float> colmass(static_cast<std::size_t>(nxmax) * nymax, 0.0f);
    auto cm = [&](int ix, int jy) -> float& {
        return colmass[static_cast<std::size_t>(jy) * nxmax + static_cast<std::size_t>(ix)];
    };
    float colmasstotal = 0.0f;
    for (int jy = c.ny_sn[1]; jy <= c.ny_sn[2]; ++jy)
        for (int ix = c.nx_we[1]; ix <= c.nx_we[2]; ++ix) {
            column_pressure(c, ix, jy, pp);
            cm(ix, jy) = (pp[1] - pp[nz]) / ga * gridarea[jy];
            colmasstotal += cm(ix, jy);
        }
    say("Atm. mass: ", colmasstotal);
    if (!(colmasstotal > 0.0f)) no_air_mass(colmasstotal);

    if (c.ipin == 0) c.numpart = 0;
    c.numcolumn = 0;
    long numparttot = 0;
    const float npart1 = static_cast<float>(pt.npart(1));
    int32_t& idum = m.rnd.idum_domainfill;

    for (int jy = c.ny_sn[1]; jy <= c.ny_sn[2]; ++jy) {
        const float ylat = c.ylat0 + static_cast<float>(jy) * c.dy;
        for (int ix = c.nx_we[1]; ix <= c.nx_we[2]; ++ix) {
            const int ncolumn = nint(0.999f * npart1 * cm(ix, jy) / colmasstotal);
            if (ncolumn == 0) continue;
            c.numcolumn = std::max(c.numcolumn, ncolumn);
            column_pressure(c, ix, jy, pp);
            const float deltacol = (pp[1] - pp[nz]) / static_cast<float>(ncolumn);
            float pnew = pp[1] + deltacol / 2.0f;
            int jj = 0;
            for (int j = 1; j <= ncolumn; ++j) {
                ++jj;
                if (ncolumn > 20)
                    pnew -= deltacol;
                else
                    pnew = pp[1] - ran1(idum, m.rnd) * (pp[1] - pp[nz]);
                const int kz = pressure_interval(c, pp, pnew);
                if (kz == 0 || c.ipin != 0) continue;

                float x = static_cast<float>(ix) - 0.5f + ran1(idum, m.rnd);
                if (ix == 0) x = ran1(idum, m.rnd);
                if (ix == c.nxmin1) x = static_cast<float>(c.nxmin1) - ran1(idum, m.rnd);
                const float y = static_cast<float>(jy) - 0.5f + ran1(idum, m.rnd);
                const float z = height_of_pressure(c, pp, kz, pnew);
                float pvpart = 0.0f;
                if (c.mdomainfill == 2) {
                    pvpart = pv_at(c, x, y, z, 1);
                    if (ylat < 0.0f) pvpart = -pvpart;
                }
                if (!keep_particle(c.mdomainfill, z, pvpart)) {
                    --jj;  // the slot is used again
                    continue;
                }
                const int nclass = class_draw(ran1(idum, m.rnd));
                c.numparticlecount += 1;
                const long slot = static_cast<long>(c.numpart) + jj;
                if (slot > maxpart) continue;  // counted, reported below, never stored
                c.xtra1(slot) = x;
                c.ytra1(slot) = y;
                c.ztra1(slot) = z;
                c.nclass(slot) = nclass;
                c.npoint(slot) = c.numparticlecount;
                c.idt(slot) = c.mintime;
                c.itra1(slot) = 0;
                c.itramem(slot) = 0;
                c.itrasplit(slot) = c.ldirect * c.itsplit;
                const float xm = cm(ix, jy) / static_cast<float>(ncolumn);
                c.xmass1(slot, 1) = c.mdomainfill == 2 ? ozone_mass(xm, pvpart) : xm;
            }
            numparttot += ncolumn;
            if (c.ipin == 0) c.numpart += jj;
        }
    }

    if (c.numpart > maxpart)
        fatal_box({free_line("numpart too large: change source in init_atm_mass"),
                   free_line("numpart: ", c.numpart, " maxpart: ", maxpart)});

    c.xmassperparticle = numparttot > 0 ? colmasstotal / static_cast<float>(numparttot) : 0.0f;

    // half cells drawn outside the grid at its edges
    const double xmaxg = c.nxmin1, ymaxg = c.nymin1;
    for (int i = 1; i <= c.numpart; ++i)
        if (c.xtra1(i) < 0.0 || c.xtra1(i) >= xmaxg || c.ytra1(i) < 0.0 || c.ytra1(i) >= ymaxg)
            c.itra1(i) = free_slot;

    float fractus = static_cast<float>(c.numcolumn) / static_cast<float>(nz);
    say("Total number of particles at model start: ", c.numpart);
    say("Maximum number of particles per column: ", c.numcolumn);
    say("If ", fractus, " <1, better use more particles");
    fractus = 0.5f * std::sqrt(std::max(fractus, 1.0f));

    // boundary columns: levels evenly spaced in pressure at which inflow enters
    for (int jy = c.ny_sn[1]; jy <= c.ny_sn[2]; ++jy)
        for (int ix = c.nx_we[1]; ix <= c.nx_we[2]; ++ix) {
            const int ncolumn = nint(0.999f / fractus * npart1 * cm(ix, jy) / colmasstotal);
            if (ncolumn > maxcolumn) stop_text("maxcolumn too small");
            if (ncolumn == 0) continue;
            const bool west = ix == c.nx_we[1], east = ix == c.nx_we[2];
            const bool south = jy == c.ny_sn[1], north = jy == c.ny_sn[2];
            if (!(west || east || south || north)) continue;
            if (west) c.numcolumn_we(1, jy) = ncolumn;
            if (east) c.numcolumn_we(2, jy) = ncolumn;
            if (south) c.numcolumn_sn(1, ix) = ncolumn;
            if (north) c.numcolumn_sn(2, ix) = ncolumn;
            column_pressure(c, ix, jy, pp);
            const float deltacol = (pp[1] - pp[nz]) / static_cast<float>(ncolumn);
            float pnew = pp[1] + deltacol / 2.0f;
            for (int j = 1; j <= ncolumn; ++j) {
                pnew -= deltacol;
                const int kz = pressure_interval(c, pp, pnew);
                if (kz == 0) continue;
                const float z = height_of_pressure(c, pp, kz, pnew);
                if (west) {
                    c.zcolumn_we(1, jy, j) = z;
                    c.acc_mass_we(1, jy, j) = 0.0f;
                }
                if (east) {
                    c.zcolumn_we(2, jy, j) = z;
                    c.acc_mass_we(2, jy, j) = 0.0f;
                }
                if (south) {
                    c.zcolumn_sn(1, ix, j) = z;
                    c.acc_mass_sn(1, ix, j) = 0.0f;
                }
                if (north) {
                    c.zcolumn_sn(2, ix, j) = z;
                    c.acc_mass_sn(2, ix, j) = 0.0f;
                }
            }
        }

    while (c.numpart > 0 && c.itra1(c.numpart) == free_slot) --c.numpart;

    if (c.ipin == 1 && !c.gdomainfill) read_boundcond(c);
}

void boundcond_domainfill(Model& m, int itime, int loutend) {
    com_mod& c = m.com;
    if (c.gdomainfill || !c.numcolumn_we.allocated()) return;

    // a box that closes around the globe has no western or eastern side
    const bool xclosed = c.xglobal && c.nx_we[2] == c.nx - 2;

    // particles that left the box
    const double ys = c.ny_sn[1], yn = c.ny_sn[2], xw = c.nx_we[1], xe = c.nx_we[2];
    for (int i = 1; i <= c.numpart; ++i) {
        if (c.itra1(i) != itime) continue;
        const double y = c.ytra1(i), x = c.xtra1(i);
        if (y > yn || y < ys) c.itra1(i) = free_slot;
        if (!xclosed && (x < xw || x > xe)) c.itra1(i) = free_slot;
    }

    Inflow in{m, itime, 0.0f, 0.0f, 0.0f};  // one per call: the slot search goes on
    window_time_weights(c, itime, in.dt1, in.dt2, in.dtt);

    if (!xclosed)
        for (int jy = c.ny_sn[1]; jy <= c.ny_sn[2]; ++jy)
            for (int k = 1; k <= 2; ++k)
                if (c.numcolumn_we(k, jy) > 0)
                    in.column(true, k, c.nx_we[k], jy, c.numcolumn_we(k, jy), c.zcolumn_we,
                              c.acc_mass_we, jy);
    for (int ix = c.nx_we[1]; ix <= c.nx_we[2]; ++ix)
        for (int k = 1; k <= 2; ++k)
            if (c.numcolumn_sn(k, ix) > 0)
                in.column(false, k, ix, c.ny_sn[k], c.numcolumn_sn(k, ix), c.zcolumn_sn,
                          c.acc_mass_sn, ix);

    if (c.ipout > 0 && itime == loutend) write_boundcond(c);
}

}  // namespace zx
