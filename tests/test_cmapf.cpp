// Conformal map projections: folding of angles, the polar stereographic frames the grid check
// builds, round trips between latitude-longitude and grid coordinates, vector turning and the
// map scale, checked against the geometry of the stereographic projection.
#include <gtest/gtest.h>

#include <cmath>

#include "meteo/cmapf.hpp"

using zx::MapRecord;

namespace {

constexpr double d2r = 3.14159265358979323846 / 180.0;

// The north and south polar frames of a 2-degree global grid: (75 N/S, 0 E) at grid (0, 0),
// (75 N/S, 180 E) at grid (45, 45).
MapRecord polar(float sign) {
    MapRecord m{};
    zx::stlmbr(m, 90.0f * sign, 0.0f);
    zx::stcm2p(m, 0.0f, 0.0f, 75.0f * sign, 0.0f, 45.0f, 45.0f, 75.0f * sign, 180.0f);
    return m;
}

}  // namespace

TEST(Cmapf, Cspanf) {
    struct C {
        float v, expect;
    };
    for (C c : {C{180, 180}, C{-180, 180}, C{540, 180}, C{190, -170}, C{-190, 170}, C{0, 0},
                C{359, -1}, C{-360, 0}, C{45.5f, 45.5f}})
        EXPECT_FLOAT_EQ(zx::cspanf(c.v, -180.0f, 180.0f), c.expect) << c.v;
    EXPECT_FLOAT_EQ(zx::cspanf(190.0f, 180.0f, -180.0f), -170.0f);  // bounds in either order
}

// The record of a polar frame: cone constant, reference longitude, true-scale grid size from the
// two placed points, and the normalised coordinates at the pole.
TEST(Cmapf, PolarRecordByHand) {
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        MapRecord m = polar(sign);
        EXPECT_EQ(m[0], sign);
        EXPECT_EQ(m[1], 0.0f);
        // the two points are 2 tan(7.5 deg) earth radii apart, and sqrt(2) x 45 grid units
        const double km = 2.0 * 6371.2 * std::tan(7.5 * d2r);
        EXPECT_NEAR(m[6], km / (45.0 * std::sqrt(2.0)), 1e-3);
        EXPECT_NEAR(std::fabs(m[4]), std::cos(45.0 * d2r), 1e-6);
        EXPECT_NEAR(std::fabs(m[5]), std::sin(45.0 * d2r), 1e-6);
        float x, y, xi, eta;
        zx::cll2xy(m, 75.0f * sign, 0.0f, x, y);
        EXPECT_NEAR(x, 0.0f, 1e-4);
        EXPECT_NEAR(y, 0.0f, 1e-4);
        zx::cll2xy(m, 75.0f * sign, 180.0f, x, y);
        EXPECT_NEAR(x, 45.0f, 1e-3);
        EXPECT_NEAR(y, 45.0f, 1e-3);
        // the pole halfway between them
        zx::cll2xy(m, 90.0f * sign, 0.0f, x, y);
        EXPECT_NEAR(x, 22.5f, 1e-3);
        EXPECT_NEAR(y, 22.5f, 1e-3);
        zx::cnllxy(m, 90.0f * sign, 123.0f, xi, eta);
        EXPECT_EQ(xi, 0.0f);
        EXPECT_EQ(eta, sign);
        // a sine that reaches 1 - 2^-23 counts as the pole
        zx::cnllxy(m, 89.98f * sign, 50.0f, xi, eta);
        EXPECT_EQ(xi, 0.0f);
        // eta limits at 89 and -89 on the reference longitude: 2 eta - gamma eta^2
        const double t89 = std::tan((45.0 - 44.5) * d2r);  // stereographic radius at 89
        if (sign > 0) {
            EXPECT_NEAR(m[7], 1.0 - t89 * t89, 1e-5);
        }
    }
}

// Stereographic geometry: a point at latitude phi and longitude lambda lies at the distance
// tan(45 - phi/2) (in earth radii) from the pole, in the direction of its longitude.
TEST(Cmapf, StereographicPositions) {
    MapRecord m = polar(1.0f);
    const double t75 = std::tan(7.5 * d2r);
    for (double lat : {89.0, 85.0, 80.0, 70.0, 60.0, 30.0, 0.0}) {
        for (double lon : {0.0, 0.3, 0.6, 1.0, 45.0, 90.0, 135.0, -90.0, 179.5, -179.5}) {
            const double t = std::tan((45.0 - lat / 2.0) * d2r);
            // relative to the pole (22.5, 22.5): the meridian 0 E points to grid (-1, -1), 90 E
            // to (1, -1); 22.5 / tan(7.5 deg) grid units per earth radius along either axis
            const double s = 22.5 / t75;
            const double gx = 22.5 + s * t * (std::sin(lon * d2r) - std::cos(lon * d2r));
            const double gy = 22.5 - s * t * (std::sin(lon * d2r) + std::cos(lon * d2r));
            float x, y;
            zx::cll2xy(m, static_cast<float>(lat), static_cast<float>(lon), x, y);
            const double tol = 2e-6 * (std::fabs(gx) + std::fabs(gy) + 50.0);
            EXPECT_NEAR(x, gx, tol) << lat << " " << lon;
            EXPECT_NEAR(y, gy, tol) << lat << " " << lon;
        }
    }
}

