#!/usr/bin/env bash
# A named pipe with no writer, or another file that is not a regular one, given as the
# .setup, the .in or orbits.dat, is refused at once with a message naming it; nothing is
# written. (timeout guards the test against the old behaviour: waiting for ever.)
source "$(dirname "$0")/common.bash"

small_job job
sed -i 's/=       20000 /=        2000 /' job.setup
cp job.setup good.setup

# name, file made a named pipe, message on standard error
case_run() {
  rm -f job.in job_00000.tmp job.discparams orbits.dat
  cp good.setup job.setup
  rm -f "$2"
  mkfifo "$2"
  timeout 30 "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?
  check '[ $rc -eq 1 ]' "$1: status 1, got $rc"
  local msg=$3 pipe=$2
  check 'cat out.txt err.txt | grep -q -- "$msg"' "$1: message '$msg'"
  check '[ -p "$pipe" ]' "$1: the pipe is left as it was"
  check '[ ! -e job.setup.new ]' "$1: no .setup.new"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.discparams ] && [ -z "$(ls -A | grep "^\.")" ]' "$1: nothing written"
  rm -f "$2"
}
case_run ".setup" job.setup "FATAL ERROR! setup_disc: cannot read job.setup: not a regular file"
case_run ".in" job.in "input file job.in cannot be opened: not a regular file"
case_run "orbits.dat" orbits.dat "FATAL ERROR! setup_disc: cannot open orbits.dat"
check '[ ! -e jobA.setup ]' "orbits.dat: no set-up file of the batch"
finish
