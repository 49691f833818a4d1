// The bad-input tables: each row is one edit of a small valid case (the example case of
// scripts/example.sh: a six-hour forward run, 10000 particles of an inert tracer, binary output,
// ECMWF-kind meteorology from tools/metgen), run through the program. A row that must be
// refused asserts exit status 1 (not a signal, not a timeout, not the success line) and the
// message lines it expects; a row that must still run asserts status 0 and the success line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cctype>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace zxtest {

// Meteorology of the case: four 3-hourly files from 2012-01-01 00 UTC over 0-20 E, 40-55 N.
inline const char* case_meteo = "--kind ecmwf --count 4 --step-hours 3 --start 2012010100 "
                                "--wind uniform:5,2";

// One run directory of the case. Option files are copies (the rows edit them); the land-use
// inventory is a link to the one of the program's base case.
struct BadCase {
    TempDir dir;
    explicit BadCase(const std::string& base) {
        namespace fs = std::filesystem;
        copy_case_options(dir, "tests/data/entry/options");
        fs::create_symlink(base + "/IGBP_int1.dat", dir.file("options/IGBP_int1.dat"));
        fs::copy(base + "/meteo", dir.file("meteo"), fs::copy_options::recursive);
        write_case_pathnames(dir);
    }
    std::string opt(const std::string& name) const { return dir.file("options/" + name); }

    // The line of the option file text t that sets item (blanks, ITEM, blanks, "="), as the
    // offset of its first character and its length; npos when there is none.
    static std::pair<std::size_t, std::size_t> item_line(const std::string& t, const std::string& item) {
        std::size_t start = 0;
        while (start < t.size()) {
            std::size_t end = t.find('\n', start);
            if (end == std::string::npos) end = t.size();
            std::size_t k = t.find_first_not_of(" \t", start);
            if (k < end && k + item.size() <= end) {
                bool same = true;
                for (std::size_t i = 0; i < item.size() && same; ++i)
                    same = std::toupper(static_cast<unsigned char>(t[k + i])) ==
                           std::toupper(static_cast<unsigned char>(item[i]));
                const std::size_t eq = same ? t.find_first_not_of(" \t", k + item.size()) : end;
                if (same && eq < end && t[eq] == '=') return {start, end - start};
            }
            start = end + 1;
        }
        return {std::string::npos, 0};
    }
    // ITEM = value in the first group of the option file; an item the file does not hold is
    // added to that group.
    void set(const std::string& file, const std::string& item, const std::string& value) const {
        std::string t = read_file(opt(file));
        const auto [at, len] = item_line(t, item);
        if (at != std::string::npos) {
            t.replace(at, len, " " + item + "=" + value + ",");
        } else {
            const std::size_t end = t.find("\n /");
            t.insert(end == std::string::npos ? t.size() : end, "\n " + item + "=" + value + ",");
        }
        write_file(opt(file), t);
    }
    // Every line that sets item, left out.
    void drop(const std::string& file, const std::string& item) const {
        std::string t = read_file(opt(file));
        for (auto [at, len] = item_line(t, item); at != std::string::npos; std::tie(at, len) = item_line(t, item))
            t.erase(at, len + 1);
        write_file(opt(file), t);
    }
    void replace(const std::string& file, const std::string& from, const std::string& to) const {
        std::string t = read_file(opt(file));
        const std::size_t at = t.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in " << file;
        t.replace(at, from.size(), to);
        write_file(opt(file), t);
    }
    // The meteorology made again with other settings of tools/metgen.
    void remake_meteo(const std::string& settings) const {
        std::filesystem::remove_all(dir.file("meteo"));
        const RunResult g = make_meteo(dir, settings);
        ASSERT_EQ(g.status, 0) << g.out << g.err;
    }
    // Every value of the messages of parameter param in meteo/file replaced by value (with the
    // ecCodes tool grib_filter).
    void grib_value(const std::string& file, int param, const std::string& value) const {
        write_file(dir.file("rules"), "if (paramId == " + std::to_string(param) +
                                          ") { set scaleValuesBy = 0.0; set offsetValuesBy = " +
                                          value + "; }\nwrite \"meteo/" + file + ".new\";\n");
        const RunResult g = run_command("grib_filter rules meteo/" + file + " && mv meteo/" + file +
                                            ".new meteo/" + file,
                                        dir.path);
        ASSERT_EQ(g.status, 0) << g.out << g.err;
    }
    // meteo/file cut to the given fraction of its length.
    void cut_meteo(const std::string& file, double fraction) const {
        const std::string whole = read_file(dir.file("meteo/" + file));
        write_file(dir.file("meteo/" + file),
                   whole.substr(0, static_cast<std::size_t>(fraction * static_cast<double>(whole.size()))));
    }
    RunResult run(const std::string& prefix = "") const {
        return run_command(prefix + "timeout 300 " + zephyrax_bin(), dir.path);
    }
};

struct BadRow {
    BadRow(std::string n, std::function<void(const BadCase&)> e, std::vector<std::string> x,
           int st = 1, std::string p = "")
        : name(std::move(n)), edit(std::move(e)), expect(std::move(x)), status(st),
          prefix(std::move(p)) {}
    std::string name;                          // the edit, for the failure message
    std::function<void(const BadCase&)> edit;  // applied to a fresh copy of the case
    std::vector<std::string> expect;           // message parts, in the output in this order
    int status;                                // 0: the edit is valid and the run completes
    std::string prefix;                        // shell words before the program (limits)
};

// The base case of one test program: the land-use inventory and the meteorology, made once.
class BadInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = new TempDir;
        const RunResult inv =
            run_command(tool_bin("mkland") + " IGBP_int1.dat", base_->path);
        ASSERT_EQ(inv.status, 0) << inv.err;
        const RunResult g = make_meteo(*base_, case_meteo);
        ASSERT_EQ(g.status, 0) << g.out << g.err;
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    static void run_rows(const std::vector<BadRow>& rows) {
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            BadCase k(base_->path);
            if (r.edit) r.edit(k);
            if (testing::Test::HasFatalFailure()) return;
            const RunResult res = k.run(r.prefix);
            const std::string all = res.out + res.err;
            // 124: the timeout ended it; 128 + n: signal n
            EXPECT_EQ(res.status, r.status) << all;
            const bool done = all.find("CONGRATULATIONS") != std::string::npos;
            EXPECT_EQ(done, r.status == 0) << all;
            std::size_t from = 0;
            for (const auto& e : r.expect) {
                const std::size_t at = all.find(e, from);
                EXPECT_NE(at, std::string::npos) << "missing: " << e << "\n" << all;
                if (at != std::string::npos) from = at + e.size();
            }
        }
    }

    static TempDir* base_;
};

inline TempDir* BadInputTest::base_ = nullptr;

// The edits most rows are made of.
inline std::function<void(const BadCase&)> set(std::string file, std::string item, std::string v) {
    return [=](const BadCase& k) { k.set(file, item, v); };
}
inline std::function<void(const BadCase&)> drop(std::string file, std::string item) {
    return [=](const BadCase& k) { k.drop(file, item); };
}

// A row that sets item = value in the option file `file` (below options/), named
// "<label> item=value"; with names_file the expected message begins with the line that names
// the file.
inline BadRow setting_row(const std::string& label, const std::string& file, std::string item,
                          std::string value, std::vector<std::string> expect, int status = 1,
                          bool names_file = false) {
    if (names_file) expect.insert(expect.begin(), "ERROR in file options/" + file);
    return {label + " " + item + "=" + value, set(file, item, value), std::move(expect), status};
}

}  // namespace zxtest
