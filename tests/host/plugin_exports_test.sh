#!/usr/bin/env bash
# plugin_exports_test.sh <program> <nm> <clang++> <installed headers> <source root>
# Game modules, shards and plugins are built against the headers installed
# beside the programs and linked against a program: every function those
# headers declare, and every function marked PSX_EXPORTED where it is
# declared elsewhere in the sources, must be a defined, exported symbol of
# the shipped program. The lists come from the headers themselves (clang
# reads them), so a function added to them is checked without more ado.
set -euo pipefail
program=$1 nm=$2 clang=$3 include=$4 source=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v "$clang" >/dev/null; then
  echo "clang++ ($clang) is needed to read the interface headers"
  exit 1
fi

# Every installed header (an X-macro fragment, which has no guard, comes
# through the header that includes it).
for h in "$include"/*.h "$include"/core/*.h; do
  grep -qE '^#(pragma once|ifndef )' "$h" && echo "#include \"$h\""
done >"$work/installed.cpp"
# Every header of the sources that marks a function.
grep -rl --include='*.h' 'PSX_EXPORTED' "$source"/runtime "$source"/host "$source"/launcher \
  "$source"/region_launcher "$source"/codegen_host | grep -v '/runtime/include/' | sort |
  while read -r h; do echo "#include \"$h\""; done >"$work/marked.cpp"

dump() {
  "$clang" -std=c++17 -fsyntax-only -fno-color-diagnostics "$@" -Xclang -ast-dump
}
dump -I"$include" "$work/installed.cpp" >"$work/installed.ast"
dump -I"$source" -I"$source/runtime" -I"$source/runtime/include" "$work/marked.cpp" >"$work/marked.ast"
{
  awk -v dir="$include" -f "$here/interface_functions.awk" "$work/installed.ast"
  awk -v marked=1 -f "$here/interface_functions.awk" "$work/marked.ast"
} | sort -u >"$work/names"

"$nm" -D --defined-only "$program" | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u >"$work/exports"
"$nm" -DC --defined-only "$program" | awk '$2 ~ /^[TW]$/ {$1 = ""; $2 = ""; sub(/^  /, ""); print}' \
  >"$work/cxx_exports"
# C functions by their symbol names, C++ ones by their demangled names
# whatever their parameters.
awk '$1 == "C" {print $2}' "$work/names" | comm -23 - "$work/exports" >"$work/missing"
awk 'NR == FNR { if ($1 == "CXX") want[$2] = 1; next }
     { n = index($0, "("); if (n) have[substr($0, 1, n - 1)] = 1 }
     END { for (w in want) if (!(w in have)) print w }' "$work/names" "$work/cxx_exports" >>"$work/missing"
checked=$(wc -l <"$work/names")
missing=$(wc -l <"$work/missing")
sed "s/^/not exported by $(basename "$program"): /" "$work/missing"
echo "$checked names checked, $missing missing"
# Both reads found their names (a dump the script misread finds none), a
# function inside a namespace of an installed header among them.
for known in "C psx_resident_prepare" "CXX KestruneV4::load_bios_config" "CXX psx_core::arena_read"; do
  grep -qxF "$known" "$work/names" || { echo "the headers were not read: no $known"; exit 1; }
done
[ "$missing" -eq 0 ]
