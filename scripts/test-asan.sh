#!/usr/bin/env bash
# Memory and undefined-behaviour checks with the other compiler and OpenMP runtime: builds
# everything with clang 14 against LLVM's libomp, with AddressSanitizer and UBSan, and runs the
# whole suite. The first report of either stops the test with a failing status (no recovery
# from undefined behaviour). libomp initialises, locks and waits otherwise than libgomp, and
# clang warns otherwise than g++. The benchmarks are left out of this build.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++-14 >/dev/null; then
  echo "test-asan.sh: needs clang-14 and libomp-14-dev (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
jobs=$(nproc)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCORVANE_SANITIZE=ON -DCORVANE_CHECK_BOUNDS=ON -DCORVANE_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
# The whole-executable entries (whole.*) are left to the shuffled runs of the checked build.
# Instrumented code runs several times slower: the full-size table conversions take minutes.
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -E '^whole\.'
