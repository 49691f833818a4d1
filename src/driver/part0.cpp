// Constants derived from a species description: decay rate, mesophyll resistance, units of
// diameter and deposition velocity, the aerosol size classes with their settling velocities,
// and the switches of the removal processes.
#include <cmath>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

void part0(float dquer, float dsigma, float density, float* fract, float* schmi, float* vsh,
           float& cun) {
    // log-normal distribution from dquer/dsigma^3 to dquer*dsigma^3 in ni classes
    const float s = 1.4142135f * std::log(dsigma);
    float x01 = dquer * (1.0f / (dsigma * dsigma * dsigma));
    float d01 = std::erf(std::log(x01 / dquer) / s);
    cun = 0.0f;
    for (int i = 1; i <= ni; ++i) {
        const float x02 = std::pow(dsigma, static_cast<float>(i) * 0.54545456f - 3.0f) * dquer;
        const float d02 = std::erf(std::log(x02 / dquer) / s);
        fract[i - 1] = 0.5f * (d02 - d01);
        // geometric mean diameter of the class (m)
        const float dmean = std::exp(0.5f * std::log(x01 * x02)) * 1e-6f;
        // slip correction from the Knudsen number (mean free path 6.53e-8 m)
        const float kn = 1.306e-7f / dmean;
        const float t = -(1.1f / kn);
        float alpha;
        if (t > -87.31591f)
            alpha = 1.257f + 0.4f * std::exp(t);
        else
            alpha = 1.257f;
        cun = alpha * kn + 1.0f;
        // Brownian diffusivity: k T / (3 pi mu d), T = 293.15 K, mu = 1.81e-5 Pa s
        const float dc = (cun * 4.0454698e-21f) / (dmean * 1.7058848e-4f);
        schmi[i - 1] = std::pow(1.5e-5f / dc, -0.6666667f);
        // Stokes settling: g rho d^2 Cc / (18 mu)
        vsh[i - 1] = (9.81f * density) * dmean * dmean * cun / 3.258e-4f;
        x01 = x02;
        d01 = d02;
    }
}

void derive_species(Model& m, int ks, int specnum_rel) {
    com_mod& c = m.com;
    readspecies(c, c, specnum_rel, ks);

    // mixing ratios need the molar weight
    if ((c.iout_kind == 2 || c.iout_kind == 3) && c.weightmolar[ks] <= 0.0f) {
        fatal_box({free_line("For mixing ratio output, valid molar weight"),
                   free_line("must be specified for all simulated species."),
                   free_line("Check table SPECIES or choose concentration"),
                   free_line("output instead if molar weight is not known.")});
    }

    // half-life (s) to rate (1/s); a negative rate means no decay. A half-life of 0 is the
    // documented "no decay" as well and gets the rate 0 instead of an infinite one.
    if (c.decay[ks] != 0.0f) c.decay[ks] = 0.693147f / c.decay[ks];

    if (c.reldiff[ks] > 0.0f) c.rm[ks] = 1.0f / (c.henry[ks] / 3000.0f + 100.0f * c.f0[ks]);

    c.vsetaver[ks] = 0.0f;
    c.cunningham[ks] = 0.0f;
    c.dquer[ks] = c.dquer[ks] * 1e6f;

    if (c.density[ks] > 0.0f) {
        float fr[ni], sc[ni], vs[ni], cun = 0.0f;
        part0(c.dquer[ks], c.dsigma[ks], c.density[ks], fr, sc, vs, cun);
        for (int i = 1; i <= ni; ++i) {
            c.fract(ks, i) = fr[i - 1];
            c.schmi(ks, i) = sc[i - 1];
            c.vset(ks, i) = vs[i - 1];
            c.cunningham[ks] = c.cunningham[ks] + cun * c.fract(ks, i);
            c.vsetaver[ks] = c.vsetaver[ks] - c.vset(ks, i) * c.fract(ks, i);
        }
        say("Average settling velocity: ", ks, c.vsetaver[ks]);
    }

    c.dryvel[ks] = c.dryvel[ks] * 0.01f;

    // below-cloud scavenging
    if ((c.dquer[ks] <= 0.0f && (c.weta_gas[ks] > 0.0f || c.wetb_gas[ks] > 0.0f)) ||
        (c.dquer[ks] > 0.0f && (c.crain_aero[ks] > 0.0f || c.csnow_aero[ks] > 0.0f))) {
        c.wetdep = true;
        c.wetdepspec[ks] = true;
        say("  Below-cloud scavenging: ON");
    } else {
        say("  Below-cloud scavenging: OFF");
    }
    // in-cloud scavenging (particles only)
    if (c.dquer[ks] > 0.0f && (c.ccn_aero[ks] > 0.0f || c.in_aero[ks] > 0.0f)) {
        c.wetdepspec[ks] = true;
        c.wetdep = true;
        say("  In-cloud scavenging: ON");
    } else {
        say("  In-cloud scavenging: OFF");
    }
    if (c.ohcconst[ks] > 0.0f) {
        c.ohrea = true;
        say("  OHreaction switched on: ", c.ohcconst[ks], ks);
    }
    if (c.reldiff[ks] > 0.0f || c.density[ks] > 0.0f || c.dryvel[ks] > 0.0f) {
        c.drydep = true;
        c.drydepspec[ks] = true;
    }
}

}  // namespace zx
