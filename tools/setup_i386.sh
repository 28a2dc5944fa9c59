#!/usr/bin/env bash
# Installs what the 32-bit x86 Linux build needs on a 64-bit Debian 12
# machine, only what is missing: the native build's packages, the i386
# architecture with its libraries, the multilib compilers, SDL 1.2's
# development files unpacked into a prefix (its i386 package cannot be
# installed beside the amd64 one), and qemu-i386, registered as the runner of
# 32-bit programs when the kernel cannot run them itself.
# The prefix is $VARNOLT_I386_PREFIX, by default /opt/varnolt-i386.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${VARNOLT_I386_PREFIX:-/opt/varnolt-i386}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

tools/deps.sh

packages="file gcc-multilib g++-multilib qemu-user libsdl1.2debian:i386 libglew-dev:i386
  zlib1g-dev:i386 libtinyxml-dev:i386 libstb-dev:i386 libmodplug-dev:i386 libgl-dev:i386
  libglu1-mesa-dev:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libx11-dev:i386
  libxext-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386"
missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
updated=0
if [ -n "$missing" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  echo "Installing:$missing"
  apt_get update -qq
  updated=1
  apt_get install -y -qq --no-install-recommends $missing >/dev/null
fi

# SDL's development files: headers, sdl.pc and sdl-config with the prefix
# written in, and libSDL.so pointing at the installed i386 library.
sdl_lib=$prefix/usr/lib/i386-linux-gnu
if [ ! -e "$sdl_lib/libSDL.so" ] || [ ! -f "$prefix/usr/include/SDL/SDL.h" ]; then
  echo "Unpacking libsdl1.2-dev:i386 into $prefix"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && apt-get download -qq libsdl1.2-dev:i386 2>/dev/null); then
    [ "$updated" = 1 ] || apt_get update -qq
    (cd "$work" && apt-get download -qq libsdl1.2-dev:i386)
  fi
  $sudo mkdir -p "$prefix"
  $sudo dpkg-deb -x "$work"/libsdl1.2-dev_*_i386.deb "$prefix"
  $sudo sed -i "s|^prefix=.*|prefix=$prefix/usr|" "$sdl_lib/pkgconfig/sdl.pc"
  $sudo sed -i "s|^prefix=.*|prefix=$prefix/usr|" "$prefix/usr/bin/sdl-config"
  $sudo ln -sfn /usr/lib/i386-linux-gnu/libSDL-1.2.so.0 "$sdl_lib/libSDL.so"
fi

# Where the kernel cannot run 32-bit programs, qemu-i386 runs them.
tools/setup_i386_exec.sh
probe=$(mktemp -d)
trap 'rm -rf "$probe" ${work:+"$work"}' EXIT
echo 'int main(void) { return 0; }' > "$probe/probe.c"
gcc -m32 -o "$probe/probe" "$probe/probe.c"
if ! "$probe/probe"; then
  echo "32-bit programs do not run here, even through qemu-i386." >&2
  exit 1
fi
