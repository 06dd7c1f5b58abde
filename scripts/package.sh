#!/usr/bin/env bash
# Builds the programs in release form into build-release/ (or $BUILD_DIR) and
# packs them as a Debian package into dist/ (or $DIST_DIR).
#   bash scripts/package.sh && sudo apt install ./dist/kv7300_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
# cpack's Debian generator needs dpkg-shlibdeps (dpkg-dev); the man pages are gzipped.
bash scripts/install-deps.sh dpkg-dev gzip
BUILD_DIR=${BUILD_DIR:-build-release}
DIST_DIR=${DIST_DIR:-dist}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j"${JOBS:-2}"
mkdir -p "$DIST_DIR"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$PWD/$DIST_DIR"
rm -rf "$DIST_DIR/_CPack_Packages"
ls -1 "$DIST_DIR"/*.deb
