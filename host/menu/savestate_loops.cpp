// The savestate menu's and the rewind browser's blocking loops: the guest
// stands still while they run; keys and player 1's first gamepad drive them.
#include <SDL2/SDL_scancode.h>

#include <cstdio>
#include <string>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/press_latch.h"
#include "host/input/sdl_input.h"
#include "host/menu/menu_peers.h"
#include "host/menu/osd.h"
#include "host/menu/pause_stack.h"
#include "platform/host_paths.h"
#include "psx_debug_server.h"
#include "psx_keybinds.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "savestate/menu_key_lines.h"
#include "ui/menu_keys.h"

namespace {

// Its passing words on screen.
const psx::Notice kSaveStateMenuClosed("savestate_menu_result", psx::passing);

}  // namespace

[[noreturn]] void host_quit_from_frame(const char* origin);
uint32_t host_sdl_ticks_ms();

namespace {

constexpr int kAxisDead = 16000;
// Gamepad buttons: South, East, West, North, Back ... (SDL's numbering).
constexpr int kSouth = 0, kEast = 1, kWest = 2, kBack = 4, kRightStick = 8, kDUp = 11, kDDown = 12, kDLeft = 13,
              kDRight = 14;

HostGamepad* first_gamepad() {
    for (int i = 0; i < host_pad_device_count(); ++i)
        if (host_pad_device_is_gamepad(i)) {
            if (HostGamepad* gp = host_pad_from_instance(host_pad_device_instance(i))) return gp;
            return host_pad_open(i);
        }
    return nullptr;
}

void set_slot(int slot) {
    savestate_menu_slot = (slot % SAVESTATE_SLOT_COUNT + SAVESTATE_SLOT_COUNT) % SAVESTATE_SLOT_COUNT;
    psx_savestate_menu_set_state(savestate_menu_open, savestate_menu_slot);
}

void close_menu(const char* text) {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    if (text) host_osd_show(psx::notice_text(kSaveStateMenuClosed, text, {}), 800);
}

// A refused request (a blocked title, an empty slot) says why in the log and
// on screen, and the menu stays open.
void submit(bool save) {
    const int slot = savestate_menu_slot;
    int accepted = 0;
    if (save) {
        accepted = savestate_request_save(slot);
    } else {
        accepted = savestate_request_load(slot);
        if (accepted) {
            psx_local_mouse_reset();
            savestate_input_guard_arm(90, 700);
        }
    }
    if (accepted) close_menu(nullptr);
}

// The keys the menu takes: Return, Space and L load the selected slot,
// with Shift held (or S) they save into it; Escape and Backspace close it.
const PsxMenuKey kMenuKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},          {PSX_SC_SPACE, 0, PSX_MENU_CONFIRM},
    {PSX_SC_L, 0, PSX_MENU_CONFIRM},               {PSX_SC_RETURN, PSX_MENU_SHIFT, PSX_MENU_SECOND},
    {PSX_SC_SPACE, PSX_MENU_SHIFT, PSX_MENU_SECOND}, {PSX_SC_S, 0, PSX_MENU_SECOND},
    {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL},           {PSX_SC_BACKSPACE, 0, PSX_MENU_CANCEL},
};

// What the menu's own opening looks at, asked before it opens.
int menu_offered(void*, std::string* why) {
    if (!psx_rewind_is_open()) return 1;
    if (why) *why = "the rewind strip is open";
    return 0;
}

int menu_open_for_tool(void* context, std::string* why) {
    if (!menu_offered(context, why)) return 0;
    if (!savestate_menu_open) host_savestate_menu_toggle(0);
    return savestate_menu_open ? 1 : 0;
}
int menu_is_open(void*) { return savestate_menu_open; }

// A controller's: South loads, West saves, East closes.
const PsxMenuButton kMenuButtons[] = {{kSouth, PSX_MENU_CONFIRM}, {kWest, PSX_MENU_SECOND}, {kEast, PSX_MENU_CANCEL}};
constexpr int kMenuButtonCount = int(sizeof kMenuButtons / sizeof kMenuButtons[0]);

PsxMenuSurface s_menu_surface{.id = "savestate_menu",
                              .window = "game",
                              .kind = "menu",
                              .shows = [] { return kSavestateMenuKeyLine; },
                              .keys = kMenuKeys,
                              .key_count = int(sizeof kMenuKeys / sizeof kMenuKeys[0]),
                              .open = menu_open_for_tool,
                              .is_open = menu_is_open,
                              .offered = menu_offered,
                              .buttons = kMenuButtons,
                              .button_count = kMenuButtonCount};
[[maybe_unused]] const bool s_menu_listed = psx_menu_register(&s_menu_surface);

