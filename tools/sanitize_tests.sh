#!/usr/bin/env bash
# Builds the test programs that read outside input (disc images, CHDs, cue
# sheets, TOML, PS-X EXEs, memory cards: CTest label "outside_input") with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their
# own, and runs them. Only those programs and what they link are built, and
# only they and the libraries that read outside input are instrumented (the
# rest compiles as in build/, so the compiler cache has it).
#   tools/sanitize_tests.sh        (folder: build-sanitize, or $BUILD_DIR-sanitize)
#   tools/sanitize_tests.sh --build-only
#       builds both trees and runs nothing (tools/test.sh builds them so
#       while the suite runs).
# Then every fuzz target, built by tools/fuzz.sh in its clang tree
# (build/fuzzing, or $BUILD_DIR/fuzzing), runs once on each file of its kept
# corpus, so the fuzz tree keeps building and no kept input crashes.
# The whole tree and suite: configure with -DPSX_SANITIZE=ON and build all.
set -euo pipefail
build_only=0
case "${1:-}" in
  --build-only) build_only=1 ;;
  '') ;;
  *) echo "usage: tools/sanitize_tests.sh [--build-only]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}-sanitize
# Compiles are cached across checkouts in different folders (CI clones anew),
# keyed as tools/setup.sh keys them (depend mode).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSX_SANITIZE_INPUTS=ON \
  -DPSX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target psx_outside_input_tests
if ((build_only)); then
  exec "$root/tools/fuzz.sh" --once --build-only
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Twice as many entries as cores and one more, as the suite runs: some wait
# on a window or a program for much of their time (on two cores, 132 s in
# place of 175 at -j2, the same CPU time).
ctest --test-dir "$build" -L outside_input --output-on-failure -j"$((2 * $(nproc) + 1))"
"$root/tools/fuzz.sh" --once
