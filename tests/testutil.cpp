#include "testutil.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "shared/model.hpp"

namespace zxtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zxtest.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    path = p;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream o(name, std::ios::binary);
    o << text;
}

std::string read_file(const std::string& name) {
    std::ifstream i(name, std::ios::binary);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

bool file_exists(const std::string& name) { return std::filesystem::exists(name); }

RunResult run_command(const std::string& cmd, const std::string& dir) {
    TempDir t;
    // The parentheses make the redirections cover a compound command such as "a; b" as a whole. If
    // cd fails, the command is skipped and both captures read back empty.
    std::string full = "cd '" + dir + "' && (" + cmd + ") </dev/null >'" + t.file("out") +
                       "' 2>'" + t.file("err") + "'";
    int rc = std::system(full.c_str());
    RunResult r;
    // A shell ended by a signal, or a failed system call, gives -1, which no exit status (0 to
    // 255) can equal.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(t.file("out"));
    r.err = read_file(t.file("err"));
    return r;
}

std::string zephyrax_bin() { return std::string(ZX_BINARY_DIR) + "/zephyrax"; }
std::string tool_bin(const std::string& name) { return std::string(ZX_BINARY_DIR) + "/tools/" + name; }
std::string source_dir() { return ZX_SOURCE_DIR; }

void set_path(zx::Model& m, int i, const std::string& p) {
    m.com.path[i] = p;
    m.com.length[i] = static_cast<int>(p.size());
}

void set_lonlat_grid(zx::com_mod& c, float lon0, float lat0, float d, int nx, int ny) {
    c.xlon0 = lon0;
    c.ylat0 = lat0;
    c.dx = c.dy = d;
    // Indices start at 0, so 31 columns give a last column of 30.
    c.nxmin1 = nx - 1;
    c.nymin1 = ny - 1;
}

RunDirs::RunDirs() {
    std::filesystem::create_directories(opt);
    std::filesystem::create_directories(out);
}

void RunDirs::set_paths(zx::Model& m) const {
    set_path(m, 1, opt);
    set_path(m, 2, out);
}

void copy_case_options(const TempDir& d, const std::string& options) {
    namespace fs = std::filesystem;
    fs::copy(source_dir() + "/" + options, d.file("options"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(d.file("output"));
}

void lay_out_resistances(zx::land_surface& land) {
    const zx::Bounds I{1, 5}, J{1, zx::numclass}, S{1, zx::maxspec};
    land.ri.allocate(I, J);
    land.rac.allocate(I, J);
    land.rlu.allocate(S, I, J);
    land.rgs.allocate(S, I, J);
    land.rcl.allocate(S, I, J);
}

void write_empty_landuse(const std::string& name) {
    std::string mark = "\x80\xf5\x20";  // the record length, 2160000, little-endian
    // A string built from a literal ends at its first zero byte, so the marker's fourth byte is
    // appended separately.
    mark += '\0';
    write_file(name, mark + std::string(2160000, '\0') + mark);
}

RunResult make_meteo(const TempDir& d, const std::string& settings) {
    return run_command(tool_bin("metgen") + " --out meteo " + settings, d.path);
}

void expect_same_files(const std::string& a, const std::string& b) {
    auto names = [](const std::string& dir) {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto na = names(a);
    ASSERT_EQ(na, names(b)) << a << " and " << b;
    for (const auto& n : na) EXPECT_EQ(read_file(a + "/" + n), read_file(b + "/" + n)) << n;
}

void write_case_pathnames(const TempDir& d) {
    write_file(d.file("pathnames"), "options/\noutput/\nmeteo/\nmeteo/AVAILABLE\n");
}

void make_example_case(const TempDir& d) {
    // This comes first because it creates options/, where mkland then puts its file.
    copy_case_options(d, "examples/options");
    const RunResult inv = run_command(tool_bin("mkland") + " options/IGBP_int1.dat", d.path);
    // A failed ASSERT returns from this function only, skipping the later steps.
    ASSERT_EQ(inv.status, 0) << inv.err;
    // Three files at 3-hour steps hold 00, 03 and 06 UTC.
    const RunResult g = make_meteo(d,
                                   "--kind ecmwf --nx 31 --ny 26 --lon0 -5 --lat0 35 --dx 1 --dy 1"
                                   " --count 3 --step-hours 3 --start 2012010100 --wind uniform:5,2");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    write_case_pathnames(d);
}

}  // namespace zxtest
