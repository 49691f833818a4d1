// The golden-output corpus: small whole runs of the model (tests/golden/cases/*.case) whose
// every output file is kept as a size and SHA-256 in tests/golden/manifest.txt. Each case is
// one test; it runs the case afresh in build/golden/CASE and names every output file that
// differs from the manifest, is missing or is new. tests/golden/README.md describes the case
// files, the recording (scripts/golden.sh record) and the environment variables:
//   ZX_GOLDEN_RECORD=DIR   write the case's entries to DIR/CASE.txt instead of comparing
//   ZX_GOLDEN_ENV="VAR=VALUE ..."   set for every run of the model (e.g. OMP_NUM_THREADS=4)
//
// Compared are the files below the case directory's directories whose names begin with
// "output"; the runs' standard output and error go to log/ and are never compared (they hold
// timings). A netCDF file is compared through the netCDF library: one entry for its
// dimensions, definitions, storage settings and attributes (all but the global "history",
// which holds the wall-clock date, the user and the host) and one for the data of each variable.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace fs = std::filesystem;

namespace golden {

// ---- SHA-256 (FIPS 180-4) ---------------------------------------------------------------

class Sha256 {
public:
    // Input is gathered in buf_ and compressed whenever 64 bytes are there, so between calls nbuf_
    // is below 64 and pieces of any length give the digest of their concatenation. Two pieces of
    // 37 bytes: the first leaves nbuf_ at 37; the second takes 27 bytes, compresses the block and
    // leaves its last 10 in the buffer. With n of 0 nothing is copied and the state stays as it
    // was.
    void update(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        total_ += n;
        while (n > 0) {
            const std::size_t take = std::min(n, sizeof buf_ - nbuf_);
            std::memcpy(buf_ + nbuf_, p, take);
            nbuf_ += take;
            p += take;
            n -= take;
            if (nbuf_ == sizeof buf_) {
                block(buf_);
                nbuf_ = 0;
            }
        }
    }
    void update(const std::string& s) { update(s.data(), s.size()); }
    // Counts whatever has gone through update(), and hex() sends its padding the same way. Callers
    // that want the length of the data must therefore read size() before they call hex().
    uint64_t size() const { return total_; }
    // The digest as 64 lower-case hex digits; call once, at the end.
    std::string hex() {
        // The length has to be taken before the padding below, because update() adds the padding
        // bytes to total_ as well.
        const uint64_t bits = total_ * 8;
        const unsigned char one = 0x80, zero = 0;
        // The padding is one 0x80 byte, then zeros until 8 bytes are left in a block. For "abc"
        // that is 3 + 1 + 52 zeros + 8 = 64 bytes, a single block. If the 0x80 lands beyond byte
        // 56, the zeros first complete and compress that block and then run on to byte 56 of the
        // next.
        update(&one, 1);
        while (nbuf_ != 56) update(&zero, 1);
        unsigned char len[8];
        // The bit count is stored with its most significant byte first; for "abc" it is 24, so
        // len[7] is 24 and the rest are 0.
        for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        // These 8 bytes bring nbuf_ from 56 to 64, which makes update() compress the last block;
        // h_ is final only after this call.
        update(len, 8);
        static const char* digits = "0123456789abcdef";
        std::string out;
        // Each word is written from its top four bits down, which gives 8 digits per word with
        // leading zeros kept.
        for (uint32_t v : h_)
            for (int s = 28; s >= 0; s -= 4) out += digits[(v >> s) & 15];
        return out;
    }

private:
    // n must lie between 1 and 31: a shift of a 32-bit value by 32, as n = 0 would ask for, is
    // undefined.
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    // Mixes one 64-byte block into h_. The arithmetic relies on uint32_t wrapping modulo 2^32, so
    // a wider type here would change the digests.
    void block(const unsigned char* p) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        // The block is read as big-endian words whatever the byte order of the host; the padded
        // "abc" starts with w[0] = 0x61626380.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
                   uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
        // The remaining 48 words are derived from earlier ones, the nearest being w[i - 2], so
        // they have to be filled in rising order.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                 h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The eight variables move down one place. The order from h up to a matters, since
            // each assignment needs the old value of the variable that is overwritten next; t1 and
            // t2 were taken before the move for the same reason.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The result is added to the state before the block rather than replacing it, which chains
        // the blocks together.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }
    // The running state, starting at the standard's initial values. Nothing sets it back, so each
    // digest needs a new object.
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Only the first nbuf_ bytes are meaningful; the rest is uninitialised or left over from an
    // earlier block.
    unsigned char buf_[64];
    std::size_t nbuf_ = 0;
    uint64_t total_ = 0;
};

// ---- manifest entries -------------------------------------------------------------------

struct Entry {
    // Also the key under which Entries holds the entry, so it must be unique within a case.
    std::string path;   // relative to the case directory; "FILE:VARIABLE" for netCDF data
    std::string kind;   // "bytes", "netcdf" (definitions and attributes) or "netcdf-var"
    uint64_t size = 0;  // bytes hashed
    std::string sha256;
    // Compares all four fields, so a change of kind or size counts as a difference as much as a
    // change of digest.
    bool operator==(const Entry&) const = default;
};
using Entries = std::map<std::string, Entry>;  // by path

// Hashes the raw bytes of a file in pieces of 64 KiB, so that its size does not matter for memory.
// The file is opened by its real name, while path is the name the entry is given in the manifest.
Entry file_entry(const std::string& file, const std::string& path) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    Sha256 h;
    char buf[1 << 16];
    // The read that meets the end of the file fails but still reports its short count, and that
    // piece is hashed before the loop condition is tested again. A file of 70000 bytes gives 65536
    // and then 4464; an empty file gives one read of 0 bytes and size 0.
    while (in) {
        in.read(buf, sizeof buf);
        h.update(buf, static_cast<std::size_t>(in.gcount()));
    }
    // Taken before hex(), whose padding would otherwise be counted in the entry's size.
    const uint64_t n = h.size();
    return {path, "bytes", n, h.hex()};
}

// Decides by the first bytes and not by the file name: either "CDF" with a version byte from 1 to
// 5, or the 8-byte HDF5 signature. A file that is too short for these, or cannot be opened, gives
// false and is then treated as plain bytes by collect().
bool is_netcdf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char m[8] = {};
    in.read(m, 8);
    return (in.gcount() >= 4 && std::memcmp(m, "CDF", 3) == 0 && m[3] >= 1 && m[3] <= 5) ||
           (in.gcount() == 8 && std::memcmp(m, "\x89HDF\r\n\x1a\n", 8) == 0);
}

