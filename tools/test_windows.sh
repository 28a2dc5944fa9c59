#!/usr/bin/env bash
# A Windows build in one command: installs and cross-builds what is missing
# (tools/setup_windows.sh), builds and runs its tests under wine, on a
# virtual Xvfb screen when there is no display.
#
#   tools/test_windows.sh          # 32-bit, the program that ships (build-windows/)
#   tools/test_windows.sh x86_64   # 64-bit test build (build-windows64/)
#
# The 32-bit program is checked on every machine (PE32 for i386, importing
# only Windows' own DLLs, and the release archive). Its tests run under
# 32-bit wine only where this machine runs 32-bit x86 code itself: through
# qemu-i386, wine cannot take page faults (tests/fault_probe.cpp). The
# 64-bit test build runs every test under 64-bit wine, which runs natively on
# every x86-64 machine. $BUILD_DIR overrides the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/display.sh
. tools/i386_common.sh
. tools/windows_common.sh
arch=${1:-i686}
case $arch in i686 | x86_64) ;; *) echo "usage: $0 [i686|x86_64]" >&2; exit 2 ;; esac
windows_configure "$arch" "${BUILD_DIR:-}"
cmake --build "$build" -j "$(nproc)"

if [ "$arch" = i686 ]; then
  if ! $host-objdump -f "$build/varnoltview.exe" | grep -q "file format pei-i386"; then
    echo "$build/varnoltview.exe is not a 32-bit Windows program:" >&2
    $host-objdump -f "$build/varnoltview.exe" >&2
    exit 1
  fi
  BUILD_DIR=$build tools/release_windows.sh
  if ! runs_i386_natively; then
    echo "SKIPPED: the 32-bit Windows tests. This machine runs 32-bit x86 code only through"
    echo "  qemu-i386, under which wine cannot take page faults; the 64-bit Windows test"
    echo "  build (tools/test_windows.sh x86_64) runs the same tests under 64-bit wine."
    exit 0
  fi
fi

cd "$build"
windows_wine_env "$PWD"
start_display
trap 'wineserver -k 2>/dev/null; stop_display' EXIT
# Through the loader of the build's own architecture: Debian's wineboot
# starts the 32-bit one first, which runs emulated where 32-bit code does.
$wine wineboot -i >/dev/null 2>&1
if [ "$arch" = i686 ] && ! $wine ./fault_probe.exe >/dev/null 2>&1; then
  echo "SKIPPED: the 32-bit Windows tests. wine here cannot take page faults"
  echo "  (tests/fault_probe.cpp); the 64-bit Windows test build runs them."
  exit 0
fi
# Few jobs, long timeouts: programs start slowly under wine.
ctest --output-on-failure -j 3 --timeout 900
