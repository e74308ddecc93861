#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool on a shipped example job:
#   bash scripts/run-example.sh [disc|circumbinary|planets]
# The job runs in run/<name>/, which then holds the .setup, the dump <name>_00000.tmp,
# the .discparams summary and the runtime input file <name>.in.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-disc}
[ -f "examples/$name.setup" ] || { echo "no example examples/$name.setup" >&2; exit 1; }
bash scripts/install-deps.sh --build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target corvanesetup
mkdir -p "run/$name"
cp "examples/$name.setup" "run/$name/"
cd "run/$name"
../../build/bin/corvanesetup "$name"
