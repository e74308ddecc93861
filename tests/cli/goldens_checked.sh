#!/usr/bin/env bash
# The golden files under tests/data, which the tool wrote, against the option-line layout and
# the writers' number rules, and the default disc's summary against the disc formulas, all
# formed again without the tool (tests/data/check_goldens.py).
source "$(dirname "$0")/common.bash"
check 'python3 "$SRC/tests/data/check_goldens.py" > check.txt 2>&1' "goldens agree with their independent derivation"
cat check.txt
finish
