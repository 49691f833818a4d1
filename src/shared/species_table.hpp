// Species constants: names, decay, deposition and chemistry parameters, emission factors.
#pragma once

#include <array>
#include <string>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct species_table {
    template <std::size_t N>
    static std::array<std::array<float, N>, maxspec + 1> filled(float v) {
        std::array<std::array<float, N>, maxspec + 1> a{};
        for (auto& r : a) r.fill(v);
        return a;
    }

    int nspec = 0;
    std::array<std::string, maxspec + 1> species{};
    std::array<float, maxspec + 1> decay{}, weightmolar{};
    std::array<float, maxspec + 1> weta_gas{}, wetb_gas{}, crain_aero{}, csnow_aero{},
        ccn_aero{}, in_aero{};
    std::array<float, maxspec + 1> reldiff{}, henry{}, f0{}, density{}, dquer{}, dsigma{};
    std::array<float, maxspec + 1> dryvel{}, ohcconst{}, ohdconst{}, ohnconst{};
    std::array<int, maxspec + 1> spec_ass{};
    FArray<float, 2> fract, schmi, vset;  // (1:maxspec, 1:ni)
    std::array<float, maxspec + 1> rm{}, vsetaver{}, cunningham{};
    std::array<bool, maxspec + 1> wetdepspec{}, drydepspec{};
    bool wetdep = false, drydep = false, ohrea = false, dep = false;
    bool assspec = false;  // associated species
    std::array<int, maxspec + 1> specnum{};  // species number nnn of each slot's SPECIES_nnn
    // emission factors by hour of the day (1..24) and day of the week (1 = Monday .. 7),
    // per species (1..maxspec), for area and point sources
    std::array<std::array<float, 25>, maxspec + 1> area_hour = filled<25>(1.0f),
                                                   point_hour = filled<25>(1.0f);
    std::array<std::array<float, 8>, maxspec + 1> area_dow = filled<8>(1.0f),
                                                  point_dow = filled<8>(1.0f);
};

}  // namespace zx
