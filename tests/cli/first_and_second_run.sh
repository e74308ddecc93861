#!/usr/bin/env bash
# First run answers the questions and writes only the .setup; the second run places the disc
# and writes the dump, the .discparams and the .in; an existing .in option survives.
source "$(dirname "$0")/common.bash"

printf '\n%.0s' $(seq 1 40) > answers.txt
STDIN=answers.txt run mysim
check '[ $rc -eq 0 ]' "first run exits 0"
check 'cmp -s mysim.setup "$SRC/tests/data/setupfile/single_star.setup"' "default answers give the default .setup"
check '[ "$(ls)" = "$(printf "answers.txt\nerr.txt\nmysim.setup\nout.txt")" ]' "first run writes only mysim.setup"
check 'grep -q "please edit mysim.setup" out.txt' "edit hint"

sed -i 's/=     1000000 /=       20000 /' mysim.setup
cp mysim.setup before.setup
ino_before=$(stat -c %i mysim.setup)
run mysim
check '[ $rc -eq 0 ]' "second run exits 0"
check '[ -s mysim_00000.tmp ] && [ -s mysim.in ] && [ -s mysim.discparams ]' "dump, .in and .discparams written"
check 'cmp -s mysim.setup before.setup' "rewriting the .setup leaves it unchanged"
check '[ "$(stat -c %i mysim.setup)" = "$ino_before" ]' "a .setup read back unchanged is not written again"
check 'grep -q "Particle setup OK" out.txt' "checker passes"
check 'grep -q " ./corvane mysim.in" out.txt' "start command"
check 'grep -q "^ *dumpfile = *mysim_00000.tmp" mysim.in' ".in names the dump"

# an option changed in the .in file survives the next set-up
sed -i 's/^\( *C_cour = \).*\(!.*\)$/\1     0.200    \2/' mysim.in
check 'grep -q "C_cour = *0.200" mysim.in' "edited the Courant number"
run mysim
check '[ $rc -eq 0 ]' "third run exits 0"
check 'grep -q "C_cour = *0.200" mysim.in' "edited option survives"
finish
