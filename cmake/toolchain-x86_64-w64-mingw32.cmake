# 64-bit Windows: a test build of the same sources, whose suite runs under
# 64-bit wine, which runs natively on every x86-64 machine (32-bit wine needs
# a kernel that runs 32-bit code). Nothing ships from it. The libraries come
# from `tools/setup_windows.sh x86_64`'s prefix (default /opt/varnolt-mingw64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VARNOLT_MINGW_HOST x86_64-w64-mingw32)
set(VARNOLT_MINGW_DEFAULT_PREFIX /opt/varnolt-mingw64)
set(VARNOLT_MINGW_LINK_FLAGS "")
# Debian keeps the 64-bit loader out of PATH.
set(VARNOLT_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
