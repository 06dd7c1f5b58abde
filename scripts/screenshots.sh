#!/usr/bin/env bash
# Renders every window (the main window after a demo read, the progress
# window mid-read, the password dialog, the splash ...) in English and
# Japanese into docs/images/, offscreen: no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j2 --target kv-gui-screenshots
if ! fc-list :lang=ja 2>/dev/null | grep -q .; then
  echo "screenshots.sh: no Japanese font installed (Debian: fonts-ipafont-gothic); the *_ja.png pictures show empty boxes" >&2
fi
QT_QPA_PLATFORM=offscreen "./$BUILD_DIR/tests/gui/kv-gui-screenshots" "${1:-docs/images}"
