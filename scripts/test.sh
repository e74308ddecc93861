#!/usr/bin/env bash
# Installs what is missing, builds with index checks on and runs the whole test suite; builds
# the library example against an installed copy and steps a small set-up with it; runs the
# whole suite again built by clang 14 against LLVM's OpenMP runtime; then the race checks of
# the threaded suites (scripts/test-tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_CHECK_BOUNDS=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300
bash examples/library/check.sh build-test
# The other compiler and OpenMP runtime: libomp initialises, locks and waits otherwise than
# libgomp, and clang warns otherwise than g++. The benchmarks are left out of this build.
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCORVANE_CHECK_BOUNDS=ON -DCORVANE_BUILD_BENCH=OFF
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs" --timeout 300
bash scripts/test-tsan.sh
