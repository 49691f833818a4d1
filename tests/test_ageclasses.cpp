// Age classes: the single class without AGECLASSES, the namelist and the older layout of the
// file, its echo and the refused settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

using namespace zx;

namespace {

struct Case : zxtest::RunDirs {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    Case() {
        set_paths(*m);
        m->com.lagespectra = 1;
    }
    std::string echo_name() const { return out + "AGECLASSES.namelist"; }
    std::string read(const std::string& text) {
        zxtest::write_file(opt + "AGECLASSES", text);
        try {
            readageclasses(m->com.releases(), m->com.settings(), m->com.paths());
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            return s.text();
        }
        return "";
    }
};

std::string old_layout(const std::vector<std::string>& values) {
    std::string s;
    for (int i = 1; i <= 13; ++i) s += "comment line " + std::to_string(i) + "\n";
    for (const auto& v : values) s += v + "\n";
    return s;
}

}  // namespace

TEST(AgeClasses, WithoutAgeSpectraOneUnlimitedClassAndNoFile) {
    Case k;
    k.m->com.lagespectra = 0;
    zxtest::write_file(k.opt + "AGECLASSES", "&ageclass nageclass=1, lage=5 /\n");
    readageclasses(k.m->com.releases(), k.m->com.settings(), k.m->com.paths());
    EXPECT_EQ(k.m->com.nageclass, 1);
    EXPECT_EQ(k.m->com.lage[1], 999999999);
    EXPECT_FALSE(zxtest::file_exists(k.echo_name()));
}

TEST(AgeClasses, NamelistAndItsEchoReadBack) {
    Case k;
    ASSERT_EQ(k.read("&AGECLASS\n nageclass = 1,\n lage = 172800\n/\n"), "");
    EXPECT_EQ(k.m->com.nageclass, 1);
    EXPECT_EQ(k.m->com.lage[1], 172800);
    const std::string echo = zxtest::read_file(k.echo_name());
    EXPECT_NE(echo.find("172800"), std::string::npos) << echo;

    // The echo must itself be valid input and, read by a second model, yield the same text again.
    Case k2;
    ASSERT_EQ(k2.read(echo), "");
    EXPECT_EQ(k2.m->com.nageclass, 1);
    EXPECT_EQ(k2.m->com.lage[1], 172800);
    EXPECT_EQ(zxtest::read_file(k2.echo_name()), echo);
}

TEST(AgeClasses, OlderLayout) {
    Case k;
    // Words after the number on a value line are ignored.
    ASSERT_EQ(k.read(old_layout({"1     number of classes", "86400   first limit (s)"})), "");
    EXPECT_EQ(k.m->com.nageclass, 1);
    EXPECT_EQ(k.m->com.lage[1], 86400);
    EXPECT_NE(zxtest::read_file(k.echo_name()).find("86400"), std::string::npos);
}

TEST(AgeClasses, RefusedSettings) {
    struct Row {
        std::string text;
        std::string expect;
        bool echo;
    };
    const Row rows[] = {
        {"&ageclass nageclass=2, lage=3600 /\n", "CLASSES GREATER THAN MAXIMUM ALLOWED.", true},
        {old_layout({"2", "3600", "7200"}), "CLASSES GREATER THAN MAXIMUM ALLOWED.", true},
        {"&ageclass nageclass=1, lage=0 /\n", "CLASS MUST BE GREATER THAN ZERO.", true},
        {"&ageclass nageclass=1 /\n", "CLASS MUST BE GREATER THAN ZERO.", true},
        {old_layout({"0", "3600"}), "CLASSES MUST BE AT LEAST ONE.", true},
        {old_layout({"-3", "3600"}), "CLASSES MUST BE AT LEAST ONE.", true},
        // a namelist without nageclass is not read as the older layout
        {"&ageclass lage=3600 /\n", "CLASSES MUST BE AT LEAST ONE.", true},
        {"&ageclass nageclass=1, lages=3600 /\n", "unknown item lages", false},
        {"&ageclass nageclass=1, lage=3600, 7200 /\n", "too many values for item lage", false},
        {old_layout({"1", "one hour"}), "line 15", false},
        {old_layout({"1"}), "end of file", false},
    };
    for (const auto& r : rows) {
        Case k;
        const std::string msg = k.read(r.text);
        EXPECT_NE(msg.find(r.expect), std::string::npos) << r.text << "\n" << msg;
        EXPECT_EQ(zxtest::file_exists(k.echo_name()), r.echo) << r.text;
    }
    {
        Case k;  // no file
        try {
            readageclasses(k.m->com.releases(), k.m->com.settings(), k.m->com.paths());
            ADD_FAILURE();
        } catch (const StopRun& s) {
            EXPECT_EQ(s.text(), "  #### ZEPHYRAX MODEL ERROR! FILE \"AGECLASSES\" #### \n"
                                "  #### CANNOT BE OPENED IN THE DIRECTORY       #### \n" +
                                    k.opt);
        }
    }
}
