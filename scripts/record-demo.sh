#!/bin/sh
# Records the demo session that `make demo` turns into docs/demo.gif: the
# real program with --record under a private Xvfb, driven by xdotool (an
# orbit, clicks on and beside the square, the wheel both ways).
# Usage: scripts/record-demo.sh [BUILD-DIR] [RECORDING]
set -eu
. "$(dirname "$0")/xvfb.sh"
BUILD=${1:-build}
OUT=${2:-tools/replay/demo/session.replay}
case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
EXE="$PWD/$BUILD/app/quorvalene"
[ -x "$EXE" ] || { echo "record-demo.sh: build the program first (make build)" >&2; exit 2; }

work=$(mktemp -d /tmp/qv-record-XXXXXX)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work" 1024x768x24 || exit 1
export DISPLAY=$xvfb_display

SDL_VIDEODRIVER=x11 "$EXE" --record "$OUT" &
PID=$!
W=$(xdotool search --sync --onlyvisible --pid $PID --name "^Quorvalene\$" | head -n 1)
at() { xdotool mousemove --window "$W" "$1" "$2"; }
glide() {  # glide X0 Y0 X1 Y1 STEPS: a hand moving the mouse
  i=1
  while [ $i -le $5 ]; do
    at $(( $1 + ($3 - $1) * i / $5 )) $(( $2 + ($4 - $2) * i / $5 ))
    sleep 0.02
    i=$((i + 1))
  done
}
sleep 0.6
at 160 100; sleep 0.3; xdotool click 1; sleep 0.6   # a new colour
at 20 200; sleep 0.2; xdotool click 1; sleep 0.4    # beside it: none
at 120 120; xdotool mousedown 3                     # orbit right, then lift
glide 120 120 250 120 30
glide 250 120 250 60 15
xdotool mouseup 3; sleep 0.4
at 160 120
for n in 4 4 4; do xdotool click $n; sleep 0.25; done   # nearer
for n in 5 5 5 5; do xdotool click $n; sleep 0.25; done # farther
at 160 110; sleep 0.2; xdotool click 1; sleep 0.3
xdotool click 1; sleep 0.5                           # two colours in a row
at 200 120; xdotool mousedown 3                      # orbit back, lower
glide 200 120 90 150 30
xdotool mouseup 3; sleep 0.8
kill -TERM $PID                                      # closes the window
wait $PID
