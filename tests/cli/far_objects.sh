#!/usr/bin/env bash
# A flyby started so far out that the 8-byte reals there cannot tell particles a smoothing
# length apart is refused before anything is written, naming the keys that put it there; the
# same job at its usual distance is placed. The bound is the spacing of the reals at the
# largest distance, x 2^-52, against a thousandth of the smallest smoothing length.
source "$(dirname "$0")/common.bash"

# the flyby job: the reader's completion of a file that chooses a flyby with a circumprimary
# disc, taken with its mv, then 2000 particles
printf ' np = 2000\n icentral = 1\n nsinks = 2\n ibinary = 1\n use_primarydisc = T\n' > job.setup
run job
check '[ $rc -eq 1 ] && [ -f job.setup.new ]' "fixture: the completed flyby file"
mv job.setup.new job.setup
check 'grep -q "^ *flyby_d = " job.setup && grep -q "^ *R_inprimary = " job.setup' "fixture: a flyby with its disc"
cp job.setup flyby.setup

# Each case: flyby_d, the status, the reason of a refusal, which names flyby_a and flyby_d with
# their lines; at 1e308 the start (200 x 1e308) is beyond the largest real.
for c in "10 0" "1e23 1 cannot be resolved" "1e300 1 cannot be resolved" "1e308 1 cannot be placed"; do
  read -r d want_rc reason <<< "$c"
  mkdir "d$d" && cd "d$d"
  sed "s/^ *flyby_d = .*/ flyby_d = $d/" ../flyby.setup > job.setup
  la=$(grep -n "^ *flyby_a = " job.setup | cut -d: -f1)
  ld=$(grep -n "^ *flyby_d = " job.setup | cut -d: -f1)
  run job
  check '[ $rc -eq $want_rc ]' "flyby_d = $d: status $rc, expected $want_rc"
  if [ "$want_rc" = 1 ]; then
    check 'grep -qF "the particles $reason (flyby_a = 200. in job.setup line $la, flyby_d = $d in job.setup line $ld)" err.txt' \
      "flyby_d = $d: the keys named on standard error: $(cat err.txt)"
    check '! ls job.in job_00000.tmp job-primary.discparams job.discparams > /dev/null 2>&1' "flyby_d = $d: nothing written"
  else
    check '[ -s job_00000.tmp ] && [ -s job.in ]' "flyby_d = $d: placed"
  fi
  cd "$WORK"
done
finish
