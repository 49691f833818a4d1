// mkoh: writes an OH climatology "OH_FIELDS/OH_variables.bin" for tests and examples from an
// analytic atmosphere.
//
//   mkoh --out DIR [--mean OH]
//
// The monthly mean J(O1D) on the 1-degree photolysis grid is the daily mean of the model's own
// clear-sky photolysis rate over the solar day of the 15th of each month, so the hourly OH that
// the model derives from it averages back to the monthly field over a day.
//
// Monthly mean OH (molecules/cm3) on a 5 x 4 degree grid with 7 levels follows the
// photochemical source: proportional to the daily mean J(O1D) of the latitude and month,
// weighted towards the humid tropics by 0.3 + 0.7 cos^2(lat), with a broad maximum in the lower
// free troposphere around 3 km; polar night has no OH. The field is scaled so that its
// air-mass weighted mean over the globe, the levels and the year is OH (default 1.0e6
// molecules/cm3; methyl-chloroform budgets give 0.94e6 (Prinn et al., 2001), the climatology
// of Spivakovsky et al. (2000) 1.16e6).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/dates.hpp"
#include "dynamics/ohreaction.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace {

constexpr int nlonjr = 360, nlatjr = 180;
constexpr int nxoh = 72, nyoh = 46, nzoh = 7;
constexpr float altoh[nzoh] = {500.0f, 1500.0f, 2500.0f, 4000.0f, 6000.0f, 9000.0f, 13000.0f};

void usage() {
    std::fprintf(stderr, "usage: mkoh --out DIR [--mean OH]\n");
    std::exit(2);
}

// Daily mean clear-sky J(O1D) (1/s) at latitude lat on the 15th of month `month` (a year
// without leap day), from 144 ten-minute samples at longitude 0.
float daily_mean_j(float lat, int month) {
    const double day = zx::juldate(20010000 + month * 100 + 15, 0);
    double sum = 0.0;
    const int n = 144;
    for (int i = 0; i < n; ++i)
        sum += zx::photo_o1d(zx::zenithangle(lat, 0.0f, day + (i + 0.5) / n));
    return static_cast<float>(sum / n);
}

// Shape of the OH profile with height (m): a broad maximum in the lower free troposphere.
double vertical_shape(double z) {
    const double a = (z - 3000.0) / 2500.0;
    return 1.0 + 0.4 * std::exp(-a * a);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    double mean = 1.0e6;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--mean" && i + 1 < argc)
            mean = std::atof(argv[++i]);
        else
            usage();
    }
    if (out.empty() || !(mean > 0.0)) usage();

    try {
        // photolysis grid and its monthly means, the same at every longitude
        std::vector<float> lonjr(nlonjr), latjr(nlatjr);
        for (int i = 0; i < nlonjr; ++i) lonjr[i] = -179.5f + static_cast<float>(i);
        for (int j = 0; j < nlatjr; ++j) latjr[j] = -89.5f + static_cast<float>(j);
        std::vector<float> jzonal(static_cast<std::size_t>(nlatjr) * 12);
        float jmax = 0.0f;
        for (int mth = 1; mth <= 12; ++mth)
            for (int j = 0; j < nlatjr; ++j) {
                const float v = daily_mean_j(latjr[j], mth);
                jzonal[static_cast<std::size_t>(mth - 1) * nlatjr + j] = v;
                jmax = std::max(jmax, v);
            }
        std::vector<float> jrate(static_cast<std::size_t>(nlonjr) * nlatjr * 12);
        for (int mth = 1; mth <= 12; ++mth)
            for (int j = 0; j < nlatjr; ++j)
                for (int i = 0; i < nlonjr; ++i)
                    jrate[(static_cast<std::size_t>(mth - 1) * nlatjr + j) * nlonjr + i] =
                        jzonal[static_cast<std::size_t>(mth - 1) * nlatjr + j];

        // OH grid
        std::vector<float> lonoh(nxoh), latoh(nyoh);
        for (int i = 0; i < nxoh; ++i) lonoh[i] = -180.0f + 5.0f * static_cast<float>(i);
        for (int j = 0; j < nyoh; ++j) latoh[j] = -90.0f + 4.0f * static_cast<float>(j);

        // unscaled field and its air-mass weighted mean (weights: area and density)
        const double pi = 3.14159265358979323846;
        std::vector<double> raw(static_cast<std::size_t>(nxoh) * nyoh * nzoh * 12);
        double wsum = 0.0, vsum = 0.0;
        for (int mth = 1; mth <= 12; ++mth)
            for (int kz = 0; kz < nzoh; ++kz)
                for (int jy = 0; jy < nyoh; ++jy) {
                    const double lat = latoh[jy];
                    const int jj = zx::nearest_index(latjr.data(), nlatjr, true, latoh[jy]) - 1;
                    const double jrel = jzonal[static_cast<std::size_t>(mth - 1) * nlatjr + jj] / jmax;
                    const double cl = std::cos(lat * pi / 180.0);
                    const double v = jrel * (0.3 + 0.7 * cl * cl) * vertical_shape(altoh[kz]);
                    const double w = std::max(cl, 0.0) * std::exp(-altoh[kz] / 8000.0);
                    for (int ix = 0; ix < nxoh; ++ix) {
                        raw[((static_cast<std::size_t>(mth - 1) * nzoh + kz) * nyoh + jy) * nxoh + ix] = v;
                        wsum += w;
                        vsum += w * v;
                    }
                }
        const double scale = mean / (vsum / wsum);
        std::vector<float> ohfield(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) ohfield[k] = static_cast<float>(raw[k] * scale);
        std::vector<float> ohhourly(static_cast<std::size_t>(nxoh) * nyoh * nzoh * 2, 0.0f);

        const std::string dir = out + "/OH_FIELDS";
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/OH_variables.bin";
        zx::RecordWriter w;
        if (!w.open(file)) {
            std::fprintf(stderr, "mkoh: cannot create %s\n", file.c_str());
            return 1;
        }
        w.write(zx::Record().i4(nxoh));
        w.write(zx::Record().i4(nyoh));
        w.write(zx::Record().i4(nzoh));
        w.write(zx::Record().r4s(lonjr.data(), lonjr.size()));
        w.write(zx::Record().r4s(latjr.data(), latjr.size()));
        w.write(zx::Record().r4s(jrate.data(), jrate.size()));
        w.write(zx::Record().r4s(lonoh.data(), lonoh.size()));
        w.write(zx::Record().r4s(latoh.data(), latoh.size()));
        w.write(zx::Record().r4s(lonoh.data(), lonoh.size()));
        w.write(zx::Record().r4s(altoh, nzoh));
        w.write(zx::Record().r4s(ohfield.data(), ohfield.size()));
        w.write(zx::Record().r4s(ohhourly.data(), ohhourly.size()));
        w.close();
        std::printf("%s: OH grid %d x %d x %d, mean OH %.3g molecules/cm3\n", file.c_str(), nxoh,
                    nyoh, nzoh, mean);
    } catch (const zx::StopRun& s) {
        zx::print_stop(s);
        return s.status;
    }
    return 0;
}
