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

std::string boundcond_path(const run_paths& paths) { return paths.path[2] + boundcond_name; }

std::size_t boundcond_bytes(const domain_fill& df) {
    return 4 * (df.numcolumn_we.size() + df.numcolumn_sn.size() + df.zcolumn_we.size() +
                df.zcolumn_sn.size() + df.acc_mass_we.size() + df.acc_mass_sn.size());
}

// The boundary arrays over their build extents, zero.
void layout_boundary(domain_fill& df) {
    const Bounds two{1, 2}, rows{0, nymax - 1}, cols{0, nxmax - 1}, lev{1, maxcolumn};
    if (!df.numcolumn_we.allocated()) {
        df.numcolumn_we.allocate(two, rows);
        df.numcolumn_sn.allocate(two, cols);
        df.zcolumn_we.allocate(two, rows, lev);
        df.zcolumn_sn.allocate(two, cols, lev);
        df.acc_mass_we.allocate(two, rows, lev);
        df.acc_mass_sn.allocate(two, cols, lev);
        return;
    }
    df.numcolumn_we.fill(0);
    df.numcolumn_sn.fill(0);
    df.zcolumn_we.fill(0.0f);
    df.zcolumn_sn.fill(0.0f);
    df.acc_mass_we.fill(0.0f);
    df.acc_mass_sn.fill(0.0f);
}

// Pressure (Pa) at the model levels of a column, storage slot 1.
void column_pressure(const met_grid& g, const met_fields& f, int ix, int jy, float* pp) {
    for (int kz = 1; kz <= g.nz; ++kz)
        pp[kz] = f.rho(ix, jy, kz, 1) * r_air * f.tt(ix, jy, kz, 1);
}

// Height (m) of pressure pnew between levels kz and kz+1 of the column, linear in pressure.
float height_of_pressure(const met_grid& g, const float* pp, int kz, float pnew) {
    const float dz1 = pp[kz] - pnew;
    const float dz2 = pnew - pp[kz + 1];
    float z = (g.height[kz + 1] * dz1 + g.height[kz] * dz2) / (dz1 + dz2);
    return std::min(z, particle_ceiling(g));
}

// The level interval kz with pp(kz) >= pnew > pp(kz+1), 0 when there is none.
int pressure_interval(const met_grid& g, const float* pp, float pnew) {
    for (int kz = 1; kz <= g.nz - 1; ++kz)
        if (pp[kz] >= pnew && pp[kz + 1] < pnew) return kz;
    return 0;
}

