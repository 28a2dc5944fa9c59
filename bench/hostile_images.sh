#!/usr/bin/env bash
# Images that once made the decoder spin or balloon (build/make_hostile_images), each played
# by the whole program from outside: a pack of the image and a document
# showing it for a second is written, the player is started in its
# directory, Start is pressed (windowed, music off) and the seconds from the
# press to the player's exit are printed with its exit status, its largest
# resident size (GNU time) and its last line. Nothing is asserted: these
# are measurements (tests/test_corrupt_demo.cpp asserts the same cases).
#
#   bench/hostile_images.sh [BUILD_DIR]      (default build/)
#
# Needs xdotool and GNU time; starts Xvfb when there is no display. Making
# the 1.6 GB PNG bomb takes a few seconds.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
source "$here/../tools/display.sh"
start_display
caption="Varnolt Engine v0.224"
wait_drawn=$bin/wait_drawn
fail() { echo "FAIL: $*"; }
source "$here/../tests/settings_clicks.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"; stop_display' EXIT

# play DIR: prints status, seconds from Start to exit, largest resident size
# and the player's last line.
play() {
  local w=$1 pid wid start status limit=120
  (cd "$w" && "$bin/varnolt_pack_tool" create x.dpk demo.xmlz img >/dev/null) || return
  (cd "$w" && SDL_AUDIODRIVER=dummy exec /usr/bin/time -v -o "$w/time" \
     "$bin/varnoltview" > "$w/out" 2>&1) &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1)
  if [ -z "$wid" ] || ! $wait_drawn "$wid" 21 129 120; then
    echo "no settings window"; kill "$pid"; return
  fi
  click 163 299 # fullscreen off
  click 162 343 # music off
  press 224 185 # Start, taken on release
  start=$(date +%s%N)
  xdotool mouseup 1
  while kill -0 "$pid" 2>/dev/null; do
    if [ $(($(date +%s%N) - start)) -gt $((limit * 1000000000)) ]; then
      printf 'still running after %d s: stopped\n' "$limit"
      # $pid is GNU time; the player is its child.
      kill -9 $(ps -o pid= --ppid "$pid") 2>/dev/null
      wait "$pid"
      return
    fi
    sleep 0.05
  done
  wait "$pid"
  status=$?
  printf 'status %d, %.1f s, %d MB resident, "%s"\n' "$status" \
    "$(echo "($(date +%s%N) - $start) / 1000000000" | bc -l)" \
    $(( $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$w/time") / 1024 )) \
    "$(tail -n 1 "$w/out")"
}

"$bin/make_hostile_images" "$work" > "$work/cases" || exit 1
while read -r name; do
  printf '%-40s ' "$name:"
  play "$work/$name"
done < "$work/cases"
