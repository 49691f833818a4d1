// Work arrays of one file read and the chain that fills one storage slot from one file.
#include "meteo/meteo.hpp"
#include "shared/errors.hpp"

namespace zx {

MetWork::MetWork() {
    const Bounds X{0, nxmax - 1}, Y{0, nymax - 1}, Z{1, nuvzmax};
    for (auto* f : {&uuh, &vvh, &wwh, &pvh, &uvzlev, &wzlev, &rhoh, &prsh, &pinmconv, &ppml, &ppmk})
        f->allocate(X, Y, Z);
    for (auto* f : {&ewss, &nsss, &tlev1, &ulev1, &vlev1, &qvh2}) f->allocate(X, Y);
    zsec4.assign(263536, 0.0f);
}

void readwind_and_process(Model& m, int indj, int n, MetKind metdata_format, MetWork& w) {
    if (metdata_format != MetKind::ncep && metdata_format != MetKind::ecmwf)
        stop_text("READWIND: unknown kind of meteorological fields " +
                  std::to_string(static_cast<int>(metdata_format)));
    // The valid time of the file in this slot selects the season of the deposition velocities.
    if (indj >= 1 && indj < static_cast<int>(m.com.wftime.size()))
        m.com.memwftime[static_cast<std::size_t>(n)] = m.com.wftime[static_cast<std::size_t>(indj)];
    if (metdata_format == MetKind::ncep) {
        readwind_gfs(m.com, m.com, m.com, m.com, indj, n, w);
        calcpar(m.com, m.com, m.com, m.com, m.com, m.com, n, w, metdata_format);
        verttransform_gfs(m.com, m.com, n, w);
    } else {
        readwind_ecmwf(m.com, m.com, m.com, m.com, indj, n, w);
        calcpar(m.com, m.com, m.com, m.com, m.com, m.com, n, w, metdata_format);
        verttransform_ecmwf(m.com, m.com, n, w);
    }
}

}  // namespace zx
