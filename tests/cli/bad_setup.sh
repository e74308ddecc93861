#!/usr/bin/env bash
# Damaged and singular .setup values stop with status 1 and write neither a dump nor a .in.
source "$(dirname "$0")/common.bash"

small_job base
cp base.setup good.setup
case_run() {  # name, sed expression, expected text
  rm -f job.setup job_00000.tmp job.in
  sed "$2" good.setup > job.setup
  run job
  check '[ $rc -eq 1 ]' "$1: status 1"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.in ]' "$1: no dump and no .in"
  local msg=$3
  check 'grep -q -- "$msg" out.txt' "$1: message '$msg'"
}
case_run "out of range" 's/^\( *posangl = \).*/\1 400./' "ERROR: posangl = 400. too big"
case_run "zero aspect ratio" 's/^\( *H_R = \).*/\1 0./' "ERROR: H_R = "
case_run "inner radius zero" 's/^\( *R_in = \).*/\1 0./' "ERROR: R_in = "
case_run "unknown unit" 's/^\( *dist_unit = \).*/\1 AU/' "length unit not recognised"
case_run "unreadable value" 's/^\( *np = \).*/\1 many/' "ERROR: np unknown error"
case_run "line without =" '/# units/a a note without an equals sign' "cannot read job.setup"
# the out-of-range value is kept in the rewritten file for the user to correct
rm -f job.setup
sed 's/^\( *posangl = \).*/\1 400./' good.setup > job.setup
run job
check 'grep -q "posangl = *400\." job.setup' "out-of-range value written back"
# the stop after a failed read is said on standard error as well as in the log
check 'grep -q "1 error(s) during read of setup file" err.txt' "count line on standard error"
finish
