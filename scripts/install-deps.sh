#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, when they are missing:
#   bash scripts/install-deps.sh           everything: the program, the tests and benchmarks
#                                          (python3 runs the mutation script and the checks of
#                                          the golden files)
#   bash scripts/install-deps.sh --build   only what building the program needs
set -euo pipefail
pkgs=(g++ cmake make libfmt-dev)
if [ "${1:-}" != --build ]; then
  pkgs+=(libgtest-dev gfortran clang-14 libomp-14-dev libnanoflann-dev python3)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
