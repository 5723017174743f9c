#!/bin/sh
# Runs every test executable of a build without sanitizers under valgrind
# memcheck, in parallel, each case list in one process.
#   scripts/memcheck.sh BUILD_DIR
# BUILD_DIR/tests/in_process_tests.txt lists them (tests/CMakeLists.txt
# writes it). Left out: the tests that start the program in a real window
# (e2e/, the input storm); their processes are the same code the headless
# tests run, and valgrind would only trace the test driver. The
# long reliability loops run shortened (valgrind is some 50 times slower);
# the soak's resident-memory bound means nothing under valgrind's allocator
# and is not asserted there. tests/valgrind.supp holds suppressions for
# third-party code only (see the comments in it).
set -eu

build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
logs="$build/memcheck"
mkdir -p "$logs"
rm -f "$logs"/*.log

list="$build/tests/in_process_tests.txt"
[ -f "$list" ] || { echo "memcheck.sh: no $list; run make memcheck" >&2; exit 1; }
tests=$(cat "$list")
for t in $tests; do
    [ -x "$t" ] || { echo "memcheck.sh: $t is not built; run make memcheck" >&2; exit 1; }
done

export QUORVALENE_MEMCHECK=1 QUORVALENE_SOAK_FRAMES=3000 QUORVALENE_CHURN_RESIZES=600 QUORVALENE_CHURN_4K_EVERY=300
export SDL_VIDEODRIVER=offscreen
echo "$tests" | xargs -P "$jobs" -I{} sh -c '
    name=$(basename {})
    if valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible \
        --suppressions='"$root"'/tests/valgrind.supp --log-file='"$logs"'/$name.log \
        {} --gtest_brief=1 >'"$logs"'/$name.out 2>&1; then
        echo "memcheck $name: clean"
    else
        echo "memcheck $name: FAILED, see '"$logs"'/$name.log and .out" >&2
        exit 255
    fi'
echo "memcheck: $(echo "$tests" | wc -l) test executables clean"
