// Convective column work arrays and the cloud-base mass flux kept from step to step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

// The column handed to the moist convection scheme (level 1 at the ground; the extent leaves
// room above the top level the scheme may look at) and what the scheme makes of it.
struct conv_column {
    static constexpr int ncol = nuvzmax + 3;  // capacity of the column, levels
    float psconv = 0.0f;   // surface pressure, Pa
    float tt2conv = 0.0f;  // 2 m temperature, K
    float td2conv = 0.0f;  // 2 m dew point, K
    std::array<float, ncol + 2> tconv{};   // temperature at the levels, K
    std::array<float, ncol + 2> qconv{};   // specific humidity at the levels, kg/kg
    std::array<float, ncol + 2> qsconv{};  // saturation specific humidity at the levels, kg/kg
    std::array<float, ncol + 2> pconv{};       // pressure at the levels, Pa
    std::array<float, ncol + 2> pconv_hpa{};   // pressure at the levels, hPa
    std::array<float, ncol + 2> phconv{};      // pressure at the layer interfaces, Pa
    std::array<float, ncol + 2> phconv_hpa{};  // pressure at the layer interfaces, hPa
    std::array<float, ncol + 2> dpr{};         // pressure thickness of the layers, Pa
    std::array<float, ncol + 2> sub{};     // compensating subsidence of the layers, kg/m2
    std::array<float, ncol + 2> uvzlev{};  // heights of the layer interfaces above ground, m
    int nconvtop = 0;  // highest level the convection reaches, index
    // fmass(k, kk): mass flux from level k to level kk (kg m-2 s-1); fmassfrac(k, kk): mass
    // moved in one step (kg m-2). (1:ncol, 1:ncol), laid out on first use.
    FArray<float, 2> fmass, fmassfrac;
};

struct conv_mod : conv_column {
    FArray<float, 2> cbaseflux;   // cloud-base mass flux (0:nxmax-1, 0:nymax-1), kg m-2 s-1
    FArray<float, 3> cbasefluxn;  // the same for the nests (none in this build), kg m-2 s-1

    // The mixing of one step, laid out on first use (the per-particle arrays at 1:maxpart):
    FArray<int32_t, 1> igrid;   // grid column of each particle, index
    FArray<int32_t, 1> ipoint;  // particle slot in the order of the sort, index
    FArray<int32_t, 1> layer;   // layer of the column holding each sorted particle (0: none), index
    FArray<float, 1> draw;      // the uniform draw of each sorted particle that is redrawn, 1
    FArray<float, 1> zold;      // height of each sorted particle before the mixing, m
    std::vector<int32_t> first;  // first sorted index of each occupied column, and one past the last
    std::vector<conv_column> batch;  // the columns of one batch, worked on side by side
    std::vector<uint8_t> convects;   // whether each column of the batch convects, 0/1
};

}  // namespace zx
