#!/bin/bash
# Idle CPU of the real program on both video drivers: under a private Xvfb
# (X11) and a private headless sway (Wayland), at its own 320 x 240 and,
# after a resize from outside (xdotool / swaymsg), at 1920 x 1080; on X11
# also unmapped (xdotool windowunmap), as a minimised window is. The program
# is left alone (no input) and the run time of all its threads is read from
# /proc/PID/task/*/schedstat (nanoseconds; clock ticks are too coarse for a
# tenth of a percent) over SECONDS, after a settling pause, with its
# wake-ups (voluntary context switches). Each measurement is taken of the
# program and, right after, of quorvalene-clockpaced (the fixed refresh
# grid before presents waited on events), when that is built.
#
#   scripts/idle-cpu.sh [BUILD] [SECONDS]      (default: build, 10)
#
# Prints one line per driver, size and program; needs Xvfb, xdotool, sway, swaymsg.
set -euo pipefail

cd "$(dirname "$0")/.."
. scripts/headless-sway.sh
. scripts/xvfb.sh
build=${1:-build}
seconds=${2:-10}
exe="$build/app/quorvalene"
[ -x "$exe" ] || { echo "idle-cpu: $exe is not built (make build)" >&2; exit 2; }
programs=("$exe")
[ -x "$build/app/quorvalene-clockpaced" ] && programs+=("$build/app/quorvalene-clockpaced")
work=$(mktemp -d /tmp/qv-idle-XXXXXX)
chmod 0777 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Run time (ns) and wake-ups of all threads of a process.
runtime() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }

# measure DRIVER SIZE PID: settles, then prints the share of one core.
measure() {
    sleep 2
    local r0 w0 r1 w1
    r0=$(runtime "$3")
    w0=$(wakeups "$3")
    sleep "$seconds"
    r1=$(runtime "$3")
    w1=$(wakeups "$3")
    awk -v d="$1" -v s="$2" -v p="$(basename "$4")" -v r=$((r1 - r0)) -v w=$((w1 - w0)) -v n="$seconds" \
        'BEGIN { printf "%-8s %-19s %-22s %6.3f %% of a core, %5.1f wake-ups/s\n", d, s, p, 100 * r / 1e9 / n, w / n }'
}

# --- X11: Xvfb with a screen large enough for 1920 x 1080.
start_xvfb "$work" 2560x1440x24 || exit 1
pids+=("$xvfb_pid")
display=$xvfb_display
for program in "${programs[@]}"; do
    DISPLAY=$display SDL_VIDEODRIVER=x11 "$program" &
    app=$!
    pids+=($app)
    window=$(DISPLAY=$display xdotool search --sync --onlyvisible --pid "$app" --name '^Quorvalene$' | head -n1)
    measure x11 320x240 "$app" "$program"
    DISPLAY=$display xdotool windowsize "$window" 1920 1080
    sleep 0.5
    DISPLAY=$display xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1920x1080' ||
        { echo "idle-cpu: the X11 window did not take 1920 x 1080" >&2; exit 1; }
    measure x11 1920x1080 "$app" "$program"
    DISPLAY=$display xdotool windowunmap "$window"
    measure x11 "1920x1080 unmapped" "$app" "$program"
    kill -TERM "$app"
    wait "$app" || true
done

# --- Wayland: sway, headless.
start_headless_sway "$work/sway" Quorvalene || exit 1
pids+=("$sway_pid")
socket=$sway_socket
ipc=$sway_ipc
for program in "${programs[@]}"; do
    env -u DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/sway" WAYLAND_DISPLAY="$socket" "$program" &
    app=$!
    pids+=($app)
    for _ in $(seq 100); do
        swaymsg -s "$ipc" -t get_tree | grep -q "\"pid\": $app" && break
        sleep 0.1
    done
    measure wayland 320x240 "$app" "$program"
    swaymsg -s "$ipc" "[pid=$app] resize set 1920 1080" > /dev/null
    sleep 0.5
    swaymsg -s "$ipc" -t get_tree | tr -d ' \n' | grep -q '"window_rect":{"x":0,"y":0,"width":1920,"height":1080}' ||
        { echo "idle-cpu: the Wayland window did not take 1920 x 1080" >&2; exit 1; }
    measure wayland 1920x1080 "$app" "$program"
    swaymsg -s "$ipc" "[pid=$app] kill" > /dev/null
    wait "$app" || true
done
