# 32-bit Windows: the program that ships. The libraries come from
# tools/setup_windows.sh's prefix (default /opt/varnolt-mingw32).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VARNOLT_MINGW_HOST i686-w64-mingw32)
set(VARNOLT_MINGW_DEFAULT_PREFIX /opt/varnolt-mingw32)
# GL under wine fails without large-address-aware.
set(VARNOLT_MINGW_LINK_FLAGS -Wl,--large-address-aware)
set(VARNOLT_WINE_LOADER /usr/bin/wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
