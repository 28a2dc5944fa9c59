#!/usr/bin/env bash
# The player as a user meets it: the settings window under X, clicked with
# xdotool, and what the player does with the choices.
set -u
bin=${VARNOLT_BINARY_DIR:?}
player=$bin/varnoltview
trace_lib=$bin/libsdl_trace.so
# The build's programs run through $VARNOLT_RUN (an emulator) when set.
run=${VARNOLT_RUN:-}
# LD_PRELOAD would reach the emulator's own loader too: give it to the
# emulated program only.
if [ -n "$run" ]; then preload="QEMU_SET_ENV=LD_PRELOAD=$trace_lib"; else preload="LD_PRELOAD=$trace_lib"; fi
caption="Varnolt Engine v0.224"
failures=0
passes=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
expect_line() { # file, exact line
  if grep -qxF -- "$2" "$1"; then pass; else fail "missing line '$2' in $(basename "$1"):"; sed 's/^/    /' "$1"; fi
}
expect_no_line() {
  if grep -qF -- "$2" "$1"; then fail "unexpected '$2' in $(basename "$1")"; else pass; fi
}

# Starts the player in directory $1 and waits for its settings window.
start_player() {
  work=$1
  : > "$work/trace"
  (cd "$work" && exec env SDL_TRACE_FILE="$work/trace" "$preload" SDL_AUDIODRIVER=dummy \
     $run "$player" > "$work/out" 2>&1) &
  pid=$!
  wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" --name "^$caption\$" 2>/dev/null | head -n 1)
  [ -n "$wid" ] || { fail "no settings window appeared"; kill "$pid" 2>/dev/null; return 1; }
  # Its first drawing: the bright corner of the size highlight.
  $run "$bin/wait_drawn" "$wid" 21 129 120 || { fail "settings window never drawn"; kill "$pid"; return 1; }
}

source "$(dirname "$0")/settings_clicks.bash"

wait_exit() { # expected status
  local status
  local deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "player still running"; kill -9 "$pid"; return; fi
  wait "$pid"; status=$?
  [ "$status" = "$1" ] && pass || { fail "exit status $status, wanted $1"; cat "$work/out"; }
}

# 1. No pack: the window's size and caption, then Start finds nothing.
w=$(mktemp -d)
if start_player "$w"; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$WIDTH" = 313 ] && [ "$HEIGHT" = 367 ] && pass || fail "settings window is ${WIDTH}x${HEIGHT}"
  click 220 185
  wait_exit 1
  expect_line "$w/out" "$caption"
  expect_line "$w/out" "Sux... no dpk file."
  expect_line "$w/trace" "SDL_SetVideoMode 313 367 24 0x1"
fi

# 2. Closing the settings window (SDL turns SIGTERM into its quit event).
w=$(mktemp -d)
if start_player "$w"; then
  kill -TERM "$pid"
  wait_exit 0
  expect_line "$w/out" "Bye!"
fi

# An empty pack: header and terminator only.
empty_pack() { { printf 'DP\001'; head -c 32 /dev/zero; } > "$1"; }

# 3. Defaults: 1024x768, fullscreen, antialiasing and music on.
w=$(mktemp -d); empty_pack "$w/x.dpk"
if start_player "$w"; then
  click 220 185
  wait_exit 1
  expect_line "$w/out" "Found x.dpk."
  expect_line "$w/out" "Starting the demo."
  expect_line "$w/out" "VBO support detected."
  expect_line "$w/out" "PBO support detected."
  expect_line "$w/trace" "SDL_SetVideoMode 1024 768 24 0x80000007"
  expect_line "$w/trace" "SDL_GL_SetAttribute 14 2"   # 2 samples asked for
  expect_line "$w/trace" "SDL_Init 16"                # audio, for the music
  expect_line "$w/out" "End of object table reached!"
  expect_line "$w/out" "The pack holds no demo.xmlz: there is no demo to play."
fi

# 4. 640x480, 16:9, and all three boxes switched off; a press dragged
#    from the 400x300 row onto the 640x480 row chooses the latter.
w=$(mktemp -d); empty_pack "$w/x.dpk"
if start_player "$w"; then
  press 60 45
  drag_to 60 95
  release
  click 220 50    # 16:9
  click 162 298   # fullscreen off
  click 162 320   # antialiasing off
  click 162 343   # music off
  click 220 185
  wait_exit 1
  expect_line "$w/trace" "SDL_SetVideoMode 640 480 24 0x7"
  expect_no_line "$w/trace" "SDL_GL_SetAttribute"
  expect_no_line "$w/trace" "SDL_Init 16"
fi

# 5. A press on Start released outside it does not start the demo.
w=$(mktemp -d)
if start_player "$w"; then
  press 220 185
  drag_to 100 300
  release
  # The window answering a later press has seen the release.
  click 162 298
  kill -0 "$pid" 2>/dev/null && pass || fail "released outside Start, yet the player went on"
  kill -TERM "$pid" 2>/dev/null
  wait_exit 0
  expect_no_line "$w/out" "Sux"
fi

# 6. A loading.xmlz whose offsets lie past the end of the file is broken,
# not absent: one line, status 1, and the demo is not looked for.
w=$(mktemp -d)
{ printf 'DP\001'; printf 'loading.xmlz'; head -c 20 /dev/zero
  printf '\000\000\001\000\000\020\000\000'; head -c 32 /dev/zero; } > "$w/x.dpk"
if start_player "$w"; then
  click 220 185
  wait_exit 1
  expect_line "$w/out" "loading.xmlz: the entry lies outside the pack file"
  expect_no_line "$w/out" "End of object table reached!"
  expect_no_line "$w/out" "demo.xmlz"
fi

echo "player_window: $passes passed, $failures failed"
[ "$failures" = 0 ]
