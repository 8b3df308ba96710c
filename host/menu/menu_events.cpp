// Host input events as the menus see them: the built-in provider's input
// (through the host input sink) and the keys of the fallback disc menu.
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/press_latch.h"
#include "host/input/sdl_input.h"
#include "host/menu/builtin_menu.h"
#include "host/menu/disc_tray.h"
#include "recomp_runtime_ui.h"
#include "ui/menu_keys.h"
#include "ui/runtime_ui_internal.h"

#include <string>

[[noreturn]] void host_quit_from_frame(const char* origin);

int builtin_menu_host_event(const HostInputEvent* e) {
    rui_psx::Input in{};
    switch (e->kind) {
    case HOST_EV_KEY_DOWN: in.kind = rui_psx::Input::KeyDown; break;
    case HOST_EV_KEY_UP: in.kind = rui_psx::Input::KeyUp; break;
    case HOST_EV_MOUSE_MOTION: in.kind = rui_psx::Input::MouseMotion; break;
    case HOST_EV_MOUSE_DOWN: in.kind = rui_psx::Input::MouseDown; break;
    case HOST_EV_MOUSE_UP: in.kind = rui_psx::Input::MouseUp; break;
    // A controller's buttons move in it as its footer says (Cross, Circle).
    case HOST_EV_PAD_BUTTON_DOWN: in.kind = rui_psx::Input::PadDown; break;
    case HOST_EV_PAD_BUTTON_UP: in.kind = rui_psx::Input::PadUp; break;
    default: return 0;
    }
    in.pad_button = e->button;
    in.scancode = e->scancode;
    in.mods = e->mods;
    in.repeat = e->repeat;
    const int r = rui_psx::input_event(in);
    if (r != rui_psx::kNotItsKey) return r;
    // Over the open menu the full-screen key is still the window's.
    host_fullscreen_key(*e);
    return 1;
}

namespace {

// The fallback disc menu's keys: Return and Space select, Escape and
// Backspace go back.
const PsxMenuKey kDiscMenuKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},
    {PSX_SC_SPACE, 0, PSX_MENU_CONFIRM},
    {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL},
    {PSX_SC_BACKSPACE, 0, PSX_MENU_CANCEL},
};

// What the menu's own opening looks at, asked before it opens.
int disc_menu_offered(void*, std::string* why) {
    if (!psx_runtime_menu_refusal()) return 1;
    if (why) *why = "no disc menu in this run (a game of two or more discs without an in-game menu provider has it)";
    return 0;
}

int disc_menu_open_for_tool(void* context, std::string* why) {
    if (disc_menu_offered(context, why) && psx_runtime_menu_open()) return 1;
    if (why && why->empty()) *why = "no disc menu in this run (a game of two or more discs without an in-game menu provider has it)";
    return 0;
}

PsxMenuSurface s_disc_menu{.id = "disc_menu",
                           .window = "game",
                           .kind = "menu",
                           .shows = psx_runtime_menu_key_line,
                           .keys = kDiscMenuKeys,
                           .key_count = int(sizeof kDiscMenuKeys / sizeof kDiscMenuKeys[0]),
                           .open = disc_menu_open_for_tool,
                           .is_open = [](void*) { return psx_runtime_menu_is_open(); },
                           .needs = "PSX_OVERLAY=0",
                           .offered = disc_menu_offered};
[[maybe_unused]] const bool s_disc_menu_listed = psx_menu_register(&s_disc_menu);

}  // namespace

// Drains the host events while the fallback disc menu is open; keys drive it.
void runtime_menu_poll_events() {
    HostInputEvent e;
    while (host_poll_event(&e)) {
        if (psx_local_mouse_event(e)) continue;
        press_latch_host_takes(e);  // the menu's until let go
        if (e.kind == HOST_EV_QUIT || e.kind == HOST_EV_WINDOW_CLOSE) {
            psx_runtime_menu_close();
            host_quit_from_frame("sdl_window_close");
        }
        if (e.kind != HOST_EV_KEY_DOWN) continue;
        if (!e.repeat && host_keymap_match_event(10, e.key, e.scancode, e.mods)) {  // OpenLauncher
            psx_menu_note(s_disc_menu, PSX_MENU_CANCEL);
            psx_runtime_menu_close();
            continue;
        }
        switch (psx_menu_key(s_disc_menu, e.scancode, e.mods, e.repeat)) {
        case PSX_MENU_CONFIRM: psx_runtime_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT, 0); continue;
        case PSX_MENU_CANCEL: psx_runtime_menu_input(RECOMP_RUNTIME_UI_IN_BACK, 0); continue;
        default: break;
        }
        const int code = psx_menu_arrow(e.scancode);
        if (code >= 0)
            psx_runtime_menu_input(code, e.repeat ? 1 : 0);
        else
            host_fullscreen_key(e);  // the window's key, over the menu as everywhere
    }
}
