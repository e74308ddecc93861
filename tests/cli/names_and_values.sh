#!/usr/bin/env bash
# The job the user named runs, and nothing the user typed is lost: the job prefix, a .setup read
# with errors and the completed file taken with the printed mv, a misspelt key of an existing
# .in, and the messages, which say on standard error what to correct and where. Every case
# checks the status, the messages and every file of its directory byte for byte; the expected
# files are built from the option-line layout and from the inputs, never from a run's output.
source "$(dirname "$0")/common.bash"

# An option line with a text value, as the option-line writers lay it out: the key
# right-aligned in 20 columns, " = ", the text right-aligned in 11 columns and four blanks, or
# (longer than ten characters) one blank, the text and three blanks; then "! " and the
# description. Integers and logicals take the same columns as a short text.
optline() {
  if [ ${#2} -le 10 ]; then
    printf '%20s = %11s    ! %s\n' "$1" "$2" "$3"
  else
    printf '%20s =  %s   ! %s\n' "$1" "$2" "$3"
  fi
}
# the default single-star file (its layout is checked against the writer elsewhere), with
# 2000 particles
sed 's/=     1000000 /=        2000 /' "$SRC/tests/data/setupfile/single_star.setup" > good.setup
check 'grep -qx "$(optline np 2000 "number of gas particles")" good.setup' "fixture: np = 2000"
# replaces the line of key $1 in file $2 by the text $3, in place
put_line() { sed -i "s|^ *$1 = .*|$3|" "$2"; }
kept_heading="# kept from job.setup: keys the choices above do not use"

# Each case runs in a directory of its own. expected/ holds every file the directory must
# hold afterwards; out.txt and err.txt are the run's standard output and standard error.
newcase() {
  cd "$WORK" && rm -rf "c_$1" && mkdir -p "c_$1/expected" && cd "c_$1"
  label=$1
}
same_files() {
  local have want f
  have=$(find . -path ./expected -prune -o -type f ! -name out.txt ! -name err.txt -print | sort | tr '\n' ' ')
  want=$(cd expected && find . -type f | sort | tr '\n' ' ')
  check '[ "$have" = "$want" ]' "$label: the files are [$have], expected [$want]"
  for f in $want; do check 'cmp -s "$f" "expected/$f"' "$label: $f byte for byte"; done
}
# standard error holds exactly the lines given
stderr_is() {
  want_err=$1
  check '[ "$(cat err.txt)" = "$want_err" ]' "$label: standard error is
$want_err
but was
$(cat err.txt)"
}

# --- the usage text: --help and -h as without an argument, on standard output, status 0
newcase usage
run
cp out.txt plain.txt
for a in --help -h; do
  run "$a"
  check '[ $rc -eq 0 ]' "$a: status 0"
  check 'cmp -s out.txt plain.txt' "$a: the usage text"
  check '[ ! -s err.txt ]' "$a: nothing on standard error"
done
check 'sed -n 1p out.txt | grep -q "^ corvanesetup: disc set-up of the corvane SPH code, version "' "usage: banner"
check '[ "$(sed -n 2,5p out.txt)" = "$(printf "\n Usage: corvanesetup fileprefix [second] [nprocsfake]\n\n e.g. \"corvanesetup mysim\"")" ]' \
  "usage: the arguments in the order they are read"
rm plain.txt
same_files

# --- a prefix longer than the 120 characters the names hold is refused, not cut
newcase long_prefix
d=$(printf 'd%.0s' $(seq 1 113))
mkdir "$d" "expected/$d"
for j in alpha01 alpha02; do cp ../good.setup "$d/$j.setup" && cp ../good.setup "expected/$d/$j.setup"; done
run "$d/alpha01"
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " Error: the file prefix is 121 characters long, more than the 120 that file names hold: use a shorter name or run in the job's directory"
same_files
# 120 characters fit: the job runs under its whole name
newcase prefix_of_120
d=$(printf 'd%.0s' $(seq 1 112))
mkdir "$d"
cp ../good.setup "$d/alpha01.setup"
run "$d/alpha01"
check '[ $rc -eq 0 ]' "$label: status 0"
for s in .setup .in _00000.tmp .discparams; do check '[ -s "$d/alpha01$s" ]' "$label: $d/alpha01$s written"; done
check 'cmp -s "$d/alpha01.setup" ../good.setup' "$label: the .setup written back as read"
check 'grep -qxF "$(optline logfile "$d/alpha0101.log" "file to which output is directed")" "$d/alpha01.in"' \
  "$label: the log name of the whole prefix"
check 'grep -qxF "$(optline dumpfile "$d/alpha01_00000.tmp" "dump file to start from")" "$d/alpha01.in"' \
  "$label: the dump name of the whole prefix"
check '[ "$(find . -path ./expected -prune -o -type f -print | grep -vc "/$d/\|out.txt\|err.txt")" -eq 0 ]' \
  "$label: nothing written outside the job's directory"

# --- ".in" inside a prefix is part of it: two jobs, two sets of files, in their own directory
newcase dot_in_inside
cp ../good.setup disc.incl30.setup
sed 's/^\( *R_out = \)       150\. /\1       160. /' ../good.setup > disc.incl60.setup
check '! cmp -s disc.incl30.setup disc.incl60.setup' "$label: fixture: the jobs differ"
mkdir runs.inner
cp ../good.setup runs.inner/job.setup
for j in disc.incl30 disc.incl60 runs.inner/job disc.incl30; do
  cp "$j.setup" "$j.typed"
  run "$j"
  check '[ $rc -eq 0 ]' "$label: $j: status 0"
  check 'cmp -s "$j.setup" "$j.typed"' "$label: $j: its own .setup read and written back"
  for s in .in _00000.tmp .discparams; do check '[ -s "$j$s" ]' "$label: $j$s written"; done
  check 'grep -qxF "$(optline logfile "${j}01.log" "file to which output is directed")" "$j.in"' "$label: $j: log name"
  check 'grep -qxF "$(optline dumpfile "${j}_00000.tmp" "dump file to start from")" "$j.in"' "$label: $j: dump name"
  rm "$j.typed"
done
check '! cmp -s disc.incl30_00000.tmp disc.incl60_00000.tmp' "$label: each job its own dump"
check '[ "$(ls | grep -v "^disc\.incl[36]0" | sort | tr "\n" " ")" = "err.txt expected out.txt runs.inner " ]' \
  "$label: no file of a job 'disc' or 'runs'"

# --- a choice out of range (nsinks = 7): the .new keeps it as typed and keeps the blocks the
# file had; after the printed mv the next run points at it again, and once corrected the
# user's R_out and disc_m are there
newcase choice_out_of_range
cp ../good.setup job.setup
put_line nsinks job.setup "nsinks = 7"
put_line R_out job.setup "R_out = 300"
put_line disc_m job.setup "disc_m = 0.010"
cp job.setup expected/job.setup
{
  sed -n '1,/^ *icentral = /p' ../good.setup
  optline nsinks 7 "number of sinks"
  printf '\n# options for multiple discs\n'
  optline use_global_iso F "globally isothermal or Farris et al. (2014)?"
  printf '\n'
  sed -n '/^# set planets/,/^ *setplanets = /p' ../good.setup
  printf '\n# timestepping\n'
  optline norbits 100 "maximum number of binary orbits"
  grep '^ *deltat = ' ../good.setup
  printf '\n%s\n' "$kept_heading"
  sed -n '/^# options for central star/,/^# set planets/p' job.setup | grep ' = '
} > expected/job.setup.new
run job
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " ERROR: nsinks = 7 too big [1:3] in job.setup line 12
  1 error(s) during read of setup file job.setup"
same_files
mv_line=$(grep -x "  mv job.setup.new job.setup" out.txt)
check '[ -n "$mv_line" ]' "$label: the mv hint"
eval "$mv_line"
cp expected/job.setup.new expected/job.setup
run job
check '[ $rc -eq 1 ]' "$label: after mv: status 1"
stderr_is " ERROR: nsinks = 7 too big [1:3] in job.setup line 12
  1 error(s) during read of setup file job.setup"
same_files
# corrected by hand: every value the user typed is in the rewritten file
put_line nsinks job.setup "nsinks = 1"
run job
check '[ $rc -eq 0 ]' "$label: corrected: status 0"
sed 's/^\( *R_out = \)       150\. /\1       300. /; s/^\( *disc_m = \)      0\.050 /\1      0.010 /' \
  ../good.setup > expected/job.setup
check '! cmp -s expected/job.setup ../good.setup' "$label: fixture: R_out and disc_m changed"
check 'cmp -s job.setup expected/job.setup' "$label: corrected: R_out = 300 and disc_m = 0.010 kept"

# --- a value that cannot be read (np = 2e4) stands in the .new as typed, the rest as written
newcase unreadable_value
cp ../good.setup job.setup
put_line np job.setup "np = 2e4"
cp job.setup expected/job.setup
sed "s|^ *np = .*|$(optline np 2e4 "number of gas particles")|" ../good.setup > expected/job.setup.new
msg=" ERROR: np = 2e4: cannot be read as an integer in job.setup line 4
  1 error(s) during read of setup file job.setup"
run job
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is "$msg"
same_files
eval "$(grep -x "  mv job.setup.new job.setup" out.txt)"
cp expected/job.setup.new expected/job.setup
run job
check '[ $rc -eq 1 ]' "$label: after mv: status 1"
stderr_is "$msg"
same_files

# --- a misspelt key: the default takes its place and the user's line is kept after the keys
newcase misspelt_key
cp ../good.setup job.setup
put_line R_out job.setup "R_outt = 300"
cp job.setup expected/job.setup
{ cat ../good.setup; printf '\n%s\nR_outt = 300\n' "$kept_heading"; } > expected/job.setup.new
run job
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " ERROR: R_out not found in job.setup
 ERROR: unknown key R_outt in job.setup line 25: no set-up uses it
  2 error(s) during read of setup file job.setup"
same_files

# --- a mass unit the table does not know: an error of the read, the user's file untouched
newcase unknown_mass_unit
{ echo "# my notes"; cat ../good.setup; } > job.setup
put_line mass_unit job.setup "mass_unit = solarmx"
cp job.setup expected/job.setup
sed "s|^ *mass_unit = .*|$(optline mass_unit solarmx "mass unit (e.g. solarm,jupiterm,earthm)")|" \
  ../good.setup > expected/job.setup.new
run job
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " ERROR: mass unit not recognised: mass_unit = solarmx in job.setup line 9
        the unit names are au, cm, centimeters, centimetres, g, grams, km, kilometers, kilometres, pc, parsec, kpc, kiloparsec, mpc, megaparsec, ly, lightyear, rsun, solarr, msun, solarm, earthm, mearth, jupiterm, mjup, mjupiter (a number may stand before one, as in 0.1pc)
  1 error(s) during read of setup file job.setup"
same_files

# --- standard output to a log: each error line, with its place, on standard error
newcase errors_on_stderr
cp ../good.setup job.setup
put_line np job.setup "np = many"
put_line posangl job.setup "posangl = 400"
cp job.setup expected/job.setup
sed "s|^ *np = .*|$(optline np many "number of gas particles")|; s|^ *posangl = .*|$(optline posangl 400 "position angle (deg)")|" \
  ../good.setup > expected/job.setup.new
"$BIN" job > job.log 2> err.txt < /dev/null
rc=$?
mv job.log out.txt
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " ERROR: np = many: cannot be read as an integer in job.setup line 4
 ERROR: posangl = 400 too big [0.000:360.0] in job.setup line 29
  2 error(s) during read of setup file job.setup"
same_files

# --- a .in that is a directory, an orbits.dat that cannot be opened, a .setup without an
# option line or that is a directory: each named with the reason
newcase unopenable_inputs
cp ../good.setup job.setup
cp ../good.setup expected/job.setup
mkdir job.in
run job
check '[ $rc -eq 1 ] && [ -d job.in ]' "$label: .in directory: status 1"
stderr_is " ERROR! Corvane: input file job.in cannot be opened: Is a directory"
same_files
rmdir job.in
mkdir orbits.dat
run job
check '[ $rc -eq 1 ]' "$label: orbits.dat directory: status 1"
stderr_is "
 FATAL ERROR! setup_disc: cannot open orbits.dat: Is a directory"
same_files
rmdir orbits.dat
echo "# nothing set yet" > job.setup
cp job.setup expected/job.setup
run job
check '[ $rc -eq 1 ]' "$label: empty .setup: status 1"
stderr_is "
 FATAL ERROR! setup_disc: cannot read job.setup: the file holds no option line (key = value)"
same_files
rm job.setup expected/job.setup
mkdir job.setup
run job
check '[ $rc -eq 1 ] && [ -d job.setup ]' "$label: .setup directory: status 1"
stderr_is "
 FATAL ERROR! setup_disc: cannot read job.setup: Is a directory"
same_files

# --- a misspelt key of an existing .in stops the run before anything is written; a value
# that cannot be read is named with its line
newcase unknown_in_key
cp ../good.setup job.setup
run job
check '[ $rc -eq 0 ] && [ -s job.in ]' "$label: first run"
sed -i 's/^ *C_cour = .*/C_courr = 0.200/' job.in
n=$(grep -n '^C_courr = ' job.in | cut -d: -f1)
check '[ -n "$n" ]' "$label: fixture: C_courr in job.in"
rm -rf expected && mkdir expected && cp job.* job_* expected/
run job
check '[ $rc -eq 1 ]' "$label: status 1"
stderr_is " ERROR! read_infile: unknown variable C_courr in input file job.in at line $n, value = 0.200

 FATAL ERROR! read_infile: 1 unknown variable(s) in input file job.in: correct or remove them (the file is left as it is)"
same_files
sed -i 's/^C_courr = .*/C_cour = abc/' job.in
cp job.in expected/job.in
run job
check '[ $rc -eq 1 ]' "$label: unreadable value: status 1"
stderr_is "
 FATAL ERROR! read_infile: error extracting C_cour from input file job.in at line $n, value = abc"
same_files
finish
