#!/usr/bin/env bash
# Installs what is missing, builds with index checks on and runs the whole test suite; runs
# every test executable whole in one process in shuffled order, twice (a test that relies on
# state an earlier one left, or leaves state behind, fails there; CORVANE_TEST_SEED repeats the
# order of an earlier run); builds the library example against an installed copy and steps a
# small set-up with it; runs the whole suite again built by clang 14 against LLVM's OpenMP
# runtime with the address and undefined-behaviour sanitizers (scripts/test-asan.sh) and,
# side by side with it, under the race checker (scripts/test-tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_CHECK_BOUNDS=ON
cmake --build build-test -j "$jobs"
# The whole-executable entries of ctest (whole.*) are left to the shuffled runs below, which
# run each executable whole twice.
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300 -E '^whole\.'

seed=${CORVANE_TEST_SEED:-$((RANDOM % 99999 + 1))}
echo "shuffled runs with --gtest_random_seed=$seed (CORVANE_TEST_SEED=$seed repeats them)"
shuffled=build-test/shuffled
rm -rf "$shuffled"
pids=()
names=()
for exe in test_main test_setup test_kelda test_fort test_utils; do
  mkdir -p "$shuffled/$exe"
  (cd "$shuffled/$exe" && OMP_NUM_THREADS=2 timeout 1200 "../../tests/$exe" --gtest_shuffle \
    --gtest_random_seed="$seed" --gtest_repeat=2 --gtest_brief=1 >log.txt 2>&1) &
  pids+=($!)
  names+=("$exe")
done
failed=0
for k in "${!pids[@]}"; do
  if ! wait "${pids[$k]}"; then
    echo "${names[$k]} fails in shuffled order (seed $seed):"
    grep -E '^\[  FAILED  \]|Failure$' "$shuffled/${names[$k]}/log.txt" | sort -u || tail -20 "$shuffled/${names[$k]}/log.txt"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "shuffled runs passed"

bash examples/library/check.sh build-test
# The other compiler and OpenMP runtime, with memory and undefined-behaviour checks.
# The two sanitizer jobs run side by side: each is held up by a few long instrumented tests
# (the full-size table conversion above all), whose tails then overlap. Each writes its log
# under its build folder; a failing one prints its failures.
mkdir -p build-asan build-tsan
bash scripts/test-asan.sh > build-asan/ci.log 2>&1 &
asan=$!
bash scripts/test-tsan.sh > build-tsan/ci.log 2>&1 &
tsan=$!
failed=0
for job in asan:$asan tsan:$tsan; do
  name=${job%%:*}
  if wait "${job##*:}"; then
    echo "$name job passed:"
    grep -E 'tests passed|Total Test time' "build-$name/ci.log" || true
  else
    echo "$name job failed:"
    grep -E -A200 'The following tests FAILED|tests passed' "build-$name/ci.log" || tail -60 "build-$name/ci.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ]
