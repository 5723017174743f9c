#!/bin/bash
# Idle CPU of the real program on both video drivers: under a private Xvfb
# (X11) and a private headless sway (Wayland), at its own 320 x 240 and,
# after a resize from outside (xdotool / swaymsg), at 1920 x 1080. The
# program is left alone (no input) and its user + system time is read from
# /proc/PID/stat over SECONDS, after a settling pause.
#
#   scripts/idle-cpu.sh [BUILD] [SECONDS]      (default: build, 10)
#
# Prints one line per driver and size; needs Xvfb, xdotool, sway, swaymsg.
set -euo pipefail

cd "$(dirname "$0")/.."
. scripts/headless-sway.sh
. scripts/xvfb.sh
build=${1:-build}
seconds=${2:-10}
exe="$build/app/quorvalene"
[ -x "$exe" ] || { echo "idle-cpu: $exe is not built (make build)" >&2; exit 2; }
tick=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/qv-idle-XXXXXX)
chmod 0777 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of a process, in clock ticks (fields 14 and 15; the name in
# field 2 has no spaces here).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure DRIVER SIZE PID: settles, then prints the share of one core.
measure() {
    sleep 2
    local before after
    before=$(ticks "$3")
    sleep "$seconds"
    after=$(ticks "$3")
    awk -v d="$1" -v s="$2" -v t=$((after - before)) -v hz="$tick" -v n="$seconds" \
        'BEGIN { printf "%-8s %-10s %5.1f %% of a core (%d ticks of 1/%d s in %d s)\n", d, s, 100 * t / hz / n, t, hz, n }'
}

# --- X11: Xvfb with a screen large enough for 1920 x 1080.
start_xvfb "$work" 2560x1440x24 || exit 1
pids+=("$xvfb_pid")
display=$xvfb_display
DISPLAY=$display SDL_VIDEODRIVER=x11 "$exe" &
app=$!
pids+=($app)
window=$(DISPLAY=$display xdotool search --sync --onlyvisible --pid "$app" --name '^Quorvalene$' | head -n1)
measure x11 320x240 "$app"
DISPLAY=$display xdotool windowsize "$window" 1920 1080
sleep 0.5
DISPLAY=$display xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1920x1080' ||
    { echo "idle-cpu: the X11 window did not take 1920 x 1080" >&2; exit 1; }
measure x11 1920x1080 "$app"
kill -TERM "$app"
wait "$app" || true

# --- Wayland: sway, headless.
start_headless_sway "$work/sway" Quorvalene || exit 1
pids+=("$sway_pid")
socket=$sway_socket
ipc=$sway_ipc
env -u DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/sway" WAYLAND_DISPLAY="$socket" "$exe" &
app=$!
pids+=($app)
for _ in $(seq 100); do
    swaymsg -s "$ipc" -t get_tree | grep -q "\"pid\": $app" && break
    sleep 0.1
done
measure wayland 320x240 "$app"
swaymsg -s "$ipc" "[pid=$app] resize set 1920 1080" > /dev/null
sleep 0.5
swaymsg -s "$ipc" -t get_tree | tr -d ' \n' | grep -q '"window_rect":{"x":0,"y":0,"width":1920,"height":1080}' ||
    { echo "idle-cpu: the Wayland window did not take 1920 x 1080" >&2; exit 1; }
measure wayland 1920x1080 "$app"
swaymsg -s "$ipc" "[pid=$app] kill" > /dev/null
wait "$app" || true