// The hashed description of a netCDF file: every item length-prefixed, so that no two
// different contents give the same byte stream.
struct NcDigest {
    // Used in the messages of check(), so that a failing library call names the file it was
    // reading.
    const std::string file;
    // One digest for the whole file: group() feeds it the definitions and attributes of every
    // group it visits, in that order.
    Sha256 head;
    // Filled by group() with one finished entry per variable, while head is still being fed.
    std::vector<Entry> vars;

    // Turns a failed netCDF call into an exception. It does not close the file; netcdf_entries()
    // does that when the exception passes through it.
    void check(int status, const std::string& what) const {
        if (status != NC_NOERR)
            throw std::runtime_error(file + ": " + what + ": " + nc_strerror(status));
    }
    // Writes 8 bytes, lowest first, by shifting and not by copying memory, so the byte order of
    // the host has no influence. The cast to unsigned gives negative values a defined form: -1
    // becomes eight bytes of 0xff.
    static void num(Sha256& h, int64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
        h.update(b, 8);
    }
    // The length in front keeps neighbouring strings apart: "ab" then "c" and "a" then "bc" would
    // otherwise feed the same bytes.
    static void str(Sha256& h, const std::string& s) {
        num(h, static_cast<int64_t>(s.size()));
        h.update(s);
    }
    std::size_t type_size(int ncid, nc_type t) const {
        std::size_t size = 0;
        check(nc_inq_type(ncid, t, nullptr, &size), "type size");
        return size;
    }
    // The values of `n` items of type t read by `get` into a buffer.
    template <class Get, class GetStrings>
    void values(Sha256& h, int ncid, nc_type t, std::size_t n, Get get, GetStrings get_strings) const {
        // The count is hashed even when it is 0, so an empty attribute still leaves its mark; the
        // return after it avoids a read into an empty buffer.
        num(h, static_cast<int64_t>(n));
        if (n == 0) return;
        // Strings need their own path because the library hands back pointers. Hashing the buffer
        // itself would hash addresses, which change from run to run.
        if (t == NC_STRING) {
            std::vector<char*> s(n, nullptr);
            check(get_strings(s.data()), "string values");
            // The text is hashed with its length, and a null pointer counts as an empty string.
            for (char* p : s) str(h, p ? p : "");
            // The library allocated the strings, so it has to release them; the vector owns only
            // the pointers.
            nc_free_string(n, s.data());
            return;
        }
        // The values are read in the file's own type, without conversion, so the smallest change
        // of a value shows. They are hashed as they lie in memory, which means in the byte order
        // of the host.
        std::vector<unsigned char> buf(n * type_size(ncid, t));
        check(get(buf.data()), "values");
        h.update(buf.data(), buf.size());
    }
    // Feeds name, type and values to head, so a renamed attribute, or one whose type changed while
    // its value did not, alters the digest.
    void attribute(int ncid, int varid, const std::string& name) {
        nc_type t;
        std::size_t len;
        check(nc_inq_att(ncid, varid, name.c_str(), &t, &len), "attribute " + name);
        str(head, name);
        num(head, t);
        values(head, ncid, t, len, [&](void* b) { return nc_get_att(ncid, varid, name.c_str(), b); },
               [&](char** s) { return nc_get_att_string(ncid, varid, name.c_str(), s); });
    }
    void attributes(int ncid, int varid, int natts, bool root) {
        // Attributes are taken by their number in the file, so a change of their order changes the
        // digest too.
        for (int i = 0; i < natts; ++i) {
            char name[NC_MAX_NAME + 1];
            check(nc_inq_attname(ncid, varid, i, name), "attribute name");
            // Skipped with its name, so a file without the attribute gives the same digest as one
            // that has it. A "history" attribute on a variable or in a group below the root is
            // hashed like any other.
            if (root && varid == NC_GLOBAL && std::strcmp(name, "history") == 0) continue;
            attribute(ncid, varid, name);
        }
    }
    // Describes one group and then its subgroups. prefix is empty for the root and "a/b/" for
    // group b inside group a; path is the file's manifest path and is passed down unchanged. The
    // order of the steps defines the byte stream behind head, so moving a step changes the
    // recorded digest of every netCDF file.
    void group(int ncid, const std::string& prefix, const std::string& path) {
        str(head, "group " + prefix);
        int ndims = 0, nvars = 0, natts = 0, unlim = 0;
        check(nc_inq(ncid, &ndims, &nvars, &natts, &unlim), "inquire");
        std::vector<int> dimids(static_cast<std::size_t>(ndims));
        // The last argument 0 leaves out the dimensions of parent groups, which were hashed when
        // the parent was visited.
        check(nc_inq_dimids(ncid, &ndims, dimids.data(), 0), "dimensions");
        int nunlim = 0;
        // Asked twice: the first call, with a null pointer, gives the count, the second fills a
        // vector of that size.
        check(nc_inq_unlimdims(ncid, &nunlim, nullptr), "unlimited dimensions");
        std::vector<int> unlims(static_cast<std::size_t>(nunlim));
        if (nunlim > 0) check(nc_inq_unlimdims(ncid, &nunlim, unlims.data()), "unlimited dimensions");
        for (int d : dimids) {
            char name[NC_MAX_NAME + 1];
            std::size_t len;
            check(nc_inq_dim(ncid, d, name, &len), "dimension");
            str(head, name);
            num(head, static_cast<int64_t>(len));
            // Adds 1 for an unlimited dimension and 0 for a fixed one, which tells apart two files
            // whose dimension has the same current length.
            num(head, std::find(unlims.begin(), unlims.end(), d) != unlims.end());
        }
        // An empty prefix marks the root group, the one place where the "history" attribute is
        // left out.
        attributes(ncid, NC_GLOBAL, natts, prefix.empty());
        std::vector<int> varids(static_cast<std::size_t>(nvars));
        check(nc_inq_varids(ncid, &nvars, varids.data()), "variables");
        int format = 0;
        check(nc_inq_format(ncid, &format), "format");
        // True for the two netCDF-4 formats, whose variables have the chunking, compression and
        // checksum settings hashed below.
        const bool nc4 = format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC;
        for (int v : varids) {
            char name[NC_MAX_NAME + 1];
            nc_type t;
            int nd = 0, na = 0;
            // The number of dimensions is asked for first because nc_inq_var writes that many ids
            // into vd, which must be large enough by then.
            check(nc_inq_varndims(ncid, v, &nd), "variable");
            std::vector<int> vd(static_cast<std::size_t>(nd));
            check(nc_inq_var(ncid, v, name, &t, &nd, vd.data(), &na), "variable");
            str(head, std::string("variable ") + name);
            num(head, t);
            // The product of the lengths. A scalar variable has no dimensions and keeps the count
            // 1; an unlimited dimension without records makes it 0, and values() then hashes just
            // the count.
            std::size_t count = 1;
            std::vector<std::size_t> shape;
            for (int d : vd) {
                std::size_t len;
                check(nc_inq_dimlen(ncid, d, &len), "dimension length");
                // The definition refers to dimensions by id while the lengths go into the data
                // digest, so exchanging two dimensions of equal length still shows in head.
                num(head, d);
                shape.push_back(len);
                count *= len;
            }
            if (nc4) {  // how the data are stored
                int storage = 0, shuffle = 0, deflate = 0, level = 0, fletcher = 0, endian = 0;
                // At least one element, so that the library gets a real address for a scalar
                // variable as well.
                std::vector<std::size_t> chunks(std::max<std::size_t>(vd.size(), 1));
                check(nc_inq_var_chunking(ncid, v, &storage, chunks.data()), "chunking");
                check(nc_inq_var_deflate(ncid, v, &shuffle, &deflate, &level), "deflate");
                check(nc_inq_var_fletcher32(ncid, v, &fletcher), "fletcher32");
                check(nc_inq_var_endian(ncid, v, &endian), "endianness");
                num(head, storage);
                // Chunk sizes are hashed only for chunked storage; for other kinds of storage they
                // say nothing about the file.
                if (storage == NC_CHUNKED)
                    for (std::size_t i = 0; i < vd.size(); ++i) num(head, static_cast<int64_t>(chunks[i]));
                for (int x : {shuffle, deflate, level, fletcher, endian}) num(head, x);
            }
            attributes(ncid, v, na, false);
            // The data get a digest of their own, so a changed value is reported against the
            // variable and a changed attribute against the file. Type and shape come first:
            // without them a 2 by 3 and a 3 by 2 array with the same values would look alike.
            Sha256 data;
            num(data, t);
            for (std::size_t len : shape) num(data, static_cast<int64_t>(len));
            values(data, ncid, t, count, [&](void* b) { return nc_get_var(ncid, v, b); },
                   [&](char** s) { return nc_get_var_string(ncid, v, s); });
            const uint64_t n = data.size();
            // Variable v of the root gives "output/f.nc:v", and the same name in group g gives
            // "output/f.nc:g/v", so equal names in different groups do not collide.
            vars.push_back({path + ":" + prefix + name, "netcdf-var", n, data.hex()});
        }
        int ngroups = 0;
        check(nc_inq_grps(ncid, &ngroups, nullptr), "groups");
        std::vector<int> groups(static_cast<std::size_t>(ngroups));
        if (ngroups > 0) check(nc_inq_grps(ncid, &ngroups, groups.data()), "groups");
        for (int g : groups) {
            char name[NC_MAX_NAME + 1];
            check(nc_inq_grpname(g, name), "group name");
            // Ids of subgroups are used like file ids, so the same function handles each level;
            // the slash ends the prefix for the names below it.
            group(g, prefix + name + "/", path);
        }
    }
};

