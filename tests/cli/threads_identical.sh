#!/usr/bin/env bash
# The same job with 1 and with 8 threads gives byte-identical dumps.
source "$(dirname "$0")/common.bash"

small_job job
OMP_NUM_THREADS=1 run job
check '[ $rc -eq 0 ]' "1 thread"
mv job_00000.tmp one.tmp
OMP_NUM_THREADS=8 run job
check '[ $rc -eq 0 ]' "8 threads"
# the 100-character file identifier (record 2, bytes 33-132) carries the date and time of
# writing; every other byte must be the same
check 'cmp -s <(head -c 32 one.tmp) <(head -c 32 job_00000.tmp)' "identification records identical"
ident() { head -c 132 "$1" | tail -c 100 | sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:.]+##'; }
check '[ "$(ident one.tmp)" = "$(ident job_00000.tmp)" ]' "identifier identical up to the date"
check 'cmp -s <(tail -c +133 one.tmp) <(tail -c +133 job_00000.tmp)' "header and arrays identical"
finish
