/*
 * Builds, writes and reads back two kinds of binary file: sequential records framed by their byte
 * count before and after, and fixed-length records addressed by number. A Record collects values
 * as raw bytes, and RecordWriter or DirectFile puts that buffer on disk. RecordReader loads one
 * framed record per next(), after which its typed getters move a cursor through the bytes. No
 * types are stored, so values must be taken in the order and widths in which they were put. A
 * failed open returns false; failed writes and broken framing raise an input error.
 */
#include "shared/records.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "shared/errors.hpp"
#include "shared/textformat.hpp"

namespace zx {

// Values and length markers are copied byte for byte without swapping, so the host's order becomes
// the file's order.
static_assert(std::endian::native == std::endian::little,
              "record files are written in the byte order of the host, which must be little-endian");

// ==========================================================================================
// Records
namespace {
template <class T>
void put(std::vector<uint8_t>& b, T v) {
    uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
}
}  // namespace

Record& Record::i4(int32_t v) { put(buf_, v); return *this; }
Record& Record::i2(int16_t v) { put(buf_, v); return *this; }
Record& Record::i8(int64_t v) { put(buf_, v); return *this; }
Record& Record::r4(float v) { put(buf_, v); return *this; }
Record& Record::r8(double v) { put(buf_, v); return *this; }
Record& Record::l4(bool v) { put(buf_, static_cast<int32_t>(v ? 1 : 0)); return *this; }
// Exactly width bytes are added, so str("AB", 4) stores AB and two blanks; the reader must ask for
// the same width.
Record& Record::str(const std::string& s, std::size_t width) {
    std::string t = pad_to(s, width);
    buf_.insert(buf_.end(), t.begin(), t.end());
    return *this;
}
Record& Record::bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), c, c + n);
    return *this;
}
// Here n counts values, not bytes: three values append 12 bytes.
Record& Record::i4s(const int32_t* p, std::size_t n) { return bytes(p, n * 4); }
Record& Record::r4s(const float* p, std::size_t n) { return bytes(p, n * 4); }

// A writer destroyed while still open (an error stop unwinding past it) only lets the file
// go: a destructor must not throw, and a failure on that path would hide the error already on
// its way. A close failure is reported by an explicit close().
RecordWriter::~RecordWriter() {
    if (f_) std::fclose(f_);
}

bool RecordWriter::open(const std::string& name, bool append) {
    // Closed before name_ changes, so a failure to close the previous file is reported under its
    // own name.
    close();
    name_ = name;
    f_ = std::fopen(name.c_str(), append ? "ab" : "wb");
    return f_ != nullptr;
}

void RecordWriter::write(const Record& r) { write(r.data().data(), r.size()); }

void RecordWriter::write(const void* p, std::size_t n) {
    if (!f_) input_error(name_, 0, "record written to a file that is not open");
    if (n > static_cast<std::size_t>(INT32_MAX)) input_error(name_, 0, "record longer than 2147483647 bytes");
    int32_t len = static_cast<int32_t>(n);
    // A payload of 8 bytes takes 16 in the file: marker 8, payload, marker 8. An empty record is
    // just two zero markers. After a failed step the && chain skips the remaining writes.
    bool ok = std::fwrite(&len, 4, 1, f_) == 1;
    if (n) ok = ok && std::fwrite(p, 1, n, f_) == n;
    ok = ok && std::fwrite(&len, 4, 1, f_) == 1;
    if (!ok) input_error(name_, 0, "writing a record failed (" + std::string(std::strerror(errno)) + ")");
}

void RecordWriter::close() {
    if (f_) {
        // fwrite is buffered, so a full disk may show up only here.
        bool ok = std::fclose(f_) == 0;
        // Cleared before the error is raised, so that the destructor does not close the same
        // handle again during unwinding.
        f_ = nullptr;
        if (!ok) input_error(name_, 0, "closing the file failed (" + std::string(std::strerror(errno)) + ")");
    }
}

bool RecordReader::open(const std::string& name) {
    close();
    name_ = name;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return false;  // opens, but holds no records
    in_.open(name, std::ios::in | std::ios::binary);
    if (!in_.is_open()) return false;
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::streamoff>(in_.tellg());
    in_.seekg(0);
    return true;
}

