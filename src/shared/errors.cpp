/*
 * Builds and throws the StopRun that ends a run, and prints one; the throwing helpers differ in
 * the wording, output stream and exit status they put into it.
 */
#include "shared/errors.hpp"

#include <iostream>

namespace zx {

namespace {
std::string join(const std::vector<std::string>& l) {
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) {
        if (i) s += '\n';
        s += l[i];
    }
    return s;
}
}  // namespace

// The base class is built before the members, so join reads l before its lines are moved away.
StopRun::StopRun(std::vector<std::string> l, bool err, int st)
    : std::runtime_error(join(l)), lines(std::move(l)), to_stderr(err), status(st) {}

std::string StopRun::text() const { return join(lines); }

void fatal_box(std::vector<std::string> lines) { throw StopRun(std::move(lines), false, 1); }

void stop_text(const std::string& text) { throw StopRun({"STOP " + text}, true, 1); }

void input_error(const std::string& file, int line, const std::string& what) {
    std::string where = " #### ERROR in file " + file;
    if (line > 0) where += ", line " + std::to_string(line);
    throw StopRun({where + ":", " #### " + what}, false, 1);
}

void normal_stop(std::vector<std::string> lines) { throw StopRun(std::move(lines), false, 0); }

void print_stop(const StopRun& s) {
    // Pending normal output goes out first, so a message on standard error does not overtake it.
    std::cout.flush();
    std::ostream& o = s.to_stderr ? std::cerr : std::cout;
    for (const auto& l : s.lines) o << l << '\n';
    o.flush();
}

}  // namespace zx
