#!/usr/bin/env bash
# A first dump that cannot be created stops the run with status 1: no .in is written and no
# start command is printed, since the evolution would have nothing to start from.
source "$(dirname "$0")/common.bash"

small_job job
mkdir job_00000.tmp
run job
check '[ $rc -eq 1 ]' "status 1"
check 'grep -q "ERROR!.*job_00000.tmp" out.txt' "the failed dump is reported"
check '[ ! -e job.in ]' "no .in written"
check '! grep -q "To start the calculation" out.txt' "no start command"

# the same job with the dump path free writes both files
rmdir job_00000.tmp
run job
check '[ $rc -eq 0 ] && [ -s job_00000.tmp ] && [ -s job.in ]' "dump and .in written once the path is free"
finish
