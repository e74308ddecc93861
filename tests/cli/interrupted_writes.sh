#!/usr/bin/env bash
# A run that is interrupted while it writes its dump, or whose dump cannot be written, leaves
# the previous dump, .discparams and .in byte for byte and no temporary file. A signal ends
# the run with status 128 + its number.
source "$(dirname "$0")/common.bash"
HOOK=$3

small_job job
sed -i 's/=       20000 /=        2000 /' job.setup
run job
check '[ $rc -eq 0 ] && [ -s job_00000.tmp ] && [ -s job.discparams ] && [ -s job.in ]' "first run writes the set"
for f in job_00000.tmp job.discparams job.in; do cp "$f" "previous.$f"; done
# the next run places another disc, so that every one of its files differs from the first's;
# its dump of 30,000 particles (about 1.9 MB) is larger than the file-size limit below
sed -i 's/=        2000 /=       30000 /' job.setup

same_set() {
  check 'cmp -s job_00000.tmp previous.job_00000.tmp' "$1: the previous dump"
  check 'cmp -s job.discparams previous.job.discparams' "$1: the previous .discparams"
  check 'cmp -s job.in previous.job.in' "$1: the previous .in"
  check '[ -z "$(ls -A | grep "^\.")" ]' "$1: no temporary file left"
  check '! grep -q "To start the calculation" out.txt' "$1: no start command"
}

# The signal is raised when the dump's temporary copy, complete, is flushed to the disc: the
# last moment before it would be renamed into place.
for c in "TERM 15" "INT 2" "HUP 1"; do
  set -- $c
  RAISE_AT_FSYNC_OF=job_00000.tmp. RAISE_SIGNAL=$2 LD_PRELOAD=$HOOK ASAN_OPTIONS=verify_asan_link_order=0 \
    "$BIN" job > out.txt 2> err.txt < /dev/null
  rc=$?
  check "[ \$rc -eq $((128 + $2)) ]" "SIG$1: status $((128 + $2)), got $rc"
  same_set "SIG$1"
done

# The disc fills up while the dump is written (a file-size limit stands in for it): the new
# .discparams, already written, must not be put beside the previous dump. 800 KiB holds what a
# run writes before its dump (a sanitizer runtime's start-up file among it).
( trap '' XFSZ; ulimit -f 800; "$BIN" job > out.txt 2> err.txt < /dev/null ); rc=$?
check '[ $rc -eq 1 ]' "full disc: status 1"
check 'grep -q "dump file job_00000.tmp could not be written: File too large" err.txt' "full disc: the reason"
same_set "full disc"

# with the hook loaded but no signal asked for, the run writes the new set
LD_PRELOAD=$HOOK ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?
check '[ $rc -eq 0 ]' "uninterrupted run: status 0"
check 'grep -q "^ *n = *30000 " job.discparams && ! cmp -s job_00000.tmp previous.job_00000.tmp' \
  "uninterrupted run: the new set"
check '[ -z "$(ls -A | grep "^\.")" ]' "uninterrupted run: no temporary file"
finish
