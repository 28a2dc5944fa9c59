#!/usr/bin/env bash
# Builds the Windows release archive, $BUILD_DIR/varnoltview-windows.zip
# (build-windows/ by default): varnoltview.exe, the sample demo and a short
# readme. Sets up the cross build first when needed (tools/setup_windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/windows_common.sh
windows_configure i686 "${BUILD_DIR:-}"
cmake --build "$build" -j "$(nproc)" --target varnoltview
build=$(cd "$build" && pwd)

stage=$build/release/varnoltview
rm -rf "$build/release"
mkdir -p "$stage"
i686-w64-mingw32-strip -o "$stage/varnoltview.exe" "$build/varnoltview.exe"

# The program must need nothing but Windows' own DLLs.
imports=$(i686-w64-mingw32-objdump -p "$stage/varnoltview.exe" | sed -n 's/^\tDLL Name: //p')
for dll in $imports; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | msvcrt.dll | opengl32.dll | \
      winmm.dll) ;;
    *) echo "varnoltview.exe imports $dll, which Windows does not have"; exit 1 ;;
  esac
done

# The sample demo, written by this machine's generator: a pack plays the same
# on every build, and so the archive does not depend on whether this machine
# can run 32-bit wine.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target make_sample_demo >/dev/null
build/make_sample_demo "$stage" >/dev/null
[ -s "$stage/sample.dpk" ] && [ -s "$stage/sample.xm" ] || { echo "no sample demo written"; exit 1; }

sed 's/$/\r/' >"$stage/README.txt" <<'TEXT'
varnoltview - a real-time demo player (32-bit Windows)

Start varnoltview.exe. A small settings window asks for the window size,
aspect ratio, fullscreen, antialiasing and music; press Start demo. The
player plays the first data pack (a file whose name ends in "dpk") of its
working directory: here the bundled sample demo, sample.dpk, with its music
sample.xm. Hold Escape or close the window to stop earlier.

To play another demo, start varnoltview.exe in the folder that holds its
.dpk pack and its music module. The only option is -forcepbo (stream effect
textures through pixel buffers even on drivers older than OpenGL 2.1).

The player's messages go to stdout.txt and stderr.txt beside
varnoltview.exe. It needs OpenGL and, for music, a sound device; it uses no
other files and no DLLs beyond Windows' own.
TEXT

rm -f "$build/varnoltview-windows.zip"
(cd "$build/release" && cmake -E tar cf "$build/varnoltview-windows.zip" --format=zip varnoltview)
echo "Wrote $build/varnoltview-windows.zip:"
(cd "$build/release" && ls -l varnoltview)
