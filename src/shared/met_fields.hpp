// The meteorological field store: 3-D, native-level, column, surface and static fields, and
// the nested fields.
#pragma once

#include <cstdint>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

struct met_fields {
    // 3-D fields on the transformed levels: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem).
    FArray<float, 4> uu;      // wind towards east, m/s
    FArray<float, 4> vv;      // wind towards north, m/s
    FArray<float, 4> ww;      // vertical wind, m/s
    FArray<float, 4> uupol;   // wind in x of the polar stereographic map, m/s
    FArray<float, 4> vvpol;   // wind in y of the polar stereographic map, m/s
    FArray<float, 4> tt;      // temperature, K
    FArray<float, 4> qv;      // specific humidity, kg/kg
    FArray<float, 4> pv;      // potential vorticity, pvu
    FArray<float, 4> rho;     // air density, kg/m3
    FArray<float, 4> drhodz;  // vertical gradient of the air density, kg/m4
    FArray<float, 4> prs;     // pressure, Pa
    FArray<float, 4> pplev;   // pressure of the level, Pa
    FArray<float, 4> clwc;    // cloud liquid water content, kg/kg
    FArray<float, 4> ciwc;    // cloud ice water content, kg/kg
    FArray<float, 4> clw;     // cloud water in the layer above the level, kg/m2
    FArray<int8_t, 4> clouds;  // cloud code: 0 none, 2/3 conv./large-scale cloud, 4/5 rain below
    // Native-level fields as read: (0:nxmax-1, 0:nymax-1, 1:nuvzmax, 1:numwfmem).
    FArray<float, 4> tth;     // temperature, K
    FArray<float, 4> qvh;     // specific humidity, kg/kg
    FArray<float, 4> clwch;   // cloud liquid water content, kg/kg
    FArray<float, 4> ciwch;   // cloud ice water content, kg/kg
    FArray<float, 4> pplevh;  // pressure of the level, Pa
    // Column field per slot: (0:nxmax-1, 0:nymax-1, 1:numwfmem).
    FArray<float, 3> ctwc;  // total cloud water of the column, kg/m2
    // Surface fields: (0:nxmax-1, 0:nymax-1, 1:1, 1:numwfmem).
    FArray<float, 4> ps;          // surface pressure, Pa
    FArray<float, 4> sd;          // snow depth, m water equivalent
    FArray<float, 4> msl;         // mean sea-level pressure, Pa
    FArray<float, 4> tcc;         // total cloud cover, 1
    FArray<float, 4> u10;         // 10 m wind towards east, m/s
    FArray<float, 4> v10;         // 10 m wind towards north, m/s
    FArray<float, 4> tt2;         // 2 m temperature, K
    FArray<float, 4> td2;         // 2 m dew point, K
    FArray<float, 4> lsprec;      // large-scale precipitation rate, mm/h
    FArray<float, 4> convprec;    // convective precipitation rate, mm/h
    FArray<float, 4> sshf;        // surface sensible heat flux, W/m2
    FArray<float, 4> ssr;         // surface net solar radiation, W/m2
    FArray<float, 4> surfstr;     // surface stress, N/m2
    FArray<float, 4> ustar;       // friction velocity, m/s
    FArray<float, 4> wstar;       // convective velocity scale, m/s
    FArray<float, 4> hmix;        // mixing height above ground, m
    FArray<float, 4> tropopause;  // tropopause height above ground, m
    FArray<float, 4> oli;         // inverse Obukhov length, 1/m
    // Dry-deposition velocity: (0:nxmax-1, 0:nymax-1, 1:maxspec, 1:numwfmem), m/s.
    FArray<float, 4> vdep;
    // Dry-air density, both slots: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem), kg/m3.
    FArray<float, 4> rho_dry;
    // Static fields without a time level: (0:nxmax-1, 0:nymax-1).
    FArray<float, 2> oro;        // orography, m
    FArray<float, 2> lsm;        // land-sea mask, 1 (land fraction)
    FArray<float, 2> excessoro;  // standard deviation of the subgrid orography, m
    // Land-use fractions: (0:nxmax-1, 0:nymax-1, 1:numclass), 1.
    FArray<float, 3> xlanduse;
    bool readclouds = false;  // cloud water read from the input, switch
    bool sumclouds = false;   // cloud water given as one total (liquid plus ice), switch

    // ---- nested meteorological fields (none in this build: every extent is empty) --------------
    // Units as the mother fields of the same name without the final n.
    // (0:nxmaxn-1, 0:nymaxn-1, 1:nzmax, 1:numwfmem, 1:numbnests)
    FArray<float, 5> uun, vvn, wwn, ttn, qvn, pvn, clwcn, ciwcn, clwn, rhon, drhodzn, tthn, qvhn,
        clwchn, ciwchn;
    FArray<int8_t, 5> cloudsn;  // cloud kind, as clouds
    // (0:nxmaxn-1, 0:nymaxn-1, 1:numwfmem, 1:numbnests)
    FArray<int32_t, 4> cloudshn;  // cloud indicator of the column, code
    FArray<float, 4> ctwcn;       // total cloud water of the column, kg/m2
};

}  // namespace zx
