#!/usr/bin/env bash
# The 32-bit Windows build in one command: installs and cross-builds what is
# missing (tools/setup_windows.sh), builds into build-windows/ (or
# $BUILD_DIR) and runs every test under wine, on a virtual Xvfb screen when
# there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/display.sh
tools/setup_windows.sh
build=${BUILD_DIR:-build-windows}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"

# A wine prefix of the build's own; no debugger on a crash (it would wait for
# someone), no Mono or Gecko installer dialogs.
export WINEPREFIX=$PWD/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
start_display
trap 'wineserver -k 2>/dev/null; stop_display' EXIT
wineboot -i >/dev/null 2>&1

# Few jobs, long timeouts: wine runs the tests several times slower.
skip=()
if ! wine ./fault_probe.exe >/dev/null 2>&1; then
  echo "SKIPPED under wine here: the tests that open a window or use OpenGL (label gl),"
  echo "  and test_pack_tools."
  echo "  wine on this machine cannot take page faults (32-bit code runs through"
  echo "  qemu-i386, which hands wine every fault as trap -1; see tests/fault_probe.cpp):"
  echo "  its GL set-up dies on them, and test_pack_tools hangs there while it"
  echo "  captures its own output. A machine that runs 32-bit x86 code itself runs them."
  skip=(-LE gl -E '^test_pack_tools$')
fi
ctest --output-on-failure -j 3 --timeout 900 "${skip[@]}"
