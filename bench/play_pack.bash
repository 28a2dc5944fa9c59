# Plays a pack by the whole program and times it from outside, for the
# benchmark scripts (sourced; not a benchmark itself). Needs $bin (the build
# directory); starts Xvfb when there is no display and stops it on exit.
#
# play_timed DIR [aa] [music]: the player is started in DIR (which holds the
# pack), Start is pressed (windowed; antialiasing and music, on SDL's dummy
# audio driver, off unless aa and music are given) and the status, the
# seconds from the press to the player's exit, its largest resident size and
# its last line are printed.
# play DIR [aa] [music]: DIR holds the pack's entries; they are packed, then
# played as by play_timed.
# A player still running after $limit seconds (default 120) is stopped.
# With $escape_after set, Escape is held from that many seconds after the
# press on, and the seconds the player then takes to exit are printed too.
source "$here/../tools/display.sh"
start_display
caption="Varnolt Engine v0.224"
wait_drawn=$bin/wait_drawn
fail() { echo "FAIL: $*"; }
source "$here/../tests/settings_clicks.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"; stop_display' EXIT

play() {
  local entries
  entries=$(cd "$1" && ls | grep -v -e '\.dpk$' -e '^out$' -e '^time$' | tr '\n' ' ')
  (cd "$1" && "$bin/varnolt_pack_tool" create x.dpk $entries >/dev/null) || return
  play_timed "$@"
}

play_timed() {
  local w=$1 aa="" music="" option pid wid start status
  for option in "${@:2}"; do
    case $option in
      aa) aa=1 ;;
      music) music=1 ;;
    esac
  done
  (cd "$w" && SDL_AUDIODRIVER=dummy exec /usr/bin/time -o "$w/time" -f "%M" \
     "$bin/varnoltview" > "$w/out" 2>&1) &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1)
  if [ -z "$wid" ] || ! $wait_drawn "$wid" 21 129 120; then
    echo "no settings window"; kill "$pid"; return
  fi
  click 163 299 # fullscreen off
  [ -n "$aa" ] || click 162 320 # antialiasing off
  [ -n "$music" ] || click 162 343 # music off
  press 224 185 # Start, taken on release
  start=$(date +%s%N)
  xdotool mouseup 1
  local held=0 escape_at=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ -n "${escape_after:-}" ] && [ $held = 0 ] &&
       [ $(($(date +%s%N) - start)) -ge $((escape_after * 1000000000)) ]; then
      xdotool keydown Escape
      escape_at=$(date +%s%N)
      held=1
    fi
    if [ $(($(date +%s%N) - start)) -gt $((${limit:-120} * 1000000000)) ]; then
      printf 'still running after %d s: stopped\n' "${limit:-120}"
      [ $held = 0 ] || xdotool keyup Escape
      # $pid is GNU time; the player is its child.
      kill -9 $(ps -o pid= --ppid "$pid") 2>/dev/null
      wait "$pid"
      return
    fi
    sleep 0.05
  done
  local end
  end=$(date +%s%N)
  [ $held = 0 ] || xdotool keyup Escape
  wait "$pid"
  status=$?
  printf 'status %d, %.1f s, %d MB resident, "%s"' "$status" \
    "$(echo "($end - $start) / 1000000000" | bc -l)" \
    $(( $(tail -n 1 "$w/time") / 1024 )) "$(tail -n 1 "$w/out" | cut -c 1-100)"
  [ $held = 0 ] || printf ', Escape answered in %.1f s' \
    "$(echo "($end - $escape_at) / 1000000000" | bc -l)"
  printf '\n'
}
