#!/usr/bin/env bash
# Files that cannot be created or written stop the run with status 1, with the system's reason
# on the log and on standard error. A file that fails half-way leaves the previous one whole,
# and no line says it was written.
source "$(dirname "$0")/common.bash"

small_job job
mkdir job_00000.tmp
run job
check '[ $rc -eq 1 ]' "status 1"
check 'grep -q "ERROR!.*job_00000.tmp" out.txt' "the failed dump is reported"
check 'grep -q "FATAL ERROR! write_fulldump: dump file job_00000.tmp could not be written: Is a directory" err.txt' \
  "the reason on standard error"
check '[ ! -e job.in ]' "no .in written"
check '! grep -q "To start the calculation" out.txt' "no start command"

# the same job with the dump path free writes both files
rmdir job_00000.tmp
run job
check '[ $rc -eq 0 ] && [ -s job_00000.tmp ] && [ -s job.in ]' "dump and .in written once the path is free"
cp job_00000.tmp previous.tmp
cp job.in previous.in

# the disc fills up while the dump is written (a file-size limit stands in for it): 800 KiB
# holds what a run writes before its dump (a sanitizer runtime's start-up file among it) but not
# the dump of 20,000 particles (about 1.3 MB)
( trap '' XFSZ; ulimit -f 800; "$BIN" job > out.txt 2> err.txt < /dev/null ); rc=$?
check '[ $rc -eq 1 ]' "full disc: status 1"
check 'cmp -s job_00000.tmp previous.tmp' "full disc: the previous dump is whole"
check 'cmp -s job.in previous.in' "full disc: the previous .in is untouched"
check '! grep -q "dump written to file" out.txt' "full disc: no line says the dump was written"
check 'grep -q "could not be written: File too large" err.txt' "full disc: the reason on standard error"
check '[ -z "$(ls -A | grep "^\.job")" ]' "full disc: no temporary file left"

# a summary file whose data do not reach the device
for f in job.discparams; do
  rm -f "$f"
  ln -s /dev/full "$f"
  run job
  check '[ $rc -eq 1 ]' "$f on a full device: status 1"
  check 'grep -q "could not write .*$f: No space left on device" err.txt' "$f on a full device: reported with the reason"
  check '! grep -q "To start the calculation" out.txt' "$f on a full device: no start command"
  rm -f "$f"
done
finish
