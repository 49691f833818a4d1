// The particle store (one slot per particle, parallel arrays over all slots) and the
// meteorological fields of the nested grids, laid out once at start-up without values.
#include <new>

#include "driver/driver.hpp"
#include "shared/errors.hpp"

namespace zx {

namespace {

// Lays out the arrays of the particle store and of the nested-grid fields with fixed index ranges,
// so that other code can index them by slot or by grid cell. Both functions run a series of
// allocate calls inside one try block, and running out of memory in any of these calls ends in the
// same StopRun, thrown here.
[[noreturn]] void out_of_memory() {
    throw StopRun({"Allocation would exceed memory limit"}, true, 1);
}

}  // namespace

void com_mod_allocate_part(particle_slots& store, const run_settings& set, int nmpart) {
    const Bounds slots{1, nmpart};
    try {
        for (auto* a : {&store.itra1, &store.npoint, &store.nclass, &store.idt, &store.itramem,
                        &store.itrasplit})
            a->allocate(slots);
        store.xtra1.allocate(slots);
        store.ytra1.allocate(slots);
        store.ztra1.allocate(slots);
        store.xmass1.allocate(slots, Bounds{1, maxspec});
        // The arrays in this block are laid out only when ipout is 3, so code that uses them must
        // depend on the same setting.
        if (set.ipout == 3) {
            store.npart_av.allocate(slots);
            for (auto* a :
                 {&store.part_av_cartx, &store.part_av_carty, &store.part_av_cartz,
                  &store.part_av_z, &store.part_av_topo, &store.part_av_pv, &store.part_av_qv,
                  &store.part_av_tt, &store.part_av_rho, &store.part_av_tro, &store.part_av_hmix,
                  &store.part_av_uu, &store.part_av_vv, &store.part_av_energy})
                a->allocate(slots);
        }
        for (auto* a : {&store.uap, &store.ucp, &store.uzp, &store.us, &store.vs, &store.ws})
            a->allocate(slots);
        store.cbt.allocate(slots);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

void com_mod_allocate_nests(met_fields& fields, const run_paths& paths) {
    // Horizontal indices start at 0, levels at 1: an nxmaxn of 10 would give X the range 0 to 9.
    // The nests share these maximum extents, whatever their own size.
    const Bounds X{0, nxmaxn - 1}, Y{0, nymaxn - 1}, Z{1, nzmax}, S{1, numwfmem},
        N{1, paths.numbnests};
    try {
        for (auto* a : {&fields.uun, &fields.vvn, &fields.wwn, &fields.ttn, &fields.qvn,
                        &fields.pvn, &fields.clwcn, &fields.ciwcn, &fields.clwn})
            a->allocate(X, Y, Z, S, N);
        fields.cloudsn.allocate(X, Y, Z, S, N);
        // There is no Z here: the array holds one value per horizontal cell, S index and nest, as
        // ctwcn does below.
        fields.cloudshn.allocate(X, Y, S, N);
        for (auto* a : {&fields.rhon, &fields.drhodzn, &fields.tthn, &fields.qvhn, &fields.clwchn,
                        &fields.ciwchn})
            a->allocate(X, Y, Z, S, N);
        fields.ctwcn.allocate(X, Y, S, N);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

}  // namespace zx
