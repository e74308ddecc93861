#!/usr/bin/env bash
# Runs every test executable whole, in the shuffled orders of a range of seeds, each twice
# (--gtest_shuffle --gtest_random_seed=S --gtest_repeat=2, OMP_NUM_THREADS=2), a bounded number
# of runs side by side, and lists each failing test with its seed. A test that relies on what
# an earlier one left, or leaves something behind that a later one trips over, fails in some
# of these orders. Exit status 1 when any run fails.
#
#   bash scripts/test-seeds.sh [-j jobs] first_seed last_seed [build-dir]
#
# jobs defaults to half the processors; build-dir to build-test. Each run works in
# build-dir/seeds/<seed>/<executable>/, whose log.txt is kept when the run fails.
set -uo pipefail

usage() {
  echo "usage: bash scripts/test-seeds.sh [-j jobs] first_seed last_seed [build-dir]" >&2
  exit 2
}

jobs=$(( $(nproc) / 2 ))
while getopts "j:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] && [ $# -le 3 ] || usage
first=$1
last=$2
build=${3:-build-test}
is_count() { [[ $1 =~ ^[0-9]+$ ]]; }
is_count "$first" && is_count "$last" && [ "$first" -le "$last" ] || usage
is_count "$jobs" && [ "$jobs" -ge 1 ] || jobs=1

cd "$(dirname "$0")/.."
executables=(test_main test_setup test_kelda test_fort test_utils)
for exe in "${executables[@]}"; do
  [ -x "$build/tests/$exe" ] || { echo "no test executable $build/tests/$exe: build it first" >&2; exit 2; }
done
work=$build/seeds
rm -rf "$work"
# a run that hangs ends here (seconds)
limit=${CORVANE_SEED_TIMEOUT:-1800}

# One whole run of one executable in one seed's order; its exit status is kept in status.txt.
run_one() {
  local seed=$1 exe=$2 dir=$work/$1/$2
  mkdir -p "$dir"
  (cd "$dir" && OMP_NUM_THREADS=2 timeout "$limit" "../../../tests/$exe" --gtest_shuffle \
    --gtest_random_seed="$seed" --gtest_repeat=2 --gtest_brief=1 >log.txt 2>&1)
  echo $? >"$dir/status.txt"
}

running=0
for ((seed = first; seed <= last; seed++)); do
  for exe in "${executables[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
    run_one "$seed" "$exe" &
    running=$((running + 1))
  done
done
wait

failed=0
for ((seed = first; seed <= last; seed++)); do
  for exe in "${executables[@]}"; do
    dir=$work/$seed/$exe
    status=$(cat "$dir/status.txt" 2>/dev/null || echo "none")
    if [ "$status" = 0 ]; then
      rm -rf "$dir"
      continue
    fi
    failed=1
    tests=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$dir/log.txt" | sort -u)
    if [ -n "$tests" ]; then
      while read -r t; do echo "seed $seed $exe: $t"; done <<<"$tests"
    else
      echo "seed $seed $exe: ended with status $status before any test failed (see $dir/log.txt)"
    fi
  done
  rmdir "$work/$seed" 2>/dev/null
done
nseeds=$((last - first + 1))
if [ "$failed" -ne 0 ]; then
  echo "failures in the shuffled runs of seeds $first to $last; logs under $work/"
  exit 1
fi
rmdir "$work" 2>/dev/null
echo "every executable passed in the shuffled orders of $nseeds seeds ($first to $last)"
