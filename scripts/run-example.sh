#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool on a shipped example job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target corvanesetup
./build/bin/corvanesetup
