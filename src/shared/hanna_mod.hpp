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
    // (12 - 0.5 h/ol)^0.33333 of the unstable horizontal sigmas, kept for the h and ol it was
    // taken at: within a particle step they stay the same from sub-step to sub-step
    float hol_cuberoot = 0;      // the power, 1
    float hol_cuberoot_h = -1;   // mixing height it was taken at, m (-1: none yet)
    float hol_cuberoot_ol = 0;   // Obukhov length it was taken at, m
    // What the vertical statistics of the sub-steps of a particle step share, kept for the
    // surface scales they were taken at (h, ol, ust, wst): the regime (0 neutral, 1 unstable,
    // 2 stable) and the products of the unstable sigw
    float step_h = -1, step_ol = 0, step_ust = 0, step_wst = 0;  // (step_h -1: none yet)
    int step_regime = 0;
    float step_wst2 = 0, step_ust2 = 0;  // wst^2, ust^2, m2/s2
};

}  // namespace zx
