// Identification of GRIB messages of either edition to the edition-1-style triple, with the two
// ECMWF-kind table variants (grid check, field reader), the two NCEP-kind tables and the divisor.
// Every row is checked on a message built by the generator.
#include <eccodes.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "../tools/metgen/metgen.hpp"
#include "meteo/gributils/gribident.hpp"
#include "meteo/gributils/gribreader.hpp"
#include "meteo/ecmwf/ecmwf.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "testutil.hpp"

using zx::EcmwfTable;
using zx::GribIdent;

namespace {

struct Keys {
    long discipline, category, number, surface, value;
    long paramid = 0;  // > 0: coded through "paramId"
    long pdt = 0;
};

codes_handle* message2(const Keys& k, long centre = 98) {
    metgen::MessageSpec s;
    s.edition = 2;
    s.centre = centre;
    s.e2.discipline = k.discipline;
    s.e2.category = k.category;
    s.e2.number = k.number;
    s.e2.surface = k.surface;
    s.e2.scaled_value = k.value;
    s.e2.paramid = k.paramid;
    s.e2.pdt = k.pdt;
    return metgen::make_message(s, std::vector<double>(4, 1.0));
}

codes_handle* message1(long param, long ltype, long level, long centre = 98, long table = 128) {
    metgen::MessageSpec s;
    s.edition = 1;
    s.centre = centre;
    s.e1.table = table;
    s.e1.param = param;
    s.e1.ltype = ltype;
    s.e1.level = level;
    return metgen::make_message(s, std::vector<double>(4, 1.0));
}

long param_id(codes_handle* h) {
    long v = 0;
    codes_get_long(h, "paramId", &v);
    return v;
}

struct Ident {
    GribIdent id;
    std::string out;
};
Ident identify(codes_handle* h, EcmwfTable v) {
    testing::internal::CaptureStdout();
    Ident r{zx::grib_param_table(h, v, "test"), ""};
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

// Every row of the ECMWF-kind table in both variants: the code, the divisor of the field
// readers, the line for an undefined message and the "parId" line when "paramId" disagrees.
TEST(GribIdent, EcmwfTableEveryRow) {
    struct Row {
        const char* what;
        Keys k;
        int grid;    // isec1(6) in the grid checks
        int reader;  // isec1(6) in the field readers
        float divisor;
    };
    const std::vector<Row> rows = {
        {"T model level", {0, 0, 0, 105, 10}, 130, 130, 1},
        {"U model level", {0, 2, 2, 105, 10}, 131, 131, 1},
        {"V model level", {0, 2, 3, 105, 10}, 132, 132, 1},
        {"Q model level", {0, 1, 0, 105, 10}, 133, 133, 1},
        {"surface pressure", {0, 3, 0, 1, 0}, 134, 134, 1},
        {"eta dot", {0, 2, 32, 105, 10}, 135, 135, 1},
        {"eta dot, any surface", {0, 2, 32, 1, 0}, 135, 135, 1},
        {"eta dot, local coding", {0, 128, 77, 105, 10}, 135, 135, 1},
        {"mean sea-level pressure", {0, 3, 0, 101, 0}, 151, 151, 1},
        {"2 m temperature", {0, 0, 0, 103, 2}, 167, 167, 1},
        {"2 m dew point", {0, 0, 6, 103, 2}, 168, 168, 1},
        {"10 m U", {0, 2, 2, 103, 10}, 165, 165, 1},
        {"10 m V", {0, 2, 3, 103, 10}, 166, 166, 1},
        // above the ground only the heights of the model's fields count
        {"100 m U", {0, 2, 2, 103, 100}, -1, -1, 1},
        {"100 m V", {0, 2, 3, 103, 100}, -1, -1, 1},
        {"80 m temperature", {0, 0, 0, 103, 80}, -1, -1, 1},
        {"2 m wind", {0, 2, 2, 103, 2}, -1, -1, 1},
        {"cloud liquid water", {0, 1, 83, 105, 10}, 246, 246, 1},
        {"cloud ice water", {0, 1, 84, 105, 10}, 247, 247, 1},
        {"total cloud water", {0, 201, 31, 105, 10}, 201031, 201031, 1},
        {"snow depth", {0, 1, 11, 1, 0}, 141, 141, 1000},
        {"total cloud cover by paramId", {0, 0, 0, 0, 0, 164}, 164, 164, 1},
        {"total cloud cover by number", {0, 6, 1, 1, 0}, 164, 164, 1},
        {"large-scale precipitation by paramId", {0, 0, 0, 0, 0, 142, 8}, 142, 142, 1},
        {"large-scale precipitation by number", {0, 1, 9, 1, 0}, 142, 142, 1},
        {"convective precipitation", {0, 1, 10, 1, 0, 0, 8}, 143, 143, 1000},
        {"sensible heat flux", {0, 0, 11, 1, 0, 0, 8}, 146, 146, 1},
        {"net solar radiation", {0, 4, 9, 1, 0, 0, 8}, 176, 176, 1},
        {"eastward stress by paramId (2/38)", {0, 0, 0, 0, 0, 180, 8}, 180, 180, 1},
        {"eastward stress 2/17", {0, 2, 17, 1, 0}, 180, -1, 1},
        {"eastward stress 2/38 without paramId 180", {0, 2, 38, 1, 0}, -1, 180, 1},
        {"northward stress by paramId (2/37)", {0, 0, 0, 0, 0, 181, 8}, 181, 181, 1},
        {"northward stress 2/18", {0, 2, 18, 1, 0}, 181, -1, 1},
        {"northward stress 2/37 without paramId 181", {0, 2, 37, 1, 0}, -1, 181, 1},
        {"surface geopotential", {0, 3, 4, 1, 0}, 129, 129, 1},
        {"subgrid orography by paramId", {0, 0, 0, 0, 0, 160}, 160, 160, 1},
        {"subgrid orography by number", {0, 3, 7, 1, 0}, 160, 160, 1},
        {"number 152", {0, 0, 152, 1, 0}, -1, 152, 1},
        {"number 152, other category", {0, 5, 152, 105, 3}, -1, 152, 1},
        {"land-sea mask", {2, 0, 0, 1, 0}, 172, 172, 1},
        {"land-sea mask with discipline 0", {0, 0, 0, 1, 0}, -1, -1, 1},
        {"unknown quantity", {0, 19, 0, 1, 0}, -1, -1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        codes_handle* h = message2(r.k);
        const long pid = param_id(h);
        if (r.k.paramid) {
            ASSERT_EQ(pid, r.k.paramid);  // ecCodes coded what was asked
        }
        for (EcmwfTable v : {EcmwfTable::gridcheck, EcmwfTable::reader}) {
            const bool reader = v == EcmwfTable::reader;
            const int code = reader ? r.reader : r.grid;
            Ident got = identify(h, v);
            EXPECT_EQ(got.id.isec1(6), code) << (reader ? "reader" : "grid check");
            EXPECT_EQ(got.id.isec1(7), -1);
            EXPECT_EQ(got.id.isec1(8), r.k.surface == 105 || r.k.surface == 103 ? r.k.value : 0);
            EXPECT_EQ(got.id.gribver, 2);
            EXPECT_EQ(got.id.conversion_factor, code == -1 ? 1.0f : r.divisor);
            const std::string undefined = reader ? "***WARNING: undefined GRiB2 message found!"
                                                 : "***ERROR: undefined GRiB2 message found!";
            EXPECT_EQ(got.out.find(undefined) != std::string::npos, code == -1) << got.out;
            const std::string parid_line =
                "parId " + std::to_string(pid) + " isec1(6) " + std::to_string(code);
            const bool expect_parid = pid != code && pid != 77;
            EXPECT_EQ(got.out.find(parid_line) != std::string::npos, expect_parid) << got.out;
            if (!expect_parid && code != -1) {
                EXPECT_EQ(got.out, "");
            }
        }
        codes_handle_delete(h);
    }
}

// Edition 1: the parameter code and level as they stand, 77 taken as 135 without any comparison
// with "paramId"; the divisor is always 1; the level type tells model levels from others.
TEST(GribIdent, EcmwfEditionOne) {
    struct Row {
        long param, ltype, level;
        int code;
        bool hybrid;
    };
    for (const Row& r : {Row{130, 109, 37, 130, true}, Row{77, 109, 5, 135, true},
                         Row{135, 109, 5, 135, true}, Row{143, 1, 0, 143, false},
                         Row{141, 1, 0, 141, false}, Row{131, 100, 500, 131, false},
                         Row{200, 1, 0, 200, false}}) {
        codes_handle* h = message1(r.param, r.ltype, r.level);
        for (EcmwfTable v : {EcmwfTable::gridcheck, EcmwfTable::reader}) {
            Ident got = identify(h, v);
            EXPECT_EQ(got.id.isec1(6), r.code) << r.param;
            EXPECT_EQ(got.id.isec1(8), r.level);
            EXPECT_EQ(got.id.conversion_factor, 1.0f);
            EXPECT_EQ(got.id.hybrid_level, r.hybrid);
            EXPECT_EQ(got.id.gribver, 1);
            EXPECT_EQ(got.out, "") << r.param;
        }
        codes_handle_delete(h);
    }
    // edition 2 knows model levels by the type of surface
    codes_handle* h = message2({0, 2, 2, 105, 3});
    EXPECT_TRUE(identify(h, EcmwfTable::gridcheck).id.hybrid_level);
    codes_handle_delete(h);
}

// The order of the rows decides where "paramId" alternatives overlap.
TEST(GribIdent, EcmwfRowOrder) {
    float f = 0;
    const auto g = EcmwfTable::gridcheck;
    EXPECT_EQ(zx::ecmwf_param_code(0, 1, 9, 1, -1, 164, g, f), 164);
    EXPECT_EQ(zx::ecmwf_param_code(0, 3, 4, 1, -1, 181, g, f), 181);
    EXPECT_EQ(zx::ecmwf_param_code(0, 1, 10, 1, -1, 142, g, f), 142);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(zx::ecmwf_param_code(0, 9, 9, 9, -1, 160, g, f), 160);
    // rows 1 to 16 come first whatever "paramId" says
    EXPECT_EQ(zx::ecmwf_param_code(0, 1, 11, 1, -1, 164, g, f), 141);
    EXPECT_EQ(f, 1000.0f);
    EXPECT_EQ(zx::ecmwf_param_code(0, 0, 0, 105, -1, 181, EcmwfTable::reader, f), 130);
    EXPECT_EQ(f, 1.0f);
}

// The NCEP-kind field-reader table (every row) and the grid-check table (three rows only).
TEST(GribIdent, NcepTablesEveryRow) {
    struct Row {
        Keys k;
        std::array<int, 3> reader;
        std::array<int, 3> grid;
    };
    const std::array<int, 3> none{-1, -1, -1};
    const std::vector<Row> rows = {
        {{0, 0, 0, 100, 85000}, {11, 100, 850}, none},
        {{0, 0, 0, 100, 85050}, {11, 100, 850}, none},
        {{0, 0, 0, 103, 2}, {11, 105, 2}, none},
        {{0, 0, 0, 103, 80}, {11, 105, 80}, none},  // a height of its own, not 2 m
        {{0, 0, 0, 104, 9950}, {11, 107, 9950}, none},
        {{0, 2, 2, 100, 50000}, {33, 100, 500}, {33, 100, 500}},
        {{0, 2, 2, 100, 99}, {33, 100, 0}, {33, 100, 0}},
        {{0, 2, 2, 103, 7}, {33, 105, 7}, none},
        {{0, 2, 2, 103, 100}, {33, 105, 100}, none},
        {{0, 2, 2, 104, 9950}, {33, 107, 9950}, none},
        {{0, 2, 2, 104, 9800}, {33, 107, 9800}, none},
        {{0, 2, 3, 100, 30000}, {34, 100, 300}, none},
        {{0, 2, 3, 103, 10}, {34, 105, 10}, none},
        {{0, 2, 3, 104, 9950}, {34, 107, 9950}, none},
        {{0, 2, 8, 100, 70000}, {39, 100, 700}, none},
        {{0, 1, 1, 100, 92500}, {52, 100, 925}, none},
        {{0, 1, 1, 103, 2}, {52, 105, 2}, none},
        {{0, 1, 7, 1, 0}, {62, 1, 0}, none},
        {{0, 1, 196, 1, 0}, {63, 1, 0}, none},
        {{0, 1, 13, 1, 0}, {66, 1, 0}, none},
        {{0, 1, 22, 100, 20000}, {153, 100, 200}, none},
        {{0, 3, 0, 1, 0}, {1, 1, 0}, none},
        {{0, 3, 1, 101, 0}, {2, 102, 0}, none},
        {{0, 3, 5, 1, 0}, {7, 1, 0}, {7, 1, 0}},
        {{0, 3, 196, 1, 0}, {221, 1, 0}, none},
        {{2, 0, 0, 1, 0}, {81, 1, 0}, {81, 1, 0}},
        {{0, 0, 0, 1, 0}, none, none},      // land cover with discipline 0
        {{0, 2, 8, 103, 10}, none, none},   // omega not on an isobaric level
    };
    for (const auto& r : rows) {
        codes_handle* h = message2(r.k, 7);
        const std::string what = std::to_string(r.k.discipline) + "/" + std::to_string(r.k.category) +
                                 "/" + std::to_string(r.k.number) + "/" + std::to_string(r.k.surface);
        testing::internal::CaptureStdout();
        GribIdent a = zx::ncep_param_table(h);
        GribIdent b = zx::ncep_gridcheck_table(h, "test");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << what;  // nothing is reported
        EXPECT_EQ(a.isec1.v, r.reader) << what;
        EXPECT_EQ(b.isec1.v, r.grid) << what;
        EXPECT_EQ(a.gribver, 2);
        codes_handle_delete(h);
    }
    // edition 1: the three keys as they stand, in both tables
    for (auto t : {std::array<int, 3>{11, 100, 850}, std::array<int, 3>{71, 244, 0},
                   std::array<int, 3>{33, 105, 10}}) {
        codes_handle* h = message1(t[0], t[1], t[2], 7, 2);
        EXPECT_EQ(zx::ncep_param_table(h).isec1.v, t);
        EXPECT_EQ(zx::ncep_gridcheck_table(h, "test").isec1.v, t);
        codes_handle_delete(h);
    }
}

// A failing key read in the checked routines ends the run naming the routine and the file.
TEST(GribIdent, FailingKeyReadStops) {
    codes_handle* h = message1(130, 109, 1);
    try {
        zx::grib_get_int(h, "noSuchKey", "gridcheck_ecmwf", "EN12010100");
        FAIL() << "no stop";
    } catch (const zx::StopRun& s) {
        EXPECT_NE(s.text().find("gridcheck_ecmwf"), std::string::npos);
        EXPECT_NE(s.text().find("noSuchKey"), std::string::npos);
        EXPECT_NE(s.text().find("EN12010100"), std::string::npos);
        EXPECT_EQ(s.status, 1);
    }
    EXPECT_EQ(zx::grib_get_int_or(h, "noSuchKey", -1), -1);
    codes_handle_delete(h);
}

// The reader steps through every message of a file in order and reports the end with no
// message and a clean status, again and again; a multi-field reader sees the same messages; a
// file that cannot be opened keeps the reason; a failing checked read names the routine and
// the file the reader was opened with.
TEST(GribReader, StepsThroughTheMessagesOfAFile) {
    zxtest::TempDir d;
    const std::string file = d.file("three.grb");
    const long params[] = {130, 131, 132};
    for (std::size_t i = 0; i < std::size(params); ++i) {
        codes_handle* h = message1(params[i], 109, static_cast<long>(i + 1));
        ASSERT_EQ(codes_write_message(h, file.c_str(), i == 0 ? "w" : "a"), CODES_SUCCESS);
        codes_handle_delete(h);
    }
    for (bool multi : {false, true}) {
        zx::GribReader g(file, "readwind_ecmwf", multi);
        ASSERT_TRUE(g.is_open());
        EXPECT_EQ(g.open_errno(), 0);
        std::vector<long> seen;
        while (g.next() == 0 && g.handle()) {
            seen.push_back(g.get_int("indicatorOfParameter"));
            EXPECT_EQ(g.get_int("level"), static_cast<long>(seen.size()));
            long centre = 0;
            EXPECT_TRUE(g.try_get_long("centre", centre));
            EXPECT_EQ(centre, 98);
        }
        EXPECT_EQ(seen, std::vector<long>(std::begin(params), std::end(params))) << multi;
        EXPECT_EQ(g.next(), 0);
        EXPECT_EQ(g.handle(), nullptr);
        g.close();
        EXPECT_FALSE(g.is_open());
    }

    zx::GribReader absent;
    EXPECT_FALSE(absent.open(d.file("absent.grb"), "gridcheck_gfs"));
    EXPECT_FALSE(absent.is_open());
    EXPECT_EQ(absent.open_errno(), ENOENT);

    zx::GribReader g(file, "gridcheck_ecmwf");
    ASSERT_EQ(g.next(), 0);
    long v = -5;
    EXPECT_FALSE(g.try_get_long("noSuchKey", v));
    EXPECT_EQ(v, -5);
    try {
        g.get_int("noSuchKey");
        FAIL() << "no stop";
    } catch (const zx::StopRun& s) {
        EXPECT_NE(s.text().find("gridcheck_ecmwf"), std::string::npos);
        EXPECT_NE(s.text().find("noSuchKey"), std::string::npos);
        EXPECT_NE(s.text().find(file), std::string::npos);
    }
}
