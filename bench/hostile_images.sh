#!/usr/bin/env bash
# Images that once made the decoder spin or balloon (build/make_hostile_images), each played
# by the whole program from outside: a pack of the image and a document
# showing it for a second is written, the player is started in its
# directory, Start is pressed (windowed, music off) and the seconds from the
# press to the player's exit are printed with its exit status, its largest
# resident size (GNU time) and its last line (bench/play_pack.bash). Nothing is asserted: these
# are measurements (tests/test_corrupt_demo.cpp asserts the same cases).
#
#   bench/hostile_images.sh [BUILD_DIR]      (default build/)
#
# Needs xdotool and GNU time; starts Xvfb when there is no display. Making
# the 1.6 GB PNG bomb takes a few seconds.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
source "$here/play_pack.bash"

"$bin/make_hostile_images" "$work" > "$work/cases" || exit 1
while read -r name; do
  printf '%-40s ' "$name:"
  play "$work/$name" aa
done < "$work/cases"
