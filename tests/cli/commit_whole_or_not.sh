#!/usr/bin/env bash
# The outputs of a run (the dump, the .discparams, the .in and the rewritten .setup) replace
# the earlier ones as one set or not at all: when one of them cannot be put in place, or an
# earlier one is read-only, the run ends with status 1 and every earlier file as it was. An
# output that is a symbolic link is replaced through it, and the link stays.
source "$(dirname "$0")/common.bash"
HOOK=$3
FAULT=$4
preload() { LD_PRELOAD=$FAULT ASAN_OPTIONS=verify_asan_link_order=0 "$@"; }

earlier_set job

same_set() {
  for f in $set_files; do check "cmp -s $f previous/$f" "$1: the earlier $f"; done
  check '[ -z "$(ls -A | grep "^\.")" ]' "$1: no temporary or kept file left"
  check '! grep -q "written to file\|written successfully" out.txt' "$1: no file said to be written"
  check '! grep -q "To start the calculation" out.txt' "$1: no start command"
}

# a rename that fails: the first of the set, one in the middle and the last
for f in $set_files; do
  FAULT_RENAME_TO=$f FAULT_RENAME_DO=fail preload "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?
  check '[ $rc -eq 1 ]' "rename onto $f fails: status 1, got $rc"
  check 'grep -q "could not put .* in place: Operation not permitted" err.txt' "rename onto $f fails: the reason"
  same_set "rename onto $f fails"
done

# a rename that fails, and the put-back of the files renamed before it fails too (a file
# system turned read-only): no earlier file is lost, each stays under the hidden name given
FAULT_RENAME_TO=job.in FAULT_RENAME_DO=fail FAULT_RENAME_FROM=.kept. preload "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?
check '[ $rc -eq 1 ]' "put-back fails: status 1, got $rc"
check 'cmp -s job.in previous/job.in' "put-back fails: the earlier job.in, never replaced"
for f in job.setup job_00000.tmp job.discparams; do
  kept=$(sed -n "s/.*the earlier $f could not be put back (Input\/output error) and is kept as \([^ ;]*\).*/\1/p" err.txt)
  check '[ -n "$kept" ] && cmp -s "$kept" previous/$f' "put-back fails: the earlier $f kept under the name given ($kept)"
  [ -n "$kept" ] && rm -f "$kept"
  cp -p previous/$f $f
done
check '[ -z "$(ls -A | grep "^\.")" ]' "put-back fails: no other hidden file left"

# an earlier output the user made read-only is not replaced, and is named
for f in job_00000.tmp job.discparams job.in; do
  chmod 444 "$f"
  run job
  chmod 644 "$f"
  check '[ $rc -eq 1 ]' "read-only $f: status 1, got $rc"
  check "grep -q '$f.*Permission denied' err.txt" "read-only $f: named with the reason"
  same_set "read-only $f"
done

# the run that can put its set in place does, with the "written" lines after the commit
run job
check '[ $rc -eq 0 ] && grep -q "^ *n = *3000 " job.discparams && ! grep -q "a note of the user" job.setup' \
  "unhindered run: the new set"
check 'grep -q "full dump written to file job_00000.tmp" out.txt && grep -q "input file job.in written successfully" out.txt' \
  "unhindered run: the written lines"

# Outputs that are symbolic links: one to a file in another folder that does not exist yet,
# one to an existing file. The files go to the link's target, written whole there.
mkdir store
ln -s store/dump.bin job_00000.tmp.link
rm job_00000.tmp
ln -s job_00000.tmp.link job_00000.tmp   # a chain of two links, the last naming nothing yet
cp job.in store/job.in && rm job.in && ln -s store/job.in job.in
# a signal while the dump is flushed leaves no dump under its target's name
RAISE_AT_FSYNC_OF=dump.bin RAISE_SIGNAL=15 LD_PRELOAD=$HOOK ASAN_OPTIONS=verify_asan_link_order=0 \
  "$BIN" job > out.txt 2> err.txt < /dev/null; rc=$?
check '[ $rc -eq 143 ] && [ ! -e store/dump.bin ] && [ -z "$(ls -A store | grep "^\.")" ]' \
  "signal through a link: no dump, no temporary in the target's folder (status $rc)"
cp store/job.in in.before
run job
check '[ $rc -eq 0 ]' "through links: status 0, got $rc"
check '[ -L job_00000.tmp ] && [ -L job_00000.tmp.link ] && [ -L job.in ]' "through links: the links stay"
check '[ -f store/dump.bin ] && [ ! -L store/dump.bin ] && [ "$(stat -c %s store/dump.bin)" -gt 100000 ]' \
  "through links: the dump is the target, whole"
check 'grep -q "^ *dumpfile *= *job_00000.tmp " store/job.in && [ -f store/job.in ] && ! [ -L store/job.in ]' \
  "through links: the .in replaced at its target"
check '[ -z "$(ls -A store | grep "^\.")" ] && [ -z "$(ls -A | grep "^\.")" ]' "through links: no temporary left"

# A batch of orbits that fails part-way leaves no part of the batch: the next run writes it.
mkdir batch && cd batch
for k in $(seq 1 13); do echo "$k. 0. 0. 0. 0. 180." >> orbits.dat; done
FAULT_RENAME_TO=binM.setup FAULT_RENAME_DO=fail preload "$BIN" bin > out.txt 2> err.txt < /dev/null; rc=$?
check '[ $rc -eq 1 ]' "batch failing at its 13th file: status 1, got $rc"
check '[ -z "$(ls -A | grep -v "^orbits.dat$\|^out.txt$\|^err.txt$")" ]' "batch failing at its 13th file: no file of it left"
run bin
check '[ $rc -eq 0 ] && [ -f binA.setup ] && [ -f binM.setup ] && [ ! -e binN.setup ]' "the next run writes the batch"
finish
