#!/usr/bin/env bash
# configure_exported_tree.sh <source dir> <cmake> <generator>
# Exports the committed tree (HEAD) into a fresh temporary folder that holds
# nothing else and runs the configure step there; the programs' commit is
# then "unknown". Exit 77 (skipped) when the
# source is not a git checkout.
set -euo pipefail
src=$1 cmake=$2 generator=$3

top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null || true)
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$(cd "$src" && pwd -P)" ] ||
   ! git -C "$src" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "skipped: $src is not a git checkout with a commit, so there is no committed tree to export"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/checkout"
git -C "$src" archive --format=tar HEAD | tar -x -C "$tmp/checkout"
echo "exported $(git -C "$src" rev-parse --short HEAD) into $tmp/checkout"
"$cmake" -S "$tmp/checkout" -B "$tmp/build" -G "$generator"
# Without a repository the programs name no commit of their own.
header="$tmp/build/generated/build_commit/psx_build_commit.h"
grep -qx '#define PSX_BUILD_COMMIT "unknown"' "$header" || { echo "not unknown: $(cat "$header")"; exit 1; }
