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

    int nspec = 0;  // number of species, 1
    std::array<std::string, maxspec + 1> species{};  // species names, 1..maxspec, text
    // per species 1..maxspec:
    // half-life as read, s; from start-up on the decay rate, 1/s
    std::array<float, maxspec + 1> decay{};
    std::array<float, maxspec + 1> weightmolar{};  // molar mass, g/mol
    std::array<float, maxspec + 1> weta_gas{};     // below-cloud scavenging factor A of a gas, 1/s
    std::array<float, maxspec + 1> wetb_gas{};     // exponent B of the precipitation rate, 1
    std::array<float, maxspec + 1> crain_aero{};   // below-cloud collection efficiency in rain, 1
    std::array<float, maxspec + 1> csnow_aero{};   // below-cloud collection efficiency in snow, 1
    std::array<float, maxspec + 1> ccn_aero{};     // in-cloud nucleation efficiency (liquid), 1
    std::array<float, maxspec + 1> in_aero{};      // in-cloud nucleation efficiency in ice cloud, 1
    std::array<float, maxspec + 1> reldiff{};      // diffusivity relative to water vapour, 1
    std::array<float, maxspec + 1> henry{};        // Henry's constant, M/atm
    std::array<float, maxspec + 1> f0{};           // reactivity, 1
    std::array<float, maxspec + 1> density{};      // particle density, kg/m3
    // mean particle diameter as read, m; from start-up on, um
    std::array<float, maxspec + 1> dquer{};
    std::array<float, maxspec + 1> dsigma{};       // geometric standard deviation of dquer, 1
    // constant dry-deposition velocity as read, cm/s; from start-up on, m/s
    std::array<float, maxspec + 1> dryvel{};
    std::array<float, maxspec + 1> ohcconst{};     // OH rate constant factor C, cm3/s
    std::array<float, maxspec + 1> ohdconst{};     // OH rate activation temperature D, K
    std::array<float, maxspec + 1> ohnconst{};     // OH rate temperature exponent N, 1
    // per species and aerosol size class (1:maxspec, 1:ni):
    FArray<float, 2> fract;  // mass fraction of the class, 1
    FArray<float, 2> schmi;  // Schmidt number to the power 2/3, 1
    FArray<float, 2> vset;   // settling velocity of the class, m/s
    std::array<float, maxspec + 1> rm{};          // mesophyll resistance, s/m
    std::array<float, maxspec + 1> vsetaver{};    // mean settling velocity, m/s (negative downward)
    std::array<float, maxspec + 1> cunningham{};  // mean slip correction, 1
    std::array<bool, maxspec + 1> wetdepspec{};   // wet deposition of the species, switch
    std::array<bool, maxspec + 1> drydepspec{};   // dry deposition of the species, switch
    bool wetdep = false;   // wet deposition of any species, switch
    bool drydep = false;   // dry deposition of any species, switch
    bool ohrea = false;    // OH reaction of any species, switch
    bool dep = false;      // any deposition, switch
    bool assspec = false;  // associated species, switch
    std::array<int, maxspec + 1> specnum{};  // species number nnn of each slot's SPECIES_nnn, 1
    // emission factors by hour of the day (1..24) and day of the week (1 = Monday .. 7),
    // per species (1..maxspec), for area and point sources, 1
    std::array<std::array<float, 25>, maxspec + 1> area_hour = filled<25>(1.0f),
                                                   point_hour = filled<25>(1.0f);
    std::array<std::array<float, 8>, maxspec + 1> area_dow = filled<8>(1.0f),
                                                  point_dow = filled<8>(1.0f);
};

}  // namespace zx
