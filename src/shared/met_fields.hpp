// The meteorological field store: 3-D, native-level, column, surface and static fields, and
// the nested fields.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct met_fields {
    // 3-D fields on model levels: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem).
    FArray<float, 4> uu, vv, ww, uupol, vvpol, tt, qv, pv, rho, drhodz, prs, pplev, clwc, ciwc, clw;
    FArray<int8_t, 4> clouds;
    // Native-level fields as read: (0:nxmax-1, 0:nymax-1, 1:nuvzmax, 1:numwfmem).
    FArray<float, 4> tth, qvh, clwch, ciwch, pplevh;
    // Column fields per slot: (0:nxmax-1, 0:nymax-1, 1:numwfmem).
    FArray<int32_t, 3> cloudsh;
    FArray<float, 3> ctwc;
    // Surface fields: (0:nxmax-1, 0:nymax-1, 1:1, 1:numwfmem).
    FArray<float, 4> ps, sd, msl, tcc, u10, v10, tt2, td2, lsprec, convprec, sshf, ssr, surfstr,
        ustar, wstar, hmix, tropopause, oli;
    // Dry-deposition velocity: (0:nxmax-1, 0:nymax-1, 1:maxspec, 1:numwfmem).
    FArray<float, 4> vdep;
    // Dry-air density, both slots: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem).
    FArray<float, 4> rho_dry;
    // Static fields without a time level: (0:nxmax-1, 0:nymax-1).
    FArray<float, 2> oro, lsm, excessoro;
    // Land-use fractions: (0:nxmax-1, 0:nymax-1, 1:numclass).
    FArray<float, 3> xlanduse;
    bool readclouds = false, sumclouds = false;

    // ---- nested meteorological fields (none in this build: every extent is empty) --------------
    // (0:nxmaxn-1, 0:nymaxn-1, 1:nzmax, 1:numwfmem, 1:numbnests)
    FArray<float, 5> uun, vvn, wwn, ttn, qvn, pvn, clwcn, ciwcn, clwn, rhon, drhodzn, tthn, qvhn,
        clwchn, ciwchn;
    FArray<int8_t, 5> cloudsn;
    // (0:nxmaxn-1, 0:nymaxn-1, 1:numwfmem, 1:numbnests)
    FArray<int32_t, 4> cloudshn;
    FArray<float, 4> ctwcn;
};

}  // namespace zx
