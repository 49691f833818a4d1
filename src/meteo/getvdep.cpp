// Dry-deposition velocity of every species in one grid cell: a resistance model for gases
// (aerodynamic, quasi-laminar sublayer and bulk surface resistance, averaged over the land-use
// classes of the cell), settling plus diffusion through the sublayer for aerosols, a prescribed
// velocity for the others.
#include <algorithm>
#include <cmath>

#include "shared/dates.hpp"
#include "meteo/meteo.hpp"

namespace zx {

namespace {
constexpr float href = 15.0f;  // reference height of the aerodynamic resistance (m)
constexpr float pr = 0.72f;    // Prandtl number of air
constexpr float eps = 1e-5f;
constexpr int class_snow = 12;  // snow and ice
}  // namespace

int seasonal_category(double jul, float ylat) {
    // the southern hemisphere is half a year ahead
    if (ylat < 0.0f) jul = jul + 182.0;
    int yyyymmdd = 0, hhmiss = 0;
    caldate(jul, yyyymmdd, hhmiss);
    const int mmdd = yyyymmdd - 10000 * (yyyymmdd / 10000);
    if (ylat > -20.0f && ylat < 20.0f) return 1;  // tropics: always lush vegetation
    if (mmdd >= 1201 || mmdd <= 301) return 4;    // winter
    if (mmdd >= 1101 || mmdd <= 331) return 3;    // late autumn (and early spring)
    if (mmdd >= 401 && mmdd <= 515) return 5;     // transitional spring
    if (mmdd >= 516 && mmdd <= 915) return 1;     // midsummer
    return 2;                                     // autumn
}

float raerod(float l, float ust, float z0) {
    float l1 = l, l2 = l;
    return (std::log(href / z0) - psih(href, l1) + psih(z0, l2)) / (karman * ust);
}

void getrb(int nc, float ustar, float nyl, float diffh2o, const float* reldiff, float* rb) {
    for (int ks = 1; ks <= nc; ++ks) {
        if (reldiff[ks] > 0.0f) {
            const float schmidt = nyl / diffh2o * reldiff[ks];
            rb[ks] = 2.0f * std::pow(schmidt / pr, 0.67f) / (karman * ustar);
        }
    }
}

// Bulk surface resistance from the stomatal, mesophyll, upper-canopy, lower-canopy and ground
// resistances of the land-use classes, with their corrections for radiation, temperature, dew
// and rain: Wesely, M. L. (1989), Atmospheric Environment 23, 1293-1304.
void getrc(const species_table& spec, const land_surface& land, int nc, int i, int j, float t,
           float gr, float rh, float rr, float* rc) {
    // stomata: closed outside 0..40 degrees Celsius
    float rs;
    if (t > 0.0f && t < 40.0f) {
        const float g = 200.0f / (gr + 0.1f);
        rs = land.ri(i, j) * (1.0f + g * g) * (400.0f / (t * (40.0f - t)));
    } else {
        rs = 1e25f;
    }
    // wet surface
    if (rh > 0.9f || rr > 0.0f) rs = 3.0f * rs;
    const float rdc = 100.0f * (1.0f + 1000.0f / (gr + 10.0f));
    const float corr = 1000.0f * std::exp(-t - 4.0f);

    for (int ks = 1; ks <= nc; ++ks) {
        if (!(spec.reldiff[ks] > 0.0f)) continue;
        const float rsm = rs * spec.reldiff[ks] + spec.rm[ks];
        float rluc = land.rlu(ks, i, j) + corr;
        const float rclc = land.rcl(ks, i, j) + corr;
        const float rgsc = land.rgs(ks, i, j) + corr;
        if (rr > 0.0f) {
            const float rluo = 1.0f / (1.0f / 1000.0f + 1.0f / (3.0f * rluc));
            rluc = 1.0f / (1.0f / (3.0f * rluc) + 1e-7f * spec.henry[ks] + spec.f0[ks] / rluo);
        } else if (rh > 0.9f) {
            const float rluo = 1.0f / (1.0f / 3000.0f + 1.0f / (3.0f * rluc));
            rluc = 1.0f / (1.0f / (3.0f * rluc) + 1e-7f * spec.henry[ks] + spec.f0[ks] / rluo);
        }
        float r = 1.0f /
                  (1.0f / rsm + 1.0f / rluc + 1.0f / (rdc + rclc) + 1.0f / (land.rac(i, j) + rgsc));
        rc[ks] = std::max(r, 10.0f);
    }
}

// Aerosol deposition velocity per size class, vset + 1/(ra + rb + ra rb vset), with the
// sublayer resistance rdp = 1/((Sc^(-2/3) + 10^(-3/St)) u*) of Brownian diffusion and inertial
// impaction: Seinfeld, J. H. and Pandis, S. N. (1998), Atmospheric Chemistry and Physics,
// Wiley, New York, chapter 19.
void partdep(int nc, const float* density, const FArray<float, 2>& fract,
             const FArray<float, 2>& schmi, const FArray<float, 2>& vset, float ra, float ustar,
             float nyl, float* vdep) {
    for (int ks = 1; ks <= nc; ++ks) {
        if (!(density[ks] > 0.0f)) continue;
        for (int k = 1; k <= ni; ++k) {
            float vdepk = vset(ks, k);
            if (ustar > eps) {
                const float stokes = vset(ks, k) / 9.81f * ustar * ustar / nyl;
                const float alpha = -3.0f / stokes;
                float rdp;
                if (-alpha >= 5.0f)
                    rdp = 1.0f / (schmi(ks, k) * ustar);
                else
                    rdp = 1.0f / ((std::pow(10.0f, alpha) + schmi(ks, k)) * ustar);
                vdepk = vset(ks, k) + 1.0f / (ra + rdp + ra * rdp * vset(ks, k));
            }
            vdep[ks] = vdep[ks] + vdepk * fract(ks, k);
        }
    }
}

void getvdep(const run_settings& set, const met_files& files, const met_grid& grid,
             const met_fields& met, const species_table& spec, const land_surface& land, int n,
             int ix, int jy, float ust, float temp, float pa, float l, float gr, float rh, float rr,
             float snow, float* vdepo) {
    getvdep(set, files, grid, met, spec, land, land.z0, n, ix, jy, ust, temp, pa, l, gr, rh, rr,
            snow, vdepo);
}

void getvdep(const run_settings& set, const met_files& files, const met_grid& grid,
             const met_fields& met, const species_table& spec, const land_surface& land,
             const std::array<float, numclass + 1>& z0, int n, int ix, int jy, float ust,
             float temp, float pa, float l, float gr, float rh, float rr, float snow,
             float* vdepo) {
    // Season of the cell, from the valid time of the fields and the hemisphere
    const double jul =
        set.bdate + static_cast<double>(files.memwftime[static_cast<std::size_t>(n)]) / 86400.0;
    const float ylat = static_cast<float>(jy) * grid.dy + grid.ylat0;
    const int lseason = seasonal_category(jul, ylat);

    // Air properties: diffusivity of water vapour, dynamic and kinematic viscosity
    const float tc = temp - 273.15f;
    const float diffh2o = 2.11e-5f * std::pow(temp / 273.15f, 1.94f) * (101325.0f / pa);
    float myl;
    if (tc >= 0.0f)
        myl = (1.718f + 0.0049f * tc) * 1e-5f;
    else
        myl = (1.718f + 0.0049f * tc - 1.2e-5f * tc * tc) * 1e-5f;
    const float rhoa = pa / (287.0f * temp);
    const float nyl = myl / rhoa;

    // Quasi-laminar resistance of the gases
    const int nc = std::min(spec.nspec, maxspec);
    float rb[maxspec + 1] = {}, rc[maxspec + 1] = {};
    for (int ks = 1; ks <= nc; ++ks) vdepo[ks] = 0.0f;
    getrb(nc, ust, nyl, diffh2o, spec.reldiff.data(), rb);

    // Land use of the cell; snow cover makes the whole cell snow and ice
    float slanduse[numclass + 1];
    for (int i = 1; i <= numclass; ++i)
        slanduse[i] = snow > 0.001f ? (i == class_snow ? 1.0f : 0.0f) : met.xlanduse(ix, jy, i);

    // Gases: aerodynamic, quasi-laminar and surface resistance in series, class by class
    float raquer = 0.0f;
    for (int i = 1; i <= numclass; ++i) {
        if (!(slanduse[i] > eps)) continue;
        const float ra = raerod(l, ust, z0[static_cast<std::size_t>(i)]);
        raquer = raquer + ra * slanduse[i];
        getrc(spec, land, nc, lseason, i, tc, gr, rh, rr, rc);
        for (int ks = 1; ks <= nc; ++ks) {
            if (!(spec.reldiff[ks] > 0.0f)) continue;
            float vd = ra + rb[ks] + rc[ks];
            vd = vd > 0.0f ? 1.0f / vd : 9.999f;
            vdepo[ks] = vdepo[ks] + vd * slanduse[i];
        }
    }

    // Particles: deposition velocities from the mean aerodynamic resistance
    partdep(nc, spec.density.data(), spec.fract, spec.schmi, spec.vset, raquer, ust, nyl, vdepo);

    // A species with a prescribed deposition velocity takes it as it stands
    for (int ks = 1; ks <= nc; ++ks)
        if (spec.reldiff[ks] < 0.0f && spec.density[ks] < 0.0f && spec.dryvel[ks] > 0.0f)
            vdepo[ks] = spec.dryvel[ks];
}

}  // namespace zx
