// Reader of the binary output of a ZEPHYRAX run, written from the file layouts alone: the
// header, the gridded field files (grid_conc_, grid_time_, grid_pptv_, grid_wetdep_,
// grid_drydep_, their nested and surface-only forms), the per-release and initial-condition
// files of backward runs, "dates", "factor_drygrid", the receptor files and "factor_dryreceptor".
// Every binary file is a sequence of records, each framed by its length in bytes as a 4-byte
// little-endian integer before and after it. Header-only, so that tests can use it as well.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zxr {

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;

inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// All records of a file; a truncated record or length markers that disagree are errors.
inline std::vector<Bytes> read_records(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(path + ": cannot be opened");
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> recs;
    std::size_t pos = 0;
    while (pos < all.size()) {
        if (all.size() - pos < 4)
            throw ReadError(path + ": record " + std::to_string(recs.size() + 1) +
                            ": truncated length field");
        const uint32_t n = le32(&all[pos]);
        if (all.size() - pos - 4 < static_cast<std::size_t>(n) + 4)
            throw ReadError(path + ": record " + std::to_string(recs.size() + 1) +
                            ": truncated (length " + std::to_string(n) + ")");
        if (le32(&all[pos + 4 + n]) != n)
            throw ReadError(path + ": record " + std::to_string(recs.size() + 1) +
                            ": length fields disagree");
        recs.emplace_back(all.begin() + static_cast<long>(pos + 4),
                          all.begin() + static_cast<long>(pos + 4 + n));
        pos += 8 + n;
    }
    return recs;
}

