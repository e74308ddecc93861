#!/usr/bin/env bash
# The messages a user acts on, through the real binary, one table of cases: a stop caused by a
# value names the key(s), the value as typed, the file and the line on standard error, with
# status 1 and no output written; the particle checker's warnings and the warnings about the
# job's values are on standard error too; the run that leaves its .setup as it was says so.
# Each expected line number is taken from the fixture as edited, never from a run.
source "$(dirname "$0")/common.bash"

sed 's/=     1000000 /=        2000 /' "$SRC/tests/data/setupfile/single_star.setup" > good.setup
check 'grep -q "^ *np =        2000 " good.setup' "fixture: np = 2000"
# the text $1 with each @KEY@ replaced by the line of KEY in the file as typed (its last line when
# given twice) and each @KEY^@ by its first line
lines_in() {
  local t=$1 key n
  while [[ $t =~ @([A-Za-z_0-9]+)(\^?)@ ]]; do
    key=${BASH_REMATCH[1]}
    if [ -n "${BASH_REMATCH[2]}" ]; then
      n=$(grep -n "^ *$key = " typed.setup | head -1 | cut -d: -f1)
    else
      n=$(grep -n "^ *$key = " typed.setup | tail -1 | cut -d: -f1)
    fi
    t=${t//"${BASH_REMATCH[0]}"/$n}
  done
  printf '%s' "$t"
}

# the other fixtures, with the same particle count
for f in bound_binary_three_discs flyby triple planets; do
  sed 's/=     1000000 /=        2000 /' "$SRC/tests/data/setupfile/$f.setup" > "$f.setup"
done

# Each case: a name (fixture/name for a fixture other than good.setup), a sed script applied to
# the fixture, the status, the files the run must
# leave beside job.setup ("none", or a list), then the texts standard error must hold, each
# with @KEY@ standing for the line of KEY in the edited file.
cases=(
  "aspect_ratio|s/^ *H_R = .*/ H_R = 5/|1|none|H_R = 5 in job.setup line @H_R@|pindex = 1.000 in job.setup line @pindex@|qindex = 0.250 in job.setup line @qindex@"
  "far_outer_radius|s/^ *R_out = .*/ R_out = 1e25/|1|none|at R = 0.10000E+26: (1.5 + pindex + qindex)|qindex = 0.250 in job.setup line @qindex@, R_out = 1e25 in job.setup line @R_out@, R_ref = 1.000 in job.setup line @R_ref@"
  "negative_q|s/^ *qindex = .*/ qindex = -0.5/|1|none|qindex = -0.5 in job.setup line @qindex@|H_R = 0.050 in job.setup line @H_R@"
  "no_particles|s/^ *np = .*/ np = 0/|1|job.setup.new|ERROR: np = 0 too small [1:] in job.setup line @np@"
  "massless_star|s/^ *m1 = .*/ m1 = 0/|1|job.setup.new|ERROR: m1 = 0.0000 must be positive in job.setup line @m1@"
  "inner_radius|s/^ *R_in = .*/ R_in = 200/|1|job.setup.new|R_in = 200.00 must be smaller than R_out = 150.00 (R_in in job.setup line @R_in@, R_out in job.setup line @R_out@)"
  "orbit_count|s/^ *norbits = .*/ norbits = -5/|1|job.setup.new|ERROR: norbits = -5 must not be negative in job.setup line @norbits@"
  "dump_interval|s/^ *deltat = .*/ deltat = 0/|1|job.setup.new|ERROR: deltat = 0.0000 must be positive in job.setup line @deltat@"
  "unknown_unit|s/^ *dist_unit = .*/ dist_unit = AU/|1|job.setup.new|length unit not recognised: dist_unit = AU in job.setup line @dist_unit@|the unit names are au, cm, centimeters, centimetres, g, grams, km,"
  "no_accretion_radius|s/^ *accr1 = .*/ accr1 = 0/|1|job.setup.new|ERROR: accr1 = 0.0000 must be positive for a sink in job.setup line @accr1@"
  "planet_in_star|s/^ *setplanets = .*/ setplanets = 1\n nplanets = 1\n mplanet1 = 1.0\n rplanet1 = 0.5\n inclplanet1 = 0.0\n accrplanet1 = 0.25/|0|job.discparams job.in job_00000.tmp|within each others accretion radii: sep =  0.50000000000000000 "
  "key_twice|s/^ *R_out = .*/&\n R_out = 120/|0|job.discparams job.in job_00000.tmp|WARNING: key R_out is given twice in job.setup, on lines @R_out^@ and @R_out@: the value of line @R_out@ is used"
  "bound_binary_three_discs/massless_secondary|s/^ *m2 = .*/ m2 = 0/|1|job.setup.new|ERROR: m2 = 0.0000 must be positive in job.setup line @m2@"
  "flyby/massless_perturber|s/^ *m2 = .*/ m2 = 0/|1|job.setup.new|ERROR: m2 = 0.0000 must be positive in job.setup line @m2@"
  "triple/massless_pair|s/^ *m2 = .*/ m2 = 0/|1|job.setup.new|ERROR: m2 = 0.0000 must be positive in job.setup line @m2@"
  "triple/massless_tight_secondary|s/^ *q2 = .*/ q2 = 0/|1|job.setup.new|ERROR: q2 = 0.0000 must be positive in job.setup line @q2@"
  "planets/no_planet_accretion_radius|s/^ *accrplanet1 = .*/ accrplanet1 = 0/|1|job.setup.new|ERROR: accrplanet1 = 0.0000 must be positive for a sink in job.setup line @accrplanet1@"
  "heavy_disc|s/^ *isetgas = .*/ isetgas = 3/;s/^ *disc_m = .*/ sig_ref = 10/;s/^ *ismoothgas = .*/ ismoothgas = F/|0|job.discparams job.in job_00000.tmp|is heavier than its central mass 1.000E+00 (sig_ref = 10 in job.setup line @sig_ref@"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name script want_rc want_files texts <<< "$c"
  fixture=good
  [[ $name == */* ]] && fixture=${name%%/*} && name=${name#*/}
  mkdir "$name" && cd "$name"
  sed "$script" "../$fixture.setup" > job.setup
  cp job.setup typed.setup
  run job
  check '[ "$rc" = "$want_rc" ]' "$name: status $rc, expected $want_rc"
  have=$(ls | grep -v '^\(out\|err\).txt$\|^job.setup$\|^typed.setup$' | sort | tr '\n' ' ')
  [ "$want_files" = none ] && want_files=""
  want=$(printf '%s\n' $want_files | grep . | sort | tr '\n' ' ')
  check '[ "$have" = "$want" ]' "$name: files [$have], expected [$want]"
  [ "$want_files" = job.setup.new ] && check 'cmp -s job.setup typed.setup' "$name: job.setup left as typed"
  IFS='|' read -r -a want_texts <<< "$texts"
  for t in "${want_texts[@]}"; do
    t=$(lines_in "$t")
    check 'grep -qF -- "$t" err.txt' "$name: standard error holds: $t
it was:
$(cat err.txt)"
  done
  cd "$WORK"
done

# a run that reads its .setup back unchanged says it left the file as it was
mkdir unchanged && cd unchanged
cp ../good.setup job.setup
run job
run job
check '[ $rc -eq 0 ]' "unchanged: status 0"
check 'grep -qxF " setup options file job.setup left as it was (no value changed)" out.txt' "unchanged: said so"
check '! grep -q "writing setup options file" out.txt' "unchanged: no 'writing' line"
cmp -s job.setup ../good.setup || fail "unchanged: the file is the fixture"
cd "$WORK"

# --version: the version line of the usage text, status 0, nothing else
mkdir version && cd version
run --version
check '[ $rc -eq 0 ]' "--version: status 0"
check '[ "$(cat out.txt)" = "$(grep -o "^ corvanesetup: disc set-up of the corvane SPH code, version [0-9.]*$" out.txt)" ]' \
  "--version: the one version line"
check '[ "$(wc -l < out.txt)" -eq 1 ] && [ ! -s err.txt ]' "--version: one line, nothing on standard error"
check '[ "$(ls | sort | tr "\n" " ")" = "err.txt out.txt " ]' "--version: nothing written"
cd "$WORK"

# memory that cannot be had: the coincident-particle check's radius order of 1237 records of
# 16 bytes (a size no other array of the run has) is refused by a preloaded operator new. A
# binary built with a sanitizer carries its own operator new, which no preloaded one replaces:
# there the case cannot be made.
if ! grep -qaE '__(a|t)san_init' "$BIN"; then
  mkdir oom && cd oom
  sed 's/^ *np = .*/ np = 1237/' ../good.setup > job.setup
  FAIL_NEW_BYTES=19792 LD_PRELOAD="$(dirname "$3")/libfail_new.so" run job
  check '[ $rc -eq 1 ]' "out of memory: status 1"
  check 'grep -qxF " FATAL ERROR! check_setup: cannot allocate 19792 bytes for the radius order of the coincident-particle check (out of memory)" err.txt' \
    "out of memory: what and how large on standard error, was: $(cat err.txt)"
  check '[ "$(ls | sort | tr "\n" " ")" = "err.txt job.setup out.txt " ]' "out of memory: nothing written"
  cd "$WORK"
fi
finish
