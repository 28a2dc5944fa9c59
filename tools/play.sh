#!/usr/bin/env bash
# Installs what is missing, builds, and plays the bundled sample demo (or the
# demo directory given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
build=$(cd "${BUILD_DIR:-build}" && pwd)
demo=${1:-$build/sample}
mkdir -p "$demo"
[ -x "$build/make_sample_demo" ] && "$build/make_sample_demo" "$demo" >/dev/null
cd "$demo"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/varnoltview"
fi
exec "$build/varnoltview"
