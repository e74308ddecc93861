#!/usr/bin/env bash
# Installs the library of a configured build into a temporary prefix, builds this example
# against the installed package, makes a small disc set-up (3,000 particles around one sink)
# with the built set-up tool and steps its dump, then checks the conservation laws on what
# the example prints: the total mass (gas and sinks) to round-off (1e-14 of itself), and the
# linear momentum, which the leapfrog with pairwise sink-gas forces and momentum-conserving
# accretion keeps to round-off of the momentum scale (1e-13 of the total mass times the
# orbital speed at the inner radius, which is 1 in code units).
#   bash examples/library/check.sh <build directory> [nsteps]
set -euo pipefail
build=$(cd "$1" && pwd)
nsteps=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$here" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" >/dev/null
mkdir "$work/run"
cp "$here/small_disc.setup" "$work/run/"
cd "$work/run"
"$work/prefix/bin/corvanesetup" small_disc >setup.log
"$work/build/step_dump" small_disc.in "$nsteps" >step.log
# the rows of the example: step, time, mass, px, py, pz, angular momentum, energy
awk -v nsteps="$nsteps" '
  NF == 8 && $1 ~ /^[0-9]+$/ {
    n++
    for (k = 2; k <= 8; k++) {
      if ($k !~ /^[-+]?[0-9]\.[0-9]+e[-+][0-9]+$/) { printf "step %d: column %d is %s\n", $1, k, $k; bad = 1 }
    }
    if (n == 1) { m0 = $3; px0 = $4; py0 = $5; pz0 = $6; next }
    dm = $3 - m0; if (dm < 0) dm = -dm
    if (dm > 1e-14 * m0) { printf "step %d: mass %s differs from %s\n", $1, $3, m0; bad = 1 }
    dp = sqrt(($4 - px0)^2 + ($5 - py0)^2 + ($6 - pz0)^2)
    if (dp > 1e-13 * m0) { printf "step %d: momentum changed by %g\n", $1, dp; bad = 1 }
  }
  END {
    if (n != nsteps + 1) { printf "%d rows of conserved quantities, expected %d\n", n, nsteps + 1; bad = 1 }
    if (bad) exit 1
    printf "library example: %d steps, mass and momentum conserved\n", nsteps
  }' step.log || { tail -n 20 step.log >&2; exit 1; }
