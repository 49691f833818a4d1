// Compact particle positions of the quasi-Lagrangian mode: every particle of the fixed window
// 140 W - 60 E, north of 10 N that carries mass, with its running number, longitude (1/180
// degree), latitude (1/360 degree) and height above sea level (m), packed into 10 bytes.
#include <cmath>
#include <cstdint>
#include <string>

#include "shared/dates.hpp"
#include "output/output_files.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

inline int16_t nint16(float x) { return static_cast<int16_t>(std::lround(x)); }

}  // namespace

void partoutput_short(const run_settings& set, const run_paths& paths, const met_grid& grid,
                      const met_fields& met, const particle_slots& store, int itime) {
    const std::string file = paths.path[2] + "shortposit_" + outio::date_stamp(set, itime);

    Record body;
    int32_t numshortout = 0;
    for (int i = 1; i <= store.numpart; ++i) {
        if (store.itra1(i) != itime) continue;
        const double xt = store.xtra1(i), yt = store.ytra1(i);
        float xlon = static_cast<float>(grid.xlon0 + xt * grid.dx);
        const float ylat = static_cast<float>(grid.ylat0 + yt * grid.dy);
        if (xlon > 180.0f) xlon -= 360.0f;
        if (xlon < -180.0f) xlon += 360.0f;
        if (!(xlon > -140.0f && xlon < 60.0f && ylat > 10.0f && store.xmass1(i, 1) > 0.0f))
            continue;

        // ground height at the particle; the column and row beyond keep to the stored grid
        const int ix = static_cast<int>(xt), jy = static_cast<int>(yt);
        const int ixp = ix + 1 > nxmax - 1 ? ix : ix + 1;
        const int jyp = jy + 1 > nymax - 1 ? jy : jy + 1;
        const float ddx = static_cast<float>(xt - ix), ddy = static_cast<float>(yt - jy);
        const float rddx = 1.0f - ddx, rddy = 1.0f - ddy;
        const float topo = rddx * rddy * met.oro(ix, jy) + ddx * rddy * met.oro(ixp, jy) +
                           rddx * ddy * met.oro(ix, jyp) + ddx * ddy * met.oro(ixp, jyp);

        float zlim = store.ztra1(i) + topo;
        if (!(zlim <= 32766.0f)) zlim = 32766.0f;  // also a height that is not a number
        ++numshortout;
        body.i4(store.npoint(i))
            .i2(nint16(xlon * 180.0f))
            .i2(nint16(ylat * 360.0f))
            .i2(nint16(zlim));
    }

    RecordWriter w;
    if (!w.open(file)) input_error(file, 0, "cannot be created for the particle positions");
    w.write(Record().i4(itime));
    w.write(Record().i4(numshortout));
    w.write(body);
    w.close();
}

}  // namespace zx
