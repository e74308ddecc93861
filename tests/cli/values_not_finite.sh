#!/usr/bin/env bash
# A value that would be written as Infinity or NaN (to the .discparams, the .in or the dump)
# stops the run with status 1, naming the quantity, and nothing of the run is written. A set
# shifted so far that it collapses onto one point is reported by the checker.
source "$(dirname "$0")/common.bash"

small_job base
sed -i 's/=       20000 /=        2000 /' base.setup
cp base.setup good.setup

# name, sed expression on the .setup, message on standard error
case_run() {
  rm -f job.* job_00000.tmp
  sed "$2" good.setup > job.setup
  run job
  check '[ $rc -eq 1 ]' "$1: status 1, got $rc"
  local msg=$3
  check 'grep -q -- "$msg" err.txt' "$1: message '$msg'"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.in ] && [ ! -e job.discparams ]' "$1: no dump, .in or .discparams"
  check '[ -z "$(ls -A | grep "^\.")" ]' "$1: no temporary file"
}
case_run "R_ref = 1e300" 's/^\( *R_ref = \).*/\1 1e300/' \
  "FATAL ERROR! write_inopt: H/R_ref = Infinity is not a finite number: not written to job.discparams"
case_run "disc_m = 1e308" 's/^\( *disc_m = \).*/\1 1e308/' \
  "FATAL ERROR! write_inopt: sig_out = Infinity is not a finite number: not written to job.discparams"
case_run "alphaSS = 1e308" 's/^\( *alphaSS = \).*/\1 1e308/' \
  "FATAL ERROR! write_inopt: alphaSS_min = NaN is not a finite number: not written to job.discparams"

# a mean molecular weight in the .in that makes the temperatures overflow
rm -f job.* job_00000.tmp
cp good.setup job.setup
run job
sed -i 's/^\( *mu = \).*/\1 1e300/' job.in
cp job.in typed.in
cp job_00000.tmp previous.tmp
cp job.discparams previous.discparams
run job
check '[ $rc -eq 1 ]' "mu = 1e300: status 1"
msg="FATAL ERROR! write_inopt: T_in = Infinity is not a finite number: not written to job.discparams"
check 'grep -q "$msg" err.txt' "mu = 1e300: the temperature named"
check 'cmp -s job.in typed.in && cmp -s job_00000.tmp previous.tmp && cmp -s job.discparams previous.discparams' \
  "mu = 1e300: the previous files kept"

# a flyby starting 1e300 pericentre distances away, where the reals cannot tell particles
# apart (every one would land on one point after the centre of mass is moved to the origin),
# is refused before anything is written, naming the keys (cli.far_objects checks the bound)
rm -f job.* job_00000.tmp
sed 's/^\( *np = \).*/\1 2000/; s/^\( *flyby_d = \).*/\1 1e300/' "$SRC/tests/data/setupfile/flyby.setup" > job.setup
run job
check '[ $rc -eq 1 ]' "flyby at 1e300: status 1"
check 'grep -q "the particles cannot be resolved (flyby_a = .* in job.setup line [0-9]*, flyby_d = 1e300 in job.setup line [0-9]*)" err.txt' \
  "flyby at 1e300: the keys named"
check '[ ! -e job_00000.tmp ] && [ ! -e job.in ]' "flyby at 1e300: nothing written"
finish
