#!/usr/bin/env bash
# Sets up a Windows build: installs the MinGW-w64 compilers and wine from
# Debian's packages, and cross-builds the libraries the player links (SDL
# 1.2, GLEW, tinyxml, libmodplug, stb_image, GoogleTest, Google Benchmark)
# from Debian's own source packages into a static prefix.
#
#   tools/setup_windows.sh          # 32-bit (i686), the program that ships
#   tools/setup_windows.sh x86_64   # 64-bit, the test build run under wine64
#
# The prefix ($VARNOLT_MINGW_PREFIX, default /opt/varnolt-mingw32 or
# /opt/varnolt-mingw64) carries a stamp of this script and the toolchain
# files: while it matches, the libraries are not built again and a run takes
# seconds.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
root=$(pwd)
arch=${1:-i686}
case $arch in
  i686)
    bits=32
    # libgl1:i386 is the libGL.so.1 through which 32-bit wine reaches Mesa:
    # without it every GL window fails with "No matching GL pixel format".
    packages="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine32:i386 wine32-preloader:i386
      libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 qemu-user"
    glew_system=linux-mingw32
    ;;
  x86_64)
    bits=64
    packages="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libgl1-mesa-dri libglx-mesa0"
    glew_system=linux-mingw64
    ;;
  *) echo "usage: $0 [i686|x86_64]" >&2; exit 2 ;;
esac
host=$arch-w64-mingw32
prefix=${VARNOLT_MINGW_PREFIX:-/opt/varnolt-mingw$bits}
toolchain=$root/cmake/toolchain-$host.cmake
jobs=${JOBS:-$(nproc)}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# --- packages ---------------------------------------------------------------
packages="$packages cmake make pkg-config dpkg-dev mingw-w64-tools libz-mingw-w64-dev libstb-dev
  wine wine64 xvfb xauth xdotool x11-apps g++ libx11-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$bits" = 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends $missing >/dev/null
fi

# wine's 32-bit loader is a 32-bit Linux program.
[ "$bits" = 64 ] || tools/setup_i386_exec.sh

# --- libraries ----------------------------------------------------------------
# The stamp covers this part of the script and the toolchain file.
stamp=$(sed -n '/^# --- libraries/,$p' "$self" | cat - "$toolchain" cmake/toolchain-mingw.cmake |
  sha256sum | cut -c1-16)
