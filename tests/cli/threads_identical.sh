#!/usr/bin/env bash
# The same job with 1, 8 and 15 threads gives byte-identical dumps, summaries and input files.
source "$(dirname "$0")/common.bash"

small_job job
OMP_NUM_THREADS=1 run job
check '[ $rc -eq 0 ]' "1 thread"
mv job_00000.tmp one.tmp
mv job.discparams one.discparams
mv job.in one.in
# the 100-character file identifier (record 2, bytes 33-132) carries the date and time of
# writing; every other byte must be the same
ident() { head -c 132 "$1" | tail -c 100 | sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:.]+##'; }
for nt in 8 15; do
  rm -f job.in
  OMP_NUM_THREADS=$nt run job
  check '[ $rc -eq 0 ]' "$nt threads"
  check 'cmp -s <(head -c 32 one.tmp) <(head -c 32 job_00000.tmp)' "identification records identical ($nt threads)"
  check '[ "$(ident one.tmp)" = "$(ident job_00000.tmp)" ]' "identifier identical up to the date ($nt threads)"
  check 'cmp -s <(tail -c +133 one.tmp) <(tail -c +133 job_00000.tmp)' "header and arrays identical ($nt threads)"
  check 'cmp -s one.discparams job.discparams' ".discparams identical ($nt threads)"
  # the first line of the .in file carries the date and time of writing
  check 'cmp -s <(tail -n +2 one.in) <(tail -n +2 job.in)' ".in identical up to the date ($nt threads)"
done
finish
