#!/bin/sh
# sdl_door_functions.sh <nm> <platform library> <folder>
# The windowing library's functions the platform's door defines under their
# own names (runtime/platform/sdl_display_door.cpp), read from the compiled
# library: recorder.c defines each again, recording that a call reached it
# and its first argument (a test links it where the library's own would be
# found past the door); table.inc lists the door's own definitions (a
# table's rows).
set -eu
nm=$1
lib=$2
out=$3
names=$("$nm" --defined-only "$lib" | awk '$2 == "T" && $3 ~ /^SDL_/ {print $3}' | sort -u)
if [ -z "$names" ]; then
  echo "$lib defines none of the windowing library's functions" >&2
  exit 1
fi
mkdir -p "$out"
{
  echo '/* Written by sdl_door_functions.sh from the platform library. */'
  echo '#include <stdint.h>'
  echo 'void psx_door_reached(const char* name, uintptr_t first);'
  for n in $names; do
    echo "uintptr_t $n(uintptr_t first) { psx_door_reached(\"$n\", first); return 0; }"
  done
} >"$out/recorder.c.new"
{
  echo '/* Written by sdl_door_functions.sh from the platform library. */'
  for n in $names; do
    echo "{\"$n\", reinterpret_cast<void*>(&$n)},"
  done
} >"$out/table.inc.new"
for f in recorder.c table.inc; do
  if cmp -s "$out/$f.new" "$out/$f"; then rm "$out/$f.new"; else mv "$out/$f.new" "$out/$f"; fi
done
