#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine (only what is missing),
# then configures and builds. Safe to run again.
#   tools/setup.sh            the programs and what they ship with (their BIOS and
#                             the overlay toolchain beside them; into build/)
#   tools/setup.sh --tests    also the tests and benchmarks, and what they need (the
#                             tests that read outside input are left to
#                             tools/sanitize_tests.sh, which builds them instrumented)
#   tools/setup.sh --deps     install only (with --tests: the tests' packages too)
set -euo pipefail

tests=0
deps_only=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    --deps) deps_only=1 ;;
    *) echo "usage: tools/setup.sh [--tests] [--deps]" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang lld
  # libraries
  libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev zlib1g-dev libwebp-dev libstb-dev
  libxxhash-dev liblzma-dev libflac-dev libgl-dev libegl-dev libepoxy-dev libeigen3-dev libfreetype-dev
  # the BIOS and the guest programs are built for the console's CPU
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  # the OpenGL driver
  libgl1-mesa-dri
  # the BIOS image's Shift-JIS font
  unifont
  # the trusted VCDIFF decoder that builds a mod's derived disc
  xdelta3
  # the launcher's colour emoji (the launcher falls back to none without it)
  fonts-noto-color-emoji
  # the launcher's text font (it carries "×" and the arrows; Dear ImGui's own
  # font stands in without it)
  fonts-dejavu-core
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # disc images and the reference CPU of the tests; an X server for the
  # window tests
  mame-tools xorriso qemu-user xvfb xauth mesa-utils
  # a window manager that resizes the game window as players' do
  twm
  # key presses sent through the X server, as a keyboard's
  libxtst-dev
  # the X server's fonts SDL's message boxes draw with (without them no box
  # opens, and the box tests see none)
  xfonts-base
  # clang's sanitizer and libFuzzer runtimes (only recommended by clang): the
  # sanitizer half builds the fuzz targets with them (tools/fuzz.sh --once)
  libclang-rt-dev
)
((tests)) && PACKAGES+=("${TEST_PACKAGES[@]}")

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
((deps_only)) && exit 0

# Compiles are cached by paths below the checkout, so that a second checkout
# (CI clones anew; tools/sanitize_tests.sh builds beside this tree) reuses them.
# The cache is keyed by the compiler's own list of a source's headers (depend
# mode): a compile the cache lacks is not preprocessed a second time first.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
if ((tests)); then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DPSX_BUILD_TESTS=ON -DPSX_BUILD_BENCH=ON -DPSX_OUTSIDE_INPUT_TESTS=OFF
  cmake --build "$build_dir"
else
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DPSX_BUILD_TESTS=OFF -DPSX_BUILD_BENCH=OFF
  cmake --build "$build_dir" --target psx_programs
fi
