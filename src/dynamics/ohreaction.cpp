// Loss of species mass by reaction with OH. The climatology holds monthly mean OH on its own
// longitude-latitude-height grid and monthly mean J(O1D) on a 1-degree grid; the OH of an hour
// is the monthly OH scaled by the clear-sky J(O1D) of that hour's sun over its monthly mean, so
// that OH follows the diurnal cycle of its photochemical source. Each particle takes the OH of
// the nearest OH grid point, linear in time between the two hourly fields, and loses mass by
// first-order kinetics with the rate constant k(T) = C T^N exp(-D/T) of its species.
#include "dynamics/ohreaction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/dynamics.hpp"
#include "meteo/interpol.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

constexpr float smallnum = 1.1754944e-38f;
constexpr int nlonjr = 360, nlatjr = 180;

bool ascending(const FArray<float, 1>& v, int n) {
    for (int i = 2; i <= n; ++i)
        if (!(v(i) >= v(i - 1))) return false;
    return true;
}

// Reads the next record of the climatology, which must hold exactly `bytes` bytes.
void need_record(RecordReader& in, const std::string& file, int recno, const char* what,
                 int64_t bytes) {
    if (!in.next())
        input_error(file, 0,
                    "the file ends before record " + std::to_string(recno) + " (" + what + ")");
    if (static_cast<int64_t>(in.record().size()) != bytes)
        input_error(file, 0,
                    "record " + std::to_string(recno) + " (" + what + ") holds " +
                        std::to_string(in.record().size()) + " bytes, " + std::to_string(bytes) +
                        " expected");
}

void copy_floats(const RecordReader& in, float* dst, std::size_t n) {
    std::memcpy(dst, in.record().data(), n * sizeof(float));
}

// Hourly OH field s for Julian date jul of month `month`.
void compute_hourly(oh_mod& oh, int s, double jul, int month) {
    const int nx = oh.nxOH, ny = oh.nyOH, nz = oh.nzOH;
    // nearest photolysis grid point of every OH longitude and latitude
    std::vector<int> ijx(nx + 1), jjy(ny + 1);
    for (int ix = 1; ix <= nx; ++ix)
        ijx[ix] = nearest_index(&oh.lonjr[1], nlonjr, false, oh.lonOH(ix));
    for (int jy = 1; jy <= ny; ++jy)
        jjy[jy] = nearest_index(&oh.latjr[1], nlatjr, false, oh.latOH(jy));
    // J(O1D) of the hour and its monthly mean at every OH column
    std::vector<float> jrate(static_cast<std::size_t>(nx) * ny), javg(jrate.size());
    for (int jy = 1; jy <= ny; ++jy)
        for (int ix = 1; ix <= nx; ++ix) {
            const std::size_t k = static_cast<std::size_t>(jy - 1) * nx + (ix - 1);
            jrate[k] = photo_o1d(zenithangle(oh.latOH(jy), oh.lonOH(ix), jul));
            javg[k] = oh.jrate_average(ijx[ix], jjy[jy], month);
        }
    for (int kz = 1; kz <= nz; ++kz)
        for (int jy = 1; jy <= ny; ++jy)
            for (int ix = 1; ix <= nx; ++ix) {
                const std::size_t k = static_cast<std::size_t>(jy - 1) * nx + (ix - 1);
                oh.OH_hourly(ix, jy, kz, s) =
                    javg[k] > 0.0f ? oh.OH_field(ix, jy, kz, month) * jrate[k] / javg[k] : 0.0f;
            }
}

int month_of(double jul) {
    int ymd = 0, hms = 0;
    caldate(jul, ymd, hms);
    return (ymd % 10000) / 100;
}

}  // namespace

std::string oh_file_path(const run_settings& set) {
    return rtrim(set.ohfields_path) + oh_file_name;
}

