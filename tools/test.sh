#!/usr/bin/env bash
# Runs the tests of a tree that tools/setup.sh --tests built: ctest over it,
# then the sanitizer half (tools/sanitize_tests.sh: the tests that read
# outside input, instrumented, and each fuzz target once on its kept inputs).
#   tools/test.sh        (the tree: build/, or $BUILD_DIR as setup.sh takes it)
# The sanitizer and fuzz trees build while ctest runs, at the scheduler's idle
# priority (SCHED_IDLE): much of the suite waits on the slow frames of the
# programs it starts, which left a tenth to a third of two cores idle, and a
# compile at that priority gets only the time that no test wants. Their
# output goes to sanitizer_trees.log in the tree; a failing ctest stops them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "test: no tests in $build (run tools/setup.sh --tests first)" >&2; exit 2; }
log=$build/sanitizer_trees.log
# A process group of their own (job control on for this one start), so that
# they are stopped as one; not a session of their own, which the kernel's
# autogroups would give an equal share of the CPU beside the suite's.
set -m
chrt --idle 0 ionice -c 3 "$root/tools/sanitize_tests.sh" --build-only >"$log" 2>&1 </dev/null &
builder=$!
set +m
stop_builder() {
  kill -TERM -- "-$builder" 2>/dev/null || true
  wait "$builder" 2>/dev/null || true
  # The rest of the group (cmake, ninja, which stops its compiles) ends
  # after the script at its head; what has not in five seconds is killed.
  local n=0
  while kill -0 -- "-$builder" 2>/dev/null; do
    ((++n > 50)) && { kill -KILL -- "-$builder" 2>/dev/null || true; break; }
    sleep 0.1
  done
}
trap 'stop_builder; exit 130' INT TERM
status=0
ctest --test-dir "$build" --output-on-failure -j"$((2 * $(nproc) + 1))" || status=$?
if ((status)); then
  stop_builder
  exit "$status"
fi
if ! wait "$builder"; then
  tail -n 60 "$log"
  echo "test: the sanitizer and fuzz trees did not build (whole log: $log)"
  exit 1
fi
trap - INT TERM
echo "test: the sanitizer and fuzz trees were built beside the suite (log: $log)"
exec "$root/tools/sanitize_tests.sh"
