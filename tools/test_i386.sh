#!/usr/bin/env bash
# The 32-bit x86 Linux build in one command: installs what it needs
# (tools/setup_i386.sh), builds into build-i386/ (or $BUILD_DIR) and runs
# every test through qemu-i386 under its own Xvfb when there is no display.
# BUILD_JOBS and TEST_JOBS set how many compilers and tests run at once
# (default: all cores, and half of them).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/display.sh
tools/setup_i386.sh
build=${BUILD_DIR:-build-i386}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}"
if ! file "$build/varnoltview" | grep -q "ELF 32-bit LSB .*Intel 80386"; then
  echo "$build/varnoltview is not a 32-bit x86 program:" >&2
  file "$build/varnoltview" >&2
  exit 1
fi
cd "$build"
start_display
# Emulated tests take several times longer than native ones: fewer at once,
# and time enough for each.
jobs=${TEST_JOBS:-$(( $(nproc) / 2 > 1 ? $(nproc) / 2 : 1 ))}
ctest --output-on-failure -j "$jobs" --timeout 1200
