#!/usr/bin/env bash
# Configures and builds into build/ (the model is build/zephyrax); ZX_BUILD_DIR names another
# build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZX_BUILD_DIR:-build}"
bash scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${ZX_JOBS:-$(nproc)}"
