// The two-level meteorological window: keeps the model time between the earlier and the later
// level, reading the next listed file into the slot of the earlier level when the time passes
// the later one (and asking for the file after it to be brought into the file cache while the
// particles move), and recomputes the dry-air density of both slots after a read.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include <omp.h>

#include "dynamics/dynamics.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

void no_fields_warning() {
    say("ZEPHYRAX WARNING: NO WIND FIELDS ARE AVAILABLE.");
    say("A TRAJECTORY HAS TO BE TERMINATED.");
}

// Dry-air density of both slots from the model-level pressure of the source kind, over the
// points and levels in use (the rest of the store stays zero, so that a zero-weighted corner
// beyond the last row never brings a non-number).
void dry_density(const met_grid& g, met_fields& met, const MetSource& src) {
    constexpr float r_water = 461.495f;
    const float ratio = r_air / r_water;
    const FArray<float, 4>& p = met.*src.level_pressure;
#pragma omp parallel for collapse(2) schedule(static)
    for (int n = 1; n <= numwfmem; ++n)
        for (int k = 1; k <= g.nz; ++k)
            for (int jy = 0; jy < g.ny; ++jy) {
                const std::size_t i0 = met.rho_dry.index(0, jy, k, n);
                const float* pp = p.data() + i0;
                const float* qq = met.qv.data() + i0;
                const float* tt = met.tt.data() + i0;
                float* rd = met.rho_dry.data() + i0;
                for (int ix = 0; ix < g.nx; ++ix) {
                    const float q = qq[ix];
                    const float pwater = q * pp[ix] / (q + ratio * (1.0f - q));
                    rd[ix] = (pp[ix] - pwater) / (r_air * tt[ix]);
                }
            }
}

}  // namespace

// The next file of the list read ahead: the source's reader fills slot 1 of a store and a work
// record of its own on a thread of its own, keeping what it says and the stop it may come to;
// the preparation of the file (boundary-layer parameters, vertical transformation) runs when the
// file is taken, as after a read of the time loop's own. Every later read of the time loop first
// waits for this one; only the two files of a fresh window are read at the same time (ecCodes,
// as Debian builds it, is safe for handles of their own on each thread).
// What a source's reader fills from a file into a slot of the store: the fields of the file's
// levels, the surface fields, the static fields (and the cloud switches).
using Field4 = FArray<float, 4> met_fields::*;
constexpr Field4 read_level_fields[] = {&met_fields::tth, &met_fields::qvh, &met_fields::clwch,
                                        &met_fields::ciwch};
constexpr Field4 read_surface_fields[] = {
    &met_fields::ps,       &met_fields::sd,   &met_fields::msl, &met_fields::tcc,
    &met_fields::u10,      &met_fields::v10,  &met_fields::tt2, &met_fields::td2,
    &met_fields::lsprec,   &met_fields::convprec, &met_fields::sshf, &met_fields::ssr,
    &met_fields::surfstr,  &met_fields::hmix};
constexpr FArray<float, 2> met_fields::*read_static_fields[] = {
    &met_fields::oro, &met_fields::lsm, &met_fields::excessoro};

struct MetAhead {
    int indj = 0;  // the file read, 0 none
    met_fields met;  // the fields a reader fills, in slot 1
    MetWork w;
    std::string said;
    std::exception_ptr stop;
    std::thread reader;
    MetAhead() {
        const Bounds X{0, nxmax - 1}, Y{0, nymax - 1}, ZU{1, nuvzmax}, one{1, 1};
        for (Field4 f : read_level_fields) (met.*f).allocate(X, Y, ZU, one);
        for (Field4 f : read_surface_fields) (met.*f).allocate(X, Y, one, one);
        for (auto f : read_static_fields) (met.*f).allocate(X, Y);
    }
    ~MetAhead() { wait(); }
    void wait() {
        if (reader.joinable()) reader.join();
    }
};

