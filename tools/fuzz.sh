#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tools/fuzz.sh [seconds per target, default 60] [target name ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSX_FUZZ=ON -DPSX_BUILD_TESTS=OFF -DPSX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for d in "$root"/fuzz/targets/*/; do [ -f "$d/CMakeLists.txt" ] && targets+=("$(basename "$d")"); done
fi
status=0
for t in "${targets[@]}"; do
  exe=$(find "$build/fuzz" -type f -name "fuzz_$t" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "fuzz: no program for $t"; status=1; continue; }
  work=$build/corpus/$t
  mkdir -p "$work" "$root/fuzz/targets/$t/corpus"
  echo "fuzz: $t for ${seconds}s"
  (cd "$build" && "$exe" -max_total_time="$seconds" -artifact_prefix="$build/crash-$t-" \
      "$work" "$root/fuzz/targets/$t/corpus") || status=1
done
exit $status