// The entries of one netCDF file: its definitions and attributes, then the data of each
// variable.
std::vector<Entry> netcdf_entries(const std::string& file, const std::string& path) {
    NcDigest d{file, {}, {}};
    int ncid;
    d.check(nc_open(file.c_str(), NC_NOWRITE, &ncid), "open");
    // From here the file is open, and any failed check would leave it so. The handler closes it,
    // ignoring the result of that, and passes on the first error.
    try {
        int format = 0;
        d.check(nc_inq_format(ncid, &format), "format");
        // The format opens the description, so the same contents written in another netCDF format
        // give another digest.
        NcDigest::num(d.head, format);
        d.group(ncid, "", path);
    } catch (...) {
        nc_close(ncid);
        throw;
    }
    // Closed before the entries are built, and checked, so an error at this point fails the case
    // too.
    d.check(nc_close(ncid), "close");
    const uint64_t n = d.head.size();
    std::vector<Entry> out{{path, "netcdf", n, d.head.hex()}};
    out.insert(out.end(), d.vars.begin(), d.vars.end());
    return out;
}

// The entries of every compared file below the case directory dir: the files below its
// directories whose names begin with "output" (the logs are in log/).
Entries collect(const std::string& dir) {
    Entries out;
    for (const auto& top : fs::directory_iterator(dir)) {
        // rfind with position 0 tests for a prefix: "output" and "output.first" are taken, "log"
        // and "options" are not. A plain file at this level is passed over whatever its name.
        if (!top.is_directory() || top.path().filename().string().rfind("output", 0) != 0) continue;
        for (const auto& f : fs::recursive_directory_iterator(top.path())) {
            // Directories give no entries of their own, so an output directory that is empty goes
            // unnoticed.
            if (!f.is_regular_file()) continue;
            // The path is taken relative to the case directory and written with forward slashes,
            // so it does not depend on where the build lies.
            const std::string path = fs::relative(f.path(), dir).generic_string();
            // The manifest separates its fields by blanks, so such a name could be written but not
            // read back as one field.
            if (path.find_first_of(" \t\n") != std::string::npos)
                throw std::runtime_error("an output file name holds a blank: '" + path + "'");
            const std::string file = f.path().string();
            if (is_netcdf(file))
                for (const Entry& e : netcdf_entries(file, path)) out[e.path] = e;
            else
                out[path] = file_entry(file, path);
        }
    }
    return out;
}

