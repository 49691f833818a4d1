// Initial-condition fields of backward runs: where the particles are when they end (leaving
// the domain, reaching the last age-class limit, or alive at the end of the run), summed on
// the output grid per species and release, and written at the end of the run divided by the
// quantity released.
#include <algorithm>
#include <set>
#include <string>

#include "shared/dates.hpp"
#include "output/output.hpp"
#include "output/output_files.hpp"
#include "output/sampling.hpp"
#include "output/sparse.hpp"
#include "shared/fortio.hpp"

namespace zx {

void initial_cond_calc(const OutputView& v, const particle_slots& store, const outg_mod& og,
                       unc_mod& u, int itime, int i) {
    if (!u.init_cond.allocated() || i < 1 || i > store.numpart || store.itra1(i) != itime) return;

    const double xtra = store.xtra1(i), ytra = store.ytra1(i);
    const float ztra = store.ztra1(i);
    const int above = output_level_above(og.outheight, v.outn.numzgrid, ztra);
    const int kz = above <= v.outn.numzgrid ? above : 0;
    const int kp = release_slot(v.set, store, i);
    if (kz == 0 || kp < 1 || kp > v.rel.maxpointspec_act) return;
    // A particle off the output grid adds nothing; this also keeps the density look-up of a
    // particle that has just left the meteorological domain inside the fields.
    const float xl = static_cast<float>((xtra * v.grid.dx + v.outn.xoutshift) / v.outn.dxout);
    const float yl = static_cast<float>((ytra * v.grid.dy + v.outn.youtshift) / v.outn.dyout);
    if (!(xl >= 0.0f && yl >= 0.0f && xl < static_cast<float>(v.outn.numxgrid) &&
          yl < static_cast<float>(v.outn.numygrid)))
        return;

    const float rhoi = v.set.linit_cond_eff == 1
                           ? density_at(v.grid, v.met, xtra, ytra, ztra, v.files.memind[2])
                           : 1.0f;
    float addend[maxspec] = {};
    for (int ks = 1; ks <= v.spec.nspec; ++ks) addend[ks - 1] = store.xmass1(i, ks) / rhoi;

    const SampleGrid g{v.outn.xoutshift,   v.outn.youtshift,     v.outn.dxout,
                       v.outn.dyout,       v.outn.numxgrid,      v.outn.numygrid,
                       u.init_cond.data(), u.init_cond.stride(1)};
    const long base = static_cast<long>(u.init_cond.index(0, 0, kz, 1, kp));
    // Only the edge band goes whole into its cell; the age plays no part.
    add_to_grid(g, xtra, ytra, v.grid.dx, v.grid.dy, false, base, u.init_cond.stride(3),
                v.spec.nspec, addend);
}

namespace {

// Air density at the release (when the released quantity was multiplied by it), else 1.
float fact_recept(const run_settings& c, const point_mod& p, int kp) {
    if (c.ind_rel == 1 && p.rho_rel.allocated() && kp >= p.rho_rel.lbound(0) &&
        kp < p.rho_rel.lbound(0) + p.rho_rel.extent(0))
        return p.rho_rel(kp);
    return 1.0f;
}

// The 3-D initial-condition field of species ks and release slot kp.
void write_init_field(const OutputView& v, const point_mod& p, outg_mod& og, const unc_mod& u,
                      RecordWriter& f, int ks, int kp) {
    const float xm = p.xmass(kp, ks);
    const float fr = fact_recept(v.set, p, kp);
    sparse_field(
        f, og.sparse_dump_i, og.sparse_dump_r, v.outn.numxgrid, v.outn.numygrid, v.outn.numzgrid,
        SparseForm::threed,
        [&](int ix, int jy, int kz) { return u.init_cond(ix, jy, kz, ks, kp) > smallnum; },
        [&](int ix, int jy, int kz, float s) {
            return ((s * u.init_cond(ix, jy, kz, ks, kp)) / xm) * fr;
        });
}

void write_empty_field(RecordWriter& f) {
    Record zero;
    zero.i4(0);
    f.write(zero);
    f.write(nullptr, 0);
    f.write(zero);
    f.write(nullptr, 0);
}


}  // namespace

void initial_cond_output(const OutputView& v, const point_mod& p, outg_mod& og, const unc_mod& u,
                         int itime) {
    if (!u.init_cond.allocated()) return;
    const std::string dir = outio::output_dir(v.paths);
    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        RecordWriter f;
        outio::open_output(f, dir + "grid_initial_" + i3_3(ks), false);
        Record t;
        t.i4(itime);
        f.write(t);
        for (int kp = 1; kp <= v.rel.maxpointspec_act; ++kp) {
            write_empty_field(f);
            write_empty_field(f);
            write_init_field(v, p, og, u, f, ks, kp);
        }
        f.close();
    }
}

void initial_cond_output_inversion(const OutputView& v, const point_mod& p, outg_mod& og,
                                   const unc_mod& u, int itime) {
    if (!u.init_cond.allocated()) return;
    const int npsa = v.rel.maxpointspec_act;
    if (og.listart) og.listartrel.assign(static_cast<std::size_t>(npsa) + 1, true);
    say_line(outio::flags_line("listartrel = ", og.listartrel, npsa));
    const std::string dir = outio::output_dir(v.paths);
    const std::string aout = outio::date_stamp(v.set, itime);
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(v.set.bdate + static_cast<double>(itime) / 86400.0, jjjjmmdd, ihmmss);
    // Release slots that start in the same second share one file name; the later slots add
    // their fields to the file instead of replacing the earlier slot's.
    std::set<std::string> written;
    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        for (int kp = 1; kp <= npsa; ++kp) {
            const std::string arel =
                outio::date_stamp(v.set, p.ireleasestart(kp));
            say(arel);
            say(aout);
            const std::string name = dir + "grid_initial_" + arel + "_" + i3_3(ks);
            const bool append = outio::file_exists(name) &&
                                (!og.listartrel[kp] || written.count(name) > 0);
            RecordWriter f;
            outio::open_output(f, name, append);
            written.insert(name);
            outio::write_date_records(f, jjjjmmdd, ihmmss);
            og.listartrel[kp] = false;
            write_init_field(v, p, og, u, f, ks, kp);
            f.close();
        }
    }
    og.listart = false;
}

}  // namespace zx
