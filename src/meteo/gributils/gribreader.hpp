// One GRIB file opened for reading: its messages one at a time, and checked reads of the keys
// and values of the current message. Every reader of GRIB input opens its files through it.
#pragma once

#include <eccodes.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zx {

class GribReader {
public:
    GribReader() = default;
    // Opens the file (see open).
    GribReader(const std::string& file, const std::string& gribfunction, bool multi_field = false);
    ~GribReader() { close(); }
    GribReader(const GribReader&) = delete;
    GribReader& operator=(const GribReader&) = delete;

    // Opens the file for reading, closing the one before. With multi_field, messages that hold
    // several fields are taken apart into one message per field (the NCEP kind). gribfunction
    // names the routine in the report of a failed key read. False when the file cannot be
    // opened; open_errno() then tells why.
    bool open(const std::string& file, const std::string& gribfunction, bool multi_field = false);
    bool is_open() const { return f_ != nullptr; }
    int open_errno() const { return open_errno_; }

    // Reads the next message, releasing the current one, and returns ecCodes' status of the
    // read. handle() is the new message, or null at the end of the file and after most failures.
    int next();
    codes_handle* handle() const { return h_; }
    // Releases the current message; the file stays open.
    void release();
    // Releases the current message and closes the file.
    void close();

    const std::string& file() const { return file_; }

    // Checked reads of the current message: a failure ends the run with ecCodes' report,
    // naming the routine and the file.
    int32_t get_int(const char* key) const;
    double get_real8(const char* key) const;
    std::string get_string(const char* key) const;
    // Unchecked read: false, and value untouched, when the key cannot be read.
    bool try_get_long(const char* key, long& value) const;
    // Number of entries of an array key; what names the read in a failure report.
    std::size_t get_size(const char* key, const std::string& what) const;
    // Reads the first out.size() entries of an array key into out.
    void get_double_array(const char* key, std::vector<double>& out, const std::string& what) const;
    // Reads "values" into the first n entries of out (resized when smaller); returns the count.
    std::size_t get_values(std::vector<float>& out, std::vector<double>& work) const;

private:
    std::FILE* f_ = nullptr;
    codes_handle* h_ = nullptr;
    bool multi_field_ = false;
    int open_errno_ = 0;
    std::string file_;
    std::string gribfunction_;
};

}  // namespace zx
