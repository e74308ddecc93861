#!/usr/bin/env bash
# Race checks: builds everything with clang 14 and ThreadSanitizer against LLVM's OpenMP
# runtime and runs the whole suite (the program's command-line checks included) at four
# threads. The Archer tool tells the sanitizer about OpenMP's own synchronisation; any report
# stops the test with a failing status.
set -euo pipefail
cd "$(dirname "$0")/.."
archer=/usr/lib/llvm-14/lib/libarcher.so
if ! command -v clang++-14 >/dev/null || [ ! -f "$archer" ]; then
  echo "test-tsan.sh: needs clang-14 and libomp-14-dev (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
jobs=$(nproc)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCORVANE_TSAN=ON -DCORVANE_CHECK_BOUNDS=ON -DCORVANE_BUILD_BENCH=OFF -DCORVANE_TEST_THREADS=4
cmake --build build-tsan -j "$jobs"
export OMP_NUM_THREADS=4
export OMP_TOOL_LIBRARIES="$archer"
tsan_options="halt_on_error=1 exitcode=66 ignore_noninstrumented_modules=1"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && tsan_options+=" external_symbolizer_path=$symbolizer"
export TSAN_OPTIONS="$tsan_options"
# The whole-executable entries (whole.*) are left to the shuffled runs of the checked build.
# Instrumented code runs several times slower: the full-size table conversions take minutes.
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 --no-tests=error -E '^whole\.'
