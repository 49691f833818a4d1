// The two-level meteorological window over the listed files, forward and backward: which file
// is read into which slot and when, the time weights, the dry-air density, the gap limit and
// the cases without fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "driver/driver.hpp"
#include "dynamics/dynamics.hpp"
#include "shared/dates.hpp"
#include "shared/errors.hpp"
#include "meteo/interpol.hpp"
#include "meteo/meteo.hpp"
#include "testutil.hpp"
#include "timeloop_fixture.hpp"

using namespace zxtest;
using zx::Model;

namespace {

std::vector<std::pair<int, int>> g_reads;  // (list entry, slot) of each file read

// A stand-in for the field reader: temperature 200 + entry number, humidity and pressure in
// both kinds of pressure field.
void fake_read(const zx::MetReadRecords& r, int indj, int n, const zx::MetSource&, zx::MetWork&) {
    g_reads.emplace_back(indj, n);
    auto& c = r.met;
    for (int k = 1; k <= r.grid.nz; ++k)
        for (int j = 0; j < r.grid.ny; ++j)
            for (int i = 0; i < r.grid.nx; ++i) {
                c.tt(i, j, k, n) = 200.0f + indj;
                c.qv(i, j, k, n) = 0.01f;
                c.prs(i, j, k, n) = 90000.0f;
                c.pplev(i, j, k, n) = 80000.0f;
            }
}

struct Window {
    std::unique_ptr<Model> m = std::make_unique<Model>();
    std::unique_ptr<zx::MetWork> w = std::make_unique<zx::MetWork>();
    Window(int ldirect, std::vector<int> times) {
        regional_grid(*m, 6, 5, 1.0f, 1.0f, 0.0f, 40.0f);
        auto& c = m->com;
        c.ldirect = ldirect;
        c.numbwf = static_cast<int>(times.size());
        c.wftime.assign(times.size() + 1, 0);
        c.wfname.assign(times.size() + 1, "f");
        for (std::size_t i = 0; i < times.size(); ++i) c.wftime[i + 1] = times[i];
        c.memtime[1] = c.memtime[2] = zx::no_time;
        c.memind[1] = 1;
        c.memind[2] = 2;
        g_reads.clear();
    }
    int call(int itime, const zx::MetSource& format = zx::ecmwf_source) {
        int nstop = -1;
        auto& c = m->com;
        zx::getfields(zx::met_read_records(c), c, m->point, itime, nstop, format,
                      *w, fake_read);
        return nstop;
    }
    // temperature interpolated in time at a grid point (the entry numbers in time)
    float temperature(int itime) {
        auto& c = m->com;
        float dt1, dt2, dtt;
        zx::window_time_weights(c, itime, dt1, dt2, dtt);
        return (c.tt(2, 2, 3, c.memind[1]) * dt2 + c.tt(2, 2, 3, c.memind[2]) * dt1) * dtt;
    }
};

}  // namespace

