#include "shared/model.hpp"

namespace zx {

void com_mod_allocate_met(met_fields& c, species_table& spec, receptor_set& rec) {
    const Bounds X{0, nxmax - 1}, Y{0, nymax - 1}, Z{1, nzmax}, ZU{1, nuvzmax}, S{1, numwfmem},
        one{1, 1};
    for (auto* f : {&c.uu, &c.vv, &c.ww, &c.uupol, &c.vvpol, &c.tt, &c.qv, &c.pv, &c.rho,
                    &c.drhodz, &c.prs, &c.pplev, &c.clwc, &c.ciwc, &c.clw, &c.rho_dry})
        f->allocate(X, Y, Z, S);
    c.clouds.allocate(X, Y, Z, S);
    for (auto* f : {&c.tth, &c.qvh, &c.clwch, &c.ciwch, &c.pplevh}) f->allocate(X, Y, ZU, S);
    c.ctwc.allocate(X, Y, S);
    for (auto* f : {&c.ps, &c.sd, &c.msl, &c.tcc, &c.u10, &c.v10, &c.tt2, &c.td2, &c.lsprec,
                    &c.convprec, &c.sshf, &c.ssr, &c.surfstr, &c.ustar, &c.wstar, &c.hmix,
                    &c.tropopause, &c.oli})
        f->allocate(X, Y, one, S);
    c.vdep.allocate(X, Y, Bounds{1, maxspec}, S);
    for (auto* f : {&c.oro, &c.lsm, &c.excessoro}) f->allocate(X, Y);
    c.xlanduse.allocate(X, Y, Bounds{1, numclass});
    spec.fract.allocate(Bounds{1, maxspec}, Bounds{1, ni});
    spec.schmi.allocate(Bounds{1, maxspec}, Bounds{1, ni});
    spec.vset.allocate(Bounds{1, maxspec}, Bounds{1, ni});
    rec.creceptor.allocate(Bounds{1, maxreceptor}, Bounds{1, maxspec});
}

Model::Model() {
    com_mod_allocate_met(com.fields(), com.spec(), com.receptors());
    conv.cbaseflux.allocate(Bounds{0, nxmax - 1}, Bounds{0, nymax - 1});
    rannumb.allocate(Bounds{1, maxrand});
}

}  // namespace zx
