// Fields above the ground and on sigma levels are taken from their own level only. Real
// products carry temperature and wind at more heights than 2 m and 10 m (GFS: 80 and 100 m
// temperature, 20 to 100 m wind; ECMWF edition 2: 100 m wind) and further sigma levels; files
// with those messages appended, each holding values far from those of the model's own levels,
// must give the output of the same files without them, byte for byte.
#include <filesystem>

#include "badinput_fixture.hpp"
#include "gribcopy.hpp"

namespace zxtest {
namespace {

using ExtraLevels = BadInputTest;

long message_count(const std::string& file) {
    long n = 0;
    copy_grib(file, file + ".count", [&n](codes_handle*) { return ++n < 0; });
    std::filesystem::remove(file + ".count");
    return n;
}

TEST_F(ExtraLevels, OutputEqualsTheRunWithoutThem) {
    const std::string ncep = "--kind ncep --count 4 --step-hours 3 --start 2012010100 "
                             "--wind uniform:5,2 --hmix 800 --rh 60";
    struct Case {
        std::string name, settings, extra;
        std::string first;  // the first file
        long added;         // messages the extra settings add to each file
    };
    const Case cases[] = {
        {"ECMWF edition 2 with 100 m wind", std::string(case_meteo) + " --edition 2",
         " --extra-heights", "EN12010100", 2},
        {"NCEP edition 2 with 80 and 100 m temperature, 20 to 100 m wind, sigma 0.98 and 0.9",
         ncep + " --edition 2", " --extra-heights --extra-sigma 0.98,0.9", "GF12010100", 20},
        {"NCEP edition 1, the same", ncep + " --edition 1", " --extra-heights --extra-sigma 0.98,0.9",
         "GF12010100", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadCase plain(base_->path), extra(base_->path);
        ASSERT_NO_FATAL_FAILURE(plain.remake_meteo(c.settings));
        ASSERT_NO_FATAL_FAILURE(extra.remake_meteo(c.settings + c.extra));
        ASSERT_EQ(message_count(extra.dir.file("meteo/" + c.first)),
                  message_count(plain.dir.file("meteo/" + c.first)) + c.added);
        const RunResult a = plain.run(), b = extra.run();
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        ASSERT_EQ(b.status, 0) << b.out << b.err;
        expect_same_files(plain.dir.file("output"), extra.dir.file("output"));
    }
}

}  // namespace
}  // namespace zxtest
