// The fixture of the NCEP-kind tests: metgen configurations of a small regional and a global
// grid, and a fresh model whose meteorological file list points at generated or real files,
// with the grid check, the reader and the whole chain run while capturing what they print.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tools/metgen/metgen.hpp"
#include "meteo/meteo.hpp"
#include "meteo/ncep/ncep.hpp"
#include "shared/errors.hpp"
#include "shared/model.hpp"
#include "testutil.hpp"

namespace ncepfix {

using namespace zx;

// The real 2.5-degree NCEP files of Debian's python-grib-doc.
inline const std::string real_dir = "/usr/share/doc/python-grib-doc/examples/";

inline metgen::Config regional(const std::string& out, int edition) {
    metgen::Config c;
    c.out = out;
    c.kind = "ncep";
    c.edition = edition;
    c.nx = 8;
    c.ny = 6;
    c.lon0 = 5.0;
    c.lat0 = 40.0;
    c.dx = c.dy = 1.0;
    c.count = 1;
    c.p.u0 = 5.0;
    c.p.v0 = -2.0;
    c.p.rh = 60.0;
    c.p.hmix = 800.0;
    c.p.ls = 1.5;
    c.p.conv = 0.5;
    c.p.lsm = 0.75;
    return c;
}

inline metgen::Config global(const std::string& out, int edition, double d = 2.5) {
    metgen::Config c = regional(out, edition);
    c.dx = c.dy = d;
    c.nx = static_cast<int>(std::lround(360.0 / d));
    c.ny = static_cast<int>(std::lround(180.0 / d)) + 1;
    c.lon0 = 0.0;
    c.lat0 = -90.0;
    return c;
}

// The files `names` of directory d as the meteorological list of c, 3 hours apart from time 0.
inline void list_files(com_mod& c, const std::string& d, const std::vector<std::string>& names) {
    c.path[3] = d + "/";
    c.length[3] = static_cast<int>(c.path[3].size());
    c.wfname.assign(1, "");
    c.wftime.assign(1, 0);
    for (std::size_t k = 0; k < names.size(); ++k) {
        c.wfname.push_back(names[k]);
        c.wftime.push_back(static_cast<int>(k) * 10800);
    }
    c.numbwf = static_cast<int>(names.size());
    c.ideltas = 3600;
}

struct NC : ::testing::Test {
    zxtest::TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<MetWork> w = std::make_unique<MetWork>();
    std::string out;  // what the last call printed

    void list(const std::string& d, const std::vector<std::string>& names) {
        list_files(m->com, d, names);
    }
    // Runs f, keeping what it printed in `out`.
    int capturing = 0;
    void captured(const std::function<void()>& f) {
        if (capturing) {  // already inside a capture
            f();
            return;
        }
        testing::internal::CaptureStdout();
        ++capturing;
        try {
            f();
        } catch (...) {
            --capturing;
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        --capturing;
        out = testing::internal::GetCapturedStdout();
    }
    // Writes the files of c, lists them and runs the grid check on the first.
    std::vector<std::string> setup(const metgen::Config& c) {
        m = std::make_unique<Model>();
        auto names = metgen::generate(c);
        list(c.out, names);
        captured([&] { gridcheck_gfs(m->com.settings(), m->com.paths(), m->com.files(),
                                     m->com.grid(), m->com.fields()); });
        return names;
    }
    void read(int indj = 1, int n = 1) { captured([&] { readwind_gfs(m->com.paths(), m->com.files(),
                                                                     m->com.grid(), m->com.fields(),
                                                                     indj, n, *w); }); }
    void process(int indj = 1, int n = 1) {
        com_mod& c = m->com;
        captured([&] { readwind_and_process(met_read_records(c), indj, n, ncep_source, *w); });
    }
    // f must stop with exit status 1, its text or printed lines containing `what`.
    void expect_stop(const std::function<void()>& f, const std::string& what) {
        try {
            captured(f);
            ADD_FAILURE() << "no stop, expected: " << what;
        } catch (const StopRun& s) {
            EXPECT_EQ(s.status, 1);
            const std::string all = out + s.text();
            EXPECT_NE(all.find(what), std::string::npos) << "got: " << all;
        }
    }
};

}  // namespace ncepfix
