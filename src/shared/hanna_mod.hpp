// Boundary-layer turbulence state of the particle being moved.
#pragma once

namespace zx {

struct hanna_mod {
    float ust = 0, wst = 0, ol = 0, h = 0, zeta = 0;
    float sigu = 0, sigv = 0, sigw = 0, dsigwdz = 0, dsigw2dz = 0;
    float tlu = 0, tlv = 0, tlw = 0;
    // (12 - 0.5 h/ol)^0.33333 of the unstable horizontal sigmas, kept for the h and ol it was
    // taken at: within a particle step they stay the same from sub-step to sub-step
    float hol_cuberoot = 0, hol_cuberoot_h = -1, hol_cuberoot_ol = 0;
};

}  // namespace zx
