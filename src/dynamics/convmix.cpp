// Convective mixing: the live particles are gathered into the columns of the meteorological
// grid; for every occupied column the moist convection scheme gives the mass fluxes between
// its levels, which become the fractions of each level's air that move to every other level
// within one step, and each particle of the column is redrawn on its level's row of that
// matrix or subsides with the compensating downward motion of the environment.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <omp.h>

#include <atomic>

#include "dynamics/convect.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/random.hpp"
#include "meteo/meteo.hpp"
#include "output/particle_output.hpp"
#include "shared/errors.hpp"
#include "shared/ordered_blocks.hpp"

namespace zx {

namespace {

inline int nint_f(float x) {
    return static_cast<int>(std::lround(x));
}

}  // namespace

namespace {

// One partition of arr(l..ir) about the median of three (brr permuted alike): afterwards
// arr(l..j-1) <= arr(j) <= arr(i..ir), and the two ranges are sorted on their own.
void partition(int32_t* arr, int32_t* brr, int l, int ir, int& i, int& j) {
    auto A = [arr](int q) -> int32_t& { return arr[q - 1]; };
    auto B = [brr](int q) -> int32_t& { return brr[q - 1]; };
    const int k = (l + ir) / 2;
    std::swap(A(k), A(l + 1));
    std::swap(B(k), B(l + 1));
    if (A(l) > A(ir)) {
        std::swap(A(l), A(ir));
        std::swap(B(l), B(ir));
    }
    if (A(l + 1) > A(ir)) {
        std::swap(A(l + 1), A(ir));
        std::swap(B(l + 1), B(ir));
    }
    if (A(l) > A(l + 1)) {
        std::swap(A(l), A(l + 1));
        std::swap(B(l), B(l + 1));
    }
    i = l + 1;
    j = ir;
    const int32_t a = A(l + 1);
    const int32_t b = B(l + 1);
    for (;;) {
        do ++i;
        while (A(i) < a);
        do --j;
        while (A(j) > a);
        if (j < i) break;
        std::swap(A(i), A(j));
        std::swap(B(i), B(j));
    }
    A(l + 1) = A(j);
    A(j) = a;
    B(l + 1) = B(j);
    B(j) = b;
}

constexpr int insertion_below = 7;  // ranges shorter than this are sorted by straight insertion

// Sorts arr(l0..ir0) with the partitions above, the smaller range first and the larger one
// kept on a stack.
void sort2_range(int32_t* arr, int32_t* brr, int l0, int ir0) {
    constexpr int NSTACK = 50;
    int istack[NSTACK + 1];
    auto A = [arr](int q) -> int32_t& { return arr[q - 1]; };
    auto B = [brr](int q) -> int32_t& { return brr[q - 1]; };
    int jstack = 0;
    int l = l0;
    int ir = ir0;
    for (;;) {
        if (ir - l < insertion_below) {
            // straight insertion
            for (int j = l + 1; j <= ir; ++j) {
                const int32_t a = A(j);
                const int32_t b = B(j);
                int i = j - 1;
                for (; i >= l; --i) {
                    if (A(i) <= a) break;
                    A(i + 1) = A(i);
                    B(i + 1) = B(i);
                }
                A(i + 1) = a;
                B(i + 1) = b;
            }
            if (jstack == 0) return;
            ir = istack[jstack];
            l = istack[jstack - 1];
            jstack -= 2;
        } else {
            int i, j;
            partition(arr, brr, l, ir, i, j);
            jstack += 2;
            if (jstack > NSTACK) stop_text("nstack too small in sort2");
            // push the larger sub-array, work on the smaller one
            if (ir - i + 1 >= j - l) {
                istack[jstack] = ir;
                istack[jstack - 1] = i;
                ir = j - 1;
            } else {
                istack[jstack] = j - 1;
                istack[jstack - 1] = l;
                l = i;
            }
        }
    }
}

// The two ranges of each partition are sorted as tasks of their own; what ends where depends
// only on the partitions, so the result is that of the serial sort on any number of threads.
constexpr int sort_task_min = 1 << 11;  // ranges shorter than this are sorted in one task

void sort2_tasks(int32_t* arr, int32_t* brr, int l, int ir) {
    while (ir - l >= sort_task_min) {
        int i, j;
        partition(arr, brr, l, ir, i, j);
#pragma omp task default(none) firstprivate(arr, brr, i, ir)
        sort2_tasks(arr, brr, i, ir);
        ir = j - 1;
    }
    sort2_range(arr, brr, l, ir);
}

}  // namespace

void sort2_in_region(int n, int32_t* arr, int32_t* brr) {
    if (n >= 2 * sort_task_min && omp_get_num_threads() > 1) {
#pragma omp single
        sort2_tasks(arr, brr, 1, n);
    } else if (omp_get_thread_num() == 0) {
        sort2_range(arr, brr, 1, n);
    }
}

void sort2(int n, int32_t* arr, int32_t* brr) {
#pragma omp parallel if (n >= 2 * sort_task_min)
    sort2_in_region(n, arr, brr);
}

void calcmatrix(const met_grid& c, conv_column& cv, bool& lconv, float delt, float& cbmf,
                const MetSource& src) {
    if (!cv.fmassfrac.allocated()) {
        cv.fmass.allocate(Bounds{1, conv_column::ncol}, Bounds{1, conv_column::ncol});
        cv.fmassfrac.allocate(Bounds{1, conv_column::ncol}, Bounds{1, conv_column::ncol});
    }
    // The scheme reads one level above its top, and the half-level heights of the
    // redistribution one more: the column handed to it stays within the levels that exist.
    const int nl = std::max(0, std::min(c.nconvlev, c.nuvz - 4));
    const int ntop = std::min(c.nuvz - 1, conv_column::ncol - 1);
    lconv = false;
    cv.phconv[1] = cv.psconv;
    if (!src.hybrid_levels) cv.pconv[ntop + 1] = 0.0f;
    for (int k = 1; k <= ntop; ++k) {
        if (src.hybrid_levels) {
            cv.pconv[k] = c.akz[k + 1] + c.bkz[k + 1] * cv.psconv;
            cv.phconv[k + 1] = c.akm[k + 1] + c.bkm[k + 1] * cv.psconv;
        } else {
            cv.phconv[k + 1] = (cv.pconv[k] + cv.pconv[k + 1]) / 2.0f;
        }
        cv.dpr[k] = cv.phconv[k] - cv.phconv[k + 1];
        cv.qsconv[k] = f_qvsat(cv.pconv[k], cv.tconv[k]);
        for (int kk = 1; kk <= nl; ++kk) cv.fmassfrac(k, kk) = 0.0f;
    }
    for (int i = 1; i <= nl + 1; ++i) {
        cv.pconv_hpa[i] = cv.pconv[i] / 100.0f;
        cv.phconv_hpa[i] = cv.phconv[i] / 100.0f;
    }

    const float cbmfold = cbmf;
    int iflag = 0;
    float precip = 0.0f, wd = 0.0f, tprime = 0.0f, qprime = 0.0f;
    convect(cv, nconvlevmax, nl, delt, iflag, precip, wd, tprime, qprime, cbmf);

    if ((iflag == 1 || iflag == 4) && (cbmf > 0.0f || cbmfold > 0.0f)) {
        lconv = true;
        const int top = cv.nconvtop;
        for (int k = 1; k <= top; ++k) {
            const float rlevmass = cv.dpr[k] / 9.81f;
            float summe = 0.0f;
            for (int kk = 1; kk <= top; ++kk) {
                cv.fmassfrac(k, kk) = delt * cv.fmass(k, kk);
                summe += cv.fmassfrac(k, kk);
            }
            cv.fmassfrac(k, k) = cv.fmassfrac(k, k) + rlevmass - summe;
        }
    } else {
        cbmf = cbmfold;
    }
}

void column_heights(conv_column& cv) {
    const int nconvtop = cv.nconvtop;
    float tv0 = cv.tt2conv * (1.0f + 0.378f * ew(cv.td2conv) / cv.psconv);
    float p0 = cv.psconv;
    cv.uvzlev[1] = 0.0f;
    for (int k = 1; k <= nconvtop; ++k) {
        const float tvk = cv.tconv[k] * (1.0f + 0.608f * cv.qconv[k]);
        const float tvk1 = cv.tconv[k + 1] * (1.0f + 0.608f * cv.qconv[k + 1]);
        const float p1 = cv.phconv[k + 1];
        const float tv1 = tvk + (tvk1 - tvk) * (cv.pconv[k] - p1) / (cv.pconv[k] - cv.pconv[k + 1]);
        float tm;
        if (std::abs(tv1 - tv0) > 0.2f)
            tm = (tv1 - tv0) / std::log(tv1 / tv0);
        else
            tm = tv1;
        cv.uvzlev[k + 1] = cv.uvzlev[k] + 29.260956f * std::log(p0 / p1) * tm;
        p0 = p1;
        tv0 = tv1;
    }
}

int convective_layer(const conv_column& cv, float z) {
    for (int k = 2; k <= cv.nconvtop; ++k)
        if (cv.uvzlev[k] >= z) return k - 1;
    return 0;
}

float redist_height(const run_settings& s, const conv_column& cv, float ztold, int levold,
                    float rn, int& ipconv) {
    const int nconvtop = cv.nconvtop;
    ipconv = 1;
    const float totlevmass = cv.dpr[levold] / 9.81f;
    const bool backward = s.ldirect < 0;
    float ffraction = 0.0f;
    float element = 0.0f;
    int levnew = levold;
    for (int l = 1; l <= nconvtop; ++l) {
        element = (backward ? cv.fmassfrac(l, levold) : cv.fmassfrac(levold, l)) / totlevmass;
        ffraction += element;
        if (rn <= ffraction) {
            levnew = l;
            break;
        }
    }

    if (levnew != levold) {
        // a jump: placed within layer levnew by the part of its row element not used up
        float dlevfrac = 0.5f;
        if (ffraction > 1e-20f && element > 0.0f) dlevfrac = (ffraction - rn) / element;
        dlevfrac = std::min(std::max(dlevfrac, 0.0f), 1.0f);
        const float lpb = std::log(cv.phconv[levnew]);
        const float lpt = std::log(cv.phconv[levnew + 1]);
        const float dlogp = (1.0f - dlevfrac) * (lpt - lpb);
        const float z =
            cv.uvzlev[levnew] + (cv.uvzlev[levnew + 1] - cv.uvzlev[levnew]) * (dlogp / (lpt - lpb));
        ipconv = -1;
        return std::abs(z);
    }
    // subsidence, linear in height between the bounding half levels
    auto wsub_at = [&](int lev) -> float {
        if (lev <= 1) return 0.0f;
        const float den = 1.0f - cv.sub[lev] / cv.dpr[lev] * 9.81f;
        if (den == 0.0f) return 0.0f;
        const float sb = cv.sub[lev] / den;
        const float ph = cv.phconv[lev];
        const float t = cv.tconv[lev - 1] + (cv.tconv[lev] - cv.tconv[lev - 1]) *
                                                (cv.pconv[lev - 1] - ph) /
                                                (cv.pconv[lev - 1] - cv.pconv[lev]);
        return -(sb * 287.05f * t / ph);
    };
    const float wlo = wsub_at(levold);
    const float whi = wsub_at(levold + 1);
    const float dz1 = ztold - cv.uvzlev[levold];
    const float dz2 = cv.uvzlev[levold + 1] - ztold;
    const float wsubpart = dz1 + dz2 > 0.0f ? (dz2 * wlo + dz1 * whi) / (dz1 + dz2) : wlo;
    const float z = ztold + wsubpart * static_cast<float>(s.lsynctime_dir);
    return std::abs(z);
}

void redist(const run_settings& s, const met_grid& g, conv_column& cv, random_state& rnd,
            particle_slots& ps, int ipart, int& ktop, int& ipconv) {
    ipconv = 1;
    // half-level heights of the column, once per column
    if (ktop < 2) {
        column_heights(cv);
        ktop = 2;
    }
    const float ztold = ps.ztra1(ipart);
    const int levold = convective_layer(cv, ztold);
    if (levold > 0) {
        const float rn = ran3(rnd.idum_redist, rnd);
        ps.ztra1(ipart) = redist_height(s, cv, ztold, levold, rn, ipconv);
    }
    const float ztop = particle_ceiling(g);
    if (ps.ztra1(ipart) > ztop) ps.ztra1(ipart) = ztop;
}

namespace {

constexpr int column_batch = 128;  // grid columns worked on side by side

// The column of grid point (ix, jy) at the time weights of the step, as the scheme takes it.
void fill_column(const met_grid& g, const met_files& w, const met_fields& f, conv_column& cv,
                 int ix, int jy, float dt1, float dt2, bool same, float dtt,
                 const MetSource& src) {
    const int mind1 = w.memind[1];
    const int mind2 = w.memind[2];
    auto tint = [&](float f1, float f2) { return same ? f1 : (f1 * dt2 + f2 * dt1) * dtt; };
    cv.psconv = tint(f.ps(ix, jy, 1, mind1), f.ps(ix, jy, 1, mind2));
    cv.tt2conv = tint(f.tt2(ix, jy, 1, mind1), f.tt2(ix, jy, 1, mind2));
    cv.td2conv = tint(f.td2(ix, jy, 1, mind1), f.td2(ix, jy, 1, mind2));
    const int ntop = std::min(g.nuvz - 1, conv_column::ncol - 1);
    if (src.hybrid_levels) {
        for (int kz = 1; kz <= ntop; ++kz) {
            cv.tconv[kz] = tint(f.tth(ix, jy, kz + 1, mind1), f.tth(ix, jy, kz + 1, mind2));
            cv.qconv[kz] = tint(f.qvh(ix, jy, kz + 1, mind1), f.qvh(ix, jy, kz + 1, mind2));
        }
    } else {
        for (int kz = 1; kz <= ntop; ++kz) {
            cv.pconv[kz] = tint(f.pplev(ix, jy, kz, mind1), f.pplev(ix, jy, kz, mind2));
            cv.tconv[kz] = tint(f.tt(ix, jy, kz, mind1), f.tt(ix, jy, kz, mind2));
            cv.qconv[kz] = tint(f.qv(ix, jy, kz, mind1), f.qv(ix, jy, kz, mind2));
        }
    }
}

}  // namespace

// The columns are worked on in batches, side by side: the scheme and the layer of every
// particle of a column depend on that column alone, and the move of a particle on its column
// and its draw. The draws are taken from the generator in the order of the sort (column by
// column, as a loop over the columns takes them), and the fluxes are summed in that order, so
// the result does not depend on the number of threads.
void convmix(const OutputView& v, particle_slots& ps, conv_mod& cv, random_state& rnd,
             const outg_mod& outg, flux_mod& flux, int itime, const MetSource& src) {

    const float dt1 = static_cast<float>(itime - v.files.memtime[1]);
    const float dt2 = static_cast<float>(v.files.memtime[2] - itime);
    // two equal window times (one field for both) take the earlier slot alone
    const bool same = dt1 + dt2 == 0.0f;
    const float dtt = same ? 0.0f : 1.0f / (dt1 + dt2);
    const float delt = static_cast<float>(v.set.lsynctime_eff);

    if (ps.numpart < 1) return;
    const int numpart = ps.numpart;
    if (!cv.igrid.allocated()) {
        for (auto* a : {&cv.igrid, &cv.ipoint, &cv.layer}) a->allocate(Bounds{1, maxpart});
        cv.draw.allocate(Bounds{1, maxpart});
        cv.zold.allocate(Bounds{1, maxpart});
        cv.first.assign(static_cast<size_t>(nxmax) * nymax + 2, 0);
        cv.batch.resize(column_batch);
        cv.convects.assign(column_batch, 0);
    }

    // Every step of the mixing runs in one parallel region (threads that have gone to sleep take
    // long to wake), the threads meeting at a barrier that polls before it sleeps; the columns
    // of a batch are claimed one at a time.
    const int nthreads = numpart > 4 * column_batch ? omp_get_max_threads() : 1;
    const float ztop = particle_ceiling(v.grid);
    SpinBarrier barrier;
    std::atomic<int> scheme_claim{0}, move_claim{0};
    int ncols = 0;
#pragma omp parallel num_threads(nthreads)
    {
        const int t = omp_get_thread_num();
        const int nt = omp_get_num_threads();
        // the grid column of every particle due at itime
        const int i0 = 1 + static_cast<int>(static_cast<long>(numpart) * t / nt);
        const int i1 = static_cast<int>(static_cast<long>(numpart) * (t + 1) / nt);
        for (int i = i0; i <= i1; ++i) {
            cv.igrid(i) = -1;
            cv.ipoint(i) = i;
            if (ps.itra1(i) != itime) continue;
            int ix = nint_f(static_cast<float>(ps.xtra1(i)));
            int jy = nint_f(static_cast<float>(ps.ytra1(i)));
            ix = std::min(std::max(ix, 0), v.grid.nx - 1);
            jy = std::min(std::max(jy, 0), v.grid.ny - 1);
            cv.igrid(i) = 1 + jy * v.grid.nx + ix;
        }
        barrier.wait(nt);
        sort2_in_region(numpart, cv.igrid.data(), cv.ipoint.data());
        if (t == 0) {
            // the occupied columns, each a run of equal keys
            for (int kpart = 1; kpart <= numpart; ++kpart) {
                const int key = cv.igrid(kpart);
                if (key == -1) continue;
                if (ncols == 0 || key != cv.igrid(cv.first[ncols - 1])) cv.first[ncols++] = kpart;
            }
            cv.first[ncols] = numpart + 1;
        }
        barrier.wait(nt);

        for (int b0 = 0; b0 < ncols; b0 += column_batch) {
            const int nb = std::min(column_batch, ncols - b0);
            // the scheme on each column and the layers of its particles
            for (int q = scheme_claim.fetch_add(1); q < nb; q = scheme_claim.fetch_add(1)) {
                const int s = b0 + q;
                conv_column& col = cv.batch[q];
                const int key = cv.igrid(cv.first[s]);
                const int ix = (key - 1) % v.grid.nx;
                const int jy = (key - 1) / v.grid.nx;
                fill_column(v.grid, v.files, v.met, col, ix, jy, dt1, dt2, same, dtt, src);
                bool lconv = false;
                calcmatrix(v.grid, col, lconv, delt, cv.cbaseflux(ix, jy), src);
                cv.convects[q] = lconv ? 1 : 0;
                if (!lconv) continue;
                column_heights(col);
                for (int kpart = cv.first[s]; kpart < cv.first[s + 1]; ++kpart)
                    cv.layer(kpart) = convective_layer(col, ps.ztra1(cv.ipoint(kpart)));
            }
            barrier.wait(nt);
            if (t == 0) {
                // the draws of the particles that are redrawn, in the order of the sort
                for (int q = 0; q < nb; ++q) {
                    if (!cv.convects[q]) continue;
                    for (int kpart = cv.first[b0 + q]; kpart < cv.first[b0 + q + 1]; ++kpart)
                        if (cv.layer(kpart) > 0) cv.draw(kpart) = ran3(rnd.idum_redist, rnd);
                }
                scheme_claim.store(0);
            }
            barrier.wait(nt);
            // the moves
            for (int q = move_claim.fetch_add(1); q < nb; q = move_claim.fetch_add(1)) {
                if (!cv.convects[q]) continue;
                const conv_column& col = cv.batch[q];
                for (int kpart = cv.first[b0 + q]; kpart < cv.first[b0 + q + 1]; ++kpart) {
                    const int ipart = cv.ipoint(kpart);
                    const float ztold = ps.ztra1(ipart);
                    cv.zold(kpart) = ztold;
                    float z = ztold;
                    if (cv.layer(kpart) > 0) {
                        int ipconv = 1;
                        z = redist_height(v.set, col, ztold, cv.layer(kpart), cv.draw(kpart),
                                          ipconv);
                    }
                    if (z > ztop) z = ztop;
                    ps.ztra1(ipart) = z;
                }
            }
            barrier.wait(nt);
            if (t == 0) {
                move_claim.store(0);
                // the fluxes of the moves, in the order of the sort (the next batch's scheme,
                // which reads no particle of this one, may run meanwhile)
                if (v.set.iflux == 1) {
                    for (int q = 0; q < nb; ++q) {
                        if (!cv.convects[q]) continue;
                        for (int kpart = cv.first[b0 + q]; kpart < cv.first[b0 + q + 1];
                             ++kpart) {
                            const int ipart = cv.ipoint(kpart);
                            const int nage = age_class(v.rel, ps, ipart);
                            if (nage <= v.rel.nageclass)
                                calcfluxes(v.set, v.grid, v.spec, v.rel, v.outn, ps, outg, flux,
                                           nage, ipart, static_cast<float>(ps.xtra1(ipart)),
                                           static_cast<float>(ps.ytra1(ipart)), cv.zold(kpart));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace zx
