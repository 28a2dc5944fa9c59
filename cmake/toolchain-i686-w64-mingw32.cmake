# 32-bit Windows with Debian's MinGW-w64 (the -posix compilers: std::thread).
# The libraries come from tools/setup_windows.sh's prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT VARNOLT_MINGW_PREFIX)
  if(DEFINED ENV{VARNOLT_MINGW_PREFIX})
    set(VARNOLT_MINGW_PREFIX $ENV{VARNOLT_MINGW_PREFIX})
  else()
    set(VARNOLT_MINGW_PREFIX /opt/varnolt-mingw32)
  endif()
endif()
set(VARNOLT_MINGW_PREFIX ${VARNOLT_MINGW_PREFIX} CACHE PATH "Cross-built Windows libraries")

set(CMAKE_FIND_ROOT_PATH ${VARNOLT_MINGW_PREFIX} /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VARNOLT_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# A program that needs only Windows' own DLLs. GL under wine fails without
# large-address-aware.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware")
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under wine.
find_program(VARNOLT_WINE wine)
if(VARNOLT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOLT_WINE})
endif()
