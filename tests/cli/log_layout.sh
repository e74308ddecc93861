#!/usr/bin/env bash
# The logs of second runs for a single star and for a bound binary with three discs, line by
# line against golden logs. Digits are masked (each becomes 9) and signs blanked, so the check
# is of texts, blank lines, field widths and the order of the steps, not of the values. The
# golden logs were checked once: their option lines against the option-line layout
# (tests/data/check_goldens.py) and every text against the messages the set-up prints.
source "$(dirname "$0")/common.bash"
GOLD="$SRC/tests/data/cli"
mask() { sed -e 's/[0-9]/9/g' -e 's/[-+]/ /g' "$1"; }
compare_log() {  # name
  mask out.txt > "$1.masked"
  if ! diff -u "$GOLD/$1.log" "$1.masked" > "$1.diff"; then
    head -40 "$1.diff"
    fail "$1: log layout differs from tests/data/cli/$1.log"
  fi
}

mkdir single && cd single
sed 's/=     1000000 /=        2000 /' "$SRC/examples/disc.setup" > job.setup
run job
check '[ $rc -eq 0 ]' "single star: status 0"
compare_log single_star
cd ..

mkdir binary && cd binary
sed 's/=     1000000 /=        3000 /' "$SRC/tests/data/setupfile/bound_binary_three_discs.setup" > job.setup
run job
check '[ $rc -eq 0 ]' "three discs: status 0"
compare_log three_discs
cd ..
finish