void menu_key(const HostInputEvent& e) {
    if (savestate_menu_open_key && e.key == savestate_menu_open_key) return;
    if (!e.repeat && host_keymap_match_event(HOST_KEY_SAVESTATE_MENU, e.key, e.scancode, e.mods)) {
        psx_menu_note(s_menu_surface, PSX_MENU_CANCEL);
        return close_menu("Save states closed");
    }
    const int sc = e.scancode;
    switch (psx_menu_key(s_menu_surface, sc, e.mods, e.repeat)) {
    case PSX_MENU_CONFIRM: return submit(false);
    case PSX_MENU_SECOND: return submit(true);
    case PSX_MENU_CANCEL: return close_menu("Save states closed");
    case PSX_MENU_NONE: break;
    }
    // Alt+Return is the window's full-screen key here as everywhere.
    if (host_fullscreen_key(e) || e.repeat) return;
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return set_slot(sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return set_slot(9);
    if (sc == SDL_SCANCODE_MINUS) return set_slot(10);
    if (sc == SDL_SCANCODE_EQUALS) return set_slot(11);
    if (sc == SDL_SCANCODE_UP || sc == SDL_SCANCODE_LEFT) return set_slot(savestate_menu_slot - 1);
    if (sc == SDL_SCANCODE_DOWN || sc == SDL_SCANCODE_RIGHT) return set_slot(savestate_menu_slot + 1);
}

void drain_menu_events() {
    HostInputEvent e;
    while (host_poll_event(&e)) {
        press_latch_host_takes(e);  // the menu's until let go
        if (e.kind == HOST_EV_QUIT || e.kind == HOST_EV_WINDOW_CLOSE) host_quit_from_frame("sdl_window_close");
        if (e.kind == HOST_EV_KEY_UP && e.key == savestate_menu_open_key) savestate_menu_open_key = 0;
        if (e.kind == HOST_EV_KEY_DOWN) menu_key(e);
    }
}

struct MenuPad {
    int held_dir = 0;
    uint32_t last_step = 0;
    bool was[kMenuButtonCount] = {};
};

void menu_pad(MenuPad& p, uint32_t now) {
    HostGamepad* gp = first_gamepad();
    if (!gp) return;
    const int x = host_pad_axis(gp, 0);
    int dir = 0;
    if (host_pad_button(gp, kDRight) || host_pad_button(gp, kDDown) || x > kAxisDead)
        dir = 1;
    else if (host_pad_button(gp, kDLeft) || host_pad_button(gp, kDUp) || x < -kAxisDead)
        dir = -1;
    for (int i = 0; i < kMenuButtonCount; ++i) {
        const bool down = host_pad_button(gp, kMenuButtons[i].button);
        const bool pressed = down && !p.was[i] && savestate_menu_open;
        p.was[i] = down;
        if (!pressed) continue;
        psx_menu_note(s_menu_surface, kMenuButtons[i].answer);
        if (kMenuButtons[i].answer == PSX_MENU_CANCEL) close_menu("Save states closed");
        else submit(kMenuButtons[i].answer == PSX_MENU_SECOND);
    }
    if (!dir) {
        p.held_dir = 0;
    } else if (dir != p.held_dir || now - p.last_step > 159) {
        p.held_dir = dir;
        p.last_step = now;
        if (savestate_menu_open) set_slot(savestate_menu_slot + dir);
    }
}

// The strip's keys: Return loads the point it shows, Escape and Backspace
// close it.
const PsxMenuKey kStripKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},
    {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL},
    {PSX_SC_BACKSPACE, 0, PSX_MENU_CANCEL},
};

// What the strip's own opening looks at, asked before it opens.
int strip_offered(void*, std::string* why) {
    if (savestate_menu_open) {
        if (why) *why = "the save-state menu is open";
        return 0;
    }
    if (!psx_rewind_enabled()) {
        if (why) *why = "rewind is off (PSX_REWIND=1 or the Rewind feature switches it on)";
        return 0;
    }
    return 1;
}

int strip_open_for_tool(void* context, std::string* why) {
    if (!strip_offered(context, why)) return 0;
    if (!psx_rewind_is_open()) psx_rewind_toggle();
    return psx_rewind_is_open();
}
int strip_is_open(void*) { return psx_rewind_is_open(); }

// A controller's: South loads, East, Back and the right stick's click close.
const PsxMenuButton kStripButtons[] = {
    {kSouth, PSX_MENU_CONFIRM}, {kEast, PSX_MENU_CANCEL}, {kBack, PSX_MENU_CANCEL}, {kRightStick, PSX_MENU_CANCEL}};

