# check_cases.sh: sourced by a check's own test, with the test's arguments:
#   <c++ compiler> <cmake> <the check's arguments>...
# Sets cxx, cmake, check (the check's command line) and work (a folder of
# the test's own, removed at its end), and gives check_cases.
set -euo pipefail
cxx=$1 cmake=$2
shift 2
check=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check_cases <stem> <between> <what the objects do>: each of the array
# cases ("<what the check must name>|<source>") compiled as the product's
# code is (optimised, so that inline wrappers are gone and only the call
# they make is left) and added to the product's objects; the check must fail
# naming each object with its word (the line "<stem><n>.cpp.o: <between><word>"),
# and the product as it is must pass.
check_cases() {
  local stem=$1 between=$2 what=$3 c i n=0 out extra
  local objects=() wants=()
  for c in "${cases[@]}"; do
    n=$((n + 1))
    wants+=("${c%%|*}")
    printf '%s\n' "${c#*|}" >"$work/$stem$n.cpp"
    "$cxx" -std=c++20 -O2 -c "$work/$stem$n.cpp" -o "$work/$stem$n.cpp.o"
    objects+=("$work/$stem$n.cpp.o")
  done
  extra=$(IFS=';'; echo "${objects[*]}")
  if out=$("$cmake" "-DEXTRA_OBJECTS=$extra" "${check[@]}" 2>&1); then
    echo "FAIL: objects that $what pass the check:"; echo "$out"; exit 1
  fi
  for i in "${!wants[@]}"; do
    n=$((i + 1))
    if ! grep -q "$stem$n.cpp.o: $between${wants[$i]}" <<<"$out"; then
      echo "FAIL: the check does not name $stem$n.cpp.o and ${wants[$i]}:"; echo "$out"; exit 1
    fi
    echo "found: ${wants[$i]} ($(grep "$stem$n.cpp.o: " <<<"$out" | sed 's/^ *//' | head -1))"
  done
  # And the product as it is passes.
  "$cmake" "${check[@]}" >/dev/null
}
