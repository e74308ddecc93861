#!/usr/bin/env bash
# Inputs that never end (a device, a pipe that is always written) are refused with a message
# and status 1: a file that is not a regular one is refused at its open, and the readers take
# no line beyond their capacity and no file beyond their limit.
source "$(dirname "$0")/common.bash"

# the tool under a time limit: a reader that did not stop would show as status 124
trun() { timeout 60 "$BIN" "$@" > out.txt 2> err.txt < "${STDIN:-/dev/null}"; rc=$?; }

small_job base

# a .in that is a link to /dev/zero: one line without end
cp base.setup zero.setup
ln -s /dev/zero zero.in
trun zero
check '[ $rc -eq 1 ]' "/dev/zero .in: status 1 (got $rc)"
check 'grep -q "input file zero.in cannot be opened: not a regular file" out.txt' "/dev/zero .in: message"
check '[ ! -e zero_00000.tmp ]' "/dev/zero .in: no dump"

# a .setup that is a pipe always written: short lines without end
mkfifo pipe.setup
yes 'np = 1000' > pipe.setup 2> /dev/null &
writer=$!
trun pipe
kill "$writer" 2> /dev/null
wait "$writer" 2> /dev/null
check '[ $rc -eq 1 ]' "endless .setup: status 1 (got $rc)"
check 'grep -q "cannot read pipe.setup: not a regular file" err.txt' "endless .setup: message"
check '[ ! -e pipe_00000.tmp ] && [ ! -e pipe.in ]' "endless .setup: no dump and no .in"

# a .setup that is an ordinary file, but longer than an option file can be
yes 'np = 1000' 2> /dev/null | head -c 2000000 > big.setup
trun big
check '[ $rc -eq 1 ]' "long .setup: status 1 (got $rc)"
check 'grep -q "file longer than 1048576 bytes at line [0-9]* of big.setup" out.txt' "long .setup: message"
check '[ ! -e big_00000.tmp ] && [ ! -e big.in ]' "long .setup: no dump and no .in"

# orbits.dat as a link to /dev/zero: no set-up file of the batch is written
cp base.setup orb.setup
ln -s /dev/zero orbits.dat
trun orb
check '[ $rc -eq 1 ]' "/dev/zero orbits.dat: status 1 (got $rc)"
check 'grep -q "cannot open orbits.dat" err.txt' "/dev/zero orbits.dat: message"
check '[ ! -e orbA.setup ]' "/dev/zero orbits.dat: no batch file"
rm -f orbits.dat

# answers to the questions from /dev/zero
STDIN=/dev/zero trun asked
check '[ $rc -eq 1 ]' "/dev/zero answers: status 1 (got $rc)"
check 'grep -q "answer line longer than 4096 characters" out.txt' "/dev/zero answers: message"
finish
