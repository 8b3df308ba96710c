// A key press and release as the player's keyboard delivers them to the
// game window (the test programs' scripted keys), and the quit request a
// closed window sends.
#pragma once
#include <SDL2/SDL.h>

#include "host/frame_state.h"
#include "tests/support/patience.h"

namespace host_test {
inline void push_key(SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(sdl_window);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
}

// Once the program's loop has taken every key pushed (none waits in SDL's
// queue): what a test sees after the next pictures follows them, however
// slowly a loaded machine runs the loop. False when the patience ran out.
inline bool wait_keys_taken() {
    return psx_test::wait_until([] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) == 0; },
                                std::chrono::milliseconds(1));
}

// Thread-safe: SDL's event queue takes pushes from any thread.
inline bool push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1;
}
}  // namespace host_test
