#!/usr/bin/env bash
# display_door_test.sh <nm> <program>...
# Once the display is lost nothing of the programs' reads its connection
# again: every call of theirs into the windowing library's functions that
# talk to the display goes through the door (runtime/platform/
# sdl_display_door.cpp), which the programs define and export under the
# library's own names. Read from the shipped programs: each function of the
# library they still import from it is one of those below, which answer
# from the library's own records (the event queue, the window's last size,
# the key tables) or never touch video at all (audio, pads, timers, text).
# A call added anywhere to any other (a new window call, a display query)
# fails here until it goes through the door.
set -euo pipefail
nm=$1
shift
never_the_display() {
  case $1 in
    SDL_GameController* | SDL_Joystick* | SDL_Haptic* | SDL_NumJoysticks | SDL_IsGameController) return 0 ;;
    SDL_OpenAudioDevice | SDL_CloseAudioDevice | SDL_PauseAudioDevice | SDL_QueueAudio | SDL_ClearQueuedAudio | \
      SDL_GetQueuedAudioSize) return 0 ;;
    SDL_mem* | SDL_str* | SDL_ato* | SDL_free | SDL_malloc | SDL_calloc | SDL_realloc | SDL_getenv | SDL_setenv) return 0 ;;
    SDL_GetTicks | SDL_GetTicks64 | SDL_GetPerformanceCounter | SDL_GetPerformanceFrequency | SDL_Delay) return 0 ;;
    SDL_GetError | SDL_SetError | SDL_ClearError | SDL_SetHint | SDL_SetHintWithPriority | SDL_GetHint) return 0 ;;
    SDL_GetVersion | SDL_GetRevision | SDL_GetBasePath | SDL_SetMainReady | SDL_TLSCleanup | SDL_WasInit) return 0 ;;
    SDL_GetKeyFromName | SDL_GetKeyFromScancode | SDL_GetKeyName | SDL_GetScancodeFromKey | SDL_GetScancodeFromName | \
      SDL_GetScancodeName) return 0 ;;
    SDL_GetKeyboardState | SDL_GetModState | SDL_GetMouseState | SDL_GetKeyboardFocus) return 0 ;;
    SDL_PeepEvents | SDL_PushEvent | SDL_FlushEvents) return 0 ;;
    SDL_CreateRGBSurfaceWithFormatFrom | SDL_FreeSurface) return 0 ;;
    SDL_GL_GetCurrentContext | SDL_GL_GetCurrentWindow | SDL_GL_GetProcAddress | SDL_GL_SetAttribute | \
      SDL_GL_GetDrawableSize) return 0 ;;
    SDL_GetCurrentDisplayMode | SDL_GetDesktopDisplayMode | SDL_GetDisplayBounds | SDL_GetCurrentVideoDriver) return 0 ;;
    SDL_GetWindowDisplayIndex | SDL_GetWindowFlags | SDL_GetWindowID | SDL_GetWindowPosition | SDL_GetWindowSize | \
      SDL_GetWindowTitle | SDL_GetWindowWMInfo) return 0 ;;
    SDL_GetRendererInfo | SDL_GetRendererOutputSize | SDL_RenderGetLogicalSize | SDL_SetRenderDrawColor) return 0 ;;
  esac
  return 1
}
found=0
for program in "$@"; do
  doors=$("$nm" -D --defined-only "$program" | awk '$2 == "T" && $3 ~ /^SDL_/ {print $3}' | sort -u)
  if [ -z "$doors" ]; then
    echo "$program: defines none of the windowing library's display functions (the door is not linked)"
    found=1
  fi
  for f in $("$nm" -D --undefined-only "$program" | awk '{print $2}' | grep '^SDL_' | sort -u); do
    if ! never_the_display "$f"; then
      echo "$program calls $f past the door (runtime/platform/sdl_display_door.cpp)"
      found=1
    fi
  done
  echo "$program: $(echo "$doors" | wc -l) functions through the door"
done
exit $found
