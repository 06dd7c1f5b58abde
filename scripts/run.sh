#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it on the
# built-in virtual monitor: kv7300 --demo. The password is 7351.
# Extra arguments go to the program (--lang ja, --folder DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j2 --target kv7300
# The demo keeps its configuration and logs out of the user's own folder.
mkdir -p "$BUILD_DIR/demo"
args=(--demo --folder "$BUILD_DIR/demo" "$@")
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "./$BUILD_DIR/kv7300" "${args[@]}"
fi
echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): starting kv7300 on a virtual X server" \
     "(xvfb-run), where it runs but cannot be seen. Run this script in a desktop session to use it." >&2
exec xvfb-run -a "./$BUILD_DIR/kv7300" "${args[@]}"
