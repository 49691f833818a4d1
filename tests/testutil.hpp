// Helpers shared by the tests: temporary directories, running programs, small files.
#pragma once

#include <string>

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

}  // namespace zxtest
