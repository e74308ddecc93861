#!/usr/bin/env bash
# Damaged and singular .setup values stop with status 1 and write neither a dump nor a .in.
# A file read with errors is kept byte for byte; the completed file goes to .setup.new.
source "$(dirname "$0")/common.bash"

small_job base
cp base.setup good.setup
keys() { grep -c '^ *[^# ][^=]* = ' "$1"; }
# name, sed expression, expected message, and "read" when the error is one of reading the file
# ("read-as-is" when the value read changes which keys the file has)
case_run() {
  rm -f job.setup job.setup.new job_00000.tmp job.in
  sed "$2" good.setup > job.setup
  cp job.setup typed.setup
  run job
  check '[ $rc -eq 1 ]' "$1: status 1"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.in ]' "$1: no dump and no .in"
  local msg=$3
  check 'grep -q -- "$msg" out.txt' "$1: message '$msg'"
  if [ "${4:-}" = read ] || [ "${4:-}" = read-as-is ]; then
    check 'cmp -s job.setup typed.setup' "$1: job.setup unchanged"
    if [ "$4" = read ]; then
      check '[ "$(keys job.setup.new)" -ge "$(keys good.setup)" ]' "$1: every key in job.setup.new"
    fi
    # the file's own keys end with deltat; only the lines kept from job.setup may follow
    check 'sed "1,/^ *deltat = /d" job.setup.new | grep -v "^$" | sed 1q | grep -q "^# kept from job.setup" ||
           tail -n 1 job.setup.new | grep -q "deltat = "' "$1: job.setup.new written to its end"
    check 'grep -q "error(s) during read of setup file job.setup" err.txt' "$1: count on standard error"
    check 'grep -qx "  mv job.setup.new job.setup" out.txt' "$1: mv hint"
  fi
}
planet='s/^\( *setplanets = \).*/\1 1\n nplanets = 1\n mplanet1 = 1.\n rplanet1 = 0.\n inclplanet1 = 0.\n accrplanet1 = 0.25/'
case_run "misspelt key" 's/^ *R_out = .*/R_ot = 80./' "ERROR: unknown key R_ot in job.setup line [0-9]" read
case_run "unknown key" '/# units/i disc_mass = 0.01' "ERROR: unknown key disc_mass in job.setup line 6" read
case_run "unreadable value" 's/^\( *np = \).*/\1 many/' "ERROR: np = many: cannot be read as an integer in job.setup line 4" read
case_run "text after a value" 's/^\( *R_out = \).*/\1 80. 90./' "ERROR: R_out = 80. 90.: text after the value in job.setup line" read
case_run "out-of-range count" 's/^\( *nsinks = \).*/\1 5/' "ERROR: nsinks = 5 too big \[1:3\] in job.setup line" read-as-is
check 'grep -q "nsinks = *5 " job.setup.new' "out-of-range count: kept as read"
case_run "zero planet radius" "$planet" "ERROR: rplanet1 = 0.0000 must be positive in job.setup line" read
case_run "out of range" 's/^\( *posangl = \).*/\1 400./' "ERROR: posangl = 400. too big" read
case_run "zero aspect ratio" 's/^\( *H_R = \).*/\1 0./' "ERROR: H_R = " read
case_run "inner radius zero" 's/^\( *R_in = \).*/\1 0./' "ERROR: R_in = " read
case_run "line without =" '/# units/a a note without an equals sign' 'no "=" in option line 7 of job.setup' read
case_run "unknown unit" 's/^\( *dist_unit = \).*/\1 AU/' \
  "ERROR: length unit not recognised: dist_unit = AU in job.setup line 7" read
check 'grep -q "ERROR: length unit not recognised: dist_unit = AU in job.setup line 7" err.txt' \
  "unknown unit on standard error"
# more particles than the build holds: the message names the build setting and its value
cache="$(dirname "$BIN")/../CMakeCache.txt"
maxp=$(sed -n 's/^CORVANE_MAXP:STRING=//p' "$cache")
check '[ -n "$maxp" ]' "the build's particle capacity is a cache setting"
case_run "above the capacity" "s/^\( *np = \).*/\1 $((maxp + 1))/" \
  "number of particles > array size ($maxp): rebuild with cmake -DCORVANE_MAXP=$((maxp + 1))"
# a value out of range is kept in the completed file for the user to correct
rm -f job.setup.new
sed 's/^\( *posangl = \).*/\1 400./' good.setup > job.setup
run job
check 'grep -q "posangl = *400\." job.setup.new' "out-of-range value written to the completed file"
# taking the completed file, corrected, runs the job
sed 's/^\( *posangl = \).*/\1 0./' job.setup.new > job.setup
run job
check '[ $rc -eq 0 ] && [ -s job_00000.tmp ] && [ -s job.in ]' "corrected file runs"
finish