int nearest_index(const float* v, int n, bool ascending, float x) {
    if (n <= 1) return 1;
    if (!ascending) {
        int best = 0;
        float dbest = std::fabs(v[0] - x);
        for (int i = 1; i < n; ++i) {
            const float d = std::fabs(v[i] - x);
            if (d < dbest) {
                dbest = d;
                best = i;
            }
        }
        return best + 1;
    }
    // first entry not below x; the nearest is it or the one before, ties to the lower index
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (v[mid] < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best;
    if (lo == n)
        best = n - 1;
    else if (lo > 0 && std::fabs(v[lo - 1] - x) <= std::fabs(v[lo] - x))
        best = lo - 1;
    else
        best = lo;
    while (best > 0 && std::fabs(v[best - 1] - x) == std::fabs(v[best] - x)) --best;
    return best + 1;
}

float zenithangle(float ylat, float xlon, double jul) {
    constexpr float pi = 3.1415927f;
    int ymd = 0, hms = 0;
    caldate(jul, ymd, hms);
    const int iy = ymd / 10000;
    const int mm = (ymd % 10000) / 100;
    const int id = ymd % 100;
    const int ihour = hms / 10000;
    const int imin = (hms % 10000) / 100;

    int ndaynum = 31 * (mm - 1) + id;
    if (mm >= 3) {
        ndaynum -= static_cast<int>(0.4f * static_cast<float>(mm) + 2.3f);
        if (iy % 4 == 0) ndaynum += 1;
    }
    const float rnum = static_cast<float>(ndaynum) * 6.2831855f / 365.0f;
    const float dekl = 0.396f - 22.97f * std::cos(rnum) + 3.631f * std::sin(rnum) -
                       0.389f * std::cos(2.0f * rnum) + 0.038f * std::sin(2.0f * rnum) -
                       0.158f * std::cos(3.0f * rnum) + 0.077f * std::sin(3.0f * rnum);
    const float eq = 0.003f - 7.343f * std::sin(rnum) - 9.47f * std::sin(2.0f * rnum) -
                     0.329f * std::sin(3.0f * rnum) - 0.196f * std::sin(4.0f * rnum) +
                     0.552f * std::cos(rnum) - 3.02f * std::cos(2.0f * rnum) -
                     0.076f * std::cos(3.0f * rnum) - 0.125f * std::cos(4.0f * rnum);
    const float ttime = static_cast<float>(ihour) + static_cast<float>(imin) / 60.0f +
                        eq / 60.0f + xlon / 15.0f - 12.0f;
    const float rad = pi / 180.0f;
    float sinsol = std::sin(ylat * rad) * std::sin(dekl * rad) +
                   std::cos(ylat * rad) * std::cos(dekl * rad) * std::cos(ttime * pi / 12.0f);
    // rounding may carry the sine a hair beyond +-1 at the subsolar point or its antipode
    sinsol = std::max(-1.0f, std::min(1.0f, sinsol));
    return 90.0f - std::asin(sinsol) * 180.0f / pi;
}

float photo_o1d(float sza) {
    constexpr float pi = 3.1415927f;
    static const float zangle[11] = {0.0f,  10.0f, 20.0f, 30.0f, 40.0f,    50.0f,
                                     60.0f, 70.0f, 78.0f, 86.0f, 90.0001f};
    static const float fact_photo[11] = {0.004616f, 0.004478f, 0.004131f, 0.003583f,
                                         0.002867f, 0.002081f, 0.001235f, 0.0005392f,
                                         0.00022f,  0.0001302f, 0.0000902f};
    if (!(sza < 90.0f)) return 0.0f;  // night (and an undefined angle)
    int iz = 0;  // 0-based: the highest node of 0..9 not above sza
    for (int i = 0; i < 10; ++i)
        if (sza >= zangle[i]) iz = i;
    const float rad = pi / 180.0f;
    const float z1 = 1.0f / std::cos(zangle[iz] * rad);
    const float z2 = 1.0f / std::cos(zangle[iz + 1] * rad);
    const float zg = 1.0f / std::cos(sza * rad);
    const float f1 = std::log(fact_photo[iz]);
    const float f2 = std::log(fact_photo[iz + 1]);
    const float photo_no2 = 0.0145f * std::exp(-0.4f / std::cos(sza * rad));
    return std::exp((zg - z1) / (z2 - z1) * (f2 - f1) + f1) * photo_no2;
}

void readohfield(oh_mod& oh, const run_settings& set) {
    const std::string file = oh_file_path(set);
    RecordReader in;
    if (!in.open(file)) fatal_box({" Cannot read binary OH fields in " + file});

    auto read_int = [&](int recno, const char* what) {
        need_record(in, file, recno, what, 4);
        return in.i4();
    };
    const int nx = read_int(1, "number of OH longitudes");
    const int ny = read_int(2, "number of OH latitudes");
    const int nz = read_int(3, "number of OH levels");
    say(nx, ny, nz);
    if (nx < 1 || ny < 1 || nz < 1)
        input_error(file, 0,
                    "the OH grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                        std::to_string(nz) + " points is empty");
    // the fields need 56 bytes per grid point: refuse sizes the file cannot hold before any
    // memory is laid out for them
    const int64_t npts = static_cast<int64_t>(nx) * ny * nz;
    std::error_code ec;
    const auto fsize = static_cast<int64_t>(std::filesystem::file_size(file, ec));
    if (ec || npts > fsize / 56)
        input_error(file, 0,
                    "the OH grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                        std::to_string(nz) + " points does not fit the file's " +
                        std::to_string(fsize) + " bytes");

    oh.nxOH = nx;
    oh.nyOH = ny;
    oh.nzOH = nz;
    oh.lonOH.allocate(Bounds{1, nx});
    oh.latOH.allocate(Bounds{1, ny});
    oh.altOH.allocate(Bounds{1, nz});
    oh.altOHtop.allocate(Bounds{1, nz});
    oh.OH_field.allocate(Bounds{1, nx}, Bounds{1, ny}, Bounds{1, nz}, Bounds{1, 12});
    oh.OH_hourly.allocate(Bounds{1, nx}, Bounds{1, ny}, Bounds{1, nz}, Bounds{1, 2});
    oh.jrate_average.allocate(Bounds{1, nlonjr}, Bounds{1, nlatjr}, Bounds{1, 12});

    need_record(in, file, 4, "photolysis-grid longitudes", 4 * nlonjr);
    copy_floats(in, &oh.lonjr[1], nlonjr);
    need_record(in, file, 5, "photolysis-grid latitudes", 4 * nlatjr);
    copy_floats(in, &oh.latjr[1], nlatjr);
    need_record(in, file, 6, "monthly mean J(O1D)", int64_t{4} * nlonjr * nlatjr * 12);
    copy_floats(in, oh.jrate_average.data(), oh.jrate_average.size());
    need_record(in, file, 7, "OH grid longitudes", int64_t{4} * nx);
    copy_floats(in, oh.lonOH.data(), nx);
    need_record(in, file, 8, "OH grid latitudes", int64_t{4} * ny);
    copy_floats(in, oh.latOH.data(), ny);
    need_record(in, file, 9, "OH grid longitudes", int64_t{4} * nx);  // these are kept
    copy_floats(in, oh.lonOH.data(), nx);
    need_record(in, file, 10, "OH level heights", int64_t{4} * nz);
    copy_floats(in, oh.altOH.data(), nz);
    need_record(in, file, 11, "monthly mean OH", 48 * npts);
    copy_floats(in, oh.OH_field.data(), oh.OH_field.size());
    need_record(in, file, 12, "hourly OH", 8 * npts);
    copy_floats(in, oh.OH_hourly.data(), oh.OH_hourly.size());
    in.close();

    oh.lonOH_ascending = ascending(oh.lonOH, nx);
    oh.latOH_ascending = ascending(oh.latOH, ny);
}

void gethourlyoh(const com_mod& c, oh_mod& oh, int itime) {
    if (!oh.OH_field.allocated()) return;  // no climatology read
    const int ld = c.ldirect;
    const float t = static_cast<float>(ld * itime);
    const float t1 = static_cast<float>(ld * oh.memOHtime[1]);
    const float t2 = static_cast<float>(ld * oh.memOHtime[2]);

    if (t1 <= t && t < t2) return;
    if (oh.memOHtime[2] != 0 && t >= t2) {
        oh.memOHtime[1] = oh.memOHtime[2];
        oh.memOHtime[2] += 3600 * ld;
        for (int kz = 1; kz <= oh.nzOH; ++kz)
            for (int jy = 1; jy <= oh.nyOH; ++jy)
                for (int ix = 1; ix <= oh.nxOH; ++ix)
                    oh.OH_hourly(ix, jy, kz, 1) = oh.OH_hourly(ix, jy, kz, 2);
        const double jul2 = c.bdate + static_cast<double>(oh.memOHtime[2]) / 86400.0;
        compute_hourly(oh, 2, jul2, month_of(jul2));
    } else {
        oh.memOHtime[1] = 0;
        oh.memOHtime[2] = 3600 * ld;
        const double jul1 = c.bdate;
        const double jul2 =
            c.bdate + static_cast<double>(ld) * static_cast<double>(1.0f / 24.0f);
        compute_hourly(oh, 1, jul1, month_of(jul1));
        compute_hourly(oh, 2, jul2, month_of(jul2));
    }
}

void ohreaction(Model& m, int itime, int ltsample, int loutnext) {
    (void)loutnext;
    com_mod& c = m.com;
    oh_mod& oh = m.oh;
    if (!oh.OH_hourly.allocated()) return;  // no climatology read
    const int nzoh = oh.nzOH;

    // upper edges of the OH levels: half-way to the level above, the top one as far above its
    // level as half the distance to the level below
    for (int k = 1; k < nzoh; ++k) oh.altOHtop(k) = 0.5f * (oh.altOH(k) + oh.altOH(k + 1));
    oh.altOHtop(nzoh) = nzoh >= 2 ? oh.altOH(nzoh) + 0.5f * (oh.altOH(nzoh) - oh.altOH(nzoh - 1))
                                  : oh.altOH(nzoh);
    const bool alt_ascending = ascending(oh.altOHtop, nzoh);

    const int interp_time = static_cast<int>(
        std::lround(static_cast<float>(itime) - 0.5f * static_cast<float>(ltsample)));
    const long d1 = std::labs(static_cast<long>(c.memtime[1]) - interp_time);
    const long d2 = std::labs(static_cast<long>(c.memtime[2]) - interp_time);
    const int mind = d1 < d2 ? c.memind[1] : c.memind[2];

    const float dtoh = static_cast<float>(oh.memOHtime[2] - oh.memOHtime[1]);
    const float tfrac_num = static_cast<float>(itime - oh.memOHtime[1]);
    const float abs_lt = static_cast<float>(std::abs(ltsample));

    bool any_species = false;
    for (int k = 1; k <= c.nspec; ++k) any_species = any_species || c.ohcconst[k] > 0.0f;
    if (!any_species) return;

    const int nz = c.nz;
    const float* lon = oh.lonOH.data();
    const float* lat = oh.latOH.data();
    const float* alt = oh.altOHtop.data();
    for (int jpart = 1; jpart <= c.numpart; ++jpart) {
        if (c.itra1(jpart) == free_slot) continue;
        const double xt = c.xtra1(jpart), yt = c.ytra1(jpart);
        const float zt = c.ztra1(jpart);
        // mother grid (this build has no nested meteorology); keep to the stored columns
        const int ix = std::clamp(static_cast<int>(xt), 0, nxmax - 1);
        const int jy = std::clamp(static_cast<int>(yt), 0, nymax - 1);
        const int above = level_above(c, zt);
        int indz = above <= nz ? above - 1 : nz - 1;
        indz = std::max(indz, 1);

        float xlon = static_cast<float>(c.xlon0 + xt * c.dx);
        if (xlon > 180.0f) xlon -= 360.0f;
        const float ylat = static_cast<float>(c.ylat0 + yt * c.dy);

        const int ohx = nearest_index(lon, oh.nxOH, oh.lonOH_ascending, xlon);
        const int ohy = nearest_index(lat, oh.nyOH, oh.latOH_ascending, ylat);
        const int ohz = nearest_index(alt, nzoh, alt_ascending, zt);

        const float h1 = oh.OH_hourly(ohx, ohy, ohz, 1);
        const float h2 = oh.OH_hourly(ohx, ohy, ohz, 2);
        const float oh_average = dtoh != 0.0f ? h1 + (h2 - h1) * tfrac_num / dtoh : h1;
        if (!(oh_average > smallnum)) continue;

        const float temp = c.tt(ix, jy, indz, mind);
        if (!(temp > 0.0f)) continue;  // no temperature field: no rate constant
        for (int k = 1; k <= c.nspec; ++k) {
            if (!(c.ohcconst[k] > 0.0f)) continue;
            const float ohrate = c.ohcconst[k] * std::pow(temp, c.ohnconst[k]) *
                                 std::exp(-c.ohdconst[k] / temp) * oh_average;
            const float restmass = c.xmass1(jpart, k) * std::exp(-ohrate * abs_lt);
            c.xmass1(jpart, k) = restmass > smallnum ? restmass : 0.0f;
        }
    }
}

}  // namespace zx
