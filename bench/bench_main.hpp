// The main program of a benchmark that times the program's parallel parts: it waits for work
// as the program does (threads sleep unless OMP_WAIT_POLICY says otherwise), so that its
// figures are the program's.
#pragma once

#include <benchmark/benchmark.h>

#include "driver/zephyrax.hpp"

namespace zxbench {

inline int run_as_the_program(int argc, char** argv) {
    zx::sleep_while_waiting(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zxbench
