// Saturation vapour pressure and saturation specific humidity at known points.
#include <gtest/gtest.h>

#include <cmath>

#include "meteo/meteo.hpp"
#include "shared/errors.hpp"

using namespace zx;

TEST(Humidity, GoffGratchAtFixedPoints) {
    // At the steam point every term of the series vanishes: one standard atmosphere.
    EXPECT_FLOAT_EQ(ew(373.16f), 101324.6f);
    // Triple point: 611.657 Pa (Goff-Gratch gives 611.2 within its accuracy).
    EXPECT_NEAR(ew(273.16f), 611.0f, 1.5f);
    // 20 C: tables give 2339 Pa.
    EXPECT_NEAR(ew(293.15f), 2339.0f, 5.0f);
    // Monotonic over the atmospheric range.
    float prev = 0.0f;
    for (float t = 180.0f; t <= 330.0f; t += 5.0f) {
        const float e = ew(t);
        EXPECT_GT(e, prev) << t;
        prev = e;
    }
}

TEST(Humidity, NonPositiveTemperatureStops) {
    for (float t : {0.0f, -5.0f}) {
        try {
            ew(t);
            FAIL() << "no stop for " << t;
        } catch (const StopRun& s) {
            EXPECT_NE(s.text().find("sorry: t not in [k]"), std::string::npos);
            EXPECT_EQ(s.status, 1);
        }
    }
}

TEST(Humidity, SaturationSpecificHumidity) {
    // 20 C at 1000 hPa: about 14.7 g/kg.
    EXPECT_NEAR(f_qvsat(100000.0f, 293.15f), 0.0147f, 0.0002f);
    // Water and ice agree at the melting point within the enhancement factors.
    EXPECT_NEAR(f_esl(100000.0f, 273.15f) / f_esi(100000.0f, 273.15f), 1.0f, 0.001f);
    // Below 253.15 K the ice branch (lower vapour pressure) is used; at 253.15 K the liquid one.
    const float p = 50000.0f;
    auto q_of = [&](float es) { return 0.62255967f * es / (p - 0.37744033f * es); };
    EXPECT_FLOAT_EQ(f_qvsat(p, 253.15f), q_of(f_esl(p, 253.15f)));
    EXPECT_FLOAT_EQ(f_qvsat(p, 253.14f), q_of(f_esi(p, 253.14f)));
    EXPECT_LT(f_esi(p, 253.14f), f_esl(p, 253.14f));
    // Ice saturation at -40 C: about 12.8 Pa.
    EXPECT_NEAR(f_esi(p, 233.15f), 12.85f, 0.3f);
}
