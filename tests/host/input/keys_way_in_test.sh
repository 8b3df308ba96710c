#!/usr/bin/env bash
# keys_way_in_test.sh <nm> <build dir> [extra object]...
# A key or controller button reaches the game through the press latch
# alone: there the host keeps what a surface took until it is let go. No
# compiled object of the product's libraries and programs may read the
# player's devices (the key state, a controller's buttons) and make the
# game's pad of them (write the port's word, or build it from the keys'
# bindings or a controller's map) without reading through the latch
# (press_latch_add_keys, press_latch_buttons). The objects that read the
# devices for the host's own use beside the game's pad are named, each with
# its reason. Nor may an object take the window's key and button events
# off the queue without telling the latch of each (press_latch_note for the
# game's, press_latch_host_takes for a surface's): a drain the latch never
# hears of leaves a surface's key free to reach the game on its release's
# other side. Extra objects (the check's own test) are read too.
set -euo pipefail
nm=$1 build=$2
shift 2
extra=("$@")

readers='host_keyboard_state|host_pad_button|SDL_GetKeyboardState|SDL_GameControllerGetButton|SDL_JoystickGetButton|input_source_pressed'
makers='sio_set_pad_state_slot|psx_pad_apply_to_sio|sio_set_pad_sticks|psx_keybinds_pad_word|psx_keybinds_sticks|controller_pad_buttons'
latch='press_latch_add_keys|press_latch_buttons'
drains='host_poll_event|SDL_PollEvent|SDL_WaitEvent|SDL_WaitEventTimeout|SDL_PeepEvents'
tellers='press_latch_note|press_latch_host_takes'
# "<object>|<reason>"
allowed=(
  "frame_input.cpp.o|the save-state input guard and the Start diagnostics look at what is held for the host; the game's pad comes from capture_pad_slot_view"
  "savestate_loops.cpp.o|the rewind strip and the save-state menu move on the keys and buttons they hold themselves; they write no pad of the game's"
)
allowed_drains=(
  "sdl_input.cpp.o|the event layer itself: it hands each event to the drain that called it, which tells the latch"
  "sdl_display_door.cpp.o|after a display loss it hands out what SDL had queued, through the same layer"
  "window_loop.cpp.o|the launcher's own window: the game starts only once every key and button down at PLAY is let go"
)

calls() {  # <nm -u -C lines> <names>: the names among the undefined symbols
  grep -oE " U ($2)(\(|$)" <<<"$1" | sed -E 's/^ U //; s/\($//' | sort -u | tr '\n' ' ' || true
}

found=0 checked=0
objects=()
while IFS= read -r f; do objects+=("$f"); done < <({
  find "$build/host" "$build/runtime" "$build/launcher" "$build/region_launcher" -name 'lib*.a'
  find "$build/host/CMakeFiles" "$build/region_launcher" -path '*CMakeFiles/*.dir/*' -name '*.o'; } 2>/dev/null | sort)
objects+=("${extra[@]}")
for lib in "${objects[@]}"; do
  checked=$((checked + 1))
  all=$("$nm" -A -u -C "$lib" 2>/dev/null || true)
  [ -n "$all" ] || continue
  # One object at a time (an archive holds many): "<archive>:<object>" or
  # the object's path.
  while IFS= read -r object; do
    lines=$(grep -F "$object: " <<<"$all" || true)
    name=$(basename "${object##*:}")
    d=$(calls "$lines" "$drains") t=$(calls "$lines" "$tellers")
    if [ -n "$d" ] && [ -z "$t" ]; then
      reason=""
      for a in "${allowed_drains[@]}"; do [ "${a%%|*}" = "$name" ] && reason=${a#*|}; done
      if [ -z "$reason" ]; then
        echo "${lib#"$build"/}: $name drains the window's events (${d% }) and tells the press latch of none"
        found=1
      fi
    fi
    r=$(calls "$lines" "$readers") m=$(calls "$lines" "$makers") l=$(calls "$lines" "$latch")
    [ -n "$r" ] && [ -n "$m" ] && [ -z "$l" ] || continue
    reason=""
    for a in "${allowed[@]}"; do [ "${a%%|*}" = "$name" ] && reason=${a#*|}; done
    [ -n "$reason" ] && continue
    echo "${lib#"$build"/}: $name reads the devices (${r% }) and makes the game's pad (${m% }) past the press latch"
    found=1
  done < <(sed -E 's/: +U .*//' <<<"$all" | sort -u)
done
if [ "$checked" -eq 0 ]; then
  echo "no library of the product found under $build"
  exit 1
fi
echo "$checked libraries and objects read"
exit $found
