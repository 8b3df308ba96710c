#!/usr/bin/env bash
# The guest depfile check's own test: the build's file with one guest
# compile's depfile taken out must fail, naming that object; as it is, pass.
#   guest_depfiles_check_test.sh <cmake> <build.ninja> <the check's arguments>...
set -euo pipefail
cmake=$1 ninja_file=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" "-DNINJA_FILE=$ninja_file" "$@" >/dev/null
# The first guest object's statement, without its depfile line.
victim=$(awk '/^build [^ :|]*\.dir\/[^ :|]*\.c\.o[ :|]/ { sub(/^build /, ""); sub(/[ :|].*/, ""); print; exit }' "$ninja_file")
[ -n "$victim" ] || { echo "FAIL: no guest object in $ninja_file"; exit 1; }
awk -v v="build $victim" 'index($0, v) == 1 && substr($0, length(v) + 1, 1) ~ /[ :|]/ { skip = 1; print; next }
     /^build / { skip = 0 }
     skip && /^  depfile = / { next }
     { print }' "$ninja_file" >"$work/build.ninja"
if out=$("$cmake" "-DNINJA_FILE=$work/build.ninja" "$@" 2>&1); then
  echo "FAIL: a guest compile without its depfile passes the check:"; echo "$out"; exit 1
fi
grep -qF "  $victim" <<<"$out" || { echo "FAIL: the check does not name $victim:"; echo "$out"; exit 1; }
echo "named: $victim"