// The differences, one line each, in the order of the paths.
std::vector<std::string> compare(const Entries& expected, const Entries& actual) {
    std::vector<std::string> out;
    // The union of both sides, so that each path is looked at once and the set puts them in order.
    std::set<std::string> paths;
    for (const auto& [p, e] : expected) paths.insert(p);
    for (const auto& [p, e] : actual) paths.insert(p);
    for (const std::string& p : paths) {
        // Every path came from at least one of the maps, so when one lookup fails the other has
        // succeeded and may be dereferenced. Entries that are equal produce no line. The new kind
        // is mentioned only if it changed; a line with twice the same size means that just the
        // contents differ.
        const auto x = expected.find(p), a = actual.find(p);
        if (a == actual.end())
            out.push_back("missing: " + p);
        else if (x == expected.end())
            out.push_back("extra: " + p + " (" + std::to_string(a->second.size) + " bytes)");
        else if (!(x->second == a->second))
            out.push_back("differs: " + p + " (" + x->second.kind + ", " +
                          std::to_string(x->second.size) + " bytes, now " +
                          (a->second.kind == x->second.kind ? "" : a->second.kind + ", ") +
                          std::to_string(a->second.size) + ")");
    }
    return out;
}

// Writes the five fields that read_manifest() expects, separated by single blanks. The entries
// come in the order of the map, so recording an unchanged case gives the same text again.
std::string manifest_lines(const std::string& casename, const Entries& entries) {
    std::string s;
    for (const auto& [p, e] : entries)
        s += casename + " " + e.path + " " + e.kind + " " + std::to_string(e.size) + " " + e.sha256 + "\n";
    return s;
}

// The manifest: case name -> its entries.
std::map<std::string, Entries> read_manifest(const std::string& name) {
    std::ifstream in(name);
    if (!in) throw std::runtime_error("cannot read the manifest " + name);
    std::map<std::string, Entries> out;
    std::string line;
    // n counts every line, also the skipped ones, so the number in a message is the one an editor
    // shows.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string casename, rest;
        Entry e;
        // Exactly five fields: the extraction into rest must fail. The digest must be 64
        // lower-case hex digits, as hex() writes them; upper-case digits would never compare equal
        // to a computed digest.
        const bool ok = static_cast<bool>(s >> casename >> e.path >> e.kind >> e.size >> e.sha256) &&
                        !(s >> rest) && e.sha256.size() == 64 &&
                        e.sha256.find_first_not_of("0123456789abcdef") == std::string::npos &&
                        (e.kind == "bytes" || e.kind == "netcdf" || e.kind == "netcdf-var");
        // For a malformed line the right-hand side is not evaluated, so no case is created under a
        // half-read name. The same path may occur under different cases, but only once within a
        // case.
        if (!ok || out[casename].count(e.path))
            throw std::runtime_error(name + ":" + std::to_string(n) +
                                     (ok ? ": entry repeated: " : ": not CASE PATH KIND SIZE SHA256: ") + line);
        out[casename][e.path] = e;
    }
    return out;
}

// ---- case files ---------------------------------------------------------------------------

struct Step {
    std::string op;
    std::vector<std::string> args;
    // Empty for the other steps; each line is kept as written and ends in a newline.
    std::string text;   // the lines of "file"
    // Names the file the step was written in, which for an included step is the include file and
    // not the case file.
    std::string where;  // "FILE:LINE"
};

// Marked as not returning, so callers can use it like a throw at the end of a branch.
[[noreturn]] void fail_at(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// Splits a line at blanks and tabs. A token that starts with a quote runs to the closing quote and
// may hold blanks or be empty; a quote inside an unquoted token is an ordinary character, so x="1"
// is one token with its quotes kept.
std::vector<std::string> tokens(const std::string& line, const std::string& where) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string t;
        if (line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) fail_at(where, "a quoted token does not end");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                t += line[i];
            }
            // Steps over the closing quote; what follows must be a blank or the end of the line,
            // so "a"b is refused instead of being read as one or two tokens.
            ++i;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t')
                fail_at(where, "a blank must follow a quoted token");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') t += line[i++];
        }
        out.push_back(t);
    }
    return out;
}

// A path of a step: relative, inside the case directory.
void check_path(const std::string& p, const std::string& where) {
    const fs::path q(p);
    if (p.empty() || q.is_absolute()) fail_at(where, "not a path inside the case directory: '" + p + "'");
    // Whole components are compared, so a name such as "a..b" is accepted while "a/../b" is not.
    for (const auto& part : q)
        if (part == "..") fail_at(where, "not a path inside the case directory: '" + p + "'");
}

// Appends the steps of one file to out. An include calls this function again with the same out, so
// the included steps take the place of the include line. depth is 0 for the case file itself.
void parse_into(const std::string& file, const std::string& root, int depth, std::vector<Step>& out) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the case file " + file);
    // All lines are read first because the step "file" has to run ahead to its line "end".
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::string shown = fs::path(file).filename().string();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = shown + ":" + std::to_string(n + 1);
        // A "#" as the first character after blanks makes the line a comment. The test comes
        // before tokens(), so a comment may hold an unpaired quote, and the lines that remain have
        // at least one token, which makes t[0] valid.
        const std::size_t first = lines[n].find_first_not_of(" \t");
        if (first == std::string::npos || lines[n][first] == '#') continue;
        std::vector<std::string> t = tokens(lines[n], where);
        Step s{t[0], std::vector<std::string>(t.begin() + 1, t.end()), "", where};
        const std::size_t na = s.args.size();
        auto need = [&](bool ok, const char* usage) {
            if (!ok) fail_at(where, std::string("usage: ") + usage);
        };
        if (s.op == "include") {
            need(na == 1, "include PATH");
            check_path(s.args[0], where);
            // Files at depths 0 to 8 can be read and an include at depth 8 is refused. This also
            // ends a file that includes itself, which would otherwise recurse without limit.
            if (depth >= 8) fail_at(where, "includes nested too deeply");
            // The path is taken from root and not from the directory of the including file, so an
            // include means the same wherever it is written.
            parse_into(root + "/" + s.args[0], root, depth + 1, out);
            continue;
        } else if (s.op == "options") {
            need(na == 1, "options DIR");
            check_path(s.args[0], where);
        } else if (s.op == "tool") {
            // The name is appended to the tools directory of the build, so a slash in it is
            // refused.
            need(na >= 1 && s.args[0].find('/') == std::string::npos, "tool NAME ARGS...");
        } else if (s.op == "set") {
            need(na >= 2, "set FILE ITEM=VALUE ...");
            check_path(s.args[0], where);
            // Each item needs a name before the "=", since set_items() uses the text up to and
            // including the first "=" as its search key.
            for (std::size_t i = 1; i < na; ++i)
                if (s.args[i].find('=') == std::string::npos || s.args[i][0] == '=')
                    fail_at(where, "not ITEM=VALUE: '" + s.args[i] + "'");
        } else if (s.op == "replace") {
            // An empty OLD would match at every position, and the replacing loop in run_case()
            // would not come to an end.
            need(na == 3 && !s.args[1].empty(), "replace FILE \"OLD\" \"NEW\"");
            check_path(s.args[0], where);
        } else if (s.op == "file") {
            need(na == 1, "file FILE (then its lines, then a line \"end\")");
            check_path(s.args[0], where);
            // The lines up to one that is exactly "end" are taken as they are, including blank
            // lines and those starting with "#". An indented "end" is part of the text.
            std::size_t e = n + 1;
            while (e < lines.size() && lines[e] != "end") s.text += lines[e++] + "\n";
            if (e == lines.size()) fail_at(where, "no line \"end\" after the lines of " + s.args[0]);
            // Moves to the line "end", and the loop's increment then goes on behind it.
            n = e;
        } else if (s.op == "copy") {
            need(na == 2, "copy FROM TO");
            check_path(s.args[0], where);
            check_path(s.args[1], where);
        } else if (s.op != "run") {
            fail_at(where, "unknown step '" + s.op + "'");
        }
        out.push_back(s);
    }
}

