#!/usr/bin/env bash
# Renders every window (the main window after a demo read, the progress
# window mid-read, the password dialog, the splash ...) in English and
# Japanese into docs/images/, offscreen: no display is needed; then the first
# pages of a sample certificate and as-found / as-left report (pdftoppm).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j2 --target kv-gui-screenshots kv-report-samples
if ! fc-list :lang=ja 2>/dev/null | grep -q .; then
  echo "screenshots.sh: no Japanese font installed (Debian: fonts-ipafont-gothic); the *_ja.png pictures show empty boxes" >&2
fi
QT_QPA_PLATFORM=offscreen "./$BUILD_DIR/tests/gui/kv-gui-screenshots" "${1:-docs/images}"
out=${1:-docs/images}
pdfs=$(mktemp -d)
trap 'rm -rf "$pdfs"' EXIT
QT_QPA_PLATFORM=offscreen "./$BUILD_DIR/tests/kv-report-samples" "$pdfs"
for name in certificate certificate_ja report report_ja; do
  pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$pdfs/$name.pdf" "$out/$name"
done
