// The moist convection scheme of one grid column: an undiluted parcel lifted from the level
// of largest moist static energy, buoyancy-sorted mixtures of cloud and environmental air that
// detrain at their levels of neutral buoyancy, a precipitating unsaturated downdraft, and a
// cloud-base mass flux that relaxes towards the value that removes the parcel's negative
// buoyancy below the level of free convection. The particle model takes from it the mass
// fluxes between the levels and the compensating subsidence.
//
// The scheme of Emanuel, K. A. (1991), Journal of the Atmospheric Sciences 48, 2313-2335, as
// revised by Emanuel, K. A. and Zivkovic-Rothman, M. (1999), Journal of the Atmospheric
// Sciences 56, 1766-1782.
//
// All arithmetic is single precision. Level 1 is the lowest; pressures in hPa.
#include "dynamics/convect.hpp"

#include <algorithm>
#include <cmath>

namespace zx {

namespace {

constexpr float elcrit = 0.0011f;
// The cloud-water threshold elcrit shrinks linearly from its full value at 0 degrees Celsius to
// zero at this temperature.
constexpr float tlcrit = -55.0f;
constexpr float entp = 1.5f;
constexpr float sigd = 0.05f;
constexpr float sigs = 0.12f;
constexpr float omtrain = 50.0f;
constexpr float omtsnow = 5.5f;
constexpr float coeffr = 1.0f;
constexpr float coeffs = 0.8f;
constexpr float beta = 10.0f;
constexpr float dtmax = 0.9f;
constexpr float alpha = 0.025f;
constexpr float damp = 0.1f;
constexpr int minorig = 1;
constexpr float cpd = 1005.7f;
constexpr float cpv = 1870.0f;
constexpr float cl = 2500.0f;
constexpr float rv = 461.5f;
constexpr float rd = 287.04f;
constexpr float lv0 = 2501000.0f;
// Equals cl - cpv, the loss of latent heat per kelvin of warming; it has to be changed together
// with those two.
constexpr float cpvmcl = 630.0f;
constexpr float eps0 = 0.621971845626831f;
// The inverse of eps0; the two must stay consistent.
constexpr float epsi = 1.6077898740768433f;
constexpr float g = 9.81f;
constexpr float ginv = 0.10193679481744766f;
constexpr float rowl = 1000.0f;
constexpr float epsilon = 1e-20f;

constexpr int NA = conv_column::ncol + 2;  // level indices 0 .. ncol + 1

// Pair arrays (level i, level j) of the mixing calculation.
struct Pairs {
    float v[NA * NA];
    // The first index runs fastest in memory. Indices are not checked and must lie in 0 .. ncol +
    // 1.
    float& operator()(int i, int j) { return v[i + j * NA]; }
};

// Keeps the quotients for the mixing fractions finite. Small negative values also become +0.01, so
// -0.005 changes sign, while -0.02 passes unchanged.
float guard(float d) {
    return std::abs(d) < 0.01f ? 0.01f : d;
}

}  // namespace

void tlift(const conv_column& cv, const float* gz, int icb, int nk, float* tvp, float* tpk, float* clw,
           int nd, int nl, int kk) {
    (void)nd;
    const float* t = cv.tconv.data();
    const float* q = cv.qconv.data();
    const float* qs = cv.qsconv.data();
    const float* p = cv.pconv_hpa.data();
    const float cpp = cpd * (1.0f - q[nk]) + cpv * q[nk];
    const float cpinv = 1.0f / cpp;
    const float ah0 = (cpd * (1.0f - q[nk]) + cl * q[nk]) * t[nk] +
                      q[nk] * (lv0 - cpvmcl * (t[nk] - 273.15f)) + gz[nk];
    int nsb = icb, nst = icb;
    if (kk == 1) {
        for (int i = 1; i <= icb - 1; ++i) clw[i] = 0.0f;
        // dry ascent, starting at the origin level itself, whose parcel values the closure
        // and the boundary-layer buoyancy read
        for (int i = nk; i <= icb; ++i) {
            tpk[i] = t[nk] - (gz[i] - gz[nk]) * cpinv;
            tvp[i] = tpk[i] * (1.0f + q[nk] * epsi);
        }
    } else {
        nsb = icb + 1;
        nst = nl;
    }
    for (int i = nsb; i <= nst; ++i) {
        float tg = t[i];
        float qg = qs[i];
        const float alv = lv0 - cpvmcl * (t[i] - 273.15f);
        for (int it = 0; it < 2; ++it) {
            const float s = 1.0f / (cpd + alv * alv * qg / (rv * t[i] * t[i]));
            const float ahg = cpd * tg + (cl - cpd) * q[nk] * t[i] + alv * qg + gz[i];
            tg = tg + s * (ah0 - ahg);
            tg = std::max(tg, 35.0f);
            const float tc = tg - 273.15f;
            const float denom = 243.5f + tc;
            float es;
            if (tc >= 0.0f)  // Bolton, D. (1980), Monthly Weather Review 108, 1046-1053
                es = 6.112f * std::exp(17.67f * tc / denom);
            else
                es = std::exp(23.33086f - 6111.72784f / tg + 0.15215f * std::log(tg));
            qg = eps0 * es / (p[i] - es * (1.0f - eps0));
        }
        tpk[i] = (ah0 - (cl - cpd) * q[nk] * t[i] - gz[i] - alv * qg) / cpd;
        clw[i] = std::max(q[nk] - qg, 0.0f);
        tvp[i] = tpk[i] * (1.0f + epsi * qg / (1.0f - q[nk]));
    }
}

void convect(conv_column& cv, int nd, int nl, float delt, int& iflag, float& precip, float& wd,
             float& tprime, float& qprime, float& cbmf) {
    // Allocated on the first call for a column object and then reused. fmassfrac only gets its
    // storage here.
    if (!cv.fmass.allocated()) {
        cv.fmass.allocate(Bounds{1, conv_column::ncol}, Bounds{1, conv_column::ncol});
        cv.fmassfrac.allocate(Bounds{1, conv_column::ncol}, Bounds{1, conv_column::ncol});
    }
    // Levels up to nl + 1 are read and written, and nconvtop can reach nl + 2, so this limit keeps
    // both within ncol.
    nl = std::min(nl, conv_column::ncol - 2);
    const float* t = cv.tconv.data();
    const float* q = cv.qconv.data();
    const float* qs = cv.qsconv.data();
    const float* p = cv.pconv_hpa.data();
    const float* ph = cv.phconv_hpa.data();
    float* sub = cv.sub.data();

    float fup[NA], fdown[NA], mflux[NA], mp[NA];
    float cpn[NA], lv[NA], tv[NA], gz[NA], h[NA], hm[NA];
    float tvp[NA], tpk[NA], clw[NA], ep[NA], sigp[NA], hp[NA], water[NA], evap[NA], wt[NA],
        qp[NA];
    int nent[NA];
    static_assert(sizeof(Pairs) < 200000, "pair arrays stay small");
    Pairs ment, qent, elij, sij;

    // ---- clear the outputs and work arrays ----
    for (int i = 0; i < NA; ++i) {
        sub[i] = fup[i] = fdown[i] = mflux[i] = mp[i] = 0.0f;
        tvp[i] = tpk[i] = clw[i] = ep[i] = sigp[i] = hp[i] = water[i] = evap[i] = 0.0f;
        wt[i] = omtsnow;
        qp[i] = 0.0f;
        nent[i] = 0;
        cpn[i] = lv[i] = tv[i] = gz[i] = h[i] = hm[i] = 0.0f;
    }
    // Cleared ahead of the early returns, so a column that does not convect hands back a zero
    // matrix for these levels; nconvtop keeps its previous value in that case.
    for (int j = 1; j <= nl + 1; ++j)
        for (int i = 1; i <= nl + 1; ++i) {
            cv.fmass(i, j) = 0.0f;
            ment(i, j) = 0.0f;
        }
    precip = wd = tprime = qprime = 0.0f;
    iflag = 0;
    if (nl < 3) {
        cbmf = 0.0f;
        return;
    }

    // ---- thermodynamic variables of the column ----
    for (int i = 1; i <= nl + 1; ++i) {
        cpn[i] = cpd * (1.0f - q[i]) + cpv * q[i];
        lv[i] = lv0 - cpvmcl * (t[i] - 273.15f);
        tv[i] = t[i] * (1.0f + q[i] * epsi - q[i]);
    }
    gz[1] = 0.0f;
    // Hydrostatic thickness with the mean virtual temperature of the two levels; 143.52 is rd / 2.
    // With both at 290 K, levels at 1000 and 900 hPa and the interface at 950 hPa the step is
    // about 8762 J/kg, or 893 m.
    for (int i = 2; i <= nl + 1; ++i)
        gz[i] = gz[i - 1] + (tv[i - 1] + tv[i]) * 143.52f * (p[i - 1] - p[i]) / ph[i];
    for (int i = 1; i <= nl + 1; ++i) {
        h[i] = cpn[i] * t[i] + gz[i];
        hm[i] = lv[i] * q[i] + (cl * q[i] + cpd * (1.0f - q[i])) * (t[i] - t[1]) + gz[i];
    }

    // ---- level of minimum moist static energy and the parcel origin below it ----
    int ihmin = nl;
    float hmin = 1.0e12f;
    for (int i = minorig + 1; i <= nl; ++i) {
        // Accepts a level that is lower than its neighbour below and than all minima so far. If hm
        // never decreases upwards, ihmin stays at the top and the column is rejected below.
        if (hm[i] < hm[i - 1] && hm[i] < hmin) {
            hmin = hm[i];
            ihmin = i;
        }
    }
    ihmin = std::min(ihmin, nl - 1);
    int nk = minorig;
    float maxhm = 0.0f;
    for (int i = minorig; i <= ihmin; ++i) {
        if (hm[i] > maxhm) {
            maxhm = hm[i];
            nk = i;
        }
    }

    // ---- no convection from an unsuitable origin ----
    if (t[nk] < 250.0f || q[nk] <= 0.0f || ihmin >= nl - 1) {
        // Dropping the stored flux makes the next call start without closure memory.
        cbmf = 0.0f;
        return;
    }

    // ---- lifting condensation level ----
    const float rh = q[nk] / qs[nk];
    const float chi = t[nk] / (1669.0f - 122.0f * rh - t[nk]);
    // With t = 300 K, rh = 0.8 and p = 1000 hPa, chi is 0.236 and the condensation level lies near
    // 949 hPa.
    const float plcl = p[nk] * std::pow(rh, chi);
    // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
    // too.
    if (!(plcl >= 200.0f && plcl < 2000.0f)) {
        iflag = 2;
        cbmf = 0.0f;
        return;
    }

    // ---- cloud base ----
    int icb = nl - 1;
    for (int i = nk + 1; i <= nl; ++i) {
        if (p[i] < plcl) {
            icb = std::min(icb, i);
            break;
        }
    }
    // Also catches the case where no level above nk lies below plcl in pressure. The closure and
    // the buoyancy sum need levels above icb.
    if (icb >= nl - 1) {
        iflag = 3;
        cbmf = 0.0f;
        return;
    }

    // ---- lift the parcel up to cloud base ----
    tlift(cv, gz, icb, nk, tvp, tpk, clw, nd, nl, 1);
    // Completes the virtual temperature left unfinished by tlift(); levels above icb get the same
    // correction after the second pass.
    for (int i = nk; i <= icb; ++i) tvp[i] -= tpk[i] * q[nk];

    // ---- without closure memory a parcel much colder than its surroundings does not convect
    if (cbmf == 0.0f && tvp[icb] <= tv[icb] - dtmax) {
        // A column that still has a cloud-base flux does not come here; its flux is reduced
        // gradually by the closure instead of being cut off.
        iflag = 0;
        return;
    }
    iflag = 1;
    tlift(cv, gz, icb, nk, tvp, tpk, clw, nd, nl, 2);

    // ---- precipitation efficiency and fraction of precipitation outside the cloud ----
    for (int i = 1; i <= nl; ++i) {
        ep[i] = 0.0f;
        sigp[i] = sigs;
    }
    for (int i = nk + 1; i <= nl; ++i) {
        const float tca = tpk[i] - 273.15f;
        float elacrit = elcrit;
        // At -27.5 degrees Celsius the threshold is half of elcrit. Below tlcrit the expression
        // turns negative, hence the clip that follows.
        if (tca < 0.0f) elacrit = elcrit * (1.0f - tca / tlcrit);
        elacrit = std::max(elacrit, 0.0f);
        // Water beyond the threshold rains out: at or above 0 degrees Celsius, clw = 0.0022 gives
        // 0.5. The lower bound on clw avoids a division by zero.
        float e = 1.0f - elacrit / std::max(clw[i], 1.0e-8f);
        e = std::max(e, 0.0f);
        ep[i] = std::min(e, 0.999f);
        sigp[i] = sigs;
    }
    for (int i = icb + 1; i <= nl; ++i) tvp[i] -= tpk[i] * q[nk];
    tvp[nl + 1] = tvp[nl] - (gz[nl + 1] - gz[nl]) / cpd;

    // ---- working arrays ----
    for (int i = 1; i <= nl + 1; ++i) {
        hp[i] = h[i];
        nent[i] = 0;
        water[i] = 0.0f;
        evap[i] = 0.0f;
        wt[i] = omtsnow;
        mp[i] = 0.0f;
        mflux[i] = 0.0f;
        // The downdraft starts at inb and reads qp[inb + 1], so its first source of humidity is
        // the environment.
        qp[i] = q[i];
        for (int j = 1; j <= nl + 1; ++j) {
            qent(i, j) = q[j];
            elij(i, j) = 0.0f;
            sij(i, j) = 0.0f;
        }
    }

    // ---- level of neutral buoyancy ----
    float cape = 0.0f, capem = 0.0f, byp = 0.0f;
    int inb = icb + 1, inb1 = inb;
    // inb1 marks the end of the buoyant layers, inb the level the parcel reaches before its
    // accumulated energy is used up. Layer sums of 3, -1, -1, -2 from icb + 1 on give inb1 = icb +
    // 2 but inb = icb + 4, and byp is then the -2 of the top level.
    for (int i = icb + 1; i <= nl - 1; ++i) {
        const float by = (tvp[i] - tv[i]) * (ph[i] - ph[i + 1]) / p[i];
        cape += by;
        if (by >= 0.0f) inb1 = i + 1;
        if (cape > 0.0f) {
            inb = i + 1;
            byp = (tvp[i + 1] - tv[i + 1]) * (ph[i + 1] - ph[i + 2]) / p[i + 1];
            capem = cape;
        }
    }
    inb = std::max(inb, inb1);
    cape = capem + byp;
    const float defrac = std::max(capem - cape, 0.001f);
    float frac = -cape / defrac;
    frac = std::min(std::max(frac, 0.0f), 1.0f);
    (void)frac;  // share of level inb moved to inb - 1 in the tendencies

    // ---- moist static energy of the parcel ----
    for (int i = icb; i <= inb; ++i) hp[i] = h[nk] + (lv[i] + (cpd - cpv) * t[i]) * ep[i] * clw[i];

    // ---- closure: the cloud-base mass flux ----
    const float tvpplcl =
        tvp[icb - 1] - rd * tvp[icb - 1] * (p[icb - 1] - plcl) / (cpn[icb - 1] * p[icb - 1]);
    // Environment virtual temperature carried from icb down to plcl with the parcel's lapse
    // between icb and icb + 1, for comparison with the parcel value at the same pressure.
    const float tvaplcl =
        tv[icb] + (tvp[icb] - tvp[icb + 1]) * (plcl - p[icb]) / (p[icb] - p[icb + 1]);
    float dtpbl = 0.0f;
    // Pressure-weighted mean excess of the parcel over its surroundings between its origin and
    // cloud base.
    for (int i = nk; i <= icb - 1; ++i) dtpbl += (tvp[i] - tv[i]) * (ph[i] - ph[i + 1]);
    dtpbl = dtpbl / (ph[nk] - ph[icb]);
    const float dtma = tvpplcl - tvaplcl + dtmax + dtpbl;
    const float cbmfold = cbmf;
    const float delt0 = delt / 3.0f;
    // As delt0 is a third of delt, the damping is 0.3 whatever the step length; the other case
    // gives the same value without dividing by zero.
    const float damps = delt0 > 0.0f ? damp * delt / delt0 : 3.0f * damp;
    // Relaxation towards 0.0025 * dtma / 0.3. For dtma = 1 K an old flux of 0.02 becomes 0.0165
    // and tends to 0.0083 over repeated calls.
    cbmf = (1.0f - damps) * cbmfold + 0.1f * alpha * dtma;
    cbmf = std::max(cbmf, 0.0f);
    // Leaves with iflag = 1 and a zero matrix. A flux that has just dropped to zero goes on
    // instead, with zero fluxes, and ends with nconvtop = 2.
    if (cbmf == 0.0f && cbmfold == 0.0f) return;

    // ---- updraft mass flux distributed over the levels above cloud base ----
    mflux[icb] = 0.0f;
    float dbosum = 0.0f;
    float dbo[NA] = {};
    for (int i = icb + 1; i <= inb; ++i) {
        const int j = std::min(i, inb1);
        // Weight from the buoyancy difference plus 0.03 per hPa of layer depth. Overshooting
        // levels above inb1 reuse the value of inb1; the weights are then scaled so that mflux
        // sums to cbmf.
        dbo[i] = std::abs(tv[j] - tvp[j]) + entp * 0.02f * (ph[j] - ph[j + 1]);
        dbosum += dbo[i];
    }
    for (int i = icb + 1; i <= inb; ++i) mflux[i] = dbosum > 0.0f ? cbmf * dbo[i] / dbosum : 0.0f;

    // ---- mixtures of cloud and environmental air and their detrainment levels ----
    for (int i = icb + 1; i <= inb; ++i) {
        // Total water of the updraft air at level i once its precipitation has fallen out.
        const float qti = q[nk] - ep[i] * clw[i];
        for (int j = icb; j <= inb; ++j) {
            const float bf2 = 1.0f + lv[j] * lv[j] * qs[j] / (rv * t[j] * t[j] * cpd);
            float anum = h[j] - hp[i] + (cpv - cpd) * t[j] * (qti - q[j]);
            float denom = h[i] - hp[i] + (cpd - cpv) * (q[i] - qti) * t[j];
            // Fraction of environmental air from level i in the mixture that is neutrally buoyant
            // at level j: 0 is pure cloud air, 1 pure environment.
            sij(i, j) = anum / guard(denom);
            // The value 1 keeps the mixture's own level out of the range accepted below, so
            // detrainment at level i happens only through the undiluted fallback.
            sij(i, i) = 1.0f;
            float altem = sij(i, j) * q[i] + (1.0f - sij(i, j)) * qti - qs[j];
            altem = altem / bf2;
            const float cwat = clw[j] * (1.0f - ep[j]);
            const float stemp = sij(i, j);
            // A rising mixture with an impossible fraction, or with more condensate than the cloud
            // keeps at j, is solved again with its condensate held at cwat.
            if ((stemp < 0.0f || stemp > 1.0f || altem > cwat) && j > i) {
                anum = anum - lv[j] * (qti - qs[j] - cwat * bf2);
                denom = denom + lv[j] * (q[i] - qti);
                sij(i, j) = anum / guard(denom);
                altem = sij(i, j) * q[i] + (1.0f - sij(i, j)) * qti - qs[j];
                altem = altem - (bf2 - 1.0f) * cwat;
            }
            if (sij(i, j) > 0.0f && sij(i, j) < 0.9f) {
                qent(i, j) = sij(i, j) * q[i] + (1.0f - sij(i, j)) * qti;
                elij(i, j) = std::max(altem, 0.0f);
                // mflux[i] is the cloud air alone, so the mixture carries more mass: a fraction of
                // 0.5 doubles it. The limit 0.9 above keeps the factor below 10.
                ment(i, j) = mflux[i] / (1.0f - sij(i, j));
                nent[i] += 1;
            }
            sij(i, j) = std::min(std::max(sij(i, j), 0.0f), 1.0f);
        }
        // Without an acceptable mixture the whole updraft flux detrains undiluted at its own
        // level, so no mass is lost.
        if (nent[i] == 0) {
            ment(i, i) = mflux[i];
            qent(i, i) = qti;
            elij(i, i) = clw[i];
            sij(i, i) = 1.0f;
        }
    }
    sij(inb, inb) = 1.0f;

    // ---- normalisation of the entrained mass fluxes ----
    for (int i = icb + 1; i <= inb; ++i) {
        if (nent[i] == 0) continue;
        const float qp1 = q[nk] - ep[i] * clw[i];
        const float anum = h[i] - hp[i] - lv[i] * (qp1 - qs[i]);
        const float denom = h[i] - hp[i] + lv[i] * (q[i] - qp1);
        float scrit = anum / guard(denom);
        const float alt = qp1 - qs[i] + scrit * (q[i] - qp1);
        if (alt < 0.0f) scrit = 1.0f;
        scrit = std::max(scrit, 0.0f);
        float asij = 0.0f;
        float smin = 1.0f;
        for (int j = icb; j <= inb; ++j) {
            if (!(sij(i, j) > 0.0f && sij(i, j) < 0.9f)) continue;
            float sjmax, sjmin, smid;
            // scrit divides the fractions: it caps those of rising mixtures and is the lower bound
            // for those that sink or stay.
            if (j > i) {
                smid = std::min(sij(i, j), scrit);
                sjmax = smid;
                sjmin = smid;
                if (smid < smin && sij(i, j + 1) < smid) {
                    smin = smid;
                    sjmax = std::min(std::min(sij(i, j + 1), sij(i, j)), scrit);
                    sjmin = std::max(sij(i, j - 1), sij(i, j));
                    sjmin = std::min(sjmin, scrit);
                }
            } else {
                sjmax = std::max(sij(i, j + 1), scrit);
                smid = std::max(sij(i, j), scrit);
                sjmin = j > 1 ? sij(i, j - 1) : 0.0f;
                sjmin = std::max(sjmin, scrit);
            }
            // Each mixture is weighted by the span of fractions between its neighbours and itself,
            // times the depth of the layer where it detrains.
            const float delp = std::abs(sjmax - smid);
            const float delm = std::abs(sjmin - smid);
            const float w = (delp + delm) * (ph[j] - ph[j + 1]);
            asij += w;
            ment(i, j) = ment(i, j) * w;
        }
        // After this scaling the cloud-air parts ment * (1 - sij) add up to mflux[i] again. The
        // bound covers a zero sum of weights, which the fallback below then replaces by undiluted
        // detrainment.
        asij = 1.0f / std::max(1.0e-21f, asij);
        float bsum = 0.0f;
        for (int j = icb; j <= inb; ++j) {
            ment(i, j) = ment(i, j) * asij;
            bsum += ment(i, j);
        }
        if (bsum < 1.0e-18f) {
            nent[i] = 0;
            ment(i, i) = mflux[i];
            qent(i, i) = qp1;
            elij(i, i) = clw[i];
            sij(i, i) = 1.0f;
        }
    }

    // ---- precipitating downdraft ----
    if (ep[inb] >= 0.0001f) {
        int jtt = 2;
        // Must run downwards: water, wt, mp and qp of level i are built from those of level i + 1.
        for (int i = inb; i >= 1; --i) {
            float wdtrain = g * ep[i] * mflux[i] * clw[i];
            for (int j = 1; j <= i - 1; ++j) {
                // Mixtures from lower levels that detrain here add the condensate exceeding what
                // the cloud retains at this level.
                const float awat = std::max(elij(j, i) - (1.0f - ep[i]) * clw[i], 0.0f);
                wdtrain += g * awat * ment(j, i);
            }
            float coeff = coeffs;
            wt[i] = omtsnow;
            if (t[i] > 273.0f) {
                coeff = coeffr;
                wt[i] = omtrain;
            }
            const float qsm = 0.5f * (q[i] + qp[i + 1]);
            float afac = coeff * ph[i] * (qs[i] - qsm) / (1.0e4f + 2.0e3f * ph[i] * qs[i]);
            // Supersaturated air would give a negative rate; it is clipped so that rain never
            // gains water by this term.
            afac = std::max(afac, 0.0f);
            const float sigt = std::min(std::max(sigp[i], 0.0f), 1.0f);
            const float b6 = 100.0f * (ph[i] - ph[i + 1]) * sigt * afac / wt[i];
            const float c6 = (water[i + 1] * wt[i + 1] + wdtrain / sigd) / wt[i];
            // Positive root of x * x + b6 * x = c6, with x the square root of the rain water.
            // Without evaporation b6 is 0 and water equals c6.
            const float revap = 0.5f * (-b6 + std::sqrt(b6 * b6 + 4.0f * c6));
            evap[i] = sigt * afac * revap;
            water[i] = revap * revap;

            if (i > 1) {
                // The lower bound keeps the divisor positive in neutral or unstable layers and so
                // limits the downdraft flux.
                const float dhdp = std::max((h[i] - h[i - 1]) / (p[i - 1] - p[i]), 10.0f);
                mp[i] = std::max(100.0f * ginv * lv[i] * sigd * evap[i] / dhdp, 0.0f);
                const float fac = 20.0f / (ph[i - 1] - ph[i]);
                // Smooths the flux with the level above over a depth of 20 hPa; a layer difference
                // of 20 hPa weights both equally.
                mp[i] = (fac * mp[i + 1] + mp[i]) / (1.0f + fac);
                if (p[i] > 0.949f * p[1]) {
                    // Going down, the first level inside this near-surface zone stays in jtt. From
                    // there the flux falls linearly to zero at p[1]: with jtt at 950 hPa and p[1]
                    // = 1000 hPa, the level at 975 hPa gets half.
                    jtt = std::max(jtt, i);
                    if (p[1] - p[jtt] > 0.0f) mp[i] = mp[jtt] * (p[1] - p[i]) / (p[1] - p[jtt]);
                }
            }
            if (i == inb) continue;
            const float qstm = i == 1 ? qs[1] : qs[i - 1];
            // A flux that grows downwards takes in environmental air and evaporated rain;
            // otherwise no air is entrained and qp follows from conservation of energy.
            if (mp[i] > mp[i + 1]) {
                const float rat = mp[i + 1] / mp[i];
                qp[i] = qp[i + 1] * rat + q[i] * (1.0f - rat) +
                        100.0f * ginv * sigd * (ph[i] - ph[i + 1]) * (evap[i] / mp[i]);
            } else if (mp[i + 1] > 0.0f) {
                qp[i] = (gz[i + 1] - gz[i] + qp[i + 1] * (lv[i + 1] + t[i + 1] * (cl - cpd)) +
                         cpd * (t[i + 1] - t[i])) /
                        (lv[i] + t[i] * (cl - cpd));
            }
            qp[i] = std::min(qp[i], qstm);
            qp[i] = std::max(qp[i], 0.0f);
        }
        // Converts to mm per day: 3600 * 24000 is the seconds in a day times 1000 mm per metre.
        precip = wt[1] * sigd * water[1] * 3600.0f * 24000.0f / (rowl * g);
    }

    // ---- downdraft velocity scale and the surface perturbations ----
    wd = beta * std::abs(mp[icb]) * 0.01f * rd * t[icb] / (sigd * p[icb]);
    // If the downdraft block was skipped, qp[1] still equals q[1] and both perturbations are zero.
    qprime = 0.5f * (qp[1] - q[1]);
    tprime = lv0 * qprime / cpd;

    // ---- mass fluxes through the layer interfaces and the stability of the step (the
    // temperature and humidity tendencies of the column are not needed by the particle model
    // and are not computed)
    const float delti = 1.0f / delt;
    if (nk == 1) {
        float am = 0.0f;
        for (int k = 2; k <= inb; ++k) am += mflux[k];
        fup[1] = am;
        const float dpinv = 0.01f / (ph[1] - ph[2]);
        // True when the flux removes at least half of the layer's mass in one step: for 25 hPa and
        // 900 s from about 0.14 kg/m2/s. The flag only reports this; the fluxes are not reduced.
        if (2.0f * g * dpinv * am >= delti) iflag = 4;
    }
    for (int i = 2; i <= inb; ++i) {
        const float dpinv = 0.01f / (ph[i] - ph[i + 1]);
        // amp1 is the upward flux through the top of layer i, from the updraft and from mixtures
        // that start at or below i; ad is the downward flux of mixtures through its bottom.
        float amp1 = 0.0f, ad = 0.0f;
        if (i >= nk)
            for (int k = i + 1; k <= inb + 1; ++k) amp1 += mflux[k];
        for (int k = 1; k <= i; ++k)
            for (int j = i + 1; j <= inb + 1; ++j) amp1 += ment(k, j);
        if (2.0f * g * dpinv * amp1 >= delti) iflag = 4;
        for (int k = 1; k <= i - 1; ++k)
            for (int j = i; j <= inb; ++j) ad += ment(j, k);
        fup[i] = amp1;
        fdown[i] = ad;
    }

    // ---- the transport matrix the particle model uses ----
    sub[1] = 0.0f;
    for (int k = 1; k <= inb + 1; ++k)
        for (int l = 1; l <= inb + 1; ++l) {
            cv.fmass(l, k) = ment(l, k);
            // Rows are sources and columns destinations. The updraft air that reaches level k
            // leaves the origin nk, so it is added to that row; ment then moves it on from k.
            if (l == nk) cv.fmass(l, k) += mflux[k];
        }
    // fup belongs to the top of a layer and fdown to its bottom, so the shifted index refers both
    // to the interface between k - 1 and k. sub is the net upward flux there, which the
    // environment balances by sinking.
    for (int k = 2; k <= inb + 1; ++k) sub[k] = fup[k - 1] - fdown[k];
    int top = 1;
    for (int i = 1; i <= inb + 1; ++i)
        for (int j = 1; j <= inb + 1; ++j)
            if (cv.fmass(j, i) > epsilon) top = std::max(top, std::max(i, j));
    // One above the highest level that gives or receives a flux larger than epsilon.
    cv.nconvtop = top + 1;
}

}  // namespace zx