namespace {

// Slot 1 of `from` into slot n of `to`, levels 1..nlev.
template <class A>
void copy_slot(const A& from, A& to, int nlev, int n) {
    const float* p = &from(0, 0, 1, 1);
    std::copy(p, p + from.stride(2) * nlev, &to(0, 0, 1, n));
}

// The static fields, which a reader fills from every file (the store keeps its layout).
void copy_statics(const met_fields& from, met_fields& to) {
    for (auto f : read_static_fields)
        std::copy((from.*f).data(), (from.*f).data() + (from.*f).size(), (to.*f).data());
}

// What the reader filled into slot 1 of a, into slot n of the store.
void take_read_fields(const met_fields& a, met_fields& met, int nuvz, int n) {
    for (Field4 f : read_level_fields) copy_slot(a.*f, met.*f, nuvz, n);
    for (Field4 f : read_surface_fields) copy_slot(a.*f, met.*f, 1, n);
    copy_statics(a, met);
    met.readclouds = a.readclouds;
    met.sumclouds = a.sumclouds;
}

// What the reader filled into its work record (the winds of the file's levels, levels
// 1..nlev, the surface stresses, the NCEP kind's sigma-level fields, the valid times), into
// the time loop's.
void take_read_work(const MetWork& a, MetWork& w, int nlev) {
    for (auto f : {&MetWork::uuh, &MetWork::vvh, &MetWork::wwh}) {
        const float* p = &(a.*f)(0, 0, 1);
        std::copy(p, p + (a.*f).stride(2) * std::min(nlev, nuvzmax), &(w.*f)(0, 0, 1));
    }
    for (auto f : {&MetWork::ewss, &MetWork::nsss, &MetWork::tlev1, &MetWork::ulev1,
                   &MetWork::vlev1, &MetWork::qvh2})
        std::copy((a.*f).data(), (a.*f).data() + (a.*f).size(), (w.*f).data());
    w.validity = a.validity;
}

// Whether files are read ahead on a thread of their own: not on one core, nor with a reader
// of its own (the tests').
bool reads_ahead(MetReader reader) {
    return reader == readwind_and_process && omp_get_max_threads() >= 2;
}

// Starts reading file indj of the list ahead (nothing beyond the list). A run that does not
// read ahead reads each file when it needs it: the system is only asked to bring the file
// into its cache.
void read_ahead(const MetReadRecords& r, const MetSource& src, MetWork& w, MetReader reader,
                int indj) {
    if (!reads_ahead(reader)) {
        read_windfield_ahead(r.paths, r.files, indj);
        return;
    }
    if (indj < 1 || indj > r.files.numbwf) return;
    if (!w.ahead) w.ahead = std::make_shared<MetAhead>();
    MetAhead& a = *w.ahead;
    a.wait();
    a.indj = indj;
    a.said.clear();
    a.stop = nullptr;
    // the static fields and switches as the reader of the time loop would find them
    copy_statics(r.met, a.met);
    a.met.readclouds = r.met.readclouds;
    a.met.sumclouds = r.met.sumclouds;
    const run_paths& paths = r.paths;
    const met_files& files = r.files;
    const met_grid& grid = r.grid;
    a.reader = std::thread([&a, &paths, &files, &grid, &src] {
        keep_said(&a.said);
        try {
            src.readwind(paths, files, grid, a.met, a.indj, 1, a.w);
        } catch (...) {
            a.stop = std::current_exception();
        }
        keep_said(nullptr);
    });
}

// Takes file indj into slot n when it was read ahead: what its reader said, then its stop if it
// came to one, else its fields and the preparation of the slot. False (having waited for the
// thread) when another file, or none, was read ahead.
bool take_read_ahead(const MetReadRecords& r, const MetSource& src, MetWork& w, int indj,
                     int n) {
    if (!w.ahead) return false;
    MetAhead& a = *w.ahead;
    a.wait();
    const bool ours = a.indj == indj;
    a.indj = 0;
    if (!ours) return false;
    say_kept(a.said);
    if (a.stop) std::rethrow_exception(a.stop);
    take_read_fields(a.met, r.met, r.grid.nuvz, n);
    take_read_work(a.w, w, std::max(r.grid.nuvz, r.grid.nwz));
    keep_valid_time(r.files, indj, n);
    process_read_file(r, indj, n, src, w);
    return true;
}

// Reads file indj into slot n: as read ahead when it was, else with the reader (having waited
// for a read ahead of another file).
void read_file(const MetReadRecords& r, const MetSource& src, MetWork& w, MetReader reader,
               int indj, int n) {
    if (reader == readwind_and_process && take_read_ahead(r, src, w, indj, n)) return;
    reader(r, indj, n, src, w);
}

// Whether the static fields and the cloud switches of a and b are the same, bit for bit.
bool same_statics(const met_fields& a, const met_fields& b) {
    for (auto f : read_static_fields)
        if ((a.*f).size() != (b.*f).size() ||
            std::memcmp((a.*f).data(), (b.*f).data(), (a.*f).size() * sizeof(float)) != 0)
            return false;
    return a.readclouds == b.readclouds && a.sumclouds == b.sumclouds;
}

// The two files of a fresh window into slots 1 and 2. With the reader ahead at hand, the second
// is read on its thread while this one reads the first and prepares it. The reader then starts
// from the static fields and cloud switches as they were before the first file, not as the
// first file leaves them; a reader takes them over only where its file lacks them. So where
// it ends with the ones the first file left (every product that carries the same orography,
// land-sea mask and kind of clouds in each file), its fields are those of a read after the
// first; otherwise, or when it stopped, the second file is read again after the first.
void read_pair(const MetReadRecords& r, const MetSource& src, MetWork& w, MetReader reader,
               int indj) {
    if (w.ahead) w.ahead->wait();  // no read ahead of another file left running
    if (!reads_ahead(reader) || (w.ahead && w.ahead->indj == indj)) {
        read_file(r, src, w, reader, indj, 1);
        read_file(r, src, w, reader, indj + 1, 2);
        return;
    }
    read_ahead(r, src, w, reader, indj + 1);
    read_into_slot(r, indj, 1, src, w);
    process_read_file(r, indj, 1, src, w);
    if (w.ahead) {
        MetAhead& a = *w.ahead;
        a.wait();
        if (a.stop || !same_statics(a.met, r.met)) a.indj = 0;  // read again below
    }
    read_file(r, src, w, reader, indj + 1, 2);
}

}  // namespace

