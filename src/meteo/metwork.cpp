// Work arrays of one file read and the chain that fills one storage slot from one file.
#include "meteo/met_source.hpp"

namespace zx {

// Sizes the work arrays of a file read to the build maxima, copies the wrap column of a global
// grid for what a reader filled, and runs the chain that turns one listed file into one storage
// slot. In the chain the reader fills the slot and the work arrays, calcpar then works from both,
// and the vertical transformation comes last. The native-level arrays carry no slot index, so one
// MetWork holds a single file at a time.
MetWork::MetWork() {
    const Bounds X{0, nxmax - 1}, Y{0, nymax - 1}, Z{1, nuvzmax};
    for (auto* f : {&uuh, &vvh, &wwh, &pvh, &uvzlev, &wzlev, &rhoh, &prsh, &pinmconv, &ppml, &ppmk})
        f->allocate(X, Y, Z);
    for (auto* f : {&ewss, &nsss, &tlev1, &ulev1, &vlev1, &qvh2}) f->allocate(X, Y);
    zsec4.assign(grib_values_max, 0.0f);
}

void shift_read_fields(met_fields& met, MetWork& w, int nxfield, int ny, int nuvz, int nwz,
                       int n) {
    shift_field_0(w.ewss, nxfield, ny);
    shift_field_0(w.nsss, nxfield, ny);
    shift_static_fields(met, nxfield, ny);
    // These fields are stored with one level and two slots, hence the arguments 1, 1, 2 before the
    // slot number.
    for (auto* f : {&met.ps, &met.sd, &met.msl, &met.tcc, &met.u10, &met.v10, &met.tt2, &met.td2,
                    &met.lsprec, &met.convprec, &met.sshf, &met.ssr})
        shift_field(*f, nxfield, ny, 1, 1, 2, n);
    shift_field(met.tth, nxfield, ny, nuvzmax, nuvz, 2, n);
    shift_field(met.qvh, nxfield, ny, nuvzmax, nuvz, 2, n);
    shift_field(met.clwch, nxfield, ny, nuvzmax, nuvz, 2, n);
    shift_field(w.uuh, nxfield, ny, nuvzmax, nuvz, 1, 1);
    shift_field(w.vvh, nxfield, ny, nuvzmax, nuvz, 1, 1);
    shift_field(w.wwh, nxfield, ny, nwzmax, nwz, 1, 1);
}

void keep_valid_time(met_files& files, int indj, int n) {
    if (indj >= 1 && indj < static_cast<int>(files.wftime.size()))
        files.memwftime[static_cast<std::size_t>(n)] = files.wftime[static_cast<std::size_t>(indj)];
}

void read_into_slot(const MetReadRecords& r, int indj, int n, const MetSource& src, MetWork& w) {
    keep_valid_time(r.files, indj, n);
    src.readwind(r.paths, r.files, r.grid, r.met, indj, n, w);
}

void readwind_and_process(const MetReadRecords& r, int indj, int n, const MetSource& src,
                          MetWork& w) {
    read_into_slot(r, indj, n, src, w);
    process_read_file(r, indj, n, src, w);
}

void process_read_file(const MetReadRecords& r, int indj, int n, const MetSource& src,
                       MetWork& w) {
    check_read_time(r.set, r.paths, r.files, indj, w.validity);
    calcpar(r.set, r.files, r.grid, r.met, r.spec, r.land, n, w, src);
    src.verttransform(r.grid, r.met, n, w);
}

}  // namespace zx
