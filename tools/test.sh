#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GL and window tests
# need an X display: without one, a virtual Xvfb screen is started.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
build=${BUILD_DIR:-build}
cd "$build"
run=(ctest --output-on-failure -j "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
fi
exec "${run[@]}"
