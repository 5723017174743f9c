#!/bin/bash
# The two ways to put frames on a Wayland window (the window surface SDL
# backs with its renderer, or a renderer and streaming texture of our own),
# measured with build/bench/present_paths on a private headless sway at
# 320 x 240 and 1920 x 1080, idle and with every row changing.
#
#   scripts/present-paths.sh [BUILD] [SECONDS]      (default: build, 5)
#
# Prints one line of figures per case; needs sway.
set -euo pipefail

cd "$(dirname "$0")/.."
. scripts/headless-sway.sh
build=${1:-build}
seconds=${2:-5}
bench="$build/bench/present_paths"
[ -x "$bench" ] || { echo "present-paths: $bench is not built (make build)" >&2; exit 2; }

work=$(mktemp -d /tmp/qv-paths-XXXXXX)
chmod 0777 "$work"
sway_pid=""
cleanup() {
    if [ -n "$sway_pid" ]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

start_headless_sway "$work" present_paths || exit 1
socket=$sway_socket

for path in surface renderer; do
    for size in 320x240 1920x1080; do
        for frames in idle changing; do
            env -u DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" \
                "$bench" "$path" "$size" "$seconds" "$frames"
        done
    done
done
