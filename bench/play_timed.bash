# Plays a pack through the whole program and times it from outside (sourced
# by the benchmark scripts; not a benchmark itself). Needs $here (bench/) and
# $bin (the build directory); starts Xvfb when there is no display and makes
# $work, a directory removed with it on exit.
source "$here/../tools/display.sh"
start_display
caption="Varnolt Engine v0.224"
wait_drawn=$bin/wait_drawn
fail() { echo "FAIL: $*"; }
source "$here/../tests/settings_clicks.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"; stop_display' EXIT

# play_timed DIR: starts the player in DIR, presses Start (windowed, music
# off) and prints its exit status, the seconds from the press to its exit,
# its largest resident size (GNU time) and its last line, cut to 100
# characters. A player still running after 120 s is stopped.
play_timed() {
  local w=$1 pid wid start status limit=120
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
    $(( $(awk -F': ' '/Maximum resident/ { print $2 }' "$w/time") / 1024 )) \
    "$(tail -n 1 "$w/out" | cut -c 1-100)"
}
