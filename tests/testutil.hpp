// Helpers shared by the tests: temporary directories, running programs, small files, the
// directories and files of a model run.
#pragma once

#include <string>

namespace zx {
struct Model;
struct com_mod;
struct land_surface;
}

namespace zxtest {

// A fresh empty directory under the system temporary directory, removed at destruction.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;  // without trailing slash
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& name, const std::string& text);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs a shell command in directory `dir` with standard input from /dev/null.
RunResult run_command(const std::string& cmd, const std::string& dir = ".");

// The model binary and tool paths of this build.
std::string zephyrax_bin();
std::string tool_bin(const std::string& name);
std::string source_dir();

// Points path i of the model (1 options, 2 output, 3 meteorology, 4 AVAILABLE) at p.
void set_path(zx::Model& m, int i, const std::string& p);

// A regular longitude-latitude grid of nx by ny points at d degrees from the lower left point
// (lon0, lat0): sets the origin, the spacings and the last column and row (nxmin1, nymin1).
void set_lonlat_grid(zx::com_mod& c, float lon0, float lat0, float d, int nx, int ny);

// A temporary directory with empty options/ and output/ directories in it.
struct RunDirs {
    RunDirs();
    TempDir dir;
    std::string opt = dir.path + "/options/";
    std::string out = dir.path + "/output/";
    // Points the options and output paths (1 and 2) of m at them.
    void set_paths(zx::Model& m) const;
};

// ---- whole runs of the program in a case directory ----

// Copies the option files of `options` (relative to the source tree) into d/options and
// makes the empty d/output.
void copy_case_options(const TempDir& d, const std::string& options);
// The land-use inventory of the test cases: one record of 2160000 bytes, every cell empty.
void write_empty_landuse(const std::string& name);
// The surface-resistance tables laid out (seasons 1..5, every land-use class and species), as
// the reader of the table file lays them out, all 0.
void lay_out_resistances(zx::land_surface& land);
// Runs tools/metgen in d, writing into d/meteo (with its AVAILABLE) as `settings` say.
RunResult make_meteo(const TempDir& d, const std::string& settings);
// The files of directories a and b: the same names, and each the same bytes (test failures
// naming the file that differs).
void expect_same_files(const std::string& a, const std::string& b);
// The pathnames file of d, relative to it: options/, output/, meteo/ and meteo/AVAILABLE.
void write_case_pathnames(const TempDir& d);
// The example case of examples/options in d: its option files, the land-use inventory of
// tools/mkland, 3-hourly meteorology from tools/metgen over 5 W to 25 E, 35 to 60 N from the
// run start, and the pathnames file. A failed step is a fatal test failure (call it inside
// ASSERT_NO_FATAL_FAILURE).
void make_example_case(const TempDir& d);

}  // namespace zxtest
