#include "testutil.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zxtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zxtest.XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    path = p;
}

TempDir::~TempDir() {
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
    std::string full = "cd '" + dir + "' && (" + cmd + ") </dev/null >'" + t.file("out") +
                       "' 2>'" + t.file("err") + "'";
    int rc = std::system(full.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(t.file("out"));
    r.err = read_file(t.file("err"));
    return r;
}

std::string zephyrax_bin() { return std::string(ZX_BINARY_DIR) + "/zephyrax"; }
std::string tool_bin(const std::string& name) { return std::string(ZX_BINARY_DIR) + "/tools/" + name; }
std::string source_dir() { return ZX_SOURCE_DIR; }

}  // namespace zxtest
