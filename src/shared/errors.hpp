// Ends of the process. Every fatal condition throws a StopRun that carries the exact lines to
// print and where they go; the program entry prints them and exits with the carried status.
// Nothing deep in the code calls exit(), so a test can call a reader and look at the message.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zx {

struct StopRun : std::runtime_error {
    std::vector<std::string> lines;  // printed one per line, exactly as they stand
    bool to_stderr = false;
    int status = 1;
    StopRun(std::vector<std::string> l, bool err, int st);
    // All lines joined with newlines (for tests and logs).
    std::string text() const;
};

// A framed error box (or any block of message lines) on standard output, then exit status 1.
// The lines are printed exactly as given, so a caller passes " #### ...  #### " lines itself.
[[noreturn]] void fatal_box(std::vector<std::string> lines);

// "STOP " followed by the text on standard error, then exit status 1.
[[noreturn]] void stop_text(const std::string& text);

// Bad input that a reader cannot take: names the file, the line number (0: none) and the item.
// Prints " #### ERROR in file <file>, line <n>: <what>" style lines on standard output, status 1.
[[noreturn]] void input_error(const std::string& file, int line, const std::string& what);

// A regular end before the time loop (information mode): lines on standard output, status 0.
[[noreturn]] void normal_stop(std::vector<std::string> lines = {});

// Prints a StopRun as the program entry does (stdout or stderr).
void print_stop(const StopRun& s);

}  // namespace zx
