#!/usr/bin/env bash
# process_end_test.sh <nm> <build dir>
# Every end of the programs goes through psx_end_process (after a lost
# display the libraries' destructors must not run under their own threads),
# and their end work through psx_at_end: no compiled object of the product's
# libraries but process_end's calls exit, quick_exit or atexit itself.
# (_exit stays for the ends that run nothing: a child's, a second signal's.)
set -euo pipefail
nm=$1 build=$2
found=0
checked=0
while IFS= read -r lib; do
  checked=$((checked + 1))
  while IFS= read -r line; do
    object=${line#*:}
    object=${object%%:*}
    case $lib in *.o) object=$(basename "$lib") ;; esac
    [ "$object" = process_end.cpp.o ] && continue
    echo "${lib#$build/}: $object calls ${line##* } (use psx_end_process / psx_at_end)"
    found=1
  done < <("$nm" -A -u "$lib" 2>/dev/null | grep -E ' U (exit|quick_exit|atexit)$' || true)
done < <({ find "$build/host" "$build/runtime" "$build/launcher" "$build/region_launcher" -name 'lib*.a'
           find "$build/host/CMakeFiles" "$build/region_launcher" -path '*CMakeFiles/*.dir/*' -name '*.o'; } 2>/dev/null | sort)
if [ "$checked" -eq 0 ]; then
  echo "no library of the product found under $build"
  exit 1
fi
echo "$checked libraries and objects read"
exit $found
