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
        // slip correction from the Knudsen number (mean free path 6.53e-8 m): the form of
        // Cunningham, E. (1910), Proceedings of the Royal Society of London A 83, 357-365, with
        // the constants 1.257, 0.4 and 1.1 of Davies, C. N. (1945), Proceedings of the Physical
        // Society 57, 259-270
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

void derive_species(species_table& spec, const run_settings& set, const run_paths& paths, int ks,
                    int specnum_rel) {
    readspecies(spec, paths, specnum_rel, ks);

    // mixing ratios need the molar weight
    if ((set.iout_kind == 2 || set.iout_kind == 3) && spec.weightmolar[ks] <= 0.0f) {
        fatal_box({free_line("For mixing ratio output, valid molar weight"),
                   free_line("must be specified for all simulated species."),
                   free_line("Check table SPECIES or choose concentration"),
                   free_line("output instead if molar weight is not known.")});
    }

    // half-life (s) to rate (1/s); a negative rate means no decay. A half-life of 0 is the
    // documented "no decay" as well and gets the rate 0 instead of an infinite one.
    if (spec.decay[ks] != 0.0f) spec.decay[ks] = 0.693147f / spec.decay[ks];

    if (spec.reldiff[ks] > 0.0f)
        spec.rm[ks] = 1.0f / (spec.henry[ks] / 3000.0f + 100.0f * spec.f0[ks]);

    spec.vsetaver[ks] = 0.0f;
    spec.cunningham[ks] = 0.0f;
    spec.dquer[ks] = spec.dquer[ks] * 1e6f;

    if (spec.density[ks] > 0.0f) {
        float fr[ni], sc[ni], vs[ni], cun = 0.0f;
        part0(spec.dquer[ks], spec.dsigma[ks], spec.density[ks], fr, sc, vs, cun);
        for (int i = 1; i <= ni; ++i) {
            spec.fract(ks, i) = fr[i - 1];
            spec.schmi(ks, i) = sc[i - 1];
            spec.vset(ks, i) = vs[i - 1];
            spec.cunningham[ks] = spec.cunningham[ks] + cun * spec.fract(ks, i);
            spec.vsetaver[ks] = spec.vsetaver[ks] - spec.vset(ks, i) * spec.fract(ks, i);
        }
        say("Average settling velocity: ", ks, spec.vsetaver[ks]);
    }

    spec.dryvel[ks] = spec.dryvel[ks] * 0.01f;

    // below-cloud scavenging
    if ((spec.dquer[ks] <= 0.0f && (spec.weta_gas[ks] > 0.0f || spec.wetb_gas[ks] > 0.0f)) ||
        (spec.dquer[ks] > 0.0f && (spec.crain_aero[ks] > 0.0f || spec.csnow_aero[ks] > 0.0f))) {
        spec.wetdep = true;
        spec.wetdepspec[ks] = true;
        say("  Below-cloud scavenging: ON");
    } else {
        say("  Below-cloud scavenging: OFF");
    }
    // in-cloud scavenging (particles only)
    if (spec.dquer[ks] > 0.0f && (spec.ccn_aero[ks] > 0.0f || spec.in_aero[ks] > 0.0f)) {
        spec.wetdepspec[ks] = true;
        spec.wetdep = true;
        say("  In-cloud scavenging: ON");
    } else {
        say("  In-cloud scavenging: OFF");
    }
    if (spec.ohcconst[ks] > 0.0f) {
        spec.ohrea = true;
        say("  OHreaction switched on: ", spec.ohcconst[ks], ks);
    }
    if (spec.reldiff[ks] > 0.0f || spec.density[ks] > 0.0f || spec.dryvel[ks] > 0.0f) {
        spec.drydep = true;
        spec.drydepspec[ks] = true;
    }
}

}  // namespace zx
