// The particle store (one slot per particle, parallel arrays over all slots) and the
// meteorological fields of the nested grids, laid out once at start-up without values.
#include <new>

#include "driver/driver.hpp"
#include "shared/errors.hpp"

namespace zx {

namespace {

[[noreturn]] void out_of_memory() {
    throw StopRun({"Allocation would exceed memory limit"}, true, 1);
}

}  // namespace

void com_mod_allocate_part(Model& m, int nmpart) {
    com_mod& c = m.com;
    const Bounds slots{1, nmpart};
    try {
        for (auto* a : {&c.itra1, &c.npoint, &c.nclass, &c.idt, &c.itramem, &c.itrasplit})
            a->allocate(slots);
        c.xtra1.allocate(slots);
        c.ytra1.allocate(slots);
        c.ztra1.allocate(slots);
        c.xmass1.allocate(slots, Bounds{1, maxspec});
        if (c.ipout == 3) {
            c.npart_av.allocate(slots);
            for (auto* a : {&c.part_av_cartx, &c.part_av_carty, &c.part_av_cartz, &c.part_av_z,
                            &c.part_av_topo, &c.part_av_pv, &c.part_av_qv, &c.part_av_tt,
                            &c.part_av_rho, &c.part_av_tro, &c.part_av_hmix, &c.part_av_uu,
                            &c.part_av_vv, &c.part_av_energy})
                a->allocate(slots);
        }
        for (auto* a : {&c.uap, &c.ucp, &c.uzp, &c.us, &c.vs, &c.ws}) a->allocate(slots);
        c.cbt.allocate(slots);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

void com_mod_allocate_nests(Model& m) {
    com_mod& c = m.com;
    const Bounds X{0, nxmaxn - 1}, Y{0, nymaxn - 1}, Z{1, nzmax}, S{1, numwfmem},
        N{1, c.numbnests};
    try {
        for (auto* a : {&c.uun, &c.vvn, &c.wwn, &c.ttn, &c.qvn, &c.pvn, &c.clwcn, &c.ciwcn, &c.clwn})
            a->allocate(X, Y, Z, S, N);
        c.cloudsn.allocate(X, Y, Z, S, N);
        c.cloudshn.allocate(X, Y, S, N);
        for (auto* a : {&c.rhon, &c.drhodzn, &c.tthn, &c.qvhn, &c.clwchn, &c.ciwchn})
            a->allocate(X, Y, Z, S, N);
        c.ctwcn.allocate(X, Y, S, N);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

}  // namespace zx
