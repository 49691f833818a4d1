// Copies of GRIB files for the tests, through the ecCodes C API: a copy keeping only some
// messages, and a copy with the reference date and time moved so that every message is valid
// at a given time (a steady atmosphere from one real file).
#pragma once

#include <eccodes.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace zxtest {

inline long grib_long(codes_handle* h, const char* k) {
    long v = -1;
    codes_get_long(h, k, &v);
    return v;
}
inline std::string grib_string(codes_handle* h, const char* k) {
    char b[128] = {0};
    size_t len = sizeof b;
    codes_get_string(h, k, b, &len);
    return b;
}

// Copies in_name to out_name, each message (with all its fields) changed by edit (may be empty) and
// kept when keep() is true. A failure is a fatal test failure.
inline void copy_grib(const std::string& in_name, const std::string& out_name,
                      const std::function<bool(codes_handle*)>& keep,
                      const std::function<void(codes_handle*)>& edit = {}) {
    // whole messages, several fields of one message staying together
    codes_grib_multi_support_off(nullptr);
    std::FILE* in = std::fopen(in_name.c_str(), "rb");
    ASSERT_NE(in, nullptr) << in_name;
    std::FILE* o = std::fopen(out_name.c_str(), "wb");
    ASSERT_NE(o, nullptr) << out_name;
    int err = 0;
    while (codes_handle* h = codes_handle_new_from_file(nullptr, in, PRODUCT_GRIB, &err)) {
        if (keep(h)) {
            if (edit) edit(h);
            const void* buf = nullptr;
            size_t len = 0;
            codes_get_message(h, &buf, &len);
            std::fwrite(buf, 1, len, o);
        }
        codes_handle_delete(h);
    }
    std::fclose(in);
    std::fclose(o);
}

// Appends to `name`, for each of its messages and each edit that returns true on it, a copy of
// the message as the edit changed it (a clone; the message in the file stays as it is).
// Messages that hold several fields are taken apart: each copy holds one field.
inline void append_copies(const std::string& name,
                          const std::vector<std::function<bool(codes_handle*)>>& edits) {
    codes_grib_multi_support_on(nullptr);
    std::FILE* in = std::fopen(name.c_str(), "rb");
    ASSERT_NE(in, nullptr) << name;
    std::string extra;
    int err = 0;
    while (codes_handle* h = codes_handle_new_from_file(nullptr, in, PRODUCT_GRIB, &err)) {
        for (const auto& edit : edits) {
            codes_handle* c = codes_handle_clone(h);
            if (edit(c)) {
                const void* buf = nullptr;
                size_t len = 0;
                codes_get_message(c, &buf, &len);
                extra.append(static_cast<const char*>(buf), len);
            }
            codes_handle_delete(c);
        }
        codes_handle_delete(h);
    }
    codes_grib_multi_support_reset_file(nullptr, in);
    codes_grib_multi_support_off(nullptr);
    std::fclose(in);
    std::FILE* o = std::fopen(name.c_str(), "ab");
    ASSERT_NE(o, nullptr) << name;
    std::fwrite(extra.data(), 1, extra.size(), o);
    std::fclose(o);
}

// Every value of message h moved by `offset`, the message repacked with simple packing (real
// products come with packings that ecCodes decodes but does not write again); with ieee, repacked
// as IEEE floats, so that values no packing keeps (NaN, 1e30) survive, and set to `offset`
// itself at `point` (every point when point < 0).
inline void shift_values(codes_handle* h, double offset, bool ieee = false, long point = -1) {
    size_t n = 0;
    ASSERT_EQ(codes_get_size(h, "values", &n), 0);
    std::vector<double> v(n);
    ASSERT_EQ(codes_get_double_array(h, "values", v.data(), &n), 0);
    const char* packing = ieee ? "grid_ieee" : "grid_simple";
    size_t len = std::strlen(packing);
    ASSERT_EQ(codes_set_string(h, "packingType", packing, &len), 0);
    for (size_t k = 0; k < n; ++k) {
        if (!ieee) v[k] += offset;
        else if (point < 0 || static_cast<long>(k) == point) v[k] = offset;
    }
    ASSERT_EQ(codes_set_double_array(h, "values", v.data(), n), 0);
}

inline void filter_grib(const std::string& in_name, const std::string& out_name,
                        const std::function<bool(codes_handle*)>& keep) {
    copy_grib(in_name, out_name, keep);
}

// The copy of in_name whose messages are all valid at yyyymmdd hh (UTC): only the reference
// date and time change ("dataDate", "dataTime"), set to the valid time less the forecast step.
inline void redate_grib(const std::string& in_name, const std::string& out_name, int yyyymmdd,
                        int hh) {
    copy_grib(
        in_name, out_name, [](codes_handle*) { return true; },
        [&](codes_handle* h) {
            std::tm t{};
            t.tm_year = yyyymmdd / 10000 - 1900;
            t.tm_mon = yyyymmdd / 100 % 100 - 1;
            t.tm_mday = yyyymmdd % 100;
            t.tm_hour = hh - static_cast<int>(grib_long(h, "endStep"));
            const std::time_t s = timegm(&t);
            std::tm r{};
            gmtime_r(&s, &r);
            const long date = (r.tm_year + 1900) * 10000L + (r.tm_mon + 1) * 100L + r.tm_mday;
            const long time = r.tm_hour * 100L;
            ASSERT_EQ(codes_set_long(h, "dataDate", date), 0);
            ASSERT_EQ(codes_set_long(h, "dataTime", time), 0);
        });
}

}  // namespace zxtest