bool RecordReader::next() {
    // The old record is dropped first, so a getter called after the end of the file fails in
    // need() instead of returning stale values.
    rec_.clear();
    pos_ = 0;
    if (!in_.is_open()) return false;
    int32_t len = 0;
    in_.read(reinterpret_cast<char*>(&len), 4);
    std::streamsize got = in_.gcount();
    // No byte at all is the clean end; one to three bytes are a cut-off marker.
    if (got == 0) return false;
    ++recno_;
    std::string r = "record " + std::to_string(recno_);
    if (got < 4) input_error(name_, 0, r + " is truncated (incomplete length marker)");
    if (len < 0) input_error(name_, 0, r + " has a negative length marker");
    std::streamoff here = static_cast<std::streamoff>(in_.tellg());
    // Checked before the resize, so a corrupt marker cannot trigger a huge allocation. In a
    // 20-byte file whose first marker says 100, here is 4, 108 exceeds 20, and 12 bytes are
    // reported present.
    if (here + len + 4 > size_)
        input_error(name_, 0, r + " is truncated (" + std::to_string(len) + " bytes announced, " +
                                  std::to_string(std::max<std::streamoff>(0, size_ - here - 4)) +
                                  " present)");
    rec_.resize(static_cast<std::size_t>(len));
    if (len) in_.read(reinterpret_cast<char*>(rec_.data()), len);
    int32_t tail = -1;
    in_.read(reinterpret_cast<char*>(&tail), 4);
    if (!in_ || in_.gcount() != 4) input_error(name_, 0, r + " is truncated (trailing length marker missing)");
    if (tail != len)
        input_error(name_, 0, r + ": length markers differ (" + std::to_string(len) + " and " +
                                  std::to_string(tail) + ")");
    return true;
}

void RecordReader::need(std::size_t n) {
    // pos_ never passes rec_.size(), so this unsigned subtraction cannot wrap, whereas pos_ + n
    // could.
    if (rec_.size() - pos_ < n)
        input_error(name_, 0, "record " + std::to_string(recno_) + " is too short: " + std::to_string(n) +
                                  " more bytes wanted at byte " + std::to_string(pos_) + " of " +
                                  std::to_string(rec_.size()));
}

namespace {
// Does no bounds check; callers run need() first. The memcpy allows unaligned positions, such as
// an i4 that follows an i2.
template <class T>
T take(const std::vector<uint8_t>& b, std::size_t& pos) {
    T v;
    std::memcpy(&v, b.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}
}  // namespace

int32_t RecordReader::i4() { need(4); return take<int32_t>(rec_, pos_); }
int16_t RecordReader::i2() { need(2); return take<int16_t>(rec_, pos_); }
int64_t RecordReader::i8() { need(8); return take<int64_t>(rec_, pos_); }
float RecordReader::r4() { need(4); return take<float>(rec_, pos_); }
double RecordReader::r8() { need(8); return take<double>(rec_, pos_); }
std::string RecordReader::str(std::size_t width) {
    need(width);
    std::string s(reinterpret_cast<const char*>(rec_.data() + pos_), width);
    pos_ += width;
    return s;
}

void RecordReader::close() {
    if (in_.is_open()) in_.close();
    // Reading to the end leaves failure flags on the stream; they are reset with the counters so
    // the reader can be reused.
    in_.clear();
    rec_.clear();
    pos_ = 0;
    recno_ = 0;
    size_ = 0;
}

DirectFile::~DirectFile() {
    if (f_) std::fclose(f_);
}

bool DirectFile::open(const std::string& name, std::size_t reclen, bool replace) {
    close();
    name_ = name;
    reclen_ = reclen;
    // Keeps the existing contents. If this open fails, f_ is still null from close() and the next
    // line creates the file.
    if (!replace) f_ = std::fopen(name.c_str(), "r+b");
    if (!f_) f_ = std::fopen(name.c_str(), "w+b");
    return f_ != nullptr;
}

void DirectFile::write(long recno, const Record& r) {
    if (!f_) input_error(name_, 0, "record written to a file that is not open");
    if (recno < 1) input_error(name_, 0, "record number " + std::to_string(recno) + " is below 1");
    if (r.size() > reclen_)
        input_error(name_, 0, "record " + std::to_string(recno) + " of " + std::to_string(r.size()) +
                                  " bytes exceeds the record length " + std::to_string(reclen_));
    // The record, then zero bytes up to the record length (no buffer per record).
    static const uint8_t zeros[256] = {};
    // Record 3 of length 100 starts at byte 200. The seek also lets reads and writes alternate on
    // one stream, which C requires.
    bool ok = std::fseek(f_, static_cast<long>((recno - 1) * static_cast<long>(reclen_)), SEEK_SET) == 0;
    ok = ok && (r.size() == 0 || std::fwrite(r.data().data(), 1, r.size(), f_) == r.size());
    // A 100-byte record in a 700-byte slot gets zeros in blocks of 256, 256 and 88. Without them a
    // short last record would make read() fail.
    for (std::size_t left = reclen_ - r.size(); ok && left > 0;) {
        const std::size_t k = std::min(left, sizeof zeros);
        ok = std::fwrite(zeros, 1, k, f_) == k;
        left -= k;
    }
    if (!ok) input_error(name_, 0, "writing record " + std::to_string(recno) + " failed");
}

bool DirectFile::read(long recno, std::vector<uint8_t>& out) {
    if (!f_ || recno < 1) return false;
    out.assign(reclen_, 0);
    if (std::fseek(f_, static_cast<long>((recno - 1) * static_cast<long>(reclen_)), SEEK_SET) != 0) return false;
    // False for a record past the end or cut short; out then still has reclen_ bytes, so callers
    // must check the result.
    return std::fread(out.data(), 1, reclen_, f_) == reclen_;
}

void DirectFile::close() {
    if (f_) {
        bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) input_error(name_, 0, "closing the file failed");
    }
}

}  // namespace zx
