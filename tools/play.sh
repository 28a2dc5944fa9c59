#!/usr/bin/env bash
# Installs what is missing, builds, and plays the bundled sample demo, or the
# demo in the directory given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
build=$(cd "${BUILD_DIR:-build}" && pwd)
if [ $# -gt 0 ]; then
  demo=$(cd "$1" && pwd)
else
  demo=$build/sample
  mkdir -p "$demo"
  "$build/make_sample_demo" "$demo" >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
cd "$demo"
exec "$build/varnoltview"