// The steps of a case file with its includes resolved (their paths relative to root).
std::vector<Step> parse_case(const std::string& file, const std::string& root) {
    std::vector<Step> out;
    parse_into(file, root, 0, out);
    // Checked after the includes are resolved, so the run may come from an included file.
    if (std::none_of(out.begin(), out.end(), [](const Step& s) { return s.op == "run"; }))
        throw std::runtime_error(fs::path(file).filename().string() + ": the case has no step \"run\"");
    return out;
}

// Applies the namelist items "ITEM=VALUE" to the text of an option file: every occurrence of
// ITEM= (after a blank, a comma or at a line start) up to its comma or line end is replaced;
// an item that does not occur is added before the file's last "/".
std::string set_items(std::string text, const std::vector<std::string>& items, const std::string& where) {
    for (const std::string& item : items) {
        // The key keeps its "=", so the match is exact: "PARTS = 5" or "parts=5" in the text is
        // not an occurrence of PARTS=.
        const std::string key = item.substr(0, item.find('=') + 1);
        int found = 0;
        for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
            // The character in front must be a separator; otherwise PARTS= would also match inside
            // NPARTS=.
            if (p > 0 && text[p - 1] != ' ' && text[p - 1] != ',' && text[p - 1] != '\n') continue;
            // npos is the largest value of its type, so min() picks whichever end exists. If
            // neither does, the replacement runs to the end of the text.
            const std::size_t e = std::min(text.find(',', p), text.find('\n', p));
            text.replace(p, (e == std::string::npos ? text.size() : e) - p, item);
            ++found;
        }
        if (found == 0) {
            // Finds the last "/" and walks back over the blanks before it, so the new line goes in
            // front of the indented "/". With " /" as the last line, MASS=2.0 becomes the line "
            // MASS=2.0," above it. A "/" that does not stand first on its line, such as one within
            // a path, is refused.
            std::size_t slash = text.rfind('/');
            while (slash != std::string::npos && slash > 0 && text[slash - 1] == ' ') --slash;
            if (slash == std::string::npos || (slash > 0 && text[slash - 1] != '\n'))
                fail_at(where, "no namelist group end \"/\" to add " + item + " before");
            text.insert(slash, " " + item + ",\n");
        }
    }
    return text;
}

struct RunSettings {
    std::string source;  // the source tree
    std::string binary;  // the build directory (zephyrax, tools/)
    std::string env;     // "VAR=VALUE ..." for every run of the model
};

// Inside single quotes the shell leaves all characters alone except the quote itself, which is
// written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'. An empty string becomes '' and so stays an argument.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Read in binary mode, so line ends stay as they are and a file that is read, changed and written
// back differs only by the change.
std::string read_text(const std::string& name, const std::string& where) {
    std::ifstream in(name, std::ios::binary);
    if (!in) fail_at(where, "cannot read " + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& name, const std::string& text) {
    // Makes the directories above the file, so a case may create a file in a directory that no
    // earlier step has made.
    fs::create_directories(fs::path(name).parent_path());
    std::ofstream o(name, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) throw std::runtime_error("cannot write " + name);
}

// The "env" prefix of a model run: each word VAR=VALUE with a plain variable name.
std::string env_prefix(const std::string& env) {
    std::istringstream s(env);
    std::string w, out;
    // The words are split at blanks, so a value cannot contain one.
    while (s >> w) {
        const std::size_t eq = w.find('=');
        const std::string name = w.substr(0, eq);
        // Without a "=" the name would be the whole word, so eq is tested as well; an empty name
        // or one that starts with a digit is refused.
        if (eq == std::string::npos || name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) ||
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                std::string::npos)
            throw std::runtime_error("ZX_GOLDEN_ENV: not VAR=VALUE: '" + w + "'");
        out += " " + shell_quote(w);
    }
    // Ends in a blank because the caller puts the program straight after it: "env
    // 'OMP_NUM_THREADS=4' ". With no words the result is empty and the program is started
    // directly.
    return out.empty() ? "" : "env" + out + " ";
}

