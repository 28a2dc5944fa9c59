#!/usr/bin/env bash
# The whole test suite built with ASan and UBSan (or the sanitizers in
# $VARNOLT_SANITIZE, as -fsanitize= takes them) into build-sanitize (or
# $BUILD_DIR), run under its own Xvfb when there is no display. Any memory
# error or undefined behaviour fails the test it happens in.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_common.sh
tools/deps.sh
build=${BUILD_DIR:-build-sanitize}
sanitize=${VARNOLT_SANITIZE:-address,undefined}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOLT_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
# No leak checks here: the player keeps everything a demo builds until it
# exits, and so do the tests' fixtures. The fuzz targets free all a document
# read builds and do check for leaks.
# Memory failures must come back as null: the loader reports them itself.
# The window tests preload their SDL call recorder ahead of ASan's runtime,
# which works but fails ASan's link-order check.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start_display
cd "$build"
ctest --output-on-failure -j "$(nproc)"
