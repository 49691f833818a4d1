// The skewed vertical-velocity scheme of the convective boundary layer: the velocity
// distribution is the sum of an updraft and a downdraft Gaussian whose weights, means and widths
// follow the second and third moments of w; the drift follows from the well-mixed condition for
// that distribution in air of variable density. The bi-Gaussian distribution and its
// well-mixed drift: Luhar, A. K. and Britter, R. E. (1989), Atmospheric Environment 23,
// 1911-1924; the closure of the branches by the skewness, m = (2/3) S^(1/3): Luhar, A. K.,
// Hibberd, M. F. and Hurley, P. J. (1996), Atmospheric Environment 30, 1407-1418.
#pragma once

#include "shared/par_mod.hpp"

namespace zx {

// Entry i (1-based) of the random pool; indices past the end wrap round to its start, so a
// walk that runs a few places past the last entry stays inside the pool.
inline float rannumb_at(const float* pool, int i) {
    if (i > maxrand) i = (i - 1) % maxrand + 1;
    return pool[i - 1];
}

// sign(x) |x|^(1/3), 0 for 0.
float cuberoot(float x);

// Terms of one vertical sub-step at height zp with velocity wp (m/s): the total probability
// density ptot, the damping term q and the drift term phi of the velocity update, the branch
// weights ath (updraft) and bth (downdraft), and flagrein = 1 when wp lies more than six branch
// widths from both branch means. timedir is the run direction (+1 or -1).
void cbl(float wp, float zp, float ust, float wst, float h, float rhoa, float rhograd,
         float sigmaw, float dsigmawdz, float tlw, float& ptot, float& q, float& phi, float& ath,
         float& bth, float ol, int& flagrein, float timedir);

// Replaces wp by a draw from the branch on the particle's side, reading the pool from
// nrand + 2 on; nrand becomes the index of the deviate taken.
void re_initialize_particle(float zp, float ust, float wst, float h, float sigmaw, float& wp,
                            int& nrand, float ol, const float* pool, float timedir);

}  // namespace zx
