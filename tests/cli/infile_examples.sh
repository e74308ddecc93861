#!/usr/bin/env bash
# The .in file that the set-up writes for the shipped examples and for each external potential
# (a point mass, a binary with and without a planet surface, a spinning black hole): every line
# as in the committed file, the first (the date of writing) aside; a second set-up that reads
# the file back writes it again unchanged. The committed files were checked against the
# option-line layout and the writers' number rules (tests/data/check_goldens.py, run as
# cli.goldens_checked).
source "$(dirname "$0")/common.bash"

GOLDEN="$SRC/tests/data/infile/examples"
date_line='^# Runtime options file for Corvane, written [0-3][0-9]/[01][0-9]/[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]$'
for name in disc circumbinary planets pot1 pot2 pot2s pot3; do
  setup="$SRC/examples/$name.setup"
  [ -f "$setup" ] || setup="$GOLDEN/$name.setup"
  mkdir "$name"
  # fewer particles: the options do not depend on the count beyond the viscosity parameter
  sed -E 's/^( *np = +)[0-9]+/\1 2000/' "$setup" > "$name/job.setup"
  (cd "$name" && run job && echo "$rc" > rc.txt)
  check '[ "$(cat $name/rc.txt)" = 0 ]' "$name: set-up exits 0"
  check 'head -1 "$name/job.in" | grep -Eq "$date_line"' "$name: date line"
  tail -n +2 "$name/job.in" > "$name/first.in"
  if [ -n "${CORVANE_UPDATE_GOLDEN:-}" ]; then cp "$name/first.in" "$GOLDEN/$name.in"; fi
  check 'cmp -s "$name/first.in" "$GOLDEN/$name.in"' "$name: .in as committed"
  (cd "$name" && run job && echo "$rc" > rc.txt)
  check '[ "$(cat $name/rc.txt)" = 0 ]' "$name: second set-up exits 0"
  check 'tail -n +2 "$name/job.in" | cmp -s - "$name/first.in"' "$name: read back and written again unchanged"
done
finish
