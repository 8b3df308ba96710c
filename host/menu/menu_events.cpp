// Host input events as the menus see them: the built-in provider's input
// (through the host input sink) and the keys of the fallback disc menu.
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/sdl_input.h"
#include "host/menu/builtin_menu.h"
#include "host/menu/disc_tray.h"

[[noreturn]] void host_quit_from_frame(const char* origin);

int builtin_menu_host_event(const HostInputEvent* e) {
    rui_psx::Input in{};
    switch (e->kind) {
    case HOST_EV_KEY_DOWN: in.kind = rui_psx::Input::KeyDown; break;
    case HOST_EV_KEY_UP: in.kind = rui_psx::Input::KeyUp; break;
    case HOST_EV_MOUSE_MOTION: in.kind = rui_psx::Input::MouseMotion; break;
    case HOST_EV_MOUSE_DOWN: in.kind = rui_psx::Input::MouseDown; break;
    case HOST_EV_MOUSE_UP: in.kind = rui_psx::Input::MouseUp; break;
    default: return 0;
    }
    in.scancode = e->scancode;
    in.ctrl = (e->mods & KMOD_CTRL) != 0;
    in.repeat = e->repeat;
    return rui_psx::input_event(in);
}

// Drains the host events while the fallback disc menu is open; keys drive it.
void runtime_menu_poll_events() {
    HostInputEvent e;
    while (host_poll_event(&e)) {
        if (psx_local_mouse_event(e)) continue;
        if (e.kind == HOST_EV_QUIT || e.kind == HOST_EV_WINDOW_CLOSE) {
            psx_runtime_menu_close();
            host_quit_from_frame("sdl_window_close");
        }
        if (e.kind != HOST_EV_KEY_DOWN) continue;
        if (!e.repeat && host_keymap_match_event(10, e.key, e.scancode, e.mods)) {  // OpenLauncher
            psx_runtime_menu_close();
            continue;
        }
        int code = -1;
        switch (e.scancode) {
        case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_ESCAPE: code = 1; break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE: code = 6; break;
        case SDL_SCANCODE_UP: code = 2; break;
        case SDL_SCANCODE_DOWN: code = 3; break;
        case SDL_SCANCODE_LEFT: code = 4; break;
        case SDL_SCANCODE_RIGHT: code = 5; break;
        default: break;
        }
        if (code >= 0) psx_runtime_menu_input(code, e.repeat ? 1 : 0);
    }
}