// Values taken in order from one record.
class Cursor {
public:
    Cursor(const Bytes& r, std::string what) : r_(r), what_(std::move(what)) {}
    int32_t i4() { return static_cast<int32_t>(le32(take(4))); }
    int16_t i2() {
        const uint8_t* p = take(2);
        return static_cast<int16_t>(p[0] | p[1] << 8);
    }
    float r4() {
        const uint32_t u = le32(take(4));
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::string str(std::size_t n) {
        const uint8_t* p = take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    std::size_t left() const { return r_.size() - pos_; }
    void end() const {
        if (left() != 0)
            throw ReadError(what_ + ": " + std::to_string(left()) + " bytes left over");
    }

private:
    const uint8_t* take(std::size_t n) {
        if (r_.size() - pos_ < n) throw ReadError(what_ + ": record too short");
        const uint8_t* p = r_.data() + pos_;
        pos_ += n;
        return p;
    }
    const Bytes& r_;
    std::size_t pos_ = 0;
    std::string what_;
};

inline std::string trim(const std::string& s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// ------------------------------------------------------------------------------------------
// The header ("header", "header_nest", "header_grid_time", "header_nest_grid_time").
struct ReleasePoint {
    int32_t start = 0, end = 0;
    int16_t kindz = 0;
    float lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0, z1 = 0, z2 = 0;
    int32_t npart = 0;
    std::string name;
    std::vector<float> xmass;  // per species
};

struct Header {
    int32_t ibdate = 0, ibtime = 0;
    std::string version;
    int32_t loutstep = 0, loutaver = 0, loutsample = 0;
    float outlon0 = 0, outlat0 = 0, dxout = 0, dyout = 0;
    int32_t numxgrid = 0, numygrid = 0, numzgrid = 0;
    std::vector<float> outheight;
    int32_t jjjjmmdd = 0, ihmmss = 0;
    int32_t nlabels = 0, maxpointspec_act = 0;
    int nspec = 0;
    std::vector<std::string> species, wdlabel, ddlabel;
    std::vector<int32_t> levels_of_species;
    std::vector<ReleasePoint> points;
    int32_t method = 0, lsubgrid = 0, lconvection = 0, ind_source = 0, ind_receptor = 0;
    std::vector<int32_t> lage;
    std::vector<float> oro;  // numxgrid x numygrid, column index fastest: oro[ix + jy*nx]
    std::size_t nrecords = 0;

    long ncells2() const { return static_cast<long>(numxgrid) * numygrid; }
    long ncells3() const { return ncells2() * numzgrid; }
    int nageclass() const { return static_cast<int>(lage.size()); }
};

inline Header read_header(const std::string& path) {
    const auto recs = read_records(path);
    Header h;
    std::size_t k = 0;
    auto rec = [&](const char* what) -> Cursor {
        if (k >= recs.size())
            throw ReadError(path + ": ends before the record of " + what + " (record " +
                            std::to_string(k + 1) + ")");
        ++k;
        return Cursor(recs[k - 1], path + ": record " + std::to_string(k) + " (" + what + ")");
    };
    {
        Cursor c = rec("start date and version");
        h.ibdate = c.i4();
        h.ibtime = c.i4();
        h.version = trim(c.str(256));
        c.end();
    }
    {
        Cursor c = rec("output timing");
        h.loutstep = c.i4();
        h.loutaver = c.i4();
        h.loutsample = c.i4();
        c.end();
    }
    {
        Cursor c = rec("output grid");
        h.outlon0 = c.r4();
        h.outlat0 = c.r4();
        h.numxgrid = c.i4();
        h.numygrid = c.i4();
        h.dxout = c.r4();
        h.dyout = c.r4();
        c.end();
        if (h.numxgrid < 1 || h.numygrid < 1) throw ReadError(path + ": bad grid size");
    }
    {
        Cursor c = rec("output levels");
        h.numzgrid = c.i4();
        if (h.numzgrid < 1) throw ReadError(path + ": bad level count");
        for (int i = 0; i < h.numzgrid; ++i) h.outheight.push_back(c.r4());
        c.end();
    }
    {
        Cursor c = rec("start date from bdate");
        h.jjjjmmdd = c.i4();
        h.ihmmss = c.i4();
        c.end();
    }
    {
        Cursor c = rec("label count");
        h.nlabels = c.i4();
        h.maxpointspec_act = c.i4();
        c.end();
        if (h.nlabels < 3 || h.nlabels % 3 != 0) throw ReadError(path + ": bad label count");
        h.nspec = h.nlabels / 3;
    }
    for (int s = 0; s < h.nspec; ++s) {
        Cursor a = rec("wet-deposition label");
        a.i4();
        h.wdlabel.push_back(a.str(10));
        a.end();
        Cursor b = rec("dry-deposition label");
        b.i4();
        h.ddlabel.push_back(b.str(10));
        b.end();
        Cursor c = rec("species label");
        h.levels_of_species.push_back(c.i4());
        h.species.push_back(c.str(10));
        c.end();
    }
    int32_t numpoint;
    {
        Cursor c = rec("number of release points");
        numpoint = c.i4();
        c.end();
        if (numpoint < 0) throw ReadError(path + ": bad number of release points");
    }
    for (int i = 0; i < numpoint; ++i) {
        ReleasePoint p;
        Cursor a = rec("release times");
        p.start = a.i4();
        p.end = a.i4();
        p.kindz = a.i2();
        a.end();
        Cursor b = rec("release box");
        p.lon1 = b.r4();
        p.lat1 = b.r4();
        p.lon2 = b.r4();
        p.lat2 = b.r4();
        p.z1 = b.r4();
        p.z2 = b.r4();
        b.end();
        Cursor c = rec("particle number");
        p.npart = c.i4();
        c.i4();
        c.end();
        Cursor d = rec("release name");
        p.name = d.str(45);
        d.end();
        for (int s = 0; s < h.nspec; ++s) {
            float v = 0;
            for (int r = 0; r < 3; ++r) {
                Cursor e = rec("release mass");
                v = e.r4();
                e.end();
            }
            p.xmass.push_back(v);
        }
        h.points.push_back(p);
    }
    {
        Cursor c = rec("model switches");
        h.method = c.i4();
        h.lsubgrid = c.i4();
        h.lconvection = c.i4();
        h.ind_source = c.i4();
        h.ind_receptor = c.i4();
        c.end();
    }
    {
        Cursor c = rec("age classes");
        const int32_t n = c.i4();
        if (n < 1) throw ReadError(path + ": bad age-class count");
        for (int i = 0; i < n; ++i) h.lage.push_back(c.i4());
        c.end();
    }
    h.oro.assign(static_cast<std::size_t>(h.ncells2()), 0.0f);
    for (int ix = 0; ix < h.numxgrid; ++ix) {
        Cursor c = rec("orography column");
        for (int jy = 0; jy < h.numygrid; ++jy)
            h.oro[static_cast<std::size_t>(ix + jy * h.numxgrid)] = c.r4();
        c.end();
    }
    if (k != recs.size())
        throw ReadError(path + ": " + std::to_string(recs.size() - k) +
                        " records after the orography");
    h.nrecords = recs.size();
    return h;
}

// ------------------------------------------------------------------------------------------
// Cell geometry as the model defines it, in single precision: the horizontal area of a cell
// of row jy is the area of its latitude zone times dxout/360; a layer spans from the previous
// level top (0 for the first) to its own.
inline float cell_area(const Header& h, int jy) {
    const float pi180 = 3.14159265f / 180.0f, r_earth = 6.371e6f;
    const float ylat = h.outlat0 + (static_cast<float>(jy) + 0.5f) * h.dyout;
    const float ylatp = ylat + 0.5f * h.dyout, ylatm = ylat - 0.5f * h.dyout;
    float hzone;
    if (ylatm < 0.0f && ylatp > 0.0f) {
        hzone = h.dyout * r_earth * pi180;
    } else {
        const float cp = std::cos(ylatp * pi180), cm = std::cos(ylatm * pi180);
        const float sp = std::sqrt(1.0f - cp * cp), sm = std::sqrt(1.0f - cm * cm);
        hzone = cm > cp ? r_earth * (sp - sm) : r_earth * (sm - sp);
    }
    return 40030176.0f * hzone * h.dxout / 360.0f;
}

inline float layer_thickness(const Header& h, int kz) {  // kz from 1
    return kz == 1 ? h.outheight[0] : h.outheight[kz - 1] - h.outheight[kz - 2];
}

// ------------------------------------------------------------------------------------------
// One run-length field: four records (run count, run starts, value count, values).
struct SparseField {
    std::vector<int32_t> starts;
    std::vector<float> values;
};

inline SparseField take_sparse(const std::vector<Bytes>& recs, std::size_t& k,
                               const std::string& what) {
    if (k + 4 > recs.size()) throw ReadError(what + ": file ends inside a field");
    SparseField f;
    Cursor a(recs[k], what + ": run count");
    const int32_t ni = a.i4();
    a.end();
    if (ni < 0 || recs[k + 1].size() != static_cast<std::size_t>(ni) * 4)
        throw ReadError(what + ": run starts do not match the run count");
    Cursor b(recs[k + 1], what + ": run starts");
    for (int i = 0; i < ni; ++i) f.starts.push_back(b.i4());
    Cursor c(recs[k + 2], what + ": value count");
    const int32_t nr = c.i4();
    c.end();
    if (nr < 0 || recs[k + 3].size() != static_cast<std::size_t>(nr) * 4)
        throw ReadError(what + ": values do not match the value count");
    Cursor d(recs[k + 3], what + ": values");
    for (int i = 0; i < nr; ++i) f.values.push_back(d.r4());
    k += 4;
    return f;
}

// Expands a field: `cells` values for the linear indices first .. first + cells - 1, cells
// not stored holding `fill`. A new run starts at each change of the sign bit.
inline std::vector<float> expand(const SparseField& f, long first, long cells, float fill,
                                 const std::string& what) {
    std::vector<float> out(static_cast<std::size_t>(cells), fill);
    if (f.values.empty()) {
        if (!f.starts.empty()) throw ReadError(what + ": runs without values");
        return out;
    }
    if (f.starts.empty()) throw ReadError(what + ": values without runs");
    std::size_t run = 0;
    long idx = f.starts[0];
    for (std::size_t k = 0; k < f.values.size(); ++k) {
        if (k > 0) {
            if (std::signbit(f.values[k]) != std::signbit(f.values[k - 1])) {
                if (++run >= f.starts.size()) throw ReadError(what + ": more runs than starts");
                idx = f.starts[run];
            } else {
                ++idx;
            }
        }
        if (idx < first || idx >= first + cells)
            throw ReadError(what + ": cell index " + std::to_string(idx) + " outside the field");
        out[static_cast<std::size_t>(idx - first)] = std::fabs(f.values[k]);
    }
    if (run + 1 != f.starts.size()) throw ReadError(what + ": fewer runs than starts");
    return out;
}

// ------------------------------------------------------------------------------------------
// A gridded field file: itime, then per release slot and age class the wet deposition (2-D),
// the dry deposition (2-D) and the 3-D field (ix + jy*nx + kz*nx*ny with kz from 1; a file
// of the surface-only form holds one level).
struct FieldBlock {
    std::vector<float> wet, dry;  // nx*ny, index ix + jy*nx
    std::vector<float> field;     // nx*ny*nlev, index ix + jy*nx + (kz-1)*nx*ny
    SparseField raw_wet, raw_dry, raw_field;
};

struct GridFile {
    int32_t itime = 0;
    int nlev = 0;
    std::vector<FieldBlock> blocks;  // release slot outer, age class inner
    std::size_t nrecords = 0;
    const FieldBlock& at(const Header& h, int kp, int nage) const {  // both from 1
        return blocks[static_cast<std::size_t>((kp - 1) * h.nageclass() + (nage - 1))];
    }
};

inline GridFile read_grid_file(const std::string& path, const Header& h) {
    const auto recs = read_records(path);
    if (recs.empty()) throw ReadError(path + ": empty file");
    GridFile g;
    Cursor t(recs[0], path + ": record 1 (time)");
    g.itime = t.i4();
    t.end();
    const std::size_t nblocks =
        static_cast<std::size_t>(h.maxpointspec_act) * static_cast<std::size_t>(h.nageclass());
    if (recs.size() != 1 + 12 * nblocks)
        throw ReadError(path + ": " + std::to_string(recs.size()) + " records, the header asks for " +
                        std::to_string(1 + 12 * nblocks));
    g.nlev = h.numzgrid;
    std::size_t k = 1;
    const long n2 = h.ncells2();
    for (std::size_t b = 0; b < nblocks; ++b) {
        FieldBlock fb;
        fb.raw_wet = take_sparse(recs, k, path + ": wet deposition");
        fb.raw_dry = take_sparse(recs, k, path + ": dry deposition");
        fb.raw_field = take_sparse(recs, k, path + ": 3-D field");
        fb.wet = expand(fb.raw_wet, 0, n2, 0.0f, path + ": wet deposition");
        fb.dry = expand(fb.raw_dry, 0, n2, 0.0f, path + ": dry deposition");
        fb.field = expand(fb.raw_field, n2, n2 * h.numzgrid, 0.0f, path + ": 3-D field");
        g.blocks.push_back(std::move(fb));
    }
    g.nrecords = recs.size();
    return g;
}

// ------------------------------------------------------------------------------------------
// Per-release field files of backward runs ("grid_time_" or "grid_time_nest_" + release start
// + "_" + species): per output time a block of two records, the date (YYYYMMDD) and the time
// (hhmmss) of the output, then per age class one field of the lowest level (indices from
// nx*ny).
struct ReleaseBlock {
    int32_t date = 0, time = 0;
    std::vector<std::vector<float>> fields;  // per age class, nx*ny values, ix + jy*nx
};

inline std::vector<ReleaseBlock> read_release_file(const std::string& path, const Header& h) {
    const auto recs = read_records(path);
    const std::size_t per = 2 + 4 * static_cast<std::size_t>(h.nageclass());
    if (recs.size() % per != 0)
        throw ReadError(path + ": " + std::to_string(recs.size()) +
                        " records are not whole blocks of " + std::to_string(per));
    std::vector<ReleaseBlock> out;
    std::size_t k = 0;
    while (k < recs.size()) {
        ReleaseBlock b;
        Cursor d(recs[k++], path + ": output date");
        b.date = d.i4();
        d.end();
        Cursor t(recs[k++], path + ": output time");
        b.time = t.i4();
        t.end();
        for (int a = 0; a < h.nageclass(); ++a) {
            const SparseField f = take_sparse(recs, k, path + ": field");
            b.fields.push_back(expand(f, h.ncells2(), h.ncells2(), 0.0f, path + ": field"));
        }
        out.push_back(std::move(b));
    }
    return out;
}

// Initial-condition fields of backward runs. "grid_initial_" + species: the final model time,
// then per release slot two empty fields and the 3-D field. The per-release form
// "grid_initial_" + release start + "_" + species: date and time of the output, then one 3-D
// field.
struct InitialFile {
    int32_t itime = 0;             // the first form
    int32_t date = 0, time = 0;    // the per-release form
    std::vector<std::vector<float>> fields;  // per release slot, nx*ny*nz values
    std::size_t nrecords = 0;
};

inline InitialFile read_initial_file(const std::string& path, const Header& h) {
    const auto recs = read_records(path);
    InitialFile f;
    f.nrecords = recs.size();
    if (recs.empty() || (recs.size() - 1) % 12 != 0)
        throw ReadError(path + ": " + std::to_string(recs.size()) +
                        " records, not 1 + 12 per release slot");
    Cursor t(recs[0], path + ": record 1 (time)");
    f.itime = t.i4();
    t.end();
    std::size_t k = 1;
    while (k < recs.size()) {
        for (int e = 0; e < 2; ++e) {
            const SparseField z = take_sparse(recs, k, path + ": empty field");
            if (!z.starts.empty() || !z.values.empty())
                throw ReadError(path + ": a deposition field that is not empty");
        }
        const SparseField v = take_sparse(recs, k, path + ": 3-D field");
        f.fields.push_back(expand(v, h.ncells2(), h.ncells3(), 0.0f, path + ": 3-D field"));
    }
    return f;
}

inline InitialFile read_initial_release_file(const std::string& path, const Header& h) {
    const auto recs = read_records(path);
    InitialFile f;
    f.nrecords = recs.size();
    if (recs.size() != 6)
        throw ReadError(path + ": " + std::to_string(recs.size()) + " records, not 6");
    Cursor d(recs[0], path + ": output date");
    f.date = d.i4();
    d.end();
    Cursor t(recs[1], path + ": output time");
    f.time = t.i4();
    t.end();
    std::size_t k = 2;
    const SparseField v = take_sparse(recs, k, path + ": 3-D field");
    f.fields.push_back(expand(v, h.ncells2(), h.ncells3(), 0.0f, path + ": 3-D field"));
    return f;
}

// ------------------------------------------------------------------------------------------
// "dates": one line YYYYMMDDhhmmss per output time.
inline std::vector<std::string> read_dates(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ReadError(path + ": cannot be opened");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// "factor_drygrid": one 3-D field of the moist-to-dry density ratio per output time (cells
// not stored hold 1).
inline std::vector<std::vector<float>> read_factor_drygrid(const std::string& path,
                                                           const Header& h) {
    const auto recs = read_records(path);
    if (recs.size() % 4 != 0) throw ReadError(path + ": not a whole number of fields");
    std::vector<std::vector<float>> out;
    std::size_t k = 0;
    while (k < recs.size()) {
        const SparseField f = take_sparse(recs, k, path);
        out.push_back(expand(f, h.ncells2(), h.ncells3(), 1.0f, path));
    }
    return out;
}

// Receptor files: names (16 characters each), positions (lon, lat pairs), then per output
// time a time record and one record of values per species.
struct ReceptorFile {
    std::vector<std::string> names;
    std::vector<float> lon, lat;
    struct Time {
        int32_t itime;
        std::vector<std::vector<float>> values;  // per species, per receptor
    };
    std::vector<Time> times;
};

inline ReceptorFile read_receptor_file(const std::string& path, int nspec) {
    const auto recs = read_records(path);
    if (recs.size() < 2) throw ReadError(path + ": no name and position records");
    ReceptorFile r;
    if (recs[0].size() % 16 != 0) throw ReadError(path + ": bad receptor-name record");
    const std::size_t n = recs[0].size() / 16;
    Cursor a(recs[0], path + ": names");
    for (std::size_t i = 0; i < n; ++i) r.names.push_back(trim(a.str(16)));
    if (recs[1].size() != n * 8) throw ReadError(path + ": bad receptor-position record");
    Cursor b(recs[1], path + ": positions");
    for (std::size_t i = 0; i < n; ++i) {
        r.lon.push_back(b.r4());
        r.lat.push_back(b.r4());
    }
    std::size_t k = 2;
    while (k < recs.size()) {
        if (k + 1 + static_cast<std::size_t>(nspec) > recs.size())
            throw ReadError(path + ": file ends inside an output time");
        ReceptorFile::Time t;
        Cursor c(recs[k++], path + ": time");
        t.itime = c.i4();
        c.end();
        for (int s = 0; s < nspec; ++s) {
            if (recs[k].size() != n * 4) throw ReadError(path + ": bad receptor-value record");
            Cursor d(recs[k++], path + ": values");
            std::vector<float> v;
            for (std::size_t i = 0; i < n; ++i) v.push_back(d.r4());
            t.values.push_back(v);
        }
        r.times.push_back(t);
    }
    return r;
}

// "factor_dryreceptor": per output time a time record and a record of density ratios.
inline std::vector<std::pair<int32_t, std::vector<float>>> read_factor_dryreceptor(
    const std::string& path) {
    const auto recs = read_records(path);
    if (recs.size() % 2 != 0) throw ReadError(path + ": odd number of records");
    std::vector<std::pair<int32_t, std::vector<float>>> out;
    for (std::size_t k = 0; k < recs.size(); k += 2) {
        Cursor c(recs[k], path + ": time");
        const int32_t t = c.i4();
        c.end();
        if (recs[k + 1].size() % 4 != 0) throw ReadError(path + ": bad ratio record");
        Cursor d(recs[k + 1], path + ": ratios");
        std::vector<float> v;
        for (std::size_t i = 0; i < recs[k + 1].size() / 4; ++i) v.push_back(d.r4());
        out.emplace_back(t, v);
    }
    return out;
}

// ------------------------------------------------------------------------------------------
// Totals of a gridded field file.
struct Totals {
    double field_sum = 0;      // plain sum of the 3-D values
    double field_volsum = 0;   // sum of value x cell volume x 1e-12 (mass for concentrations)
    double wet_areasum = 0;    // sum of wet deposition x cell area x 1e-12 (deposited mass)
    double dry_areasum = 0;
    long field_cells = 0, wet_cells = 0, dry_cells = 0;
};

inline Totals totals(const Header& h, const FieldBlock& b) {
    Totals t;
    const int nx = h.numxgrid, ny = h.numygrid;
    for (int jy = 0; jy < ny; ++jy) {
        const double a = cell_area(h, jy);
        for (int ix = 0; ix < nx; ++ix) {
            const std::size_t c2 = static_cast<std::size_t>(ix + jy * nx);
            if (b.wet[c2] != 0) ++t.wet_cells;
            if (b.dry[c2] != 0) ++t.dry_cells;
            t.wet_areasum += b.wet[c2] * a * 1e-12;
            t.dry_areasum += b.dry[c2] * a * 1e-12;
            for (int kz = 1; kz <= h.numzgrid; ++kz) {
                const float v =
                    b.field[c2 + static_cast<std::size_t>(kz - 1) * static_cast<std::size_t>(nx * ny)];
                if (v != 0) ++t.field_cells;
                t.field_sum += v;
                t.field_volsum += v * a * layer_thickness(h, kz) * 1e-12;
            }
        }
    }
    return t;
}

}  // namespace zxr
