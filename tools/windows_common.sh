# Sourced by the Windows build scripts: windows_configure ARCH [BUILD_DIR]
# sets up the cross build of ARCH (i686, the program that ships; x86_64, the
# test build) with tools/setup_windows.sh, configures it and sets
#   host     i686-w64-mingw32 or x86_64-w64-mingw32
#   build    the build directory (default build-windows or build-windows64)
#   wine     the wine loader for that architecture
# windows_wine_env BUILD_DIR exports a wine prefix of the build's own.
windows_configure() {
  local arch=$1
  tools/setup_windows.sh "$arch"
  host=$arch-w64-mingw32
  case $arch in
    i686) build=${2:-build-windows}; wine=/usr/bin/wine; winearch="" ;;
    x86_64) build=${2:-build-windows64}; wine=/usr/lib/wine/wine64; winearch=win64 ;;
  esac
  cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$host.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}

windows_wine_env() {
  # No debugger on a crash (it would wait for someone), no Mono or Gecko
  # installer dialogs.
  export WINEPREFIX=$1/wine WINEDEBUG=-all
  # The 64-bit build gets a 64-bit-only prefix; the 32-bit one wine's default.
  if [ -n "$winearch" ]; then export WINEARCH=$winearch; fi
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}
