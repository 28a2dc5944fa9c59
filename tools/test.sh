#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GL and window tests
# need an X display: without one, a virtual Xvfb screen is started.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/display.sh
tools/deps.sh
tools/build.sh
build=${BUILD_DIR:-build}
cd "$build"
start_display
ctest --output-on-failure -j "$(nproc)"
