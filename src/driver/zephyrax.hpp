// The main program: start-up sequence, time loop, completion. Returns the exit status.
#pragma once

namespace zx {

int zephyrax_main(int argc, char** argv);

// Threads that wait for the next parallel part of a step sleep rather than spin, unless the
// user chose otherwise (OMP_WAIT_POLICY). Spinning threads cost nothing on an idle machine but,
// on one shared with other work, they take the cores from the threads that still have
// particles to move, and a run then takes many times longer. The OpenMP runtime reads the
// policy only when it is loaded, so the program (argv) starts itself once more with the policy
// set; should that fail, it runs on with the runtime's default.
void sleep_while_waiting(char** argv);

}  // namespace zx
