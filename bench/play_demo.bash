# Plays a demo with the whole program and times it from outside, for the
# bench scripts (sourced, with the script's arguments: [BUILD_DIR], default
# build/; not a benchmark itself). Starts Xvfb when there is no display,
# and makes $work, a directory removed at exit.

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

# play_demo DIR MUSIC: starts the player in DIR, presses Start in its
# settings window (windowed; music on or off as MUSIC says, on SDL's dummy
# audio driver) and prints its exit status, the seconds from the press to
# its exit, its largest resident size and its last line.
play_demo() {
  local w=$1 music=$2 pid wid start status limit=120
  (cd "$w" && SDL_AUDIODRIVER=dummy exec /usr/bin/time -o "$w/time" -f "%M" \
     "$bin/varnoltview" > "$w/out" 2>&1) &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1)
  if [ -z "$wid" ] || ! $wait_drawn "$wid" 21 129 120; then
    echo "no settings window"; kill "$pid"; return
  fi
  click 163 299 # fullscreen off
  [ "$music" = on ] || click 162 343 # music off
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
    $(( $(tail -n 1 "$w/time") / 1024 )) "$(tail -n 1 "$w/out" | cut -c 1-150)"
}
