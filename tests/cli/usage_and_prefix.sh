#!/usr/bin/env bash
# Usage text and the rules for the job prefix.
source "$(dirname "$0")/common.bash"

run
check '[ $rc -eq 0 ]' "usage exits 0"
check '[ $(wc -l < out.txt) -eq 5 ]' "usage is a banner, an empty line and the two usage lines with an empty line between"
check 'grep -qx " Usage: corvanesetup fileprefix \[second\] \[nprocsfake\]" out.txt' "usage line"
check 'grep -qx " e.g. \"corvanesetup mysim\"" out.txt' "example line"

for p in test test.in test.setup run0000 run0000x "" -x; do
  run "$p"
  check '[ $rc -eq 1 ]' "prefix '$p' is refused with status 1"
  check '[ ! -e test.setup ] && [ ! -e run0000.setup ]' "nothing written for '$p'"
done
run run0000
check 'grep -q "Error: File prefix should not contain _0000" out.txt' "0000 message"
run test
check 'grep -q "Error: cannot use .test. as the job name" out.txt' "test message"
check 'grep -q "Error: cannot use .test. as the job name" err.txt' "refusal on standard error"
# standard output and standard error on one file: the refusal appears once
"$BIN" test > both.txt 2>&1 < /dev/null
check '[ "$(grep -c "cannot use .test. as the job name" both.txt)" -eq 1 ]' "refusal once when both streams are one file"

# a prefix in a directory that does not exist: stopped before the first question
printf '1\n' > answers.txt
STDIN=answers.txt run nodir/job
check '[ $rc -eq 1 ]' "missing directory: status 1"
check 'grep -q "cannot create nodir/job.setup: No such file or directory" err.txt' "missing directory: file and reason"
check '! grep -q "CENTRAL OBJECT" out.txt' "missing directory: no question asked"
"$BIN" nodir/job > both.txt 2>&1 < answers.txt
check '[ "$(grep -c "FATAL ERROR! setup_disc: cannot create nodir/job.setup" both.txt)" -eq 1 ]' \
  "fatal error once when both streams are one file"

# mysim.setup and mysim.in both name the job mysim; my.input names the job my.input
for p in mysim.setup mysim.in; do
  rm -f mysim.setup
  STDIN=/dev/null run "$p"
  check '[ -e mysim.setup ] || grep -q "mysim.setup not found" out.txt' "$p runs job mysim"
done
rm -f *.setup
STDIN=/dev/null run my.input
check 'grep -q " my.input.setup not found" out.txt' "my.input runs job my.input"

# a third argument is the fake-process count; only 1 is accepted, and it must be an integer
small_job job
run job x 0
check '[ $rc -eq 1 ] && grep -q "nprocsfake must be a positive integer" out.txt' "count 0 refused"
run job x four
check '[ $rc -eq 1 ]' "non-integer count refused"
run job 4
check '[ $rc -eq 0 ] && [ -e job_00000.tmp ]' "argument 2 is not read"

# an incomplete .in stops the run: said on standard error as well, with the completed file
head -n 12 job.in > cut.in && mv cut.in job.in
run job
check '[ $rc -eq 1 ] && [ -s job.in.new ]' "incomplete .in: status 1 and job.in.new"
check 'grep -q "ERROR! read_infile: input file job.in is incomplete for current compilation: the completed file is job.in.new" err.txt' \
  "incomplete .in: the stop on standard error"
finish
