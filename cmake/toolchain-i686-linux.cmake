# 32-bit x86 Linux with the host's multilib compilers and Debian's :i386
# libraries (tools/setup_i386.sh installs both). SDL's development files
# come from a prefix, VARNOLT_I386_PREFIX (default /opt/varnolt-i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Only the i386 libraries, CMake packages and pkg-config files.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake
    /usr/lib/x86_64-linux-gnu/pkgconfig /lib/x86_64-linux-gnu)
if(DEFINED ENV{VARNOLT_I386_PREFIX})
  set(VARNOLT_I386_PREFIX $ENV{VARNOLT_I386_PREFIX})
else()
  set(VARNOLT_I386_PREFIX /opt/varnolt-i386)
endif()
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig:${VARNOLT_I386_PREFIX}/usr/lib/i386-linux-gnu/pkgconfig")
set(SDL_INCLUDE_DIR ${VARNOLT_I386_PREFIX}/usr/include/SDL CACHE PATH "SDL 1.2 headers (i386)")
set(SDL_LIBRARY ${VARNOLT_I386_PREFIX}/usr/lib/i386-linux-gnu/libSDL.so CACHE FILEPATH
    "SDL 1.2 library (i386)")

# Tests run their 32-bit programs through qemu, also where the kernel could
# run them itself: the build is tested as it runs on a machine without 32-bit
# support. Configure with -DCMAKE_CROSSCOMPILING_EMULATOR= to run them
# directly.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-i386)
endif()
