// The particle step: one particle over one synchronisation interval. The working state of one
// call is kept in AdvanceStep so that the sub-steps inside the mixed layer can run as a block of
// their own (advance_mixed_layer) between the set-up and the part of the step above the mixed
// layer, the mesoscale fluctuations, the move on the sphere and the corrector.
#pragma once

#include <cmath>
#include <cstdint>

#include "dynamics/dynamics.hpp"
#include "shared/model.hpp"
#include "shared/random.hpp"

namespace zx {

constexpr float advance_eps = 0.00060333335f;  // margin at the wrap-around seam and nest edges
constexpr float advance_eps2 = 1e-9f;
constexpr float advance_eps3 = 1.1754944e-38f;  // smallest normal single value

// The interpolation and turbulence records of the particle being moved. Particles moved at the
// same time each work in records of their own (one per thread).
struct alignas(64) ParticleScratch {
    interpol_mod interpol;
    hanna_mod hanna;
};

// What the move of a particle reads and no move writes: the settings, the meteorological grid,
// window and fields, the species, the release points and the pool of Gaussian random numbers
// (pool[i - 1] = rannumb(i), i = 1..maxrand). The caller builds it once for the particles it
// moves (move_inputs) and passes it by reference.
struct MoveInputs {
    const run_settings& settings;  // run direction, step control, turbulence and settling switches
    const met_grid& grid;          // grid geometry, level heights, polar frames
    const met_files& window;       // storage slots and times of the two window ends
    const met_fields& met;         // winds, boundary-layer fields, deposition velocities
    const species_table& species;  // deposition switches and particle properties per species
    const release_dims& releases;  // number of release points
    const point_mod& points;       // release points (mass per species)
    const float* pool;             // Gaussian random numbers, 1
    // the memory of the mesoscale wind fluctuations over one step, exp(-2 step / window
    // interval), and sqrt(1 - meso_r^2): the same for every particle of the step, 1
    float meso_r, meso_sr;
};

inline MoveInputs move_inputs(const Model& m) {
    const com_mod& c = m.com;
    const float r = std::exp(-2.0f * static_cast<float>(c.lsynctime_eff) /
                             static_cast<float>(c.lwindinterv));
    return {c.settings(), c.grid(), c.files(), c.fields(), c.spec(), c.releases(), m.point,
            m.rannumb.data(), r, std::sqrt(1.0f - r * r)};
}

// The start index of one move in the random pool, drawn from the generator of the particle step.
inline int advance_start_index(random_state& rnd) {
    return static_cast<int>(ran3(rnd.idum_advance, rnd) * 999999.0f) + 1;
}

// Factors of the vertical sub-steps of one internal step.
struct VerticalFactors {
    float dtf = 0, dtftlw = 0, rhoaux = 0, sqdtf = 0;
    float rw = 0, sqrw = 0, sq2dtftlw = 0;  // exp(-dtftlw), sqrt(1 - rw^2), sqrt(2 dtftlw)
};

struct AdvanceStep {
    // the records the step works in
    interpol_mod* ip = nullptr;
    hanna_mod* hm = nullptr;
    // the particle, as passed in and written back
    int itime = 0;
    int nrelpoint = 0;
    int ldt = 0;
    float up = 0, vp = 0, wp = 0;
    float usigold = 0, vsigold = 0, wsigold = 0;
    int nstop = 0;
    double xt = 0, yt = 0;
    float zt = 0;
    float* prob = nullptr;  // 1..nspec
    int16_t icbt = 1;
    // working state of the call
    int itimec = 0;  // time reached by the sub-steps
    int nrand = 1;   // index into the random pool
    int loop = 0;
    float dt = 0;
    float dxsave = 0, dysave = 0;    // mean-wind (plus free-atmosphere) displacement, m
    float dawsave = 0, dcwsave = 0;  // along- and cross-wind turbulent displacement, m
    float tropop = 0;
    float rhoa = 0, rhograd = 0;
    float vdepo[maxspec + 1] = {};
    VerticalFactors vf;
    // counts of this step, added to nan_count and nan_count2 by the caller
    int32_t nan_count = 0;   // velocities re-drawn by the skewed convective scheme
    int32_t nan_count2 = 0;  // non-numbers replaced in the Gaussian convective branch
};

// First turbulent velocities, mesoscale memories and internal time step of a new particle, in
// the interpolation and turbulence records ip, hm, with the draws of the generator rnd.
void initialize(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state& rnd,
                int itime, int& ldt, float& up, float& vp, float& wp, float& usigold,
                float& vsigold, float& wsigold, double xt, double yt, float zt, int16_t& icbt);

// The same in two parts: the start index of the initialisation in the random pool, drawn from
// the generator; and the initialisation from that index, which draws from the generator rnd
// only in the skewed convective scheme (cblflag 1) and otherwise writes nothing but its
// arguments and records, so that particles can be initialised at the same time (rnd may then
// be null).
inline int initialize_start_index(random_state& rnd) {
    return static_cast<int>(ran3(rnd.idum_initialize, rnd) * 999999.0f) + 1;
}
void initialize_from(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state* rnd,
                     int nrand, int itime, int& ldt, float& up, float& vp, float& wp,
                     float& usigold, float& vsigold, float& wsigold, double xt, double yt,
                     float zt, int16_t& icbt);

// Moves the particle of st (st.itime, st.prob and the particle values set) over one
// synchronisation interval in the interpolation and turbulence records ip, hm, with the next
// start index drawn from the generator rnd; adds the step's counts to nan_count and nan_count2
// of rep. The particle values of st are its state after the step, st.nstop its outcome.
void advance(const MoveInputs& in, interpol_mod& ip, hanna_mod& hm, random_state& rnd,
             run_report& rep, AdvanceStep& st);

// The particle values of slot j of the store into st (release point included), and back.
void load_particle(const particle_slots& s, int j, AdvanceStep& st);
void store_particle(const AdvanceStep& st, particle_slots& s, int j);

// A prefetch for writing: the line comes in owned by this core (x86-64 executes the
// instruction as a no-operation where it is not supported).
inline void prefetch_for_write(const void* p) {
#if defined(__x86_64__)
    __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

// Asks for the cache lines of slot j that the move and the mass update write (the values
// store_particle writes, the time reached and the masses) in the state that allows writing,
// ahead of the move. Changes no value. The list is pair_particle's (advance.cpp) written out:
// built on pair_particle, the moves ran 4-5 % slower on 15 cores; a value added there belongs
// here too.
inline void claim_particle(const particle_slots& s, int j) {
    for (const void* p : {static_cast<const void*>(&s.idt(j)), static_cast<const void*>(&s.uap(j)),
                          static_cast<const void*>(&s.ucp(j)), static_cast<const void*>(&s.uzp(j)),
                          static_cast<const void*>(&s.us(j)), static_cast<const void*>(&s.vs(j)),
                          static_cast<const void*>(&s.ws(j)), static_cast<const void*>(&s.xtra1(j)),
                          static_cast<const void*>(&s.ytra1(j)), static_cast<const void*>(&s.ztra1(j)),
                          static_cast<const void*>(&s.cbt(j)), static_cast<const void*>(&s.itra1(j)),
                          static_cast<const void*>(&s.xmass1(j, 1))})
        prefetch_for_write(p);
}

// Fetches the lines of slot j that the move and the mass update only read (the release point
// and the release time) as lines not to be kept: they pass once a step, and kept they would
// push out of the caches the fields and the pool that every move reads.
inline void fetch_particle_once(const particle_slots& s, int j) {
    __builtin_prefetch(&s.itramem(j), 0, 0);
    __builtin_prefetch(&s.npoint(j), 0, 0);
}

// The particle step of st (particle values set, st.nrand the start index drawn for it into the
// random pool) in the records st.ip, st.hm. Writes nothing but st and the records, so that
// particles can be moved at the same time.
void advance_step(const MoveInputs& in, AdvanceStep& st);

// Particles moved side by side by one thread (each in records of its own): their sub-steps in
// the mixed layer are taken in turn, so that the chains of arithmetic of several particles
// overlap. Each particle's arithmetic is that of advance_step.
constexpr int advance_group_max = 8;
void advance_group(const MoveInputs& in, AdvanceStep* const* st, int n);  // n <= advance_group_max

// Sub-steps of the part of the interval that the particle spends inside the mixed layer
// (called when zt/h <= 1 after the set-up). Returns true when the interval is complete and the
// step goes on to the mesoscale fluctuations (with usig, vsig, wsig set in *st.ip); false
// when the remaining time, from st.itimec on, is to be done above the mixed layer.
bool advance_mixed_layer(const MoveInputs& in, AdvanceStep& st);
// The same for n particles side by side; done[p] as the result of each.
void advance_mixed_layer_group(const MoveInputs& in, AdvanceStep* const* st, bool* done,
                               int n);

// Grid selector of a position: -1 north polar frame, -2 south polar frame, 0 the grid itself.
inline int select_grid(const met_grid& g, double yt) {
    if (g.nglobal && yt > g.switchnorthg) return -1;
    if (g.sglobal && yt < g.switchsouthg) return -2;
    return 0;
}

// The settling velocity of the species that settles for this release point, or 0 when no
// particle species settles (gases, domain filling, settling switched off).
float settling_of_release(const MoveInputs& in, int nrelpoint, float xt, float yt, float zt);

}  // namespace zx
