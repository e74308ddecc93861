#!/usr/bin/env bash
# The exit statuses the README lists, one case per line of the list, through the real binary:
# each case sets up its folder, runs the tool and checks the status and what the line says
# of the files.
source "$(dirname "$0")/common.bash"
HOOK=$3

sed 's/=     1000000 /=        2000 /' "$SRC/tests/data/setupfile/single_star.setup" > good.setup
newcase() { cd "$WORK" && mkdir "$1" && cd "$1" && label=$1; }
status_is() { want_status=$1; check '[ "$rc" = "$want_status" ]' "$label: status $rc, expected $want_status ($(tail -1 err.txt))"; }
# the files of the folder, less the run's output
files() { ls | grep -v '^\(out\|err\).txt$' | sort | tr '\n' ' '; }

# 0: the usage text or the version line
newcase usage
for a in "" --help -h --version; do
  if [ -z "$a" ]; then run; else run "$a"; fi
  status_is 0
  check '[ -s out.txt ] && [ ! -s err.txt ] && [ -z "$(files)" ]' "$label $a: text on standard output only"
done

# 0: a newly written .setup after the questions (every default answer taken)
newcase questions
printf '\n%.0s' $(seq 1 40) > answers.txt
STDIN=answers.txt run job
status_is 0
check '[ "$(files)" = "answers.txt job.setup " ]' "$label: the .setup alone written"

# 0: a batch of set-up files from orbits.dat
newcase batch
cp ../good.setup job.setup
printf '10 0.1 0 0 0 0\n' > orbits.dat
run job
status_is 0
check '[ "$(files)" = "job.setup jobA.setup orbits.dat " ]' "$label: the batch alone written"

# 0: a normal end, also with an .in that lacks an option: it is written whole, the option at
# its default
newcase incomplete_in
cp ../good.setup job.setup
run job
status_is 0
grep -q '^ *C_cour = ' job.in || fail "$label: fixture: C_cour in the .in"
full=$(grep '^ *C_cour = ' job.in)
grep -v '^ *C_cour = ' job.in > lacking.in && mv lacking.in job.in
run job
status_is 0
check '[ "$(grep "^ *C_cour = " job.in)" = "$full" ]' "$label: the option written back at its default"

# 1: a refused prefix, nothing written
newcase refused_prefix
for p in test job_0000 "" -x "$(printf 'd%.0s' $(seq 1 121))"; do
  run "$p"
  status_is 1
  check '[ -s err.txt ] && [ -z "$(files)" ]' "$label [$p]: the reason on standard error, nothing written"
done

# 1: a prefix whose .setup cannot be created
newcase cannot_create
run missing/job
status_is 1
check '[ -z "$(files)" ]' "$label: nothing written"

# 1: errors in the .setup: kept as it is, the completed file beside it
newcase setup_errors
sed 's/^ *nsinks = .*/ nsinks = 7/' ../good.setup > job.setup
cp job.setup typed
run job
status_is 1
check 'cmp -s job.setup typed && [ "$(files)" = "job.setup job.setup.new typed " ]' "$label: kept, .new written"

# 1: a value the placement cannot use, or objects too far out: nothing written
newcase unusable_value
sed 's/^ *H_R = .*/ H_R = 5/' ../good.setup > job.setup
run job
status_is 1
check 'grep -q "H_R = 5 in job.setup line" err.txt && [ "$(files)" = "job.setup " ]' "$label: named, nothing written"

# 1: end of input while a question waits
newcase end_of_input
run job
status_is 1
check '[ -z "$(files)" ]' "$label: nothing written"

# 1: an .in value that cannot be read, or an unknown key: named, nothing written
newcase bad_in
cp ../good.setup job.setup
run job
rm job_00000.tmp job.discparams
for edit in 's/^\( *C_force = \).*/\1abc/' 's/^ *C_force = .*/&\n   C_forse = 0.25/'; do
  sed -i.orig "$edit" job.in
  cp job.in typed.in
  run job
  status_is 1
  check 'grep -q "job.in" err.txt && cmp -s job.in typed.in' "$label [$edit]: named, the .in kept"
  check '[ ! -e job_00000.tmp ] && [ ! -e job.discparams ]' "$label [$edit]: nothing written"
  mv job.in.orig job.in
done

# 1: an output that cannot be written: the earlier files kept
newcase output_fails
cp ../good.setup job.setup
mkdir job_00000.tmp
run job
status_is 1
check '[ -d job_00000.tmp ] && [ ! -e job.in ] && [ ! -e job.discparams ]' "$label: nothing replaced"

# 1: a particle set the checker finds in error (memory that cannot be had is checked by
# cli.user_messages)
# (a planet placed at the star: two sinks at one place)
newcase checker_error
sed 's/^ *setplanets = .*/ setplanets = 1\n nplanets = 1\n mplanet1 = 1.0\n rplanet1 = 1e-30\n inclplanet1 = 0.0\n accrplanet1 = 0.25/' \
  ../good.setup > job.setup
run job
status_is 1
check 'grep -q "Error in setup: time step dt = .* is zero or infinite" err.txt' "$label: the checker's reason on standard error"
check '[ ! -e job_00000.tmp ] && [ ! -e job.in ]' "$label: nothing written"

# 128 + the signal's number: a run ended by SIGINT, SIGTERM or SIGHUP (raised while the dump
# is flushed to the disc)
newcase signals
cp ../good.setup job.setup
for s in 2 15 1; do
  RAISE_AT_FSYNC_OF=job_00000 RAISE_SIGNAL=$s LD_PRELOAD=$HOOK run job
  status_is $((128 + s))
  check '[ "$(files)" = "job.setup " ]' "$label $s: no output left"
done
finish
