#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. Idempotent:
# apt-get runs only when something is missing. Packages given as arguments
# are wanted as well (scripts/package.sh adds what packing needs).
set -euo pipefail
pkgs=(build-essential make cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
      libbenchmark-dev qt6-base-dev qt6-serialport-dev libgl-dev xvfb xauth
      libqt6sql6-sqlite libqt6sql6-psql postgresql poppler-utils fonts-ipafont-gothic "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
