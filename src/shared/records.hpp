// Record files: sequential unformatted records with 4-byte little-endian length markers, and
// fixed-length direct-access records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zx {

// Sequential unformatted record files: every record preceded and followed by its length in
// bytes as a 4-byte little-endian integer. Numbers little-endian, reals 4-byte IEEE unless the
// caller puts 8-byte ones; text blank-padded to its declared width.
class Record {
public:
    Record& i4(int32_t v);
    Record& i2(int16_t v);
    Record& i8(int64_t v);
    Record& r4(float v);
    Record& r8(double v);
    Record& l4(bool v);  // Fortran logical, 4 bytes
    Record& str(const std::string& s, std::size_t width);  // blank-padded or cut
    Record& bytes(const void* p, std::size_t n);
    Record& i4s(const int32_t* p, std::size_t n);
    Record& r4s(const float* p, std::size_t n);
    const std::vector<uint8_t>& data() const { return buf_; }
    std::size_t size() const { return buf_.size(); }
    void clear() { buf_.clear(); }

private:
    std::vector<uint8_t> buf_;
};

class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter();
    // Creates (replaces) or, with append = true, appends to the file; false on failure.
    bool open(const std::string& name, bool append = false);
    bool is_open() const { return f_ != nullptr; }
    void write(const Record& r);
    void write(const void* p, std::size_t n);
    void close();
    const std::string& name() const { return name_; }

private:
    std::FILE* f_ = nullptr;
    std::string name_;
};

// Reads records back; the cursor helpers take values in order from the last record read.
class RecordReader {
public:
    bool open(const std::string& name);
    // Next record into `rec`; false at a clean end of file. A truncated record or mismatched
    // length markers throw an input error naming the file and the record number.
    bool next();
    const std::vector<uint8_t>& record() const { return rec_; }
    int record_no() const { return recno_; }
    std::size_t remaining() const { return rec_.size() - pos_; }
    int32_t i4();
    int16_t i2();
    int64_t i8();
    float r4();
    double r8();
    std::string str(std::size_t width);
    void close();

private:
    void need(std::size_t n);
    std::ifstream in_;
    std::string name_;
    std::vector<uint8_t> rec_;
    std::size_t pos_ = 0;
    int recno_ = 0;
    std::streamoff size_ = 0;
};

// Fixed-length direct-access records without length markers (record numbers from 1).
class DirectFile {
public:
    ~DirectFile();
    bool open(const std::string& name, std::size_t reclen, bool replace = true);
    void write(long recno, const Record& r);  // pads a short record with zero bytes
    bool read(long recno, std::vector<uint8_t>& out);
    void close();

private:
    std::FILE* f_ = nullptr;
    std::size_t reclen_ = 0;
    std::string name_;
};

}  // namespace zx
