#!/bin/bash
# Measures the whole program: the rasterizer's frame table, the per-event
# costs on the headless backend, then, on a private Xvfb, the present path,
# start-up, idle cost, memory, input to frame and a resize storm. Prints every
# figure and, at the end, a summary; the full logs stay in BUILD/bench-results.
#
#   scripts/bench.sh [BUILD]        (`make bench` runs it on build/)
#
# The idle window and its memory are measured against the program as it is
# on main (QV_BENCH_AGAINST=REF for another commit), built beside BUILD, and
# against the plain SDL2 peer (bench/peer/sdl_peer.c), which also meets the
# program for click to screen at three sizes.
set -euo pipefail

cd "$(dirname "$0")/.."
. scripts/xvfb.sh
build=${1:-build}
results="$build/bench-results"

# The Makefile's build, as `make bench` has configured and built it.
if [ ! -f "$build/build.ninja" ]; then
    echo "bench.sh: $build is not configured; run make bench" >&2
    exit 2
fi
# The programs it runs: one target, bench/CMakeLists.txt lists them.
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bench_programs
mkdir -p "$results"
rm -f "$results"/*.txt

xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# Runs one measurement, shows its output and keeps it in results/NAME.txt.
run() {
    local name=$1
    shift
    echo
    echo "== $name: $*"
    "$@" 2>&1 | tee "$results/$name.txt" || echo "bench.sh: $name failed; its figures are missing" >&2
}

gbench_flags=(--benchmark_color=false --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
              --benchmark_min_time=0.1)

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
nproc > "$results/nproc.txt"

run raster "$build/bench/raster_bench" "${gbench_flags[@]}"
run scene "$build/bench/scene_bench" "${gbench_flags[@]}"

# A screen large enough for the 3840 x 2160 window of the memory figure.
start_xvfb "$results" 3840x2160x24 || exit 1
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
echo
echo "Xvfb on $DISPLAY (3840x2160x24)"

run sdl_present "$build/bench/sdl_present_bench" "${gbench_flags[@]}"
run startup_split "$build/bench/startup_split" 20
run app_watch "$build/bench/app_watch" --startup-runs 10 --idle-seconds 10 "$build/app/quorvalene"
# An idle window and its memory, this build against main's, in alternating rounds.
against=${QV_BENCH_AGAINST:-main}
if other=$(scripts/build-other.sh "$against" "$build/other-${against//\//-}" | tail -n1); then
    run idle "$build/bench/idle_watch" --seconds 10 --rounds 3 --peer "$build/bench/sdl_peer" \
        "$build/app/quorvalene" "$other"
else
    echo "bench.sh: no build of $against to measure the idle window against" >&2
fi
# Click to screen, the program against the SDL peer, in alternating rounds:
# the peer as built (whole window redrawn and sent on a click), then built
# to send only the square's rows, as the program does.
run peer_click "$build/bench/peer_click_watch" --rounds 3 --clicks 40 "$build/app/quorvalene" \
    "$build/bench/sdl_peer"
run peer_rows_click "$build/bench/peer_click_watch" --rounds 3 --clicks 40 --figure peer_rows \
    "$build/app/quorvalene" "$build/bench/sdl_peer_rows"
run input_latency "$build/bench/input_latency" 200
run resize_storm "$build/bench/resize_storm" 100 1
# The deferred device against the eager one (the program built again as quorvalene-eager), from outside.
run frame_work "$build/bench/frame_work_watch" --seconds 8 --clicks 40 "$build/app/quorvalene" \
    "$build/app/quorvalene-eager"

# Present's pacing against the fixed refresh grid before it (quorvalene-clockpaced), from outside
# and, for move to screen during drags, in-process.
run pacing "$build/bench/pacing_watch" --seconds 6 --clicks 40 "$build/app/quorvalene" \
    "$build/app/quorvalene-clockpaced"
run drag "$build/bench/drag_latency" 3

# --- Summary. ---------------------------------------------------------------
# The median line of a Google Benchmark aggregate: "NAME_median TIME UNIT ...".
median() {
    awk -v name="$2_median" '$1 == name { print $2 " " $3; exit }' "$results/$1.txt"
}
counter() {
    awk -v name="$2_median" -v key="$3=" '$1 == name {
        for (i = 1; i <= NF; i++) if (index($i, key) == 1) { print substr($i, length(key) + 1); exit }
    }' "$results/$1.txt"
}
figure() {
    grep -h "^figure: $1 " "$results"/*.txt | head -n1 | cut -d' ' -f3-
}

echo
echo "================ summary ($(nproc) cores) ================"
printf '%-44s %s\n' "idle 320x240 window, % of a core" "$(figure idle_cpu_percent)"
printf '%-44s %s\n' "idle wake-ups/s" "$(figure idle_wakeups_per_s)"
printf '%-44s %s\n' "idle loop frames/s" "$(figure idle_frames_per_s)"
printf '%-44s %s\n' "idle 320x240 wake-ups in 10 s, new / main" "$(figure idle_wakeups_320x240)"
printf '%-44s %s\n' "idle 1920x1080 wake-ups in 10 s, new / main" "$(figure idle_wakeups_1920x1080)"
printf '%-44s %s\n' "resident 320x240 idle, MiB, new / main" "$(figure rss_320x240_mib)"
printf '%-44s %s\n' "  its parts: anonymous, file, shared memory" "$(figure rss_parts_320x240_mib)"
printf '%-44s %s\n' "resident 1920x1080 idle, MiB, new / main" "$(figure rss_1920x1080_mib)"
printf '%-44s %s\n' "  its parts: anonymous, file, shared memory" "$(figure rss_parts_1920x1080_mib)"
# Against the SDL peer: new= is this build, peer= bench/peer/sdl_peer.c.
for size in 320x240 1920x1080; do
    printf '%-44s %s\n' "SDL peer: idle $size wake-ups in 10 s" "$(figure "peer_idle_wakeups_$size")"
    printf '%-44s %s\n' "SDL peer: idle $size, % of a core" "$(figure "peer_idle_cpu_$size")"
    printf '%-44s %s\n' "SDL peer: resident $size idle, MiB" "$(figure "peer_rss_${size}_mib")"
    printf '%-44s %s\n' "SDL peer: peak (VmHWM) $size, MiB" "$(figure "peer_hwm_${size}_mib")"
done
for size in 320x240 1920x1080 3840x2160; do
    printf '%-44s %s\n' "SDL peer: click to screen $size, ms" "$(figure "peer_click_to_screen_${size}_ms")"
    printf '%-44s %s\n' "SDL peer, rows only: click $size, ms" "$(figure "peer_rows_click_to_screen_${size}_ms")"
done
printf '%-44s %s\n' "idle loop allocations/frame (process)" "$(figure idle_allocs_per_frame)"
printf '%-44s %s\n' "start-up, spawn to first frame (external)" "$(figure startup_external_ms)"
printf '%-44s %s\n' "start-up, spawn to first frame (split)" "$(figure startup_split_total_ms)"
printf '%-44s %s\n' "input to frame, arrival to end of Present" "$(figure input_to_frame_ms)"
printf '%-44s %s\n' "resize storm" "$(figure resize_storm)"
printf '%-44s %s\n' "expose of an idle window repainted, ms" "$(figure expose_repaint_ms)"
printf '%-44s %s\n' "resident memory 320x240, MB" "$(figure rss_320x240_mb)"
printf '%-44s %s\n' "resident memory 3840x2160, MB" "$(figure rss_3840x2160_mb)"
printf '%-44s %s\n' "idle 3840x2160 window, % of a core" "$(figure idle_cpu_percent_3840x2160)"
printf '%-44s %s\n' "BM_Resize/1920/1080 (target <= 2 ms)" "$(median scene BM_Resize/1920/1080)"
printf '%-44s %s\n' "BM_ResizeThenFrame (1920x1080)" "$(median scene BM_ResizeThenFrame)"
printf '%-44s %s\n' "BM_Click hit (target <= 2 us)" "$(median scene BM_Click/hit:1)"
printf '%-44s %s\n' "BM_Click miss (target <= 2 us)" "$(median scene BM_Click/hit:0)"
for size in 320/240 1280/720 1920/1080 3840/2160; do
    printf '%-44s %s, allocs/iter %s\n' "BM_Frame/$size (headless)" "$(median scene "BM_Frame/$size")" \
        "$(counter scene "BM_Frame/$size" allocs/iter)"
done
for size in 320/240 1920/1080 3840/2160; do
    for eager in 0 1; do
        device=$([ "$eager" = 1 ] && echo eager || echo new)
        for kind in Unchanged SquareChanges; do
            name="BM_SdlFrame$kind/$size/eager:$eager"
            printf '%-44s %s, allocs/iter %s, updates/iter %s\n' "SDL frame, $kind, $size, $device" \
                "$(median sdl_present "$name")" "$(counter sdl_present "$name" allocs/iter)" \
                "$(counter sdl_present "$name" updates/iter)"
        done
    done
done
for size in w:320/h:240 w:1920/h:1080 w:3840/h:2160; do
    for click in 0 1; do
        what=$([ "$click" = 1 ] && echo "after a click" || echo unchanged)
        printf '%-44s new %s, eager %s\n' "device frame, $what, $size" \
            "$(median scene "BM_DeviceFrame/$size/eager:0/click:$click")" \
            "$(median scene "BM_DeviceFrame/$size/eager:1/click:$click")"
    done
done
echo
echo "frame work, new (deferred) device against the eager one (frame_work_watch):"
grep -v '^figure:' "$results/frame_work.txt" || true
echo
echo "idle window and resident memory, this build against ${against}'s and the SDL peer (idle_watch):"
grep -v '^figure:' "$results/idle.txt" || true
echo
echo "click to screen, the program against the SDL peer (peer_click_watch):"
grep -v '^figure:' "$results/peer_click.txt" || true
echo "and against the peer built to send only the square's rows (sdl_peer_rows):"
grep -v '^figure:' "$results/peer_rows_click.txt" || true
echo
echo "pacing, the program against its clock-paced build (pacing_watch):"
grep -v '^figure:' "$results/pacing.txt" || true
echo
echo "right-drags, both pacings (drag_latency):"
grep -v '^figure:' "$results/drag.txt" || true
echo
echo "rasterizer frame table (raster_bench, medians):"
sed -n '/^size /,$p' "$results/raster.txt"