if [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
echo "Cross-building the $bits-bit Windows libraries into $prefix (a few minutes)"

# Sources come from Debian's archive: a deb-src twin of its apt sources.
src_list=/etc/apt/sources.list.d/varnolt-deb-src.sources
if [ ! -e "$src_list" ] && [ ! -e "${src_list%.sources}.list" ]; then
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$src_list" >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "${src_list%.sources}.list" >/dev/null
  fi
  apt_get update -qq
fi

work=$(mktemp -d /tmp/varnolt-mingw.XXXXXX)
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage/lib/pkgconfig" "$stage/include" "$stage/lib/cmake"
cd "$work"
# Sources only; no build dependencies are needed for a cross build.
apt-get source -qq libsdl1.2 glew tinyxml libmodplug googletest benchmark >source.log 2>&1 ||
  { cat source.log; exit 1; }

cc=$host-gcc-posix
cxx=$host-g++-posix
flags="-O2"
cmake_cross() { # source dir, build dir, extra arguments
  local s=$1 b=$2
  shift 2
  # Its own notes about cross-compiling go to the log too.
  cmake -S "$s" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVARNOLT_MINGW_PREFIX="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF "$@" \
    >configure.log 2>&1 || { tail -30 configure.log; return 1; }
  cmake --build "$b" -j "$jobs" >make.log 2>&1 || { tail -30 make.log; return 1; }
  cmake --install "$b" >/dev/null
}

build_sdl() {
  cd "$work"/libsdl1.2-*/
  # The main wrapper keeps its stdout.txt/stderr.txt beside the program, as
  # SDL ships it on Windows.
  ./configure --host=$host CC=$cc CFLAGS="$flags" --prefix="$stage" \
    --disable-shared --enable-static --disable-nasm >configure.log 2>&1 ||
    { tail -30 configure.log; return 1; }
  make -j "$jobs" >make.log 2>&1 || { tail -30 make.log; return 1; }
  make install >/dev/null
}

build_glew() {
  cd "$work"/glew-*/
  make SYSTEM=$glew_system HOST=$host CC=$cc LD=$cc GLEW_DEST="$stage" -j "$jobs" \
    glew.lib.static >make.log 2>&1 || { tail -30 make.log; return 1; }
  mkdir -p "$stage/include/GL"
  cp include/GL/glew.h include/GL/wglew.h "$stage/include/GL/"
  cp lib/libglew32.a "$stage/lib/"
}

build_tinyxml() {
  cd "$work"/tinyxml-*/
  local o
  for f in tinyxml tinyxmlparser tinyxmlerror tinystr; do
    $cxx $flags -DTIXML_USE_STL -c $f.cpp -o $f.o
  done
  $host-ar rcs "$stage/lib/libtinyxml.a" tinyxml.o tinyxmlparser.o tinyxmlerror.o tinystr.o
  cp tinyxml.h tinystr.h "$stage/include/"
  cat >"$stage/lib/pkgconfig/tinyxml.pc" <<EOF
prefix=$prefix
Name: TinyXml
Description: simple, small C++ XML parser (STL mode)
Version: 2.6.2
Libs: -L\${prefix}/lib -ltinyxml
Cflags: -I\${prefix}/include -DTIXML_USE_STL
EOF
}

build_modplug() {
  cd "$work"/libmodplug-*/
  ./configure --host=$host CC=$cc CXX=$cxx CFLAGS="$flags" CXXFLAGS="$flags" --prefix="$stage" \
    --disable-shared --enable-static >configure.log 2>&1 || { tail -30 configure.log; return 1; }
  make -j "$jobs" >make.log 2>&1 || { tail -30 make.log; return 1; }
  make install >/dev/null
  # modplug.h declares dllimport unless told the library is static.
  sed -i 's|^Cflags:.*|& -DMODPLUG_STATIC|' "$stage/lib/pkgconfig/libmodplug.pc"
}

build_stb() {
  mkdir -p "$work/stb" "$stage/include/stb"
  cd "$work/stb"
  # The reader for the program, the writer for the tests' image fixtures.
  cp /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h "$stage/include/stb/"
  printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >stb_image.c
  printf '#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include "stb_image_write.h"\n' >stb_image_write.c
  $cc $flags -I"$stage/include/stb" -c stb_image.c -o stb_image.o
  $cc $flags -I"$stage/include/stb" -c stb_image_write.c -o stb_image_write.o
  $host-ar rcs "$stage/lib/libstb.a" stb_image.o stb_image_write.o
  cat >"$stage/lib/pkgconfig/stb.pc" <<EOF
prefix=$prefix
Name: stb
Description: stb_image and stb_image_write, compiled once
Version: 0
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include/stb
EOF
}

build_googletest() {
  cd "$work"/googletest-*/
  # Under wine on an emulated CPU, the copy of every failure message to the
  # debugger output kills the test program: the console copy is enough.
  sed -i '/::OutputDebugStringA(/d' googletest/src/gtest.cc
  if grep -q '::OutputDebugString' googletest/src/gtest.cc; then
    echo "googletest: OutputDebugString still called"; return 1
  fi
  cmake_cross . build -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON
}

build_benchmark() {
  cd "$work"/benchmark-*/
  cmake_cross . build -DGIT_VERSION=0.0.0 -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF
}

for lib in sdl glew tinyxml modplug stb googletest benchmark; do
  start=$(date +%s)
  build_$lib || { echo "Building $lib for Windows failed"; exit 1; }
  echo "  $lib: $(($(date +%s) - start)) s"
done

# The .pc and -config files name the stage: point them at the prefix.
grep -rlF "$stage" "$stage/lib/pkgconfig" "$stage/bin" "$stage/lib/cmake" 2>/dev/null |
  xargs -r sed -i "s|$stage|$prefix|g"
echo "$stamp" >"$stage/stamp"
$sudo rm -rf "$prefix.old"
[ -e "$prefix" ] && $sudo mv "$prefix" "$prefix.old"
$sudo mkdir -p "$(dirname "$prefix")"
$sudo cp -a "$stage" "$prefix"
$sudo rm -rf "$prefix.old"
echo "Windows libraries ready in $prefix"