// Round trips grid -> latitude-longitude -> grid and back, on both frames and across the
// switches between series and closed forms (small longitude differences, latitudes near 0).
TEST(Cmapf, RoundTrips) {
    for (float sign : {1.0f, -1.0f}) {
        MapRecord m = polar(sign);
        for (float lat : {89.9f, 88.0f, 80.0f, 75.0f, 60.0f, 20.0f, 0.05f, 0.01f, -10.0f}) {
            for (float lon : {0.0f, 0.2f, 0.57f, 0.58f, 10.0f, 90.0f, -45.0f, 179.0f, -179.9f}) {
                float x, y, la, lo;
                zx::cll2xy(m, lat * sign, lon, x, y);
                zx::cxy2ll(m, x, y, la, lo);
                const float tol = 2e-6f * std::fabs(lat) + 5e-4f;  // the longitude near the pole
                EXPECT_NEAR(la, lat * sign, 2e-4f) << lat << " " << lon;
                if (std::fabs(lat) < 89.5f) {
                    EXPECT_NEAR(std::remainder(lo - lon, 360.0f), 0.0f,
                                tol / std::cos(lat * static_cast<float>(d2r)))
                        << lat << " " << lon;
                }
                float x2, y2;
                zx::cll2xy(m, la, lo, x2, y2);
                EXPECT_NEAR(x2, x, 1e-3f);
                EXPECT_NEAR(y2, y, 1e-3f);
            }
        }
        // longitude 180 comes back as 180 or as a value just above -180
        float x, y, la, lo;
        zx::cll2xy(m, 75.0f * sign, 180.0f, x, y);
        zx::cxy2ll(m, x, y, la, lo);
        EXPECT_NEAR(std::fabs(lo), 180.0f, 1e-3f);
    }
}

// Vector turning: the length is kept; a flow that is straight across the pole has the same grid
// components at every longitude of a ring around it; at the pole the special rotation holds.
TEST(Cmapf, WindToGridFrame) {
    MapRecord m = polar(1.0f);
    float ug0 = 0, vg0 = 0;
    bool first = true;
    const float u = 12.0f;
    for (float lon = -180.0f; lon < 180.0f; lon += 15.0f) {
        const float ue = u * std::sin(lon * static_cast<float>(d2r));
        const float vn = u * std::cos(lon * static_cast<float>(d2r));
        float ug, vg;
        zx::cc2gll(m, 88.0f, lon, ue, vn, ug, vg);
        EXPECT_NEAR(std::hypot(ug, vg), u, 1e-4f);
        if (first) {
            ug0 = ug;
            vg0 = vg;
            first = false;
        } else {
            EXPECT_NEAR(ug, ug0, 1e-4f) << lon;
            EXPECT_NEAR(vg, vg0, 1e-4f) << lon;
        }
        // any vector keeps its length
        zx::cc2gll(m, 60.0f, lon, 3.0f, -4.0f, ug, vg);
        EXPECT_NEAR(std::hypot(ug, vg), 5.0f, 1e-5f);
    }
    // that flow runs from the 0 E side of the pole to the 180 E side: along the grid diagonal
    EXPECT_NEAR(ug0, u / std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(vg0, u / std::sqrt(2.0f), 1e-3f);
    // at the pole, with the direction given for longitude 180 (northward wind there points
    // towards 0 E): the grid components of the same flow
    float ug, vg;
    zx::cc2gll(m, 90.0f, 180.0f, 0.0f, -u, ug, vg);
    EXPECT_NEAR(ug, ug0, 1e-3f);
    EXPECT_NEAR(vg, vg0, 1e-3f);
}

// Map scale: grid size times (1 + sin lat) on a north polar frame, exactly twice it at the pole,
// 0 near the pole of the other hemisphere.
TEST(Cmapf, GridSize) {
    MapRecord n = polar(1.0f), s = polar(-1.0f);
    EXPECT_EQ(zx::cgszll(n, 89.99f, 0.0f), 2.0f * n[6]);
    EXPECT_EQ(zx::cgszll(s, -89.99f, 0.0f), 2.0f * s[6]);
    EXPECT_NEAR(zx::cgszll(n, 0.0f, 0.0f), n[6], 1e-5f);
    for (float lat : {80.0f, 60.0f, 30.0f, -30.0f})
        EXPECT_NEAR(zx::cgszll(n, lat, 10.0f), n[6] * (1.0f + std::sin(lat * static_cast<float>(d2r))),
                    1e-4f * n[6])
            << lat;
    EXPECT_EQ(zx::cgszll(s, 90.0f, 0.0f), 0.0f);
    EXPECT_EQ(zx::cgszll(n, -90.0f, 0.0f), 0.0f);
}
