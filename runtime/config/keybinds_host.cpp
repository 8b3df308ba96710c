/*
 * Translates between SDL's scancodes, key names and mouse state and the plain numbers and strings
 * the bindings use.
 */
#include "config/keybinds_host.h"

#include <SDL.h>

namespace psx {

int host_scancode_from_name(const char* name) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    return sc == SDL_SCANCODE_UNKNOWN ? 0 : int(sc);
}

std::string host_scancode_name(int scancode) {
    // Tested before the cast, so SDL is asked only about values inside its scancode range.
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
    const char* n = SDL_GetScancodeName(SDL_Scancode(scancode));
    return n ? n : "";
}

uint32_t host_mouse_buttons() {
    const uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    uint32_t out = 0;
    for (int b = 1; b <= 5; ++b)
        if (state & SDL_BUTTON(b)) out |= 1u << (b - 1);
    return out;
}

}  // namespace psx
