#!/usr/bin/env bash
# The record of a triple's stars (HIERARCHY): a value that would be written as Infinity, or a
# record that cannot be written, stops the run with status 1 and the reason, naming the
# record, on standard error; no dump, .in or .discparams is written.
source "$(dirname "$0")/common.bash"

sed 's/^\( *np = \).*/\1 2000/' "$SRC/tests/data/setupfile/triple.setup" > good.setup

# name, sed expression on the .setup, command run before, message on standard error
case_run() {
  rm -rf job.* job_00000.tmp HIERARCHY
  sed "$2" good.setup > job.setup
  eval "$3"
  run job
  check '[ $rc -eq 1 ]' "$1: status 1, got $rc"
  local msg=$4
  check 'grep -q -- "$msg" err.txt' "$1: message '$msg'"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.in ] && [ ! -e job.discparams ]' "$1: no dump, .in or .discparams"
}
# P = sqrt(4 pi^2 a^3 / M) overflows
case_run "binary2_a = 1e308" 's/^\( *binary2_a = \).*/\1 1e308/' ":" \
  "ERROR: set_multiple: period = Infinity is not a finite number: not written to the HIERARCHY file"
# a folder that is not empty stands where the record goes
case_run "HIERARCHY a folder" "" "mkdir HIERARCHY && touch HIERARCHY/kept" \
  "ERROR: set_multiple: cannot write the HIERARCHY file: Is a directory"

# the sound triple still writes its record and its files
rm -rf job.* job_00000.tmp HIERARCHY
cp good.setup job.setup
run job
check '[ $rc -eq 0 ]' "sound triple: status 0, got $rc"
check '[ "$(wc -l < HIERARCHY)" -eq 4 ] && ! grep -q -i -e "infinity" -e "nan" HIERARCHY' "sound triple: four finite lines"
finish
