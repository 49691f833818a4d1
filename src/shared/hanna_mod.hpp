// Boundary-layer turbulence state of the particle being moved.
#pragma once

namespace zx {

struct hanna_mod {
    float ust = 0;   // friction velocity, m/s
    float wst = 0;   // convective velocity scale, m/s
    float ol = 0;    // Obukhov length, m
    float h = 0;     // mixing height, m
    float zeta = 0;  // height over the mixing height, 1
    float sigu = 0;  // standard deviation of u, m/s
    float sigv = 0;  // standard deviation of v, m/s
    float sigw = 0;  // standard deviation of w, m/s
    float dsigwdz = 0;   // vertical gradient of sigw, 1/s
    float dsigw2dz = 0;  // vertical gradient of sigw squared, m/s2
    float tlu = 0;  // Lagrangian time scale of u, s
    float tlv = 0;  // Lagrangian time scale of v, s
    float tlw = 0;  // Lagrangian time scale of w, s
};

}  // namespace zx