// Potential vorticity (pvu) at (x, y, z) in storage slot n: bilinear in the horizontal,
// linear in height between the model levels around z.
float pv_at(const met_grid& g, const met_fields& f, float x, float y, float z, int n) {
    const int ix = std::clamp(static_cast<int>(x), 0, nxmax - 1);
    const int jy = std::clamp(static_cast<int>(y), 0, nymax - 1);
    const int ixp = std::min(ix + 1, nxmax - 1), jyp = std::min(jy + 1, nymax - 1);
    const float ddx = x - static_cast<float>(ix), ddy = y - static_cast<float>(jy);
    const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
    const float p1 = rddx * rddy, p2 = ddx * rddy, p3 = rddx * ddy, p4 = ddx * ddy;
    const auto [indzm, indzp, dz1, dz2] = levels_around(g, z, std::max(g.nz - 1, 1), g.nz);
    float y1[2];
    for (int in = 0; in < 2; ++in) {
        const int k = in == 0 ? indzm : indzp;
        y1[in] = p1 * f.pv(ix, jy, k, n) + p2 * f.pv(ixp, jy, k, n) + p3 * f.pv(ix, jyp, k, n) +
                 p4 * f.pv(ixp, jyp, k, n);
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

// Position along a side of the box of a new particle fed in at grid line `at`, from a draw r:
// within half a cell of the line, at a corner only on the half inside the box.
inline float along_side(int at, float r, bool corner_lo, bool corner_hi) {
    if (corner_lo) return static_cast<float>(at) + 0.5f * r;
    if (corner_hi) return static_cast<float>(at) - 0.5f * r;
    return static_cast<float>(at) - 0.5f + r;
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

void read_boundcond(const run_paths& paths, domain_fill& df) {
    const std::string file = boundcond_path(paths);
    RecordReader in;
    if (!in.open(file))
        input_error(file, 0, "cannot be opened: the boundary state of the earlier run is needed");
    if (!in.next()) input_error(file, 0, "holds no record of the boundary state");
    const std::size_t want = boundcond_bytes(df);
    if (in.record().size() != want)
        input_error(file, 0,
                    "record 1 holds " + std::to_string(in.record().size()) + " bytes, " +
                        std::to_string(want) + " expected");
    const uint8_t* p = in.record().data();
    auto take = [&](void* dst, std::size_t n) {
        std::memcpy(dst, p, 4 * n);
        p += 4 * n;
    };
    take(df.numcolumn_we.data(), df.numcolumn_we.size());
    take(df.numcolumn_sn.data(), df.numcolumn_sn.size());
    take(df.zcolumn_we.data(), df.zcolumn_we.size());
    take(df.zcolumn_sn.data(), df.zcolumn_sn.size());
    take(df.acc_mass_we.data(), df.acc_mass_we.size());
    take(df.acc_mass_sn.data(), df.acc_mass_sn.size());
    in.close();
    // level counts beyond the column slots would index past the arrays
    for (std::size_t i = 0; i < df.numcolumn_we.size(); ++i)
        if (df.numcolumn_we.data()[i] < 0 || df.numcolumn_we.data()[i] > maxcolumn)
            input_error(file, 0, "a west/east boundary column has " +
                                     std::to_string(df.numcolumn_we.data()[i]) + " levels");
    for (std::size_t i = 0; i < df.numcolumn_sn.size(); ++i)
        if (df.numcolumn_sn.data()[i] < 0 || df.numcolumn_sn.data()[i] > maxcolumn)
            input_error(file, 0, "a south/north boundary column has " +
                                     std::to_string(df.numcolumn_sn.data()[i]) + " levels");
}

void write_boundcond(const run_paths& paths, const domain_fill& df) {
    const std::string file = boundcond_path(paths);
    Record r;
    r.i4s(df.numcolumn_we.data(), df.numcolumn_we.size());
    r.i4s(df.numcolumn_sn.data(), df.numcolumn_sn.size());
    r.r4s(df.zcolumn_we.data(), df.zcolumn_we.size());
    r.r4s(df.zcolumn_sn.data(), df.zcolumn_sn.size());
    r.r4s(df.acc_mass_we.data(), df.acc_mass_we.size());
    r.r4s(df.acc_mass_sn.data(), df.acc_mass_sn.size());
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

// Level j of boundary column i of side k (heights zc, inflow accumulators accm): height z,
// no inflowing mass yet.
void boundary_level(FArray<float, 3>& zc, FArray<float, 3>& accm, int k, int i, int j, float z) {
    zc(k, i, j) = z;
    accm(k, i, j) = 0.0f;
}

struct Inflow {
    const run_settings& rs;
    const met_grid& g;
    const met_fields& f;
    const met_files& mf;
    release_dims& rd;
    domain_fill& df;
    particle_slots& ps;
    random_state& rnd;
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
        const auto [indz, indzp, dz1, dz2] = levels_around(g, z, std::max(g.nz - 1, 1), g.nz);
        const float dz = 1.0f / (dz1 + dz2);  // model levels rise strictly
        float windhl[2], rhohl[2];
        for (int n = 0; n < 2; ++n) {
            const int slot = mf.memind[n + 1];
            windhl[n] = (dz2 * wind(ix, jy, indz, slot) + dz1 * wind(ix, jy, indzp, slot)) * dz;
            rhohl[n] = (dz2 * f.rho(ix, jy, indz, slot) + dz1 * f.rho(ix, jy, indzp, slot)) * dz;
        }
        windx = (windhl[0] * dt2 + windhl[1] * dt1) * dtt;
        rhox = (rhohl[0] * dt2 + rhohl[1] * dt1) * dtt;
    }

    // Potential vorticity at a new particle, linear in time between the two window levels,
    // counted positive in the southern hemisphere too.
    float pv_now(float x, float y, float z) const {
        const float a = pv_at(g, f, x, y, z, mf.memind[1]);
        const float b = pv_at(g, f, x, y, z, mf.memind[2]);
        float pv = (a * dt2 + b * dt1) * dtt;
        if (g.ylat0 + y * g.dy < 0.0f) pv = -pv;
        return pv;
    }

    // One boundary level: accumulates the inflowing air mass and turns whole particle masses
    // of it into new particles. `we` selects the west/east sides (else south/north), k the
    // side (1 west/south, 2 east/north), (ix, jy) the boundary grid point, z[1..n] the levels.
    void level(bool we, int k, int ix, int jy, const float* z, int j, int n, float& acc) {
        float deltaz = level_thickness(z, j, n);
        float boundarea;
        bool corner_lo, corner_hi;
        if (we) {
            boundarea = deltaz * m_per_degree * g.dy;
            corner_lo = jy == df.ny_sn[1];
            corner_hi = jy == df.ny_sn[2];
        } else {
            const float lat = g.ylat0 + static_cast<float>(df.ny_sn[k]) * g.dy;
            boundarea = deltaz * m_per_degree * std::cos(lat * pih) * g.dx;
            corner_lo = ix == df.nx_we[1];
            corner_hi = ix == df.nx_we[2];
        }
        if (corner_lo || corner_hi) boundarea /= 2.0f;

        float windx, rhox;
        wind_rho(we ? f.uu : f.vv, ix, jy, z[j], windx, rhox);
        const float fluxofmass = windx * rhox * boundarea * static_cast<float>(rs.lsynctime_dir);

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

        const float xmpp = df.xmassperparticle;
        if (!(xmpp > 0.0f) || !(acc >= 0.5f * xmpp)) return;
        const float want = (acc + 0.5f * xmpp) / xmpp;
        if (!(want <= static_cast<float>(maxpart)))
            stop_text("boundcond_domainfill: too many particles required");
        const int mmass = static_cast<int>(want);
        acc -= static_cast<float>(mmass) * xmpp;

        int32_t& idum = rnd.idum_boundcond;
        for (int i = 1; i <= mmass; ++i) {
            int ipart = minpart;
            for (;; ++ipart) {
                if (ipart > maxpart) stop_text("boundcond_domainfill: too many particles required");
                if (ps.itra1(ipart) != itime) break;
            }
            const float r = ran1(idum, rnd);
            const float x = we ? static_cast<float>(ix) : along_side(ix, r, corner_lo, corner_hi);
            const float y = we ? along_side(jy, r, corner_lo, corner_hi) : static_cast<float>(jy);
            float zp;
            if (n == 1)
                zp = z[1];
            else if (j == 1)
                zp = z[1] + (z[2] - z[1]) / 4.0f;
            else if (j == n)
                zp = (2.0f * z[j] + z[j - 1] + g.height[g.nz]) / 4.0f;
            else
                zp = z[j - 1] + ran1(idum, rnd) * (z[j + 1] - z[j - 1]);

            const float pv = rs.mdomainfill == 2 ? pv_now(x, y, zp) : 0.0f;
            if (!keep_particle(rs.mdomainfill, zp, pv)) continue;  // the slot stays free

            ps.xtra1(ipart) = x;
            ps.ytra1(ipart) = y;
            ps.ztra1(ipart) = zp;
            const int nclass = uncertainty_class(ran1(idum, rnd));
            rd.numparticlecount += 1;
            start_particle(rs, ps, ipart, itime, rd.numparticlecount, nclass);
            ps.xmass1(ipart, 1) = rs.mdomainfill == 2 ? ozone_mass(xmpp, pv) : xmpp;
            ps.numpart = std::max(ps.numpart, ipart);
            minpart = ipart + 1;
        }
    }
};

// Area (m2) of each grid row of the box: the spherical zone of the row, and the polar cap of
// a row at a pole the grid reaches.
std::vector<float> row_areas(const met_grid& g, const domain_fill& df) {
    std::vector<float> gridarea(static_cast<std::size_t>(nymax), 0.0f);
    for (int jy = df.ny_sn[1]; jy <= df.ny_sn[2]; ++jy) {
        const float ylat = g.ylat0 + static_cast<float>(jy) * g.dy;
        const float ylatp = ylat + 0.5f * g.dy;
        const float ylatm = ylat - 0.5f * g.dy;
        float hzone;
        if (ylatm < 0.0f && ylatp > 0.0f) {
            hzone = 1.0f / g.dyconst;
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
        gridarea[jy] = hzone * earth_circ * g.dx / 360.0f;
    }
    if (g.sglobal && df.ny_sn[1] == 0) {
        const float ylat = g.ylat0 + 0.5f * g.dy;
        const float cosfactp = std::cos(ylat * pih) * r_earth_df;
        gridarea[0] = (r_earth_df - std::sqrt(r_earth2 - cosfactp * cosfactp)) * earth_circ *
                      g.dx / 360.0f;
    }
    if (g.nglobal && df.ny_sn[2] == g.nymin1) {
        const float ylat = g.ylat0 + static_cast<float>(g.nymin1) * g.dy - 0.5f * g.dy;
        const float cosfactm = std::cos(ylat * pih) * r_earth_df;
        gridarea[g.nymin1] = (r_earth_df - std::sqrt(r_earth2 - cosfactm * cosfactm)) *
                             earth_circ * g.dx / 360.0f;
    }
    return gridarea;
}

// Air mass (kg) of every column of the box, and their sum.
struct ColumnMass {
    std::vector<float> mass = std::vector<float>(static_cast<std::size_t>(nxmax) * nymax, 0.0f);
    float total = 0.0f;

    float& operator()(int ix, int jy) {
        return mass[static_cast<std::size_t>(jy) * nxmax + static_cast<std::size_t>(ix)];
    }
    float operator()(int ix, int jy) const {
        return mass[static_cast<std::size_t>(jy) * nxmax + static_cast<std::size_t>(ix)];
    }
};

ColumnMass column_masses(const met_grid& g, const met_fields& f, const domain_fill& df) {
    const std::vector<float> gridarea = row_areas(g, df);
    float pp[nzmax + 1] = {};
    ColumnMass cm;
    for (int jy = df.ny_sn[1]; jy <= df.ny_sn[2]; ++jy)
        for (int ix = df.nx_we[1]; ix <= df.nx_we[2]; ++ix) {
            column_pressure(g, f, ix, jy, pp);
            cm(ix, jy) = (pp[1] - pp[g.nz]) / ga * gridarea[jy];
            cm.total += cm(ix, jy);
        }
    return cm;
}

struct FillCounts {
    int numcolumn = 0;    // most particles in one column
    long numparttot = 0;  // particles the columns ask for, kept or not
};

// The particles of the initial fill: in each column of the box a number in proportion to its
// air mass, at pressures evenly spaced (many) or drawn at random (few), each carrying an equal
// share of the column's mass. On a restart only the counts are made, the particles come from
// the dump.
FillCounts fill_columns(const run_settings& rs, const met_grid& g, const met_fields& f,
                        const domain_fill& df, const ColumnMass& cm, float npart1,
                        release_dims& rd, particle_slots& ps, random_state& rnd) {
    const int nz = g.nz;
    const float colmasstotal = cm.total;
    float pp[nzmax + 1] = {};
    FillCounts counts;
    int32_t& idum = rnd.idum_domainfill;

    for (int jy = df.ny_sn[1]; jy <= df.ny_sn[2]; ++jy) {
        const float ylat = g.ylat0 + static_cast<float>(jy) * g.dy;
        for (int ix = df.nx_we[1]; ix <= df.nx_we[2]; ++ix) {
            const int ncolumn = nint(0.999f * npart1 * cm(ix, jy) / colmasstotal);
            if (ncolumn == 0) continue;
            counts.numcolumn = std::max(counts.numcolumn, ncolumn);
            column_pressure(g, f, ix, jy, pp);
            const float deltacol = (pp[1] - pp[nz]) / static_cast<float>(ncolumn);
            float pnew = pp[1] + deltacol / 2.0f;
            int jj = 0;
            for (int j = 1; j <= ncolumn; ++j) {
                ++jj;
                if (ncolumn > 20)
                    pnew -= deltacol;
                else
                    pnew = pp[1] - ran1(idum, rnd) * (pp[1] - pp[nz]);
                const int kz = pressure_interval(g, pp, pnew);
                if (kz == 0 || rs.ipin != 0) continue;

                float x = static_cast<float>(ix) - 0.5f + ran1(idum, rnd);
                if (ix == 0) x = ran1(idum, rnd);
                if (ix == g.nxmin1) x = static_cast<float>(g.nxmin1) - ran1(idum, rnd);
                const float y = static_cast<float>(jy) - 0.5f + ran1(idum, rnd);
                const float z = height_of_pressure(g, pp, kz, pnew);
                float pvpart = 0.0f;
                if (rs.mdomainfill == 2) {
                    pvpart = pv_at(g, f, x, y, z, 1);
                    if (ylat < 0.0f) pvpart = -pvpart;
                }
                if (!keep_particle(rs.mdomainfill, z, pvpart)) {
                    --jj;  // the slot is used again
                    continue;
                }
                const int nclass = uncertainty_class(ran1(idum, rnd));
                rd.numparticlecount += 1;
                const long slot = static_cast<long>(ps.numpart) + jj;
                if (slot > maxpart) continue;  // counted, reported below, never stored
                ps.xtra1(slot) = x;
                ps.ytra1(slot) = y;
                ps.ztra1(slot) = z;
                start_particle(rs, ps, static_cast<int>(slot), 0, rd.numparticlecount, nclass);
                const float xm = cm(ix, jy) / static_cast<float>(ncolumn);
                ps.xmass1(slot, 1) = rs.mdomainfill == 2 ? ozone_mass(xm, pvpart) : xm;
            }
            counts.numparttot += ncolumn;
            if (rs.ipin == 0) ps.numpart += jj;
        }
    }
    return counts;
}

// The boundary columns of the box: levels evenly spaced in pressure at which inflow enters,
// fewer than in the fill by `fractus`.
void boundary_columns(const met_grid& g, const met_fields& f, const ColumnMass& cm,
                      float npart1, float fractus, domain_fill& df) {
    const int nz = g.nz;
    const float colmasstotal = cm.total;
    float pp[nzmax + 1] = {};
    for (int jy = df.ny_sn[1]; jy <= df.ny_sn[2]; ++jy)
        for (int ix = df.nx_we[1]; ix <= df.nx_we[2]; ++ix) {
            const int ncolumn = nint(0.999f / fractus * npart1 * cm(ix, jy) / colmasstotal);
            if (ncolumn > maxcolumn) stop_text("maxcolumn too small");
            if (ncolumn == 0) continue;
            const bool west = ix == df.nx_we[1], east = ix == df.nx_we[2];
            const bool south = jy == df.ny_sn[1], north = jy == df.ny_sn[2];
            if (!(west || east || south || north)) continue;
            if (west) df.numcolumn_we(1, jy) = ncolumn;
            if (east) df.numcolumn_we(2, jy) = ncolumn;
            if (south) df.numcolumn_sn(1, ix) = ncolumn;
            if (north) df.numcolumn_sn(2, ix) = ncolumn;
            column_pressure(g, f, ix, jy, pp);
            const float deltacol = (pp[1] - pp[nz]) / static_cast<float>(ncolumn);
            float pnew = pp[1] + deltacol / 2.0f;
            for (int j = 1; j <= ncolumn; ++j) {
                pnew -= deltacol;
                const int kz = pressure_interval(g, pp, pnew);
                if (kz == 0) continue;
                const float z = height_of_pressure(g, pp, kz, pnew);
                if (west) boundary_level(df.zcolumn_we, df.acc_mass_we, 1, jy, j, z);
                if (east) boundary_level(df.zcolumn_we, df.acc_mass_we, 2, jy, j, z);
                if (south) boundary_level(df.zcolumn_sn, df.acc_mass_sn, 1, ix, j, z);
                if (north) boundary_level(df.zcolumn_sn, df.acc_mass_sn, 2, ix, j, z);
            }
        }
}

}  // namespace

void init_domainfill(const run_settings& rs, const run_paths& paths, const met_grid& g,
                     const met_fields& f, const point_mod& pt, release_dims& rd, domain_fill& df,
                     particle_slots& ps, random_state& rnd) {
    if (rd.numpoint < 1 || !pt.xpoint1.allocated()) no_release_box();

    // the fill box
    df.nx_we[1] = std::max(static_cast<int>(pt.xpoint1(1)), 0);
    df.nx_we[2] = std::min(static_cast<int>(pt.xpoint2(1)) + 1, g.nxmin1);
    df.ny_sn[1] = std::max(static_cast<int>(pt.ypoint1(1)), 0);
    df.ny_sn[2] = std::min(static_cast<int>(pt.ypoint2(1)) + 1, g.nymin1);
    df.gdomainfill = g.xglobal && g.sglobal && g.nglobal && df.nx_we[1] == 0 &&
                    df.nx_we[2] == g.nxmin1 && df.ny_sn[1] == 0 && df.ny_sn[2] == g.nymin1;
    if (g.xglobal) df.nx_we[2] = std::min(df.nx_we[2], g.nx - 2);
    if (df.gdomainfill && rs.ipin != 0) return;  // the particles come from the dump

    layout_boundary(df);

    const ColumnMass cm = column_masses(g, f, df);
    const float colmasstotal = cm.total;
    say("Atm. mass: ", colmasstotal);
    if (!(colmasstotal > 0.0f)) no_air_mass(colmasstotal);

    if (rs.ipin == 0) ps.numpart = 0;
    const float npart1 = static_cast<float>(pt.npart(1));
    const FillCounts counts = fill_columns(rs, g, f, df, cm, npart1, rd, ps, rnd);

    if (ps.numpart > maxpart)
        fatal_box({free_line("numpart too large: change source in init_atm_mass"),
                   free_line("numpart: ", ps.numpart, " maxpart: ", maxpart)});

    df.xmassperparticle =
        counts.numparttot > 0 ? colmasstotal / static_cast<float>(counts.numparttot) : 0.0f;

    // half cells drawn outside the grid at its edges
    const double xmaxg = g.nxmin1, ymaxg = g.nymin1;
    for (int i = 1; i <= ps.numpart; ++i)
        if (ps.xtra1(i) < 0.0 || ps.xtra1(i) >= xmaxg || ps.ytra1(i) < 0.0 || ps.ytra1(i) >= ymaxg)
            ps.itra1(i) = free_slot;

    float fractus = static_cast<float>(counts.numcolumn) / static_cast<float>(g.nz);
    say("Total number of particles at model start: ", ps.numpart);
    say("Maximum number of particles per column: ", counts.numcolumn);
    say("If ", fractus, " <1, better use more particles");
    fractus = 0.5f * std::sqrt(std::max(fractus, 1.0f));

    boundary_columns(g, f, cm, npart1, fractus, df);

    while (ps.numpart > 0 && ps.itra1(ps.numpart) == free_slot) --ps.numpart;

    if (rs.ipin == 1 && !df.gdomainfill) read_boundcond(paths, df);
}

void boundcond_domainfill(const run_settings& rs, const run_paths& paths, const met_grid& g,
                          const met_fields& f, const met_files& mf, release_dims& rd,
                          domain_fill& df, particle_slots& ps, random_state& rnd, int itime,
                          int loutend) {
    if (df.gdomainfill || !df.numcolumn_we.allocated()) return;

    // a box that closes around the globe has no western or eastern side
    const bool xclosed = g.xglobal && df.nx_we[2] == g.nx - 2;

    // particles that left the box
    const double ys = df.ny_sn[1], yn = df.ny_sn[2], xw = df.nx_we[1], xe = df.nx_we[2];
    for (int i = 1; i <= ps.numpart; ++i) {
        if (ps.itra1(i) != itime) continue;
        const double y = ps.ytra1(i), x = ps.xtra1(i);
        if (y > yn || y < ys) ps.itra1(i) = free_slot;
        if (!xclosed && (x < xw || x > xe)) ps.itra1(i) = free_slot;
    }

    // one per call: the slot search goes on
    Inflow in{rs, g, f, mf, rd, df, ps, rnd, itime, 0.0f, 0.0f, 0.0f};
    window_time_weights(mf, itime, in.dt1, in.dt2, in.dtt);

    if (!xclosed)
        for (int jy = df.ny_sn[1]; jy <= df.ny_sn[2]; ++jy)
            for (int k = 1; k <= 2; ++k)
                if (df.numcolumn_we(k, jy) > 0)
                    in.column(true, k, df.nx_we[k], jy, df.numcolumn_we(k, jy), df.zcolumn_we,
                              df.acc_mass_we, jy);
    for (int ix = df.nx_we[1]; ix <= df.nx_we[2]; ++ix)
        for (int k = 1; k <= 2; ++k)
            if (df.numcolumn_sn(k, ix) > 0)
                in.column(false, k, ix, df.ny_sn[k], df.numcolumn_sn(k, ix), df.zcolumn_sn,
                          df.acc_mass_sn, ix);

    if (rs.ipout > 0 && itime == loutend) write_boundcond(paths, df);
}

}  // namespace zx