PsxMenuSurface s_strip_surface{.id = "rewind_strip",
                               .window = "game",
                               .kind = "strip",
                               .shows = [] { return kRewindStripKeyLine; },
                               .keys = kStripKeys,
                               .key_count = int(sizeof kStripKeys / sizeof kStripKeys[0]),
                               .open = strip_open_for_tool,
                               .is_open = strip_is_open,
                               .needs = "PSX_REWIND=1",
                               .offered = strip_offered,
                               .buttons = kStripButtons,
                               .button_count = int(sizeof kStripButtons / sizeof kStripButtons[0])};
[[maybe_unused]] const bool s_strip_listed = psx_menu_register(&s_strip_surface);

void rewind_poll_nav(uint32_t now) {
    bool keys[512];
    host_keyboard_state(keys);
    const uint16_t word = psx_keybinds_pad_word(keys, 1);
    HostGamepad* gp = first_gamepad();
    const int x = gp ? host_pad_axis(gp, 0) : 0;
    auto button = [&](int b) { return gp && host_pad_button(gp, b); };
    const int left = !(word & 0x0080) || keys[SDL_SCANCODE_LEFT] || button(kDLeft) || x < -kAxisDead;
    const int right = !(word & 0x0020) || keys[SDL_SCANCODE_RIGHT] || button(kDRight) || x > kAxisDead;
    // A key confirms from its own event alone (the rule of every menu); of
    // what is held, only the controller's buttons give answers.
    int confirm = 0, cancel = (word & 0x2005) != 0x2005 || keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
    for (const PsxMenuButton& b : kStripButtons)
        if (button(b.button)) (b.answer == PSX_MENU_CONFIRM ? confirm : cancel) = 1;
    psx_rewind_nav_held(left, right, confirm, cancel, now);
}

void rewind_key_event(const HostInputEvent& e, uint32_t now) {
    const int sc = e.scancode;
    const PsxMenuAnswer a = psx_menu_key(s_strip_surface, sc, e.mods, e.repeat);
    // A key's own press answers at once, the first one after the strip
    // opened too (the held state's edges are for what a look at the keys and
    // buttons finds down).
    if (a == PSX_MENU_CONFIRM) {
        psx_rewind_accept();
        return;
    }
    if (a == PSX_MENU_CANCEL) {
        psx_rewind_cancel();
        return;
    }
    const int left = !e.repeat && sc == SDL_SCANCODE_LEFT, right = !e.repeat && sc == SDL_SCANCODE_RIGHT;
    if (!left && !right) {
        host_fullscreen_key(e);
        return;
    }
    psx_rewind_nav_held(left, right, 0, 0, now);
    // A key already up again is released for the next press's edge; one
    // still held is left to the state, which repeats it.
    bool keys[512];
    host_keyboard_state(keys);
    if (sc <= 0 || sc >= 512 || !keys[sc]) psx_rewind_nav_held(0, 0, 0, 0, now);
}

void loop_exit() {
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    savestate_input_guard_arm(90, 700);
}

}  // namespace

void savestate_menu_host_pause_loop() {
    if (!savestate_menu_open) return;
    freeze_heartbeat_set_paused(1);
    // A button held as the menu opens is no press of it.
    MenuPad pad;
    if (HostGamepad* gp = g_headless ? nullptr : first_gamepad())
        for (int i = 0; i < kMenuButtonCount; ++i) pad.was[i] = host_pad_button(gp, kMenuButtons[i].button);
    while (savestate_menu_open) {
        if (!g_headless) drain_menu_events();
        if (savestate_menu_open) menu_pad(pad, host_sdl_ticks_ms());
        if (!g_headless) rewind_pause_present();
        debug_server_poll();  // diagnostics answer meanwhile; feeds the watchdog
        host_pause_wait(g_headless ? 1 : 8);
    }
    loop_exit();
}

void rewind_host_pause_loop() {
    if (!psx_rewind_is_open()) return;
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        if (!g_headless) {
            HostInputEvent e;
            while (host_poll_event(&e)) {
                press_latch_host_takes(e);  // the strip's until let go
                if (e.kind == HOST_EV_QUIT || e.kind == HOST_EV_WINDOW_CLOSE) host_quit_from_frame("sdl_window_close");
                if (e.kind != HOST_EV_KEY_DOWN) continue;
                if (!e.repeat && host_keymap_match_event(HOST_KEY_REWIND, e.key, e.scancode, e.mods)) {
                    psx_menu_note(s_strip_surface, PSX_MENU_CANCEL);
                    psx_rewind_toggle();
                    continue;
                }
                // A key pressed and released between two looks at the
                // keyboard's state is taken from its event.
                rewind_key_event(e, host_sdl_ticks_ms());
            }
        }
        rewind_poll_nav(host_sdl_ticks_ms());
        if (!g_headless) rewind_pause_present();
        debug_server_poll();  // diagnostics answer meanwhile; feeds the watchdog
        host_pause_wait(g_headless ? 1 : 8);
    }
    loop_exit();
}
