#!/usr/bin/env bash
# The same job with 1 and with 8 threads gives byte-identical dumps.
source "$(dirname "$0")/common.bash"

small_job job
OMP_NUM_THREADS=1 run job
check '[ $rc -eq 0 ]' "1 thread"
mv job_00000.tmp one.tmp
OMP_NUM_THREADS=8 run job
check '[ $rc -eq 0 ]' "8 threads"
check 'cmp -s one.tmp job_00000.tmp' "dumps identical"
finish
