#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it on the
# built-in virtual monitor: kv7300 --demo. The password is 7351.
# Extra arguments go to the program (--lang ja, --folder DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Without a display the window would open where nobody sees it and wait there
# for the password: say how to run the demo instead.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  cat >&2 <<EOT
run.sh: there is no display here (DISPLAY and WAYLAND_DISPLAY are unset), so the
desktop program cannot be shown. To run the demo:
  - in a desktop session (or over ssh -X), run: bash scripts/run.sh
    it builds kv7300 and starts it on the virtual monitor; the password is 7351;
  - or, without a display, use the command-line tool on the virtual monitor:
    bash scripts/build.sh && ./$BUILD_DIR/kv7300ctl --simulate read
EOT
  exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j2 --target kv7300
# The demo keeps its configuration and logs out of the user's own folder.
mkdir -p "$BUILD_DIR/demo"
exec "./$BUILD_DIR/kv7300" --demo --folder "$BUILD_DIR/demo" "$@"
