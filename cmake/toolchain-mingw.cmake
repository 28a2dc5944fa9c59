# What the Windows toolchain files share: Debian's MinGW-w64 -posix compilers
# (std::thread) for VARNOLT_MINGW_HOST, the libraries from
# tools/setup_windows.sh's prefix, a statically linked program, and wine to
# run the tests. Included by toolchain-i686-w64-mingw32.cmake (the 32-bit
# program) and toolchain-x86_64-w64-mingw32.cmake (the 64-bit test build),
# which set VARNOLT_MINGW_HOST, VARNOLT_MINGW_DEFAULT_PREFIX and
# VARNOLT_WINE_LOADER first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VARNOLT_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOLT_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOLT_MINGW_HOST}-windres)

# CMake reads this file again for every try-compile, without the cache: a
# prefix given with -DVARNOLT_MINGW_PREFIX is handed on through the
# environment, or those reads (and pkg-config after them) would fall back to
# the default prefix.
if(NOT VARNOLT_MINGW_PREFIX)
  if(DEFINED ENV{VARNOLT_MINGW_PREFIX} AND NOT "$ENV{VARNOLT_MINGW_PREFIX}" STREQUAL "")
    set(VARNOLT_MINGW_PREFIX $ENV{VARNOLT_MINGW_PREFIX})
  else()
    set(VARNOLT_MINGW_PREFIX ${VARNOLT_MINGW_DEFAULT_PREFIX})
  endif()
endif()
set(VARNOLT_MINGW_PREFIX ${VARNOLT_MINGW_PREFIX} CACHE PATH "Cross-built Windows libraries")
set(ENV{VARNOLT_MINGW_PREFIX} ${VARNOLT_MINGW_PREFIX})

set(CMAKE_FIND_ROOT_PATH ${VARNOLT_MINGW_PREFIX} /usr/${VARNOLT_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VARNOLT_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# A program that needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${VARNOLT_MINGW_LINK_FLAGS}")
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under wine (ctest puts the loader in front of each test program).
if(EXISTS ${VARNOLT_WINE_LOADER})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOLT_WINE_LOADER})
endif()