// Files every 3 hours, forward in 15-minute steps: two files at the start, then one file into
// the freed slot at each crossing of the later level; each file read once; the interpolated
// value follows the files' times.
TEST(Getfields, ForwardAcrossManyFiles) {
    Window w(1, {0, 10800, 21600, 32400, 43200, 54000});
    EXPECT_EQ(w.call(0), 1);
    EXPECT_EQ(g_reads, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
    for (int t = 900; t < 10800; t += 900) EXPECT_EQ(w.call(t), 0) << t;
    EXPECT_EQ(g_reads.size(), 2u);
    EXPECT_EQ(w.call(10800), 1);
    EXPECT_EQ(g_reads.back(), (std::pair<int, int>{3, 1}));
    EXPECT_EQ(w.m->com.memind[1], 2);
    EXPECT_EQ(w.m->com.memind[2], 1);
    EXPECT_EQ(w.m->com.memtime[1], 10800);
    EXPECT_EQ(w.m->com.memtime[2], 21600);
    EXPECT_EQ(w.m->com.lwindinterv, 10800);
    for (int t = 11700; t <= 54000; t += 900) {
        const int nstop = w.call(t);
        // at the last listed time no next file exists: nothing is read
        EXPECT_EQ(nstop, t % 10800 == 0 && t < 54000 ? 1 : 0) << t;
        // file i (entry i) lies at (i - 1) * 10800 and holds 200 + i
        if (t < 54000) {
            EXPECT_NEAR(w.temperature(t), 201.0f + t / 10800.0f, 1e-4f) << t;
        }
    }
    EXPECT_EQ(g_reads.size(), 6u);  // every file once
    // the run ends on the last file: both levels at 54000, the later slot is not re-read and
    // the weights take the one slot that holds that time
    EXPECT_EQ(w.m->com.memtime[1], 54000);
    EXPECT_EQ(w.m->com.memtime[2], 54000);
    EXPECT_NEAR(w.temperature(54000), 206.0f, 1e-5f);
}

// The same backward: the list runs from the latest file to the earliest.
TEST(Getfields, BackwardAcrossManyFiles) {
    Window w(-1, {0, -10800, -21600, -32400});
    EXPECT_EQ(w.call(0), 1);
    EXPECT_EQ(w.m->com.memtime[1], 0);
    EXPECT_EQ(w.m->com.memtime[2], -10800);
    for (int t = -900; t > -32400; t -= 900) {
        const int nstop = w.call(t);
        EXPECT_EQ(nstop, t % 10800 == 0 ? 1 : 0) << t;
        EXPECT_NEAR(w.temperature(t), 201.0f - t / 10800.0f, 1e-4f) << t;
        float dt1, dt2, dtt;
        zx::window_time_weights(w.m->com, t, dt1, dt2, dtt);
        EXPECT_LE(dt1, 0.0f);
        EXPECT_LE(dt2, 0.0f);
    }
    EXPECT_EQ(g_reads.size(), 4u);
    EXPECT_EQ(w.call(-32400), 0);
}

// A run that starts inside the list reads the pair around its start.
TEST(Getfields, StartInsideTheList) {
    Window w(1, {-21600, -10800, 0, 10800, 21600});
    EXPECT_EQ(w.call(3600), 1);
    EXPECT_EQ(g_reads, (std::vector<std::pair<int, int>>{{3, 1}, {4, 2}}));
    EXPECT_NEAR(w.temperature(3600), 203.0f + 1.0f / 3.0f, 1e-4f);
}

// Two files more than 21600 s apart stop the run, exactly 21600 s do not.
TEST(Getfields, GapLimit) {
    Window ok(1, {0, 21600, 43200});
    EXPECT_EQ(ok.call(0), 1);
    EXPECT_EQ(ok.call(21600), 1);
    Window gap(1, {0, 10800, 32401});
    EXPECT_EQ(gap.call(0), 1);
    EXPECT_EQ(gap.call(10800), 3);
}

// No fields: a time outside the list, a list of one file, a time that only the last file
// reaches at the start of a run.
TEST(Getfields, NoFieldsForTheTime) {
    testing::internal::CaptureStdout();
    Window before(1, {3600, 14400});
    EXPECT_EQ(before.call(0), 4);
    Window after(1, {0, 10800});
    EXPECT_EQ(after.call(0), 1);
    EXPECT_EQ(after.call(11700), 4);
    Window single(1, {0});
    EXPECT_EQ(single.call(0), 4);
    Window last(1, {-10800, 0});
    EXPECT_EQ(last.call(0), 4);
    EXPECT_TRUE(g_reads.empty());
    Window back(-1, {0, -10800});
    EXPECT_EQ(back.call(900), 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" ZEPHYRAX WARNING: NO WIND FIELDS ARE AVAILABLE.\n"
                       " A TRAJECTORY HAS TO BE TERMINATED.\n"),
              std::string::npos);
}

// Dry-air density of both slots from the pressure of the source kind, at the start and after
// each later file read into the freed slot.
TEST(Getfields, DryAirDensity) {
    for (const zx::MetSource* src : {&zx::ncep_source, &zx::ecmwf_source}) {
        const zx::MetSource& format = *src;
        Window w(1, {0, 10800, 21600});
        const float p = src == &zx::ecmwf_source ? 90000.0f : 80000.0f;
        const float q = 0.01f;
        const float e = q * p / (q + 287.05f / 461.495f * (1 - q));
        auto expect_files = [&](int first) {
            for (int l = 1; l <= 2; ++l) {
                const float t = 200.0f + static_cast<float>(first + l - 1);
                EXPECT_NEAR(w.m->com.rho_dry(3, 2, 4, w.m->com.memind[l]),
                            (p - e) / (287.05f * t), 1e-5f)
                    << "level " << l;
            }
        };
        ASSERT_EQ(w.call(0, format), 1);
        expect_files(1);
        // outside the grid in use the store stays zero
        EXPECT_EQ(w.m->com.rho_dry(6, 2, 4, 1), 0.0f);
        ASSERT_EQ(w.call(10800, format), 1);
        expect_files(2);
        ASSERT_EQ(w.call(11700, format), 0);
        expect_files(2);
    }
}

