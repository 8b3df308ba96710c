#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine (only what is missing),
# then configures and builds. Safe to run again.
#   tools/setup.sh            install, configure, build
#   tools/setup.sh --deps     install only
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang lld
  # libraries
  libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev zlib1g-dev libwebp-dev libstb-dev
  libxxhash-dev liblzma-dev libflac-dev libgl-dev libegl-dev libepoxy-dev libeigen3-dev libfreetype-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  mame-tools xorriso xvfb xauth mesa-utils libgl1-mesa-dri qemu-user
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
[ "${1:-}" = "--deps" ] && exit 0

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build_dir"
