// Boundary-layer turbulence state of the particle being moved.
#pragma once

namespace zx {

struct hanna_mod {
    float ust = 0, wst = 0, ol = 0, h = 0, zeta = 0;
    float sigu = 0, sigv = 0, sigw = 0, dsigwdz = 0, dsigw2dz = 0;
    float tlu = 0, tlv = 0, tlw = 0;
};

}  // namespace zx
