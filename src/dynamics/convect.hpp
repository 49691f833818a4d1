// Moist convection: the column scheme with its buoyancy-sorting mixing and cloud-base
// mass-flux closure, the matrix of the air moved between the levels of a column in one step,
// and the redistribution of particles by it.
#pragma once

#include <cstdint>

#include "shared/conv_mod.hpp"
#include "shared/met_grid.hpp"
#include "shared/particle_slots.hpp"
#include "shared/random_state.hpp"
#include "shared/run_settings.hpp"

namespace zx {

struct MetSource;  // meteo/met_source.hpp

// The moist convection scheme on the column cv (nl levels, arrays of extent nd).
// iflag on return: 0 no convection, 1 convection, 2 lifting condensation level outside
// 200..2000 hPa, 3 no cloud base below level nl - 1, 4 convection that empties a layer by more
// than half within one step. cbmf: the column's cloud-base mass flux, kept by the caller.
// Sets fmass, sub and nconvtop of the column.
void convect(conv_column& cv, int nd, int nl, float delt, int& iflag, float& precip, float& wd,
             float& tprime, float& qprime, float& cbmf);

// The parcel of level nk lifted through the column: kk = 1 from nk to the cloud base icb,
// kk = 2 from icb + 1 to nl.
void tlift(const conv_column& cv, const float* gz, int icb, int nk, float* tvp, float* tpk, float* clw,
           int nd, int nl, int kk);

// Pressures of the column and the matrix fmassfrac of the mass moved between its levels in
// one step of delt seconds; lconv tells whether the column convects. cbmf: the column's
// cloud-base mass flux, kept from step to step.
void calcmatrix(const met_grid& g, conv_column& cv, bool& lconv, float delt, float& cbmf,
                const MetSource& src);

// Heights above ground of the layer interfaces of a convecting column (uvzlev).
void column_heights(conv_column& cv);

// The layer of the column whose interfaces bound the height z: 1 .. nconvtop - 1, or 0 when z
// lies above the layers the convection reaches (such a particle is not redrawn).
int convective_layer(const conv_column& cv, float z);

// The height of a particle at ztold in layer levold (> 0) after the step: redrawn with the
// uniform draw rn on its layer's row of the matrix (the column of it in backward runs), or
// subsiding with the environment. ipconv: -1 after a jump to another layer, else 1.
float redist_height(const run_settings& s, const conv_column& cv, float ztold, int levold,
                    float rn, int& ipconv);


// Moves particle ipart within the column cv. ktop: 0 at the first particle of a column (the
// half-level heights are then computed), 2 afterwards. ipconv: -1 after a jump to another
// level, else 1.
void redist(const run_settings& s, const met_grid& g, conv_column& cv, random_state& rnd,
            particle_slots& ps, int ipart, int& ktop, int& ipconv);

// Sorts the keys arr(1..n) ascending and permutes brr(1..n) alike (arr[0] holds arr(1)), the
// same on any number of threads.
void sort2(int n, int32_t* arr, int32_t* brr);
// The same, called by every thread of a parallel region: many keys are sorted by all of them
// (the region's threads meet at the end), a few by the first thread alone, which the others
// must then wait for.
void sort2_in_region(int n, int32_t* arr, int32_t* brr);

}  // namespace zx
