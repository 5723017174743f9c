#!/bin/sh
# Runs every libFuzzer target for SECONDS each over its seed corpus.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# BUILD_DIR is a clang build configured with -DQUORVALENE_FUZZ=ON. New
# inputs the fuzzers keep go to BUILD_DIR/fuzz-corpus/<target> (the seeds in
# fuzz/corpus stay as they are); a crash is saved as
# BUILD_DIR/fuzz-artifacts/<target>-crash-* and fails the run. Copy such an
# input into fuzz/corpus/<target>/ once fixed, so the corpus test guards it.
set -eu

build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
# The targets, as fuzz/targets.txt lists them.
targets=$(sed -n 's/^\([a-z_]*\) .*/\1/p' "$root/fuzz/targets.txt")
[ -n "$targets" ] || { echo "fuzz.sh: no targets in $root/fuzz/targets.txt" >&2; exit 1; }
for target in $targets; do
    corpus="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts"
    mkdir -p "$corpus" "$artifacts"
    log="$build/fuzz-$target.log"
    # A slow input is a finding too: no single input may take 10 s.
    if "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no crash"
    else
        echo "fuzz $target: FAILED, see $log" >&2
        grep -E "ERROR|invariant broken|SUMMARY|Test unit written" "$log" >&2 || tail -n 20 "$log" >&2
        status=1
    fi
done
exit $status
