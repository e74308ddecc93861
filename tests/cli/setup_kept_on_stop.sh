#!/usr/bin/env bash
# The user's .setup is rewritten only with the outputs of a run that puts them in place: every
# stop that can follow its read leaves it byte for byte, its comments and its values as
# typed, with no temporary file left beside it.
source "$(dirname "$0")/common.bash"
HOOK=$3
FAULT=$4

small_job job
sed -i 's/=       20000 /=        2000 /' job.setup
run job
check '[ $rc -eq 0 ]' "first run writes the set"
# the user's own file: a comment and a value in a form the writer would not give it
sed -i 's/^ *disc_m = .*/disc_m = 5e-2   ! my disc/' job.setup
echo "# a note of the user's" >> job.setup
cp job.setup user.setup

hooked() { env "$@" LD_PRELOAD=$FAULT ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?; }
signalled() { env "$@" LD_PRELOAD=$HOOK ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?; }
# 800 KiB holds what a run writes before its dump (a sanitizer runtime's start-up file among
# it) but not the dump of 30,000 particles (about 1.9 MB)
full_disc() { ( trap '' XFSZ; ulimit -f 800; "$BIN" job > out.txt 2> err.txt < /dev/null ); rc=$?; }

# what stops the run | the edit of the .setup (sed) | how the run is made | its status | a text on stderr
cases=(
  "a unit the tool does not know|s/^ *dist_unit = .*/dist_unit = parsecs/|run job|1|unit not recognised"
  "a value the writer would write as zero|s/^ *accr1 = .*/accr1 = 1e-323/|run job|1|accr1 = 1e-323"
  "a disc that cannot be placed|s/^ *np = .*/np = 0/|run job|1|np = 0 too small"
  "a disc whose pressure exceeds its gravity|s/^ *H_R = .*/H_R = 5/|run job|1|exceeds its gravity"
  "a sink without accretion radius|s/^ *accr1 = .*/accr1 = 0/|run job|1|accr1 = 0.0000 must be positive"
  "a particle set in error|s/^ *setplanets = .*/ setplanets = 1\\n nplanets = 1\\n mplanet1 = 1.0\\n rplanet1 = 1e-30\\n inclplanet1 = 0.0\\n accrplanet1 = 0.25/|run job|1|errors in particle setup"
  "a dump that cannot be written|s/^ *np = .*/np = 30000/|full_disc|1|could not be written"
  "an .in that may not be replaced|s/^ *np = .*/np = 3000/|chmod 444 job.in; run job; chmod 644 job.in|1|job.in.*Permission denied"
  "a commit that fails|s/^ *np = .*/np = 3000/|hooked FAULT_RENAME_TO=job.in FAULT_RENAME_DO=fail|1|could not put"
  "SIGTERM while the dump is flushed|s/^ *np = .*/np = 3000/|signalled RAISE_AT_FSYNC_OF=job_00000.tmp. RAISE_SIGNAL=15|143|run interrupted by SIGTERM"
  "SIGINT at the commit|s/^ *np = .*/np = 3000/|hooked FAULT_RENAME_TO=job_00000.tmp FAULT_RENAME_DO=signal:2|130|run interrupted by SIGINT"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what edit how status text <<< "$c"
  sed "$edit" user.setup > job.setup
  cp job.setup typed.setup
  check '! cmp -s typed.setup user.setup' "$what: the case edits the file"
  eval "$how"
  check "[ \$rc -eq $status ]" "$what: status $status, got $rc"
  check "grep -q '$text' err.txt" "$what: says why ($text)"
  check 'cmp -s job.setup typed.setup' "$what: the .setup byte for byte"
  check '[ -z "$(ls -A | grep "^\.")" ]' "$what: no temporary file left"
  rm -f job.setup.new
done

# the run that succeeds rewrites the file, in the writer's form
cp user.setup job.setup
run job
check '[ $rc -eq 0 ] && ! grep -q "note of the user" job.setup && grep -q "disc_m = *0.050" job.setup' \
  "a run that succeeds rewrites the .setup"
finish
