#!/usr/bin/env bash
# A signal that comes while a run puts its outputs in place, or just as one of its temporary
# files is created, ends the run with status 128 + its number and the earlier files as they
# were, with no temporary file left, whichever thread of four takes the signal. The log (here
# sent to a file) is flushed, names no file as written, and its last line, on standard error
# too, says that the run was interrupted and the earlier files kept.
source "$(dirname "$0")/common.bash"
FAULT=$4
export OMP_NUM_THREADS=4

earlier_set job

# where: the hook's variables that place the signal; the signal's name and number; what it
# interrupts; a text of the log written before it (none before the lock)
cases=(
  "FAULT_RENAME_TO=job.setup FAULT_RENAME_DO=signal:15|SIGTERM|15|at the first rename of the set|Check output for warnings"
  "FAULT_RENAME_TO=job.in FAULT_RENAME_DO=signal:2|SIGINT|2|at the last rename of the set|Check output for warnings"
  "FAULT_RENAME_TO=job.discparams FAULT_RENAME_DO=signal:1|SIGHUP|1|between two renames|Check output for warnings"
  "FAULT_MKSTEMP_OF=job_00000.tmp FAULT_SIGNAL=2|SIGINT|2|just after the dump's temporary is created|Check output for warnings"
  "FAULT_MKSTEMP_OF=job.in FAULT_SIGNAL=15|SIGTERM|15|just after the .in's temporary is created|Check output for warnings"
  "FAULT_FLOCK_SIGNAL=15|SIGTERM|15|just after the job's lock file is locked|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r vars name num what logged <<< "$c"
  env $vars LD_PRELOAD=$FAULT ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > out.txt 2> err.txt < /dev/null
  rc=$?
  check "[ \$rc -eq $((128 + num)) ]" "$name $what: status $((128 + num)), got $rc"
  for f in $set_files; do check "cmp -s $f previous/$f" "$name $what: the earlier $f"; done
  check '[ -z "$(ls -A | grep "^\.")" ]' "$name $what: no temporary or kept file left"
  line=" run interrupted by $name: no file was replaced, the earlier files were kept"
  check '[ "$(tail -n 1 out.txt)" = "$line" ] && [ "$(tail -n 1 err.txt)" = "$line" ]' \
    "$name $what: the last line of the log and of standard error"
  check '[ -z "$logged" ] || grep -q "$logged" out.txt' "$name $what: the log before the signal is kept"
  check '! grep -q "written to file\|written successfully" out.txt' "$name $what: no file said to be written"
done

# a program started with SIGHUP blocked and one pending holds it for good: it interrupts
# nothing, and the set is put in place and said to be written
env FAULT_HELD_SIGNAL=1 LD_PRELOAD=$FAULT ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > out.txt 2> err.txt < /dev/null
rc=$?
check '[ $rc -eq 0 ]' "SIGHUP held from the start: status 0, got $rc"
check 'grep -q "^ *n = *3000 " job.discparams && ! cmp -s job.setup previous/job.setup && ! cmp -s job_00000.tmp previous/job_00000.tmp' \
  "SIGHUP held from the start: the new set in place"
check 'grep -q "full dump written to file job_00000.tmp" out.txt && [ -z "$(ls -A | grep "^\.")" ]' \
  "SIGHUP held from the start: said to be written, no temporary left"
for f in $set_files; do cp -p previous/$f $f; done

# a log sent into a pipe whose reader has ended (as into head): the first write of the log,
# once its first block is full and before the dump is written, brings SIGPIPE, which ends the
# run as the other signals do
mkfifo log.pipe
exec 4<> log.pipe 5> log.pipe 4<&-
"$BIN" job >&5 2> err.txt < /dev/null; rc=$?
exec 5>&-
check '[ $rc -eq 141 ]' "log to an ended reader: status 141, got $rc"
for f in $set_files; do check "cmp -s $f previous/$f" "log to an ended reader: the earlier $f"; done
check '[ -z "$(ls -A | grep "^\.")" ]' "log to an ended reader: no temporary or kept file left"
check '[ "$(tail -n 1 err.txt)" = " run interrupted by SIGPIPE: no file was replaced, the earlier files were kept" ]' \
  "log to an ended reader: the last line on standard error"
rm log.pipe

# one terminal for both: the last line is written once
script -qec "env FAULT_RENAME_TO=job.in FAULT_RENAME_DO=signal:15 LD_PRELOAD=$FAULT ASAN_OPTIONS=verify_asan_link_order=0 $BIN job < /dev/null" \
  tty.txt > /dev/null 2>&1 || true
if [ -s tty.txt ]; then
  check '[ "$(grep -c "run interrupted by SIGTERM" tty.txt)" -eq 1 ]' "one terminal: the last line once"
fi
finish
