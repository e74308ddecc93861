#!/usr/bin/env bash
# Idle worker threads sleep between parallel regions: with more than one thread and no wait
# policy of the user's, the tool runs with a spin count of 0; a policy the user sets is kept.
source "$(dirname "$0")/common.bash"

# the spin count of the OpenMP runtime that runs the tool in the end (the last one reported)
spincount() { OMP_DISPLAY_ENV=verbose "$BIN" 2>&1 > /dev/null | sed -n "s/^ *GOMP_SPINCOUNT = '\([0-9]*\)'.*/\1/p" | tail -1; }

[ -n "$(spincount)" ] || skip "the OpenMP runtime reports no spin count: nothing to check with it"
check '[ "$(OMP_NUM_THREADS=4 spincount)" = 0 ]' "4 threads wait passively"
check '[ "$(unset OMP_NUM_THREADS; spincount)" = 0 ]' "the default thread count waits passively"
check '[ "$(OMP_NUM_THREADS=4 GOMP_SPINCOUNT=1234 spincount)" = 1234 ]' "the user's spin count is kept"
check '[ "$(OMP_NUM_THREADS=4 OMP_WAIT_POLICY=active spincount)" != 0 ]' "the user's active policy is kept"
# with threads bound to places, the restarted tool keeps every place of the first start, not
# only the one processor the runtime had bound the starting thread to
places() { OMP_NUM_THREADS=4 OMP_PROC_BIND=true OMP_PLACES=threads OMP_DISPLAY_ENV=true "$BIN" 2>&1 > /dev/null |
  sed -n "s/^ *OMP_PLACES = //p"; }
first=$(places | head -1)
check '[ -n "$first" ] && [ "$(places | tail -1)" = "$first" ]' "bound threads keep every place after the restart: $first"
# a restarted run behaves as any other: the usage text, status 0
OMP_NUM_THREADS=4 run
check '[ $rc -eq 0 ] && grep -q "Usage: corvanesetup fileprefix" out.txt' "usage after the restart"
finish