void getfields(const MetReadRecords& r, const release_dims& rel, const point_mod& pt, int itime,
               int& nstop, const MetSource& src, MetWork& w, MetReader reader) {
    met_files& f = r.files;
    const int ld = r.set.ldirect;
    nstop = 0;

    // Outside the list, or a list without a pair of files to bracket the time.
    if (f.numbwf < 2 || ld * f.wftime[1] > ld * itime || ld * itime > ld * f.wftime[f.numbwf]) {
        no_fields_warning();
        nstop = 4;
        return;
    }

    bool searched = false;
    int indj = f.indmin;
    if (ld * f.memtime[1] <= ld * itime && ld * itime < ld * f.memtime[2]) {
        // inside the window: nothing to read
    } else if (ld * itime >= ld * f.memtime[2] && f.memtime[2] != no_time) {
        // the later level becomes the earlier one; the next file goes into the freed slot
        std::swap(f.memind[1], f.memind[2]);
        f.memtime[1] = f.memtime[2];
        for (indj = f.indmin; indj <= f.numbwf - 1; ++indj) {
            if (ld * f.wftime[indj + 1] > ld * itime) {
                read_file(r, src, w, reader, indj + 1, f.memind[2]);
                read_ahead(r, src, w, reader, indj + 2);
                f.memtime[2] = f.wftime[indj + 1];
                nstop = 1;
                break;
            }
        }
        if (indj > f.numbwf - 1) indj = std::max(f.indmin, f.numbwf);
        searched = true;
    } else {
        // fresh start: both levels
        bool found = false;
        for (indj = f.indmin; indj <= f.numbwf - 1; ++indj) {
            if (ld * f.wftime[indj] <= ld * itime && ld * f.wftime[indj + 1] > ld * itime) {
                f.memind[1] = 1;
                f.memind[2] = 2;
                read_pair(r, src, w, reader, indj);
                f.memtime[1] = f.wftime[indj];
                read_ahead(r, src, w, reader, indj + 2);
                f.memtime[2] = f.wftime[indj + 1];
                nstop = 1;
                found = true;
                break;
            }
        }
        if (!found) {
            // No pair of files brackets itime (a list whose only usable entry is its last):
            // the window would be left empty.
            no_fields_warning();
            nstop = 4;
            return;
        }
        searched = true;
    }
    if (searched) {
        f.indmin = indj;
        if (r.set.wetbkdep)
            writeprecip(r.set, r.paths, r.grid, r.met, rel, pt, itime, f.memind[1]);
        // The fields it is made of change only with a file read.
        dry_density(r.grid, r.met, src);
    }

    f.lwindinterv = std::abs(f.memtime[2] - f.memtime[1]);
    if (f.lwindinterv > idiffmax) nstop = 3;
}

}  // namespace zx
