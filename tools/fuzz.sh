#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tools/fuzz.sh [seconds per target, default 60] [target name ...]
# Nothing is written into the source tree: the build, the growing corpora
# and the crash files live under the build folder (build/fuzzing/, or
# $BUILD_DIR/fuzzing/); the seeds kept in fuzz/targets/<name>/corpus/ are
# only read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$root/build}/fuzzing
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSX_FUZZ=ON -DPSX_BUILD_TESTS=OFF -DPSX_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for d in "$root"/fuzz/targets/*/; do [ -f "$d/CMakeLists.txt" ] && targets+=("$(basename "$d")"); done
fi
status=0
for t in "${targets[@]}"; do
  # Only the fuzz programs and what they link are built.
  cmake --build "$build" --target "fuzz_$t" || { echo "fuzz: no program for $t"; status=1; continue; }
  exe=$(find "$build/fuzz" -type f -name "fuzz_$t" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "fuzz: no program for $t"; status=1; continue; }
  # libFuzzer adds what it finds to the first folder only.
  work=$build/corpus/$t
  crashes=$build/crashes/$t
  mkdir -p "$work" "$crashes"
  seeds=()
  [ -d "$root/fuzz/targets/$t/corpus" ] && seeds=("$root/fuzz/targets/$t/corpus")
  echo "fuzz: $t for ${seconds}s (corpus $work, crashes $crashes)"
  (cd "$build" && "$exe" -max_total_time="$seconds" -artifact_prefix="$crashes/" "$work" "${seeds[@]}") || status=1
done
exit $status