// The check of the list at start-up against the window itself: walking a run's time steps
// through getfields stops it (a status above 1) for exactly the lists that the check stops at
// start-up, forward and backward, with long gaps inside, before and after the run.
TEST(Getfields, StartUpCoverageCheckStopsTheRunsTheWindowStops) {
    struct Row {
        const char* what;
        int ldirect;
        std::vector<int> times;  // in run direction
        int ideltas, lsynctime;
        bool stops;
    };
    const Row rows[] = {
        {"files every 3 h", 1, {0, 10800, 21600}, 21600, 900, false},
        {"ends early", 1, {0, 10800}, 21600, 900, true},
        {"ends between two steps", 1, {0, 10800, 21000}, 21600, 900, true},
        {"begins late", 1, {900, 10800, 21600}, 21600, 900, true},
        {"one file", 1, {0}, 21600, 900, true},
        {"one file, run of no length", 1, {0}, 0, 900, true},
        {"two files, run of no length", 1, {0, 3600}, 0, 900, false},
        {"9-hour gap", 1, {0, 32400}, 21600, 900, true},
        {"6-hour gaps", 1, {0, 21600, 43200}, 43200, 900, false},
        {"starts inside a long gap", 1, {-10800, 21600}, 3600, 900, true},
        {"long gap a day before", 1, {-86400, -43200, 0, 10800, 21600}, 21600, 900, false},
        // at its last step the window takes the next file, also when that lies beyond the end
        {"long gap from the end on", 1, {0, 10800, 21600, 54000}, 21600, 900, true},
        {"long gap after the end", 1, {0, 10800, 21600, 32400, 64800}, 21600, 900, false},
        {"run ends before the gap", 1, {0, 10800, 21600, 54000}, 20700, 900, false},
        {"run ends inside a gap", 1, {0, 10800, 54000}, 20700, 900, true},
        {"end between steps", 1, {0, 3600, 7200}, 7000, 900, false},
        {"steps of 90 min", 1, {0, 10800, 21600}, 21600, 5400, false},
        {"backward", -1, {0, -10800, -21600}, -21600, 900, false},
        {"backward ends early", -1, {0, -10800}, -21600, 900, true},
        {"backward begins late", -1, {-900, -10800, -21600}, -21600, 900, true},
        {"backward gap", -1, {10800, -32400}, -21600, 900, true},
        {"backward gap before", -1, {86400, 0, -10800, -21600}, -21600, 900, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Window w(r.ldirect, r.times);
        auto& c = w.m->com;
        c.ideltas = r.ideltas;
        c.lsynctime_dir = r.ldirect * r.lsynctime;
        c.bdate = zx::juldate(20120101, 0);
        c.path[4] = "AVAILABLE";
        c.length[4] = 9;
        bool at_startup = false;
        try {
            zx::check_met_coverage(c, c, c);
        } catch (const zx::StopRun& s) {
            at_startup = true;
            EXPECT_NE(s.text().find("ERROR in file AVAILABLE"), std::string::npos) << s.text();
        }
        bool in_loop = false;
        testing::internal::CaptureStdout();
        for (int t = 0; r.ldirect * t <= r.ldirect * r.ideltas && !in_loop; t += c.lsynctime_dir)
            in_loop = w.call(t) > 1;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(in_loop, r.stops);
        EXPECT_EQ(at_startup, r.stops);
    }
}

// The hint that brings the next file into the file cache says nothing and stops nothing, for
// a number outside the list, a missing file or a directory: their read reports them.
TEST(Getfields, ReadAheadHintIsSilent) {
    zxtest::TempDir dir;
    Window w(1, {0, 10800, 21600});
    auto& c = w.m->com;
    c.path[3] = dir.path + "/";
    c.length[3] = static_cast<int>(c.path[3].size());
    std::filesystem::create_directory(dir.file("adir"));
    c.wfname = {"", "missing", "adir", "f"};
    testing::internal::CaptureStdout();
    for (int indj : {-1, 0, 1, 2, 4, 1000}) EXPECT_NO_THROW(zx::read_windfield_ahead(c, c, indj));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
