# Pressing and releasing in the settings window, for the whole-program tests
# (sourced; not a test itself). Needs $bin, $run (the emulator of a cross
# build, or empty), $wid (the window) and a fail function.
#
# The window polls the pointer every 30 ms or so and redraws when a press
# changes something; every press these tests make does. A press is held
# until the window has redrawn for it. A press that arrives together with a
# release the window has not seen yet (or before the window polls at all)
# can be lost: it is then released and made again.

press() { # x y
  local try
  for try in 1 2 3 4; do
    if $run "$bin/wait_drawn" --change "$wid" 30 \
         xdotool mousemove --window "$wid" "$1" "$2" mousedown 1 >/dev/null; then
      return 0
    fi
    xdotool mouseup 1
    sleep 0.5
  done
  fail "the settings window did not redraw for a press at $1,$2"
  return 1
}

# Moves the held pointer and waits for the window's redraw.
drag_to() { # x y
  $run "$bin/wait_drawn" --change "$wid" 30 xdotool mousemove --window "$wid" "$1" "$2" \
    >/dev/null || fail "the settings window did not redraw for a drag to $1,$2"
}

# The pause keeps the next press from reaching the window together with this
# release, which it would then never see (a box pressed twice in a row would
# not toggle the second time).
release() {
  xdotool mouseup 1
  sleep 0.3
}

click() { # x y
  press "$1" "$2" && release
}
