#!/usr/bin/env bash
# One run of a job at a time: while a run holds the job (from the read of its .setup to the
# end of its run, its commit slowed here by a hook), a second run of the same job in the same
# folder stops at once, naming the job, with status 1 and nothing of its own written; the
# first run's set is whole. Another job in the same folder is not held up.
source "$(dirname "$0")/common.bash"
FAULT=$4

small_job job
sed -i 's/=       20000 /=        2000 /' job.setup
cp job.setup other.setup
run job
check '[ $rc -eq 0 ]' "first run writes the set"
sed -i 's/=        2000 /=        3000 /' job.setup

FAULT_MARK=$PWD/in-commit FAULT_RENAME_TO=job.in FAULT_RENAME_DO=sleep:4 LD_PRELOAD=$FAULT \
  ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > first.txt 2>&1 < /dev/null &
first=$!
for _ in $(seq 1 600); do [ -e in-commit ] && break; sleep 0.05; done
check '[ -e in-commit ]' "the first run reaches its commit"
sed -i 's/=        3000 /=        4000 /' job.setup
start=$(date +%s)
run job
took=$(( $(date +%s) - start ))
check '[ $rc -eq 1 ]' "second run while the first holds the job: status 1, got $rc"
check 'grep -q "another run of the job job holds job.setup" err.txt' "second run: names the job"
check '[ $took -lt 3 ] && kill -0 $first 2>/dev/null' "second run: stops at once, while the first still runs"
check '! grep -q "Check output\|full dump" out.txt' "second run: stops before placing anything"
run other
check '[ $rc -eq 0 ] && [ -s other_00000.tmp ]' "another job beside it runs"
wait $first; rc1=$?
check '[ $rc1 -eq 0 ]' "first run: status 0, got $rc1"
check 'grep -q "^ *n = *3000 " job.discparams && grep -q "dumpfile *= *job_00000.tmp" job.in' "first run: its set whole"
check '[ -z "$(ls -A | grep "^\.")" ]' "no temporary file left"
# the job is free again once the run has ended
run job
check '[ $rc -eq 0 ] && grep -q "^ *n = *4000 " job.discparams' "a later run takes the job"

# a run killed outright (SIGKILL) while it holds the job leaves its lock file, which holds
# nothing: the next run takes the job at once
rm -f in-commit
FAULT_MARK=$PWD/in-commit FAULT_RENAME_TO=job.in FAULT_RENAME_DO=sleep:30 LD_PRELOAD=$FAULT \
  ASAN_OPTIONS=verify_asan_link_order=0 "$BIN" job > first.txt 2>&1 < /dev/null &
first=$!
for _ in $(seq 1 600); do [ -e in-commit ] && break; sleep 0.05; done
kill -KILL $first; { wait $first; } 2> /dev/null
check '[ -e .job.setup.lock ]' "a killed run leaves its lock file"
start=$(date +%s)
run job
took=$(( $(date +%s) - start ))
check '[ $rc -eq 0 ] && [ $took -lt 10 ] && [ ! -e .job.setup.lock ]' \
  "the run after a killed one takes the job at once (status $rc, $took s) and removes the lock file"
finish
