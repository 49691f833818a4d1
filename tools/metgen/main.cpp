// metgen command line: writes synthetic GRIB meteorology and its AVAILABLE list.
#include <iostream>

#include "metgen.hpp"

// Returns 1 for an empty command line or an exception from parsing or generating, and 0 for
// requested help. File names are printed only once the whole series has been written.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << metgen::usage();
        return args.empty() ? 1 : 0;
    }
    try {
        metgen::Config c = metgen::parse_args(args);
        auto names = metgen::generate(c);
        for (const auto& n : names) std::cout << c.out << "/" << n << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
