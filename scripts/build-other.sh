#!/bin/bash
# Builds the program as it is at another commit (default: main), beside this
# tree, for the benchmarks that measure this build against it in one run.
#
#   scripts/build-other.sh [REF] [DIR]     (default: main, build/other-REF)
# Prints the path of the built program on its last line.
set -euo pipefail

cd "$(dirname "$0")/.."
ref=${1:-main}
dir=${2:-build/other-${ref//\//-}}
commit=$(git rev-parse --verify --quiet "$ref^{commit}") || { echo "build-other: no commit $ref" >&2; exit 2; }
if [ "$(cat "$dir/commit" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$dir/configure.log" 2>&1 ||
        { echo "build-other: configuring $ref failed (see $dir/configure.log)" >&2; exit 1; }
    echo "$commit" > "$dir/commit"
fi
cmake --build "$dir/build" -j "${JOBS:-$(nproc)}" --target quorvalene > "$dir/build.log" 2>&1 ||
    { echo "build-other: building $ref failed (see $dir/build.log)" >&2; exit 1; }
echo "$dir/build/app/quorvalene"
