/*
 * Walks a GRIB file message by message, owning at most one open file and one ecCodes handle, each
 * freed before its replacement is taken. A caller opens, then repeats next and key reads until an
 * error status or a null handle. Checked reads pass on the stored routine and file names for the
 * failure report.
 */
#include "meteo/gributils/gribreader.hpp"

#include <cerrno>

#include "meteo/gributils/gribident.hpp"

namespace zx {

GribReader::GribReader(const std::string& file, const std::string& gribfunction, bool multi_field) {
    open(file, gribfunction, multi_field);
}

bool GribReader::open(const std::string& file, const std::string& gribfunction, bool multi_field) {
    close();
    file_ = file;
    gribfunction_ = gribfunction;
    multi_field_ = multi_field;
    errno = 0;
    f_ = std::fopen(file.c_str(), "rb");
    // Saved at once, since later library calls may overwrite errno.
    open_errno_ = f_ ? 0 : errno;
    if (f_ && multi_field_) codes_grib_multi_support_on(nullptr);
    return f_ != nullptr;
}

int GribReader::next() {
    release();
    int err = 0;
    // End of file gives status 0 with a null handle, so callers test both.
    h_ = codes_handle_new_from_file(nullptr, f_, PRODUCT_GRIB, &err);
    return err;
}

void GribReader::release() {
    if (h_) codes_handle_delete(h_);
    h_ = nullptr;
}

void GribReader::close() {
    release();
    if (f_) {
        // Must precede fclose, as ecCodes needs the file pointer while it is valid.
        if (multi_field_) codes_grib_multi_support_reset_file(nullptr, f_);
        std::fclose(f_);
    }
    f_ = nullptr;
}

int32_t GribReader::get_int(const char* key) const {
    return grib_get_int(h_, key, gribfunction_, file_);
}

double GribReader::get_real8(const char* key) const {
    return grib_get_real8(h_, key, gribfunction_, file_);
}

std::string GribReader::get_string(const char* key) const {
    return grib_get_string(h_, key, gribfunction_, file_);
}

bool GribReader::try_get_long(const char* key, long& value) const {
    return codes_get_long(h_, key, &value) == CODES_SUCCESS;
}

std::size_t GribReader::get_size(const char* key, const std::string& what) const {
    std::size_t n = 0;
    grib_check(codes_get_size(h_, key, &n), gribfunction_, what, file_);
    return n;
}

void GribReader::get_double_array(const char* key, std::vector<double>& out,
                                  const std::string& what) const {
    // Capacity passed to ecCodes; out is not resized here, so the caller sizes it first.
    std::size_t len = out.size();
    grib_check(codes_get_double_array(h_, key, out.data(), &len), gribfunction_, what, file_);
}

std::size_t GribReader::get_values(std::vector<float>& out, std::vector<double>& work) const {
    return grib_get_values(h_, out, work, gribfunction_, file_);
}

}  // namespace zx
