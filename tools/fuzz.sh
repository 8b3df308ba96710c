#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#   tools/fuzz.sh [seconds per target, default 60] [target name ...]
#       fuzzes each target for a bounded time;
#   tools/fuzz.sh --once [target name ...]
#       runs each target once on every file of its kept corpus and fails
#       when one crashes, leaks or meets undefined behaviour (the test
#       command's sanitizer half runs this);
#   tools/fuzz.sh --once --build-only [target name ...]
#       builds what --once runs, and runs nothing.
# A target is named by its folder (snapshot) or its program (fuzz_snapshot);
# without names every target the build defines is run (the fuzz tree's
# fuzzers.txt, written by fuzz/CMakeLists.txt). Nothing is written into the
# source tree: the build, the growing corpora and the crash files live under
# the build folder (build/fuzzing/, or $BUILD_DIR/fuzzing/); the seeds kept
# in fuzz/targets/<name>/corpus/ are only read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
once=0
build_only=0
if [ "${1:-}" = --once ]; then
  once=1
  shift
  if [ "${1:-}" = --build-only ]; then
    build_only=1
    shift
  fi
else
  seconds=${1:-60}
  shift || true
fi
build=${BUILD_DIR:-$root/build}/fuzzing
# Compiles are cached across checkouts in different folders, keyed as
# tools/setup.sh keys them (depend mode).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
# Undefined behaviour stops the target, as a crash does (the tree compiles
# the checks recoverable); options given in UBSAN_OPTIONS come later and win.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
# No target runs the translated BIOS (the snapshot and pack targets only
# link it), so its eight files compile without optimisation: 2.5 s each in
# place of 14 at -O1. They still compile under clang's warnings, which the
# shipped build's compiler does not all give.
# A run of each kept input once compiles the tree without optimisation and
# with line tables alone (43 % less CPU time for the tree, the interpreter's
# -O2 and the software renderer's -O3 included; the sanitizers' reports still
# name function, file and line); fuzzing for a time compiles it at the
# build's levels (a switch between the two compiles the tree again, or takes
# it from the compiler cache).
code_options=
((once)) && code_options='-O0;-g1'
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSX_FUZZ=ON -DPSX_BUILD_TESTS=OFF -DPSX_BUILD_BENCH=OFF -DPSX_GENERATED_BIOS_OPT=-O0 \
  "-DPSX_FUZZ_CODE_OPTIONS=$code_options" >/dev/null

# name <tab> program <tab> corpus folder, for each target the build defines.
declare -A program corpus
names=()
while IFS=$'\t' read -r name exe seeds; do
  [ -n "$name" ] || continue
  program[$name]=$exe
  corpus[$name]=$seeds
  names+=("$name")
done <"$build/fuzzers.txt"
if ((${#names[@]} == 0)); then
  echo "fuzz: the build defines no target"
  exit 1
fi

status=0
targets=()
if (($# == 0)); then
  targets=("${names[@]}")
else
  for named in "$@"; do
    t=$named
    [ -n "${program[$t]:-}" ] || t=fuzz_$named
    if [ -z "${program[$t]:-}" ]; then
      echo "fuzz: no target $named"
      status=1
      continue
    fi
    targets+=("$t")
  done
fi
((${#targets[@]} > 0)) || exit 1
# Only the fuzz programs and what they link are built.
cmake --build "$build" --target "${targets[@]}" || exit 1
((build_only)) && exit $status

for t in "${targets[@]}"; do
  exe=${program[$t]}
  [ -x "$exe" ] || { echo "fuzz: no program for $t ($exe)"; status=1; continue; }
  crashes=$build/crashes/$t
  # The targets write their scratch files in the working folder.
  run=$build/run/$t
  mkdir -p "$crashes" "$run"
  if ((once)); then
    seeds=()
    if [ -d "${corpus[$t]}" ]; then
      while IFS= read -r -d '' f; do seeds+=("$f"); done < <(find "${corpus[$t]}" -type f -print0 | sort -z)
    fi
    if ((${#seeds[@]} == 0)); then
      echo "fuzz: $t has no kept corpus (${corpus[$t]})"
      status=1
      continue
    fi
    # Files named alone are each run once; nothing is added anywhere.
    log=$build/once_$t.log
    if (cd "$run" && "$exe" -artifact_prefix="$crashes/" "${seeds[@]}") >"$log" 2>&1; then
      echo "fuzz: $t ran its ${#seeds[@]} kept inputs once"
    else
      tail -n 40 "$log"
      echo "fuzz: $t failed on its kept corpus (${corpus[$t]}; whole log $log)"
      status=1
    fi
    continue
  fi
  # libFuzzer adds what it finds to the first folder only.
  work=$build/corpus/$t
  mkdir -p "$work"
  seeds=()
  [ -d "${corpus[$t]}" ] && seeds=("${corpus[$t]}")
  echo "fuzz: $t for ${seconds}s (corpus $work, crashes $crashes)"
  (cd "$run" && "$exe" -max_total_time="$seconds" -artifact_prefix="$crashes/" "$work" "${seeds[@]}") || status=1
done
exit $status
