#!/usr/bin/env bash
# Builds the model, tools and tests a second time with the address and undefined-behaviour
# sanitizers (float-to-integer overflow included, every finding fatal) into build-asan/ and runs
# the whole test suite there. Tests labelled "slow-under-sanitizer" (none at present) are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZX_ASAN_BUILD_DIR:-build-asan}"
bash scripts/deps.sh
# GCC's maybe-uninitialized analysis gives false alarms in instrumented code (std::regex of the
# standard library), so that one warning is off here; the plain build keeps it.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-maybe-uninitialized"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"${ZX_JOBS:-$(nproc)}"
# allocator_may_return_null: a failed layout is reported by the model itself (tests limit the
# address space on purpose), not by the sanitizer. abort_on_error: a finding ends the program by
# a signal, which no test takes for one of the model's own error stops (exit status 1).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
cd "$build"
ctest --output-on-failure -j"${ZX_TEST_JOBS:-$(nproc)}" -LE slow-under-sanitizer
