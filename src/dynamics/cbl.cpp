// The skewed vertical-velocity scheme of the convective boundary layer (see cbl.hpp): one
// vertical sub-step, the re-draw of a velocity far outside both branches, and the first
// vertical velocity of a new particle.
#include "dynamics/cbl.hpp"

#include <cmath>

#include "dynamics/dynamics.hpp"
#include "shared/random.hpp"

namespace zx {

namespace {

constexpr float pi_cbl = 3.1415927f;

// Weight of the skewness: 0 at h/ol = -5 rising smoothly to 1 at h/ol = -15 and beyond.
inline float transition(float h, float ol) {
    // At h/ol = -10 the sine argument is 2 pi and the weight 0.5. The early return below takes
    // over at the maximum of the curve; without it the sine would fall again, back to 0.5 at h/ol
    // = -20.
    const float hol = h / ol;
    if (hol <= -15.0f) return 1.0f;
    return 0.5f + 0.5f * std::sin(pi_cbl * (10.0f - hol) / 10.0f);
}

// Third moment of w at relative height z (offset so that it stays positive at 0 and 1).
inline float third_moment(float z, float wst, float t) {
    // The square root needs z <= 1, so zp must not exceed h; above that the moment and all that
    // follows from it become NaN.
    const float q = 1.0f - z;
    return (1.2f * z * (q * std::sqrt(q)) + 1e-6f) * (wst * wst * wst) * t;
}

// The two branches: weights a (updraft) and b, widths sa, sb, means wa and -wb.
struct Branches {
    float a, b, sa, sb, wa, wb;
};

// Branches from the moments, by the closure m = (2/3) S^(1/3) of Luhar, Hibberd and Hurley
// (1996, Atmospheric Environment 30, 1407-1418). Without skewness (no convective velocity, or
// no weight of the skewness) both branches are the same Gaussian of width sigmaw centred on zero.
Branches branches(float zp, float wst, float h, float sigmaw, float ol) {
    const float z = zp / h;
    const float t = transition(h, ol);
    const float w2 = sigmaw * sigmaw;
    const float w3 = third_moment(z, wst, t);
    const float skew = w3 / std::pow(w2, 1.5f);
    Branches br;
    // This case has to leave before m is used: m would be 0 and r below zero divided by zero.
    if (skew == 0.0f) {
        br.a = br.b = 0.5f;
        br.sa = br.sb = sigmaw;
        br.wa = br.wb = 0.0f;
        return br;
    }
    // std::pow gives NaN for a negative base with this exponent, so the line relies on a positive
    // skew, that is on wst > 0. cbl() takes the same root through cuberoot().
    const float m = 0.66667f * std::pow(skew, 0.33333334f);
    const float m2 = m * m;
    const float opm2 = 1.0f + m2, tpm2 = 3.0f + m2;
    const float r = opm2 * opm2 * opm2 * skew * skew / (tpm2 * tpm2 * m2);
    // A positive skewness makes the updraft the rarer branch. With skew = 1: m = 0.667, r = 0.572,
    // a = 0.323 and b = 0.677.
    br.a = 0.5f * (1.0f - std::sqrt(r) / std::sqrt(4.0f + r));
    br.b = 1.0f - br.a;
    // With the means m * sa and -m * sb these widths give the mixture zero mean (a * wa = b * wb)
    // and total variance sigmaw^2 whatever m is. For skew = 1, sa is 1.204 sigmaw and sb 0.575
    // sigmaw.
    br.sa = sigmaw * std::sqrt(br.b / (opm2 * br.a));
    br.sb = sigmaw * std::sqrt(br.a / (opm2 * br.b));
    br.wa = m * br.sa;
    br.wb = m * br.sb;
    return br;
}

}  // namespace

float cuberoot(float x) {
    if (x == 0.0f) return 0.0f;
    // The root is taken of |x| because std::pow returns NaN for a negative base; the sign is put
    // back afterwards, so -8 gives -2.
    return std::copysign(std::pow(std::abs(x), 0.33333334f), x);
}

// One vertical sub-step. Each divisor is inverted once and its inverse reused.
void cbl(float wp, float zp, float ust, float wst, float h, float rhoa, float rhograd,
         float sigmaw, float dsigmawdz, float tlw, float& ptot, float& q, float& phi, float& ath,
         float& bth, float ol, int& flagrein, float timedir) {
    (void)ust;
    const float z = zp / h;
    const float t = transition(h, ol);
    const float w2 = sigmaw * sigmaw;
    const float dw2 = 2.0f * sigmaw * dsigmawdz;
    const float wst3 = wst * wst * wst;
    const float w3 = third_moment(z, wst, t);
    const float sq1z = std::sqrt(1.0f - z);  // (1 - Z)^0.5
    // Height derivative of third_moment(), whose constant offset drops out. It changes sign at z =
    // 0.4, where the third moment peaks.
    const float dw3 = 1.2f * wst3 / h * ((1.0f - z) * sq1z - 1.5f * z * sq1z) * t;
    const float sqw2 = std::sqrt(w2);
    const float w2_15 = w2 * sqw2;
    const float skew = w3 / w2_15;
    // Quotient rule on w3 / w2^1.5; sigmaw must not be zero here.
    const float dskew = (dw3 * w2_15 - 1.5f * w3 * sqw2 * dw2) / (w2 * w2 * w2);
    const float dsig = 0.5f * dw2 / sqw2;

    float a, b, m, dm, da, db;
    // Same symmetric fallback as in branches(). The derivatives are set to zero as well, since
    // their formulas divide by m and by the cube root of the skewness.
    if (skew == 0.0f) {
        a = b = 0.5f;
        m = 0.0f;
        dm = da = db = 0.0f;
    } else {
        const float cr = cuberoot(skew);
        m = 0.66667f * cr;
        const float m2 = m * m;
        const float opm2 = 1.0f + m2, tpm2 = 3.0f + m2;
        const float opm2_15 = opm2 * std::sqrt(opm2);
        const float opm2_3 = opm2 * opm2 * opm2;
        const float inv_dx = 1.0f / (tpm2 * m);  // X = S (1 + m^2)^1.5 / ((3 + m^2) m), r = X^2
        const float inv_dx2 = inv_dx * inv_dx;
        const float r = opm2_3 * skew * skew * inv_dx2;
        const float x = skew * opm2_15 * inv_dx;
        const float sq4r = std::sqrt(4.0f + r);
        const float inv_sq4r = 1.0f / sq4r;
        a = 0.5f * (1.0f - x * inv_sq4r);
        b = 1.0f - a;
        // Derivative of m = 0.66667 S^(1/3); the factor is 0.66667 / 3.
        dm = 0.22222334f / (cr * cr) * dskew;  // S^(-2/3)
        // dx and dr are the quotient-rule derivatives of x and r, so a change to the definition of
        // x or r has to be carried into both.
        const float dx = ((1.5f * std::sqrt(opm2) * 2.0f * m * dm * skew + opm2_15 * dskew) * tpm2 * m -
                          (3.0f * m2 * dm + 3.0f * dm) * skew * opm2_15) *
                         inv_dx2;
        const float dr =
            ((3.0f * opm2 * opm2 * 2.0f * m * dm * skew * skew + 2.0f * skew * opm2_3 * dskew) *
                 tpm2 * tpm2 * m2 -
             opm2_3 * skew * skew *
                 (m2 * 2.0f * m * dm * 2.0f * tpm2 + 2.0f * tpm2 * tpm2 * m * dm)) *
            (inv_dx2 * inv_dx2);
        // Derivative of b = 0.5 (1 + x / sqrt(4 + r)). Since a + b = 1, da is its negative.
        db = 0.5f * (sq4r * dx - 0.5f * x * dr * inv_sq4r) * (inv_sq4r * inv_sq4r);
        da = -db;
    }

    const float opm2 = 1.0f + m * m;
    const float inv_opa = 1.0f / (opm2 * a), inv_opb = 1.0f / (opm2 * b);
    const float sqra = std::sqrt(b * inv_opa), sqrb = std::sqrt(a * inv_opb);
    const float sa = sigmaw * sqra;
    const float sb = sigmaw * sqrb;
    const float wa = m * sa;
    const float wb = m * sb;
    // Chain rule on sa = sigmaw * sqrt(b / (opm2 * a)): the first part follows the changing
    // weights and m, the last the changing sigmaw.
    const float dsa = sigmaw * 0.5f / sqra *
                          ((db * opm2 * a - b * (opm2 * da + 2.0f * a * m * dm)) * (inv_opa * inv_opa)) +
                      sqra * dsig;
    const float dsb = sigmaw * 0.5f / sqrb *
                          ((da * opm2 * b - a * (opm2 * db + 2.0f * b * m * dm)) * (inv_opb * inv_opb)) +
                      sqrb * dsig;
    const float dwa = dm * sa + m * dsa;
    const float dwb = dm * sb + m * dsb;

    // The branches are defined for forward time, so the velocity is turned into that sense first;
    // q gets the factor timedir again on output.
    const float w = timedir * wp;
    const float dela = w - wa;
    const float delb = w + wb;
    // Both distances must be exceeded, because a velocity far from one branch may be ordinary for
    // the other. For skew = 1 and sigmaw = 1 m/s the flag is set above about 8.03 and below about
    // -6.42 m/s. The other terms are still computed.
    flagrein = (std::abs(dela) > 6.0f * sa && std::abs(delb) > 6.0f * sb) ? 1 : 0;

    const float usurad2 = 0.70710677f, usurad2p = 0.3989423f;
    const float inv_sa = 1.0f / sa, inv_sb = 1.0f / sb;
    const float inv_sa2 = inv_sa * inv_sa, inv_sb2 = inv_sb * inv_sb;
    const float ua = dela * inv_sa, ub = delb * inv_sb;  // distances from the branch means
    const float pa = usurad2p * inv_sa * std::exp(-0.5f * ua * ua);
    const float pb = usurad2p * inv_sb * std::exp(-0.5f * ub * ub);
    const float ea = std::erf(usurad2 * ua);
    const float eb = std::erf(usurad2 * ub);
    const float rho = rhoa, drho = rhograd;

    ptot = rho * a * pa + rho * b * pb;
    q = timedir * (w2 / tlw) * (dela * rho * a * pa * inv_sa2 + delb * rho * b * pb * inv_sb2);
    // The factors sb and sa cancel the inverse widths inside pb and pa, leaving the bare
    // exponentials. The error-function terms carry the gradient of density * weight * mean for
    // each branch; their signs differ because the downdraft mean is -wb.
    phi = pb * sb *
              ((w * b * rho * inv_sb2) * (dsb * wb - dwb * sb) +
               (1.0f + w * w * inv_sb2) * dsb * b * rho + rho * sb * db + drho * sb * b) +
          pa * sa *
              ((w * a * rho * inv_sa2) * (dwa * sa - dsa * wa) +
               (1.0f + w * w * inv_sa2) * dsa * a * rho + rho * sa * da + drho * sa * a) -
          0.5f * ea * (wa * a * drho + dwa * a * rho + rho * wa * da) +
          0.5f * eb * (rho * wb * db + dwb * b * rho + b * wb * drho);
    ath = a;
    bth = b;
}

void re_initialize_particle(float zp, float ust, float wst, float h, float sigmaw, float& wp,
                            int& nrand, float ol, const float* pool, float timedir) {
    (void)ust;
    const Branches br = branches(zp, wst, h, sigmaw, ol);
    int i = nrand + 2;
    float candidate;
    // copysign looks at the sign bit, so wp = +0 counts as positive. In a backward run a negative
    // wp selects the updraft.
    if (std::copysign(1.0f, wp) * timedir > 0.0f) {
        // Draws with the wrong sign are rejected and the next pool entry is tried. The branch mean
        // lies on the accepted side or at zero, so at least half of the Gaussian is acceptable.
        candidate = rannumb_at(pool, i) * br.sa + br.wa;
        while (candidate < 0.0f) candidate = rannumb_at(pool, ++i) * br.sa + br.wa;
    } else {
        candidate = rannumb_at(pool, i) * br.sb - br.wb;
        while (candidate > 0.0f) candidate = rannumb_at(pool, ++i) * br.sb - br.wb;
    }
    // rannumb_at() wraps its own copy of the index, so i itself may have run past the end; the
    // stored nrand is brought back to 1..maxrand, with maxrand + 1 becoming 1.
    if (i > maxrand) i = (i - 1) % maxrand + 1;
    nrand = i;
    wp = candidate * timedir;
}

void initialize_cbl_vel(const run_settings& rs, random_state& rnd, int32_t& idum, float zp,
                        float ust, float wst, float h, float sigmaw, float& wp, float ol) {
    (void)ust;
    const Branches br = branches(zp, wst, h, sigmaw, ol);
    const float timedir = static_cast<float>(rs.ldirect);
    // The uniform draw picks the branch with probability a and must precede the Gaussian draw, or
    // the random sequence of the run changes. Tails are kept here: an updraft draw may be
    // negative.
    const float u = ran3(idum, rnd);
    if (u <= br.a)
        wp = (gasdev(idum, rnd) * br.sa + br.wa) * timedir;
    else
        wp = (gasdev(idum, rnd) * br.sb - br.wb) * timedir;
}

}  // namespace zx
