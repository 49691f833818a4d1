#include "meteo/cmapf.hpp"

#include <algorithm>
#include <cmath>

namespace zx {

using namespace cmapf;

namespace {
// Series constants 1/3, 1/5, 1/7 as single-precision values.
constexpr double c3 = 0.3333333432674408, c5 = 0.20000000298023224, c7 = 0.1428571492433548;
constexpr double rad = static_cast<double>(radpdg);
}  // namespace

// fmod keeps the sign of its dividend, so a remainder of zero or less is counted from the upper
// bound. For (-180, 180], 190 leaves 10 and gives -170, and -180 leaves 0 and gives 180. The
// bounds must differ.
float cspanf(float value, float begin, float end) {
    const float first = std::min(begin, end), last = std::max(begin, end);
    const float val = std::fmod(value - first, last - first);
    return val <= 0.0f ? val + last : val + first;
}

void cnllxy(const MapRecord& s, float xlat, float xlong, float& xi, float& eta) {
    const double gamma = s[0];
    const double dlong = static_cast<double>(cspanf(xlong - s[1], -180.0f, 180.0f)) * rad;
    const float gdlong = static_cast<float>(gamma * dlong);
    float sndgam, csdgam;
    // Both quotients tend to 0/0 as gamma goes to zero, so small angles use series with gamma
    // divided out; at gamma 0 they give dlong and dlong^2/2.
    if (std::fabs(gdlong) < 0.01f) {
        const float g2 = gdlong * gdlong;
        const double gg = g2;
        sndgam = static_cast<float>(
            dlong * (1.0 - gg * 0.16666667f * (1.0 - gg * 0.05f * (1.0 - gg * 0.023809524f))));
        csdgam = static_cast<float>(dlong * dlong * 0.5 *
                                    (1.0 - gg * 0.083333336f *
                                               (1.0 - gg * 0.033333335f * (1.0 - gg * 0.017857144f))));
    } else {
        sndgam = static_cast<float>(std::sin(static_cast<double>(gdlong)) / gamma);
        csdgam = static_cast<float>((1.0 - std::cos(static_cast<double>(gdlong))) / gamma / gamma);
    }
    const double slat = std::sin(rad * xlat);
    // At a pole the logarithm below has a zero numerator or denominator, hence the early exit.
    if (slat >= almst1 || slat <= -almst1) {
        xi = 0.0f;
        eta = static_cast<float>(1.0 / gamma);
        return;
    }
    const double mercy = 0.5 * std::log((1.0 + slat) / (1.0 - slat));
    const double gmercy = gamma * mercy;
    float rhog1;
    // The series replaces (1 - exp(-gmercy)) / gamma near 0/0 and yields mercy itself at gamma 0.
    if (std::fabs(gmercy) < 0.001)
        rhog1 = static_cast<float>(mercy *
                                   (1.0 - (gmercy / 2.0) * (1.0 - (gmercy / 3.0) * (1.0 - gmercy / 4.0))));
    else
        rhog1 = static_cast<float>((1.0 - std::exp(-gmercy)) / gamma);
    eta = static_cast<float>(rhog1 + gamma * (1.0 - gamma * rhog1) * csdgam);
    xi = static_cast<float>((1.0 - gamma * rhog1) * sndgam);
}

void cnxyll(const MapRecord& s, double xi, double eta, float& xlat, float& xlong) {
    const double gamma = s[0];
    // 1 - gamma * temp equals (gamma xi)^2 + (1 - gamma eta)^2, which is exp(-2 gamma ymerc), so
    // one logarithm recovers ymerc. With gamma 1, xi 0 and eta 1, q is 1, ymerc is infinite, e is
    // 0 and the latitude comes out as 90.
    const double temp = 2.0 * eta - gamma * (xi * xi + eta * eta);
    const double q = gamma * temp;
    double ymerc;
    if (std::fabs(q) < 0.01) {
        // With this t, atanh(t) equals -0.5 log(1 - q), and its series needs no division by gamma.
        const double t = q / (2.0 - q);
        const double t2 = t * t;
        ymerc = (temp / (2.0 - q)) * (1.0 + t2 * (c3 + t2 * (c5 + t2 * c7)));
    } else {
        ymerc = -(0.5 * std::log(1.0 - q)) / gamma;
    }
    // Using the absolute value keeps e at most 1; the sign is put back afterwards.
    const double e = std::exp(-std::fabs(ymerc));
    double latr = std::atan2((1.0 - e) * (1.0 + e), 2.0 * e);
    if (ymerc < 0.0) latr = -latr;
    xlat = static_cast<float>(latr) * dgprad;
    double along;
    const double den = 1.0 - gamma * eta;
    // This can hold only for positive den, where the arctangent series again avoids dividing by
    // gamma; atan2 handles the other quadrants.
    if (0.01 * den > std::fabs(gamma * xi)) {
        const double t = gamma * xi / den;
        const double t2 = t * t;
        along = (xi / den) * (1.0 - t2 * (c3 - t2 * (c5 - t2 * c7)));
    } else {
        along = std::atan2(gamma * xi, den) / gamma;
    }
    xlong = static_cast<float>(along * 57.2957763671875 + static_cast<double>(s[1]));
}

void stlmbr(MapRecord& s, float tnglat, float xlong) {
    s[0] = static_cast<float>(std::sin(rad * tnglat));
    s[1] = cspanf(xlong, -180.0f, 180.0f);
    s[2] = 0.0f;
    s[3] = 0.0f;
    s[4] = 1.0f;
    // Makes the factor in cll2xy equal to 1.
    s[5] = 0.0f;
    s[6] = rearth;
    const double gamma = s[0];
    float xi, eta;
    // cnllxy reads s[0] and s[1], so they must be set by now.
    cnllxy(s, 89.0f, xlong, xi, eta);
    s[7] = static_cast<float>(2.0 * eta - gamma * eta * eta);
    cnllxy(s, -89.0f, xlong, xi, eta);
    s[8] = static_cast<float>(2.0 * eta - gamma * eta * eta);
}

void stcm2p(MapRecord& s, float x1, float y1, float xlat1, float xlong1, float x2, float y2,
            float xlat2, float xlong2) {
    s[2] = 0.0f;
    s[3] = 0.0f;
    s[4] = 1.0f;
    s[5] = 0.0f;
    s[6] = 1.0f;
    float x1a, y1a, x2a, y2a;
    cll2xy(s, xlat1, xlong1, x1a, y1a);
    cll2xy(s, xlat2, xlong2, x2a, y2a);
    const float den = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
    const float dena = std::sqrt((x1a - x2a) * (x1a - x2a) + (y1a - y2a) * (y1a - y2a));
    // Dot and cross products of the two separations, over their lengths, give the cosine and sine
    // of the turn. The points must be distinct in both frames.
    s[4] = ((x1 - x2) * (x1a - x2a) + (y1 - y2) * (y1a - y2a)) / den / dena;
    s[5] = ((x1 - x2) * (y1a - y2a) - (y1 - y2) * (x1a - x2a)) / den / dena;
    s[6] = s[6] * dena / den;
    // Projecting again with the new rotation and scale but a zero origin leaves exactly the shift
    // still needed.
    cll2xy(s, xlat1, xlong1, x1a, y1a);
    s[2] = s[2] + x1 - x1a;
    s[3] = s[3] + y1 - y1a;
}

void cll2xy(const MapRecord& s, float xlat, float xlong, float& x, float& y) {
    float xi, eta;
    cnllxy(s, xlat, xlong, xi, eta);
    const float f = rearth / s[6];
    x = s[2] + f * (s[4] * xi + s[5] * eta);
    y = s[3] + f * (s[4] * eta - s[5] * xi);
}

void cxy2ll(const MapRecord& s, float x, float y, float& xlat, float& xlong) {
    const float xi0 = (x - s[2]) * s[6] / rearth;
    const float eta0 = (y - s[3]) * s[6] / rearth;
    // The transpose of the rotation in cll2xy, hence its inverse.
    const double xi = static_cast<double>(s[4]) * xi0 - static_cast<double>(s[5]) * eta0;
    const double eta = static_cast<double>(s[4]) * eta0 + static_cast<double>(s[5]) * xi0;
    cnxyll(s, xi, eta, xlat, xlong);
    xlong = cspanf(xlong, -180.0f, 180.0f);
}

void cc2gll(const MapRecord& s, float xlat, float xlong, float ue, float vn, float& ug,
            float& vg) {
    const WindTurn t = cc2gll_turn(s, xlat, xlong);
    ug = static_cast<float>(ue * t.a + vn * t.b);
    vg = static_cast<float>(vn * t.a - ue * t.b);
}

WindTurn cc2gll_turn(const MapRecord& s, float xlat, float xlong) {
    const double gamma = s[0];
    const double dlong = cspanf(xlong - s[1], -180.0f, 180.0f);
    double rot;
    if (xlat > 89.985f) {
        rot = static_cast<double>(xlong) - gamma * dlong - 180.0;
    } else {
        rot = -gamma * dlong;
        if (xlat < -89.985f) rot = rot - xlong;
    }
    const double c = std::cos(rot * rad), sn = std::sin(rot * rad);
    return {s[4] * c - s[5] * sn, s[5] * c + s[4] * sn};
}

float cgszll(const MapRecord& s, float xlat, float /*xlong*/) {
    const double gamma = s[0];
    // the sine and cosine of the latitude in single precision
    const float arg = radpdg * xlat;
    const float sn = std::sin(arg), c = std::cos(arg);
    double ymerc;
    if (xlat > 89.985f) {
        // The limit of c * exp(ymerc) = 1 + sn as sn goes to 1.
        if (gamma > 0.9999) return 2.0f * s[6];
        if (c <= 0.0f) return 0.0f;
        // So near the pole 1 - sn has lost its digits in single precision; the cosine form avoids
        // it.
        ymerc = -std::log(static_cast<double>(c) / (1.0 + sn));
    } else if (xlat < -89.985f) {
        if (gamma < -0.9999) return 2.0f * s[6];
        if (c <= 0.0f) return 0.0f;
        ymerc = std::log(static_cast<double>(c) / (1.0 - sn));
    } else {
        ymerc = 0.5 * std::log((1.0 + static_cast<double>(sn)) / (1.0 - sn));
    }
    const float scale = c * s[6];
    return static_cast<float>(scale * std::exp(gamma * ymerc));
}

}  // namespace zx
