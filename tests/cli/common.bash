# Shared by the command-line tests: $1 is the corvanesetup binary, $2 the source tree.
set -u
BIN=$1
SRC=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
check() { if eval "$1"; then :; else fail "$2"; fi; }
# run the tool, keeping its output in out.txt and its status in $rc
run() { "$BIN" "$@" > out.txt 2> err.txt < "${STDIN:-/dev/null}"; rc=$?; }
# a small default job: the default answers, with fewer particles
small_job() {
  STDIN=/dev/null
  printf '\n%.0s' $(seq 1 40) > answers.txt
  STDIN=answers.txt run "$1"
  sed -i 's/=     1000000 /=       20000 /' "$1.setup"
}
# ends the script: status 1 when a check failed, 0 otherwise
# A first run of a small job writes its set of outputs, then the .setup asks for another disc
# and carries a note of the user's that a rewrite drops, so that every file of the next run's
# set differs; the earlier set is copied to previous/ and named in set_files.
earlier_set() {
  small_job "$1"
  sed -i 's/=       20000 /=        2000 /' "$1.setup"
  run "$1"
  check '[ $rc -eq 0 ]' "first run writes the set"
  sed -i 's/=        2000 /=        3000 /' "$1.setup"
  echo "# a note of the user's, which a rewrite drops" >> "$1.setup"
  set_files="$1_00000.tmp $1.discparams $1.in $1.setup"
  mkdir previous
  for f in $set_files; do cp -p "$f" previous/; done
}

finish() { if [ "$fails" -ne 0 ]; then echo "$fails check(s) failed"; exit 1; fi; echo "all checks passed"; exit 0; }
# ends the script as skipped (ctest reports the status 77 as a skip)
skip() { echo "skipped: $*"; exit 77; }