// Runs cmd in dir with its standard output and error in log/NAME.out and .err; returns the
// exit status and the standard output.
int run_logged(const std::string& dir, const std::string& cmd, const std::string& name, std::string& out) {
    fs::create_directories(dir + "/log");
    // The parentheses make the redirections cover the whole of cmd. The directory is changed in
    // the shell only, so the test process stays where it is, and a program that reads its input
    // meets the end of file instead of waiting. name goes in unquoted and must be a plain word
    // such as "run-1".
    const std::string full = "cd " + shell_quote(dir) + " && (" + cmd + ") </dev/null >log/" + name +
                             ".out 2>log/" + name + ".err";
    const int rc = std::system(full.c_str());
    out = read_text(dir + "/log/" + name + ".out", name);
    // -1 stands for a shell that did not exit normally; callers treat any value but 0 as a
    // failure.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Keeps the end of a long text, where a run usually says why it stopped, so that a failure message
// stays readable.
std::string tail(const std::string& s, std::size_t n = 3000) {
    return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

// Runs the steps in dir, made afresh.
void run_case(const std::vector<Step>& steps, const std::string& dir, const RunSettings& rs) {
    // Whatever an earlier run left is removed first; an old output file would otherwise be
    // collected as if this run had written it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Built before the first step, so a malformed setting stops the case before any tool or model
    // run.
    const std::string env = env_prefix(rs.env);
    // Number the log files, tool-1, tool-2, run-1 and so on, so that repeated steps of a case do
    // not overwrite each other's logs.
    int ntool = 0, nrun = 0;
    for (const Step& s : steps) {
        const auto at = [&](const std::string& p) { return dir + "/" + p; };
        if (s.op == "options") {
            // Copies into "options" over what is there: a second such step replaces files of the
            // same name and keeps the others, so a case can lay one set over another.
            fs::copy(rs.source + "/" + s.args[0], at("options"),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        } else if (s.op == "tool") {
            std::string cmd = shell_quote(rs.binary + "/tools/" + s.args[0]);
            // Each argument is quoted, so the shell expands no wildcards or variables in it.
            for (std::size_t i = 1; i < s.args.size(); ++i) cmd += " " + shell_quote(s.args[i]);
            std::string out;
            const std::string name = "tool-" + std::to_string(++ntool);
            if (run_logged(dir, cmd, name, out) != 0)
                fail_at(s.where, "tool " + s.args[0] + " failed:\n" + out +
                                     read_text(at("log/" + name + ".err"), s.where));
        } else if (s.op == "set") {
            const std::vector<std::string> items(s.args.begin() + 1, s.args.end());
            write_text(at(s.args[0]), set_items(read_text(at(s.args[0]), s.where), items, s.where));
        } else if (s.op == "replace") {
            std::string text = read_text(at(s.args[0]), s.where);
            const std::string& from = s.args[1];
            // A text that does not occur is an error, so a case whose input has changed fails here
            // instead of running without the replacement.
            if (text.find(from) == std::string::npos)
                fail_at(s.where, "\"" + from + "\" does not occur in " + s.args[0]);
            // The search goes on behind the inserted text. Replacing "a" by "aa" therefore ends,
            // since the new text is not searched again.
            for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + s.args[2].size()))
                text.replace(p, from.size(), s.args[2]);
            write_text(at(s.args[0]), text);
        } else if (s.op == "file") {
            write_text(at(s.args[0]), s.text);
        } else if (s.op == "copy") {
            if (!fs::exists(at(s.args[0]))) fail_at(s.where, "nothing to copy at " + s.args[0]);
            // A directory's target is made with its parents, and its contents are merged into it.
            // For a single file the directory of the target must already exist.
            if (fs::is_directory(at(s.args[0]))) fs::create_directories(at(s.args[1]));
            fs::copy(at(s.args[0]), at(s.args[1]),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        } else if (s.op == "run") {
            // Written only if no earlier step has provided the file, so a case can use its own
            // paths. It stays for the later runs of the case.
            if (!fs::exists(at("pathnames"))) write_text(at("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
            fs::create_directories(at("output"));
            std::string cmd = env + shell_quote(rs.binary + "/zephyrax") + " pathnames";
            bool info = false;
            for (const std::string& a : s.args) {
                cmd += " " + shell_quote(a);
                // With one of these arguments the run is expected to stop early, so another
                // closing line is looked for.
                info = info || a == "-i" || a == "-i2";
            }
            std::string out;
            const std::string name = "run-" + std::to_string(++nrun);
            const int status = run_logged(dir, cmd, name, out);
            const char* done = info ? " info only mode (stop)"
                                    : " CONGRATULATIONS: YOU HAVE SUCCESSFULLY COMPLETED A ZEPHYRAX MODEL RUN!";
            // Both are required: an exit status of 0 without the closing line fails the case too.
            if (status != 0 || out.find(done) == std::string::npos)
                fail_at(s.where, "the run exited with status " + std::to_string(status) +
                                     " without completing; log/" + name + ".out ends:\n" + tail(out) +
                                     read_text(at("log/" + name + ".err"), s.where));
        }
    }
}

// The names of the cases: tests/golden/cases/NAME.case, sorted.
std::vector<std::string> case_names(const std::string& root) {
    std::vector<std::string> out;
    // With an error code a missing directory gives an empty list and no exception; the test
    // HoldsEveryCaseAndNoOther then reports that there are no cases.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(root + "/cases", ec))
        if (f.path().extension() == ".case") out.push_back(f.path().stem().string());
    // The order in which a directory is listed is unspecified, so sorting keeps the order of the
    // tests stable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string root() { return std::string(ZX_SOURCE_DIR) + "/tests/golden"; }

// Unset and empty variables are treated alike. A null pointer must not reach std::string, which is
// what the callers build from the result.
const char* env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace golden

using namespace golden;

// ---- the corpus ---------------------------------------------------------------------------

namespace {

// The parameter is the name of a case file without its extension.
class GoldenCase : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(GoldenCase, OutputsMatchTheManifest) {
    const std::string name = GetParam();
    const std::string dir = std::string(ZX_BINARY_DIR) + "/golden/" + name;
    const std::string record = env_or_empty("ZX_GOLDEN_RECORD");
    Entries got;
    try {
        // The case file is parsed completely before run_case() starts, so a faulty line in it
        // leaves the files of the previous run in place.
        const std::vector<Step> steps = parse_case(root() + "/cases/" + name + ".case", root());
        run_case(steps, dir, {ZX_SOURCE_DIR, ZX_BINARY_DIR, env_or_empty("ZX_GOLDEN_ENV")});
        got = collect(dir);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    // Stops before recording as well, so a case without output cannot be recorded as one with no
    // entries.
    ASSERT_FALSE(got.empty()) << "the case wrote no output file";
    // Returns before the manifest is read, so a new case can be recorded while the manifest does
    // not know it yet.
    if (!record.empty()) {
        write_text(record + "/" + name + ".txt", manifest_lines(name, got));
        return;
    }
    const auto manifest = read_manifest(root() + "/manifest.txt");
    const auto it = manifest.find(name);
    ASSERT_NE(it, manifest.end()) << "the manifest has no entries of case " << name
                                  << "; record them (tests/golden/README.md)";
    const std::vector<std::string> diffs = compare(it->second, got);
    // The differences are joined into one failure message, so a single run shows everything that
    // changed.
    std::string list;
    for (const std::string& d : diffs) list += "  " + d + "\n";
    EXPECT_TRUE(diffs.empty()) << "case " << name << ": " << diffs.size()
                               << " output files differ from the manifest:\n"
                               << list << "the case's files are in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoldenCase, ::testing::ValuesIn(case_names(root())),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a-b" becomes "a_b". Names of cases must still differ
                             // after this change, because a repeated test name is refused.
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// The manifest holds exactly the cases there are, and every case file reads.
TEST(GoldenManifest, HoldsEveryCaseAndNoOther) {
    const std::vector<std::string> names = case_names(root());
    ASSERT_FALSE(names.empty());
    const auto manifest = read_manifest(root() + "/manifest.txt");
    for (const std::string& n : names) {
        EXPECT_TRUE(manifest.count(n)) << "case " << n << " is not recorded";
        // The case is only parsed here and not run, so a mistake in a case file shows quickly and
        // apart from the model.
        EXPECT_NO_THROW(parse_case(root() + "/cases/" + n + ".case", root())) << n;
    }
    for (const auto& [n, e] : manifest) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), n) != names.end())
            << "the manifest holds case " << n << ", which has no case file";
        // Paths from collect() begin with "output"; any other path in the manifest could never be
        // matched by a run.
        for (const auto& [p, x] : e) EXPECT_EQ(p.rfind("output", 0), 0u) << n << " " << p;
    }
}

// ---- the guard's own parts ----------------------------------------------------------------

TEST(GoldenTools, Sha256GivesTheStandardDigests) {
    struct Case {
        std::string in;
        const char* digest;
    };
    // The 56-byte message has no room for the length behind its 0x80 byte, so its padding spills
    // into a second block; the empty string reaches hex() without any update.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        Sha256 h;
        // in pieces that straddle the 64-byte blocks
        for (std::size_t p = 0; p < c.in.size(); p += 37) h.update(c.in.substr(p, 37));
        EXPECT_EQ(h.hex(), c.digest) << c.in.size();
    }
    zxtest::TempDir d;
    zxtest::write_file(d.file("f"), "abc");
    const Entry e = file_entry(d.file("f"), "output/f");
    // The size 3 shows that the padding is not counted.
    EXPECT_EQ(e, (Entry{"output/f", "bytes", 3, cases[1].digest}));
}

// Only the logs and the inputs stay out of the comparison: every file below a directory
// whose name begins with "output" is in it, under its path in the case directory.
TEST(GoldenTools, CollectsTheOutputDirectoriesAndNotTheLogs) {
    zxtest::TempDir d;
    for (const char* f : {"output/header", "output/sub/x", "output.first/partposit_end", "log/run-1.out",
                          "log/run-1.err", "meteo/AVAILABLE", "options/COMMAND", "pathnames"})
        zxtest::write_file(d.file(f), f);
    // Each file holds its own name as text, so all of them go through file_entry() and none
    // through the netCDF library.
    const Entries e = collect(d.path);
    std::vector<std::string> paths;
    for (const auto& [p, x] : e) paths.push_back(p);
    // "output.first" comes before "output/" because "." sorts before "/".
    EXPECT_EQ(paths, (std::vector<std::string>{"output.first/partposit_end", "output/header", "output/sub/x"}));
}

TEST(GoldenTools, CompareNamesEveryDifferingMissingAndExtraFile) {
    const Entry a{"output/a", "bytes", 1, std::string(64, '0')};
    const Entry b{"output/b", "bytes", 2, std::string(64, '1')};
    const Entry c{"output/c", "bytes", 3, std::string(64, '2')};
    // b2 keeps its size and changes one digit of the digest, a2 keeps its digest and changes the
    // size; either has to be enough to count as a difference.
    Entry b2 = b;
    b2.sha256[5] = 'f';
    Entry a2 = a;
    a2.size = 9;
    EXPECT_TRUE(compare({{a.path, a}, {b.path, b}}, {{a.path, a}, {b.path, b}}).empty());
    // The messages take the path from the map's key, so c stored under "output/d" is reported as
    // an extra file of that name.
    EXPECT_EQ(compare({{a.path, a}, {b.path, b}, {c.path, c}}, {{a.path, a2}, {b.path, b2}, {"output/d", c}}),
              (std::vector<std::string>{"differs: output/a (bytes, 1 bytes, now 9)",
                                        "differs: output/b (bytes, 2 bytes, now 2)",
                                        "missing: output/c", "extra: output/d (3 bytes)"}));
}

TEST(GoldenTools, ManifestReadsWhatIsWrittenAndNamesABadLine) {
    zxtest::TempDir d;
    const Entries e = {{"output/a", {"output/a", "bytes", 12, std::string(64, 'a')}},
                       {"output/x.nc:t", {"output/x.nc:t", "netcdf-var", 8, std::string(64, 'b')}}};
    // The comment and the empty line have to be skipped, and two cases with the same paths must
    // not be taken for a repetition.
    zxtest::write_file(d.file("m"), "# comment\n\n" + manifest_lines("one", e) + manifest_lines("two", e));
    const auto m = read_manifest(d.file("m"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("one"), e);
    EXPECT_EQ(m.at("two"), e);
    const std::string good = "one output/a bytes 12 " + std::string(64, 'a') + "\n";
    struct Bad {
        std::string text;
        std::string message;
    };
    const Bad bad[] = {
        {"one output/a bytes 12\n", "/m:2: not CASE PATH KIND SIZE SHA256"},
        {"one output/a bytes 12 xyz\n", "/m:2: not CASE PATH KIND SIZE SHA256"},
        {"one output/a file 12 " + std::string(64, 'a') + "\n", "/m:2: not CASE PATH KIND SIZE SHA256"},
        {good + good, "/m:3: entry repeated"},
    };
    for (const Bad& b : bad) {
        zxtest::write_file(d.file("m"), "# comment\n" + b.text);
        try {
            read_manifest(d.file("m"));
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const std::runtime_error& x) {
            EXPECT_NE(std::string(x.what()).find(b.message), std::string::npos) << x.what();
        }
    }
}

// The netCDF comparison sees every change of data, definitions, storage and attributes, and
// none of the wall-clock "history" attribute.
TEST(GoldenTools, NetcdfEntriesIgnoreOnlyTheHistory) {
    zxtest::TempDir d;
    struct Variant {
        const char* name;
        const char* history;
        const char* title;
        float value;
        int deflate;
        const char* units;
    };
    const Variant base{"base", "2026-12-26 10:00 +0000  created by a on b", "T", 1.5f, 9, "s"};
    // Writes one file for a variant and returns its entries. The files have different names but
    // the entries share the path "output/f.nc", so that compare() sets them against each other.
    auto write = [&](const Variant& v) {
        const std::string f = d.file(std::string(v.name) + ".nc");
        int nc, dx, dt, var;
        EXPECT_EQ(nc_create(f.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc), NC_NOERR);
        nc_def_dim(nc, "x", 3, &dx);
        nc_def_dim(nc, "time", NC_UNLIMITED, &dt);
        const int dims[2] = {dt, dx};
        nc_def_var(nc, "v", NC_FLOAT, 2, dims, &var);
        nc_def_var_deflate(nc, var, 0, 1, v.deflate);
        nc_put_att_text(nc, NC_GLOBAL, "history", std::strlen(v.history), v.history);
        nc_put_att_text(nc, NC_GLOBAL, "title", std::strlen(v.title), v.title);
        nc_put_att_text(nc, var, "units", std::strlen(v.units), v.units);
        nc_enddef(nc);
        // Two records of three values; the variant's value is the last element, so the variants
        // differ in at most one number.
        const float data[6] = {1, 2, 3, 4, 5, v.value};
        // The unlimited dimension has no length when it is defined; writing a count of 2 gives it
        // two records.
        const size_t start[2] = {0, 0}, count[2] = {2, 3};
        nc_put_vara_float(nc, var, start, count, data);
        EXPECT_EQ(nc_close(nc), NC_NOERR);
        EXPECT_TRUE(is_netcdf(f));
        Entries e;
        for (const Entry& x : netcdf_entries(f, "output/f.nc")) e[x.path] = x;
        return e;
    };
    const Entries b = write(base);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_TRUE(b.count("output/f.nc") && b.count("output/f.nc:v"));
    // 8 + 16 + 8 + 24 = 56 bytes.
    EXPECT_EQ(b.at("output/f.nc:v").size, 8u + 2 * 8 + 8 + 6 * 4);  // type, shape, count, values
    struct Case {
        Variant v;
        std::vector<std::string> diffs;
    };
    const std::string head = "differs: output/f.nc (netcdf, ";
    // The history variant must give no difference, and the title, units and compression level must
    // each touch just the file's own entry. 1.5000001f is the next float above 1.5f, so the last
    // variant changes the data by the smallest possible step.
    const Case cases[] = {
        {{"history", "2027-01-01 11:11 +0100  created by someone on elsewhere", "T", 1.5f, 9, "s"}, {}},
        {{"title", base.history, "U", 1.5f, 9, "s"}, {head}},
        {{"units", base.history, "T", 1.5f, 9, "m"}, {head}},
        {{"deflate", base.history, "T", 1.5f, 5, "s"}, {head}},
        {{"value", base.history, "T", 1.5000001f, 9, "s"}, {"differs: output/f.nc:v (netcdf-var, 56 bytes, now 56)"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> diffs = compare(b, write(c.v));
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(diffs.size(), c.diffs.size()) << c.v.name;
        for (std::size_t i = 0; i < diffs.size(); ++i)
            EXPECT_EQ(diffs[i].rfind(c.diffs[i], 0), 0u) << c.v.name << ": " << diffs[i];
    }
}

TEST(GoldenTools, SetItemsReplacesEveryOccurrenceOrAddsTheItem) {
    const std::string text = "&RELEASE\n PARTS=100,\n IDATE1=20120101, ITIME1=000000,\n /\n"
                             "&RELEASE\n PARTS=200,\n NPARTS=7,\n /\n";
    // PARTS= changes in both groups while NPARTS=7 stays, ITIME1= is found in the middle of a
    // line, and MASS, which does not occur, is added to the last group only.
    EXPECT_EQ(set_items(text, {"PARTS=5", "ITIME1=010000", "MASS=2.0"}, "x"),
              "&RELEASE\n PARTS=5,\n IDATE1=20120101, ITIME1=010000,\n /\n"
              "&RELEASE\n PARTS=5,\n NPARTS=7,\n MASS=2.0,\n /\n");
    EXPECT_THROW(set_items("no group end\n", {"A=1"}, "x"), std::runtime_error);
}

// A faulty case file is refused with its name, the line and the problem.
TEST(GoldenTools, CaseFileErrorsNameTheFileAndLine) {
    zxtest::TempDir d;
    zxtest::write_file(d.file("inc/good.inc"), "options tests/data/entry/options\n");
    struct Case {
        std::string text;
        std::string message;
    };
    // The comment in the second text holds quotes and still counts as a line, hence number 2. In
    // the text without "end" the step takes in "run" as well before it fails. The last text
    // includes itself and is stopped by the limit on depth.
    const Case cases[] = {
        {"run\nfrobnicate x\n", "x.case:2: unknown step 'frobnicate'"},
        {"  # a \"comment\nset options/COMMAND IOUT\nrun\n", "x.case:2: not ITEM=VALUE: 'IOUT'"},
        {"replace options/COMMAND \"A\"\nrun\n", "x.case:1: usage: replace FILE \"OLD\" \"NEW\""},
        {"replace options/COMMAND \"A B\nrun\n", "x.case:1: a quoted token does not end"},
        {"file options/AGECLASSES\n&AGECLASS\n/\nrun\n", "x.case:1: no line \"end\" after the lines"},
        {"copy output ../elsewhere\nrun\n", "x.case:1: not a path inside the case directory: '../elsewhere'"},
        {"set /etc/passwd A=1\nrun\n", "x.case:1: not a path inside the case directory"},
        {"include inc/missing.inc\nrun\n", "cannot read the case file"},
        {"include inc/good.inc\n", "x.case: the case has no step \"run\""},
        {"include x.case\nrun\n", "x.case:1: includes nested too deeply"},
    };
    for (const Case& c : cases) {
        zxtest::write_file(d.file("x.case"), c.text);
        try {
            parse_case(d.file("x.case"), d.path);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    zxtest::write_file(d.file("x.case"),
                       "include inc/good.inc\nfile options/A\n x=\"1\"\nend\nreplace options/A \"\\\"1\\\"\" \"2 3\"\nrun -v\n");
    const std::vector<Step> s = parse_case(d.file("x.case"), d.path);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].op, "options");
    EXPECT_EQ(s[0].where, "good.inc:1");
    EXPECT_EQ(s[1].text, " x=\"1\"\n");
    EXPECT_EQ(s[2].args, (std::vector<std::string>{"options/A", "\"1\"", "2 3"}));
    EXPECT_EQ(s[3].where, "x.case:6");
    EXPECT_EQ(s[3].args, std::vector<std::string>{"-v"});
}
