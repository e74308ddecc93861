#!/usr/bin/env bash
# Installs what is missing, builds with index checks on, runs the whole test suite, then the
# race checks of the threaded suites (scripts/test-tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_CHECK_BOUNDS=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300
bash scripts/test-tsan.sh
