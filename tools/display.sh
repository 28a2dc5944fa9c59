# Sourced by the test scripts. GL and window tests need an X display:
# start_display starts a virtual Xvfb screen on a free display number when
# there is none, and stops it when the script exits (stop_display, for
# scripts that set an exit trap of their own).
xvfb_pid=""
stop_display() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n=99
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  # -noreset: otherwise the server resets whenever its last client leaves and
  # drops the connections made meanwhile (a program opening the display twice
  # in a row then fails at random).
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap stop_display EXIT
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
}
