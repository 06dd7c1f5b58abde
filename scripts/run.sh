#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the built-in
# virtual monitor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# The demo keeps its configuration and logs out of the source tree.
mkdir -p build/demo
exec ./build/kv7300ctl --simulate --folder build/demo read "$@"
