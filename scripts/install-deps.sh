#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, when they are missing (python3 runs the
# mutation script and the independent checks of the golden files).
set -euo pipefail
pkgs=(g++ cmake make libfmt-dev libgtest-dev gfortran clang-14 libomp-14-dev libnanoflann-dev python3)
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
