// Program entry: builds the model state and runs the start-up sequence and the time loop.
#include "driver/zephyrax.hpp"

int main(int argc, char** argv) {
    zx::sleep_while_waiting(argv);
    return zx::zephyrax_main(argc, argv);
}
