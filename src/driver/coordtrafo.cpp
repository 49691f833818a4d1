// Release boxes from degrees to units of the meteorological grid; boxes on grids that reach a
// pole are kept just inside the polar row, points outside the domain are removed.
#include <cmath>
#include <limits>
#include <string>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Converts the corners of the release boxes in place from degrees to grid units, then scans the
// boxes, pulls edges at a pole slightly inward and deletes boxes with a corner outside the grid. A
// deletion closes the gap in the arrays of p and in the comments, lowers numpoint and starts the
// scan again. The run stops if there is no box at the start or none is left at the end.
[[noreturn]] void no_release_box() {
    fatal_box({free_line(" ZEPHYRAX MODEL SUBROUTINE COORDTRAFO: ERROR ! "),
               free_line(" NO PARTICLE RELEASES ARE DEFINED!"),
               free_line(" CHECK FILE RELEASES...")});
}

// Gap between v and the next larger single-precision number.
float spacing(float v) {
    // Zero yields the smallest normal number, not the much smaller subnormal step that nextafter
    // would give.
    if (v == 0.0f) return std::numeric_limits<float>::min();
    const float a = std::fabs(v);
    return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

}  // namespace

void coordtrafo(point_mod& p, release_dims& rel, const met_grid& grid, const species_table& spec) {
    if (rel.numpoint == 0) no_release_box();
    // Slot maxpoint + 1 must exist because the removal notice reads it for points numbered above
    // maxpoint.
    if (rel.compoint.size() < maxpoint + 2) rel.compoint.resize(maxpoint + 2, std::string(45, ' '));

    for (int i = 1; i <= rel.numpoint; ++i) {
        // With xlon0 = -180 and dx = 0.5, longitude 10 becomes 380. The result overwrites the
        // input, so a second call would convert the values again.
        p.xpoint1(i) = (static_cast<float>(p.xpoint1(i)) - grid.xlon0) / grid.dx;
        p.xpoint2(i) = (static_cast<float>(p.xpoint2(i)) - grid.xlon0) / grid.dx;
        p.ypoint1(i) = (static_cast<float>(p.ypoint1(i)) - grid.ylat0) / grid.dy;
        p.ypoint2(i) = (static_cast<float>(p.ypoint2(i)) - grid.ylat0) / grid.dy;
    }

    // For nymin1 = 180 the gap is about 1.5e-5, so the northern clamp below puts an edge near
    // 179.99985, which passes the test against ny1 - yrspc.
    const float yrspc = spacing(static_cast<float>(grid.nymin1));
    const double ny1 = static_cast<double>(grid.nymin1);
    const double nx1 = static_cast<double>(grid.nxmin1);
    bool restart = true;
    while (restart) {
        restart = false;
        for (int i = 1; i <= rel.numpoint; ++i) {
            // The clamps must come before the outside test, which would otherwise remove a box
            // whose edge lies on the pole.
            if (grid.sglobal && static_cast<float>(p.ypoint1(i)) < 1e-6f) p.ypoint1(i) = 1e-6f;
            if (grid.nglobal && p.ypoint2(i) > ny1 - 1e-5)
                p.ypoint2(i) = static_cast<float>(ny1 - 10.0 * static_cast<double>(yrspc));

            const float y1 = static_cast<float>(p.ypoint1(i)), y2 = static_cast<float>(p.ypoint2(i));
            const float x1 = static_cast<float>(p.xpoint1(i)), x2 = static_cast<float>(p.xpoint2(i));
            bool outside = y1 < 1e-6f || y1 >= ny1 - 1e-6 || y2 < 1e-6f ||
                           y2 >= ny1 - static_cast<double>(yrspc);
            // On a grid that spans all longitudes the x limits are not tested, so such a box is
            // not removed for its x values.
            if (!grid.xglobal)
                outside = outside || x1 < 1e-6f || x1 >= nx1 - 1e-6 || x2 < 1e-6f ||
                          x2 >= nx1 - 1e-6;
            if (!outside) continue;

            say(" NOTICE: RELEASE POINT OUT OF DOMAIN DETECTED.");
            say(" IT IS REMOVED NOW ... ");
            say(" COMMENT: " +
                rel.compoint[static_cast<std::size_t>(i <= maxpoint ? i : maxpoint + 1)]);
            // Going upwards copies each entry before it is overwritten. Comments are moved only up
            // to maxpoint.
            for (int j = i + 1; j <= rel.numpoint; ++j) {
                p.xpoint1(j - 1) = p.xpoint1(j);
                p.ypoint1(j - 1) = p.ypoint1(j);
                p.xpoint2(j - 1) = p.xpoint2(j);
                p.ypoint2(j - 1) = p.ypoint2(j);
                p.zpoint1(j - 1) = p.zpoint1(j);
                p.zpoint2(j - 1) = p.zpoint2(j);
                p.npart(j - 1) = p.npart(j);
                p.kindz(j - 1) = p.kindz(j);
                p.ireleasestart(j - 1) = p.ireleasestart(j);
                p.ireleaseend(j - 1) = p.ireleaseend(j);
                for (int ks = 1; ks <= spec.nspec; ++ks) p.xmass(j - 1, ks) = p.xmass(j, ks);
                if (j <= maxpoint)
                    rel.compoint[static_cast<std::size_t>(j - 1)] =
                        rel.compoint[static_cast<std::size_t>(j)];
            }
            rel.numpoint -= 1;
            // The indices have shifted, so the scan begins anew; clamps already applied give the
            // same values again.
            if (rel.numpoint > 0) restart = true;
            break;
        }
    }
    if (rel.numpoint == 0) no_release_box();
}

}  // namespace zx
