#include "driver/zephyrax.hpp"

#include <iostream>

#include "shared/errors.hpp"
#include "shared/model.hpp"

namespace zx {

int zephyrax_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    try {
        Model m;
        (void)m;
    } catch (const StopRun& s) {
        print_stop(s);
        return s.status;
    }
    return 0;
}

}  // namespace zx
