// The main program: start-up sequence, time loop, completion. Returns the exit status.
#pragma once

namespace zx {

int zephyrax_main(int argc, char** argv);

}  // namespace zx
