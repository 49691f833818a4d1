// Program entry: builds the model state and runs the start-up sequence and the time loop.
#include <unistd.h>

#include <cstdlib>

#include "driver/zephyrax.hpp"

int main(int argc, char** argv) {
    // Threads that wait for the next parallel part of a step sleep rather than spin, unless the
    // user chose otherwise. Spinning threads cost nothing on an idle machine but, on one shared
    // with other work, they take the cores from the threads that still have particles to move,
    // and a small run then takes many times longer. The OpenMP runtime reads the policy only
    // when it is loaded, so the program starts itself once more with the policy set; should
    // that fail, it runs on with the runtime's default.
    if (std::getenv("OMP_WAIT_POLICY") == nullptr && setenv("OMP_WAIT_POLICY", "PASSIVE", 1) == 0)
        execv("/proc/self/exe", argv);
    return zx::zephyrax_main(argc, argv);
}
