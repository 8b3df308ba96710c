// Synthetic host events a debug client asks for: key, gamepad button and
// mouse events go into the SDL queue and reach the frame loop on its next
// pump, exactly like the player's own.
#include <SDL2/SDL.h>

#include "host/input/debug_events.h"
#include "host/input/input_config.h"
#include "host/input/input_peers.h"

namespace {

uint32_t window_id() { return sdl_window ? SDL_GetWindowID(sdl_window) : 0; }

// True only when SDL queued the event: SDL_PushEvent gives 0 for one a filter dropped and a
// negative value on error.
bool push(SDL_Event& e) {
    e.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&e) == 1;
}

}  // namespace

// Takes SDL's scancode names. A null or unknown name returns 0 with nothing queued.
extern "C" int psx_debug_push_host_key(const char* name, int down) {
    const SDL_Scancode sc = name ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    // The key symbol follows the current keyboard layout, so the same scancode can carry a
    // different symbol on another layout.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = KMOD_NONE;
    return push(e) ? 1 : 0;
}

extern "C" int psx_debug_push_host_button(const char* name, int down) {
    const SDL_GameControllerButton b = name ? SDL_GameControllerGetButtonFromString(name) : SDL_CONTROLLER_BUTTON_INVALID;
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // The event bears the instance of the first g_players entry, so it counts as coming from that
    // player's controller.
    e.cbutton.which = g_players[0].instance;
    e.cbutton.button = uint8_t(b);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return push(e) ? 1 : 0;
}

// Moves the pointer first, then either scrolls or left-clicks. A wheel of 0 queues motion, press
// and release; a wheel of -1 queues motion and one wheel event, with no click. Fractions are cut
// off, so x 10.9 becomes 10.
extern "C" int psx_debug_push_host_mouse(float x, float y, int wheel) {
    const uint32_t win = window_id();
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = win;
    m.motion.x = int(x);
    m.motion.y = int(y);
    if (!push(m)) return 0;
    if (wheel != 0) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = win;
        w.wheel.y = wheel;
        w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        return push(w) ? 1 : 0;
    }
    // Press goes before release, both at the position just moved to, which makes one complete
    // single click.
    for (const bool press : {true, false}) {
        SDL_Event b{};
        b.type = press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = win;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = press ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        if (!push(b)) return 0;
    }
    return 1;
}

// Filled by position, so the order must follow the fields of DebugHostEvents.
const DebugHostEvents g_debug_host_events = {psx_debug_push_host_key, psx_debug_push_host_button,
                                             psx_debug_push_host_mouse};
