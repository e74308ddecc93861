#!/usr/bin/env bash
# Batches of orbits through the real binary, one table of cases: an orbits.dat whose every
# line is a bound orbit of six values gives one set-up file per line, each holding its line's
# elements, and its last lines say how to run a member; a line out of the bounds the set-up
# file's reader puts on an orbit, or with a seventh value, stops the batch naming the line and
# the value, with status 1 and nothing written. A member run as the last lines say is a job.
source "$(dirname "$0")/common.bash"

# a bound binary with a circumbinary disc, 2000 particles
sed 's/=     1000000 /=        2000 /' "$SRC/tests/data/setupfile/bound_binary_three_discs.setup" > bin.setup
check 'grep -q "^ *binary_a = " bin.setup' "fixture: a binary"

# Each case: a name, the lines of orbits.dat (";" between them), the status, then the text
# standard error must hold (empty when the batch is written).
cases=(
  "two_orbits|10 0.1 0 0 0 0;20 0.5 30 45 90 180|0|"
  "orbit_over_two_lines|10 0.1 0;0 0 0|0|"
  "unbound|10 0.1 0 0 0 0;10 1.5 0 0 0 180|1|orbits.dat line 2: the eccentricity 1.5 must lie in [0,1) for a bound orbit"
  "negative_eccentricity|10 -0.1 0 0 0 0|1|orbits.dat line 1: the eccentricity -0.1 must lie in [0,1) for a bound orbit"
  "negative_axis|-10 0.1 0 0 0 0|1|orbits.dat line 1: the semi-major axis -10 must be positive"
  "zero_axis|10 0.1 0 0 0 0;0 0.1 0 0 0 0|1|orbits.dat line 2: the semi-major axis 0 must be positive"
  "seventh_value|10 0.1 0 0 0 0 7|1|orbits.dat line 1: a seventh value 7 after the six orbital elements"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name lines want_rc want_err <<< "$c"
  mkdir "$name" && cd "$name"
  cp ../bin.setup bin.setup
  tr ';' '\n' <<< "$lines" > orbits.dat
  run bin
  check '[ "$rc" = "$want_rc" ]' "$name: status $rc, expected $want_rc"
  if [ "$want_rc" = 1 ]; then
    check 'grep -qxF " FATAL ERROR! setup_disc: $want_err" err.txt' "$name: standard error names the line: $(cat err.txt)"
    check '[ "$(ls | sort | tr "\n" " ")" = "bin.setup err.txt orbits.dat out.txt " ]' "$name: nothing written"
    check 'cmp -s bin.setup ../bin.setup' "$name: bin.setup left as it was"
  else
    # one file per orbit, each with the orbit's elements; the values of one orbit read as the
    # file's reader takes them: numbers, whatever their layout
    read -r -a el <<< "$(tr '\n' ' ' < orbits.dat)"
    norbits=$(( ${#el[@]} / 6 ))
    letters=(A B)
    for ((k = 0; k < norbits; k++)); do
      f=bin${letters[$k]}.setup
      check '[ -f "$f" ]' "$name: $f written"
      for j in 0 1 2 3 4 5; do
        key=(binary_a binary_e binary_i binary_O binary_w binary_f)
        v=$(sed -n "s/^ *${key[$j]} = *\([^ ]*\) .*/\1/p" "$f")
        check 'awk -v a="$v" -v b="${el[$((6 * k + j))]}" "BEGIN { exit !(a + 0 == b + 0) }"' \
          "$name: $f holds ${key[$j]} = ${el[$((6 * k + j))]}, has $v"
      done
    done
    last=bin${letters[$((norbits - 1))]}
    check '[ "$(tail -2 out.txt)" = " orbits.dat gave $norbits set-up file(s), binA.setup to $last.setup: run each as its own job in a folder without orbits.dat, as in
   mkdir binA && mv binA.setup binA/ && cd binA && corvanesetup binA" ]' "$name: the last lines say how to run a member: $(tail -2 out.txt)"
  fi
  cd "$WORK"
done

# the member run as the last lines say is placed as a job of its own, with no batch of its own
cd two_orbits
mkdir binA && mv binA.setup binA/ && cd binA
run binA
check '[ $rc -eq 0 ]' "member: status 0"
check '[ -s binA_00000.tmp ] && [ -s binA.in ]' "member: its dump and .in written"
check '! ls binA?.setup > /dev/null 2>&1' "member: no batch of its own"
cd "$WORK"
finish
