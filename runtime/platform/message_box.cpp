#include "platform/message_box.h"

#include <SDL.h>

extern "C" void psx_show_message_box(PsxMessageKind kind, const char* title, const char* message) {
    Uint32 flags = kind == PSX_MESSAGE_ERROR ? SDL_MESSAGEBOX_ERROR
                 : kind == PSX_MESSAGE_WARNING ? SDL_MESSAGEBOX_WARNING
                                               : SDL_MESSAGEBOX_INFORMATION;
    // Without a display there is nobody to show it to; the caller logged it.
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) return;
    SDL_ShowSimpleMessageBox(flags, title ? title : "", message ? message : "", nullptr);
}
