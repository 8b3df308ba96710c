#!/usr/bin/env bash
# upward_walks_check_test.sh <c++ compiler> <cmake> <the check's arguments>...
# The check finds each way of walking up the folder tree in an object of the
# product: one object per way, compiled here, is added to the product's
# objects, and the check must fail naming each object and its step up.
set -euo pipefail
cxx=$1 cmake=$2
shift 2
check=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  'parent_path|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  for (;;) {
    std::error_code ec;
    if (fs::exists(d / "x.toml", ec)) return d;
    fs::path up = d.parent_path();
    if (up.empty() || up == d) return {};
    d = up;
  }
}'
  'parent_path|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  for (int i = 0; i < 4 && d != d.root_path(); ++i, d = d.parent_path())
    if (fs::is_regular_file(d / "x.toml")) return d;
  return {};
}'
  'remove_filename|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  while (d.has_parent_path()) {
    if (fs::exists(d / "x.toml")) return d;
    fs::path before = d;
    d = d.lexically_normal();
    d.remove_filename();
    if (d.compare(before) == 0) break;
  }
  return {};
}'
  'dirname|#include <libgen.h>
#include <string.h>
#include <unistd.h>
int f(char* d) {
  for (; strcmp(d, "/") != 0; d = dirname(d))
    if (access(d, R_OK) == 0) return 1;
  return 0;
}'
)
objects=() wants=()
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  wants+=("${c%%|*}")
  printf '%s\n' "${c#*|}" >"$work/walk$n.cpp"
  # As the product's code is built: optimised.
  "$cxx" -std=c++20 -O2 -c "$work/walk$n.cpp" -o "$work/walk$n.cpp.o"
  objects+=("$work/walk$n.cpp.o")
done
extra=$(IFS=';'; echo "${objects[*]}")
if out=$("$cmake" "-DEXTRA_OBJECTS=$extra" "${check[@]}" 2>&1); then
  echo "FAIL: objects that walk up folders pass the check:"; echo "$out"; exit 1
fi
for i in "${!wants[@]}"; do
  n=$((i + 1))
  if ! grep -q "walk$n.cpp.o: .* walks up with .*${wants[$i]}" <<<"$out"; then
    echo "FAIL: the check does not name walk$n.cpp.o and ${wants[$i]}:"; echo "$out"; exit 1
  fi
  echo "found: ${wants[$i]} ($(grep "walk$n.cpp.o: " <<<"$out" | sed 's/^ *//' | head -1))"
done
# And the product as it is passes.
"$cmake" "${check[@]}" >/dev/null
