// Host events and hotkeys: the per-frame event drain, the pad shortcuts
// with their claim mask, the runtime-menu chord, controller recovery and the
// FPS readout switch.
#include <cstdio>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/input_peers.h"
#include "host/input/press_latch.h"
#include "psx_keybinds.h"
#include "ui/menu_keys.h"
#include "platform/notice_text.h"

namespace {

// Its passing words on screen.
const psx::Notice kSaveStatesClosed("savestate_menu_closed", psx::passing);
const psx::Notice kWindowMode("window_mode", psx::passing);
const psx::Notice kFastForward("fast_forward", psx::passing);
const psx::Notice kDiscReinsert("disc_reinsert", psx::passing);
const psx::Notice kCaptureMark("capture_mark", psx::passing);
const psx::Notice kScanlines("scanlines", psx::passing);
const psx::Notice kFpsReadout("fps_readout", psx::passing);

}  // namespace

// A code above 1000 is 1000 plus a mask of pad buttons that must be down together: 1272 leaves
// 272, bits 4 and 8; 2040 leaves 1040, bits 4 and 10; 1528 leaves 528, bits 4 and 9.
int32_t g_hotkey_pad_rewind = 1272;
int32_t g_hotkey_pad_save_state_menu = 2040;
int32_t g_hotkey_pad_fast_forward = 1528;
// Zero means no shortcut: hotkey_shortcut_down answers 0 for it before it looks at the pad.
int32_t g_hotkey_pad_fast_forward_toggle = 0;
int g_title_direct_shortcut = -1;
int g_title_direct_button = -1;
// Bit b stands for pad button b in both masks. The latched one carries the held claims from one
// update to the next.
uint32_t g_p1_claimed_buttons = 0, g_p1_claim_latched = 0;
uint8_t savestate_menu_open = 0;
int savestate_menu_slot = 0;
int savestate_menu_open_key = 0;
uint8_t savestate_menu_ignore_toggle_release = 0;

int savestate_menu_is_open() { return savestate_menu_open; }

namespace {

// Each shortcut's state at the last poll. An action fires on the change from up to down, so a held
// shortcut acts once.
bool s_savestate_pad_was = false, s_rewind_pad_was = false, s_ff_hold_was = false, s_ff_toggle_was = false;
bool s_runtime_menu_chord_was = false;
uint64_t s_recovery_last_ms = 0;

HostGamepad* p1_gamepad() { return g_players[0].gamepad; }

// Running without a window counts as focused, so shortcuts that ask for focus still work there.
bool window_focused() { return !sdl_window || host_window_has_input_focus(sdl_window); }

bool rewind_direct_ok() { return psx_rewind_enabled() && !psx_rewind_title_blocked(); }

}  // namespace

// The mouse is reset even when an open rewind then refuses the toggle. The chosen slot is kept
// while the menu is closed, so it opens again on the same one.
void host_savestate_menu_toggle(int key) {
    psx_local_mouse_reset();
    if (psx_rewind_is_open()) return;
    if (!savestate_menu_open) {
        savestate_menu_open = 1;
        savestate_menu_ignore_toggle_release = 1;
        savestate_menu_open_key = key;
        psx_savestate_menu_set_state(1, savestate_menu_slot);
    } else {
        savestate_menu_open = 0;
        psx_savestate_menu_set_state(0, savestate_menu_slot);
        host_osd_show(psx::notice_text(kSaveStatesClosed, "Save states closed", {}), 800);
    }
}

// Key repeats are refused, or holding the key would flip the window back and forth. The answer
// stays true when the change fails, because the event was still this key and is used up.
bool host_fullscreen_key(const HostInputEvent& e) {
    if (e.repeat || !host_keymap_match_event(HOST_KEY_FULLSCREEN, e.key, e.scancode, e.mods)) return false;
    const bool full = sdl_window && host_window_fullscreen(sdl_window);
    // Leaving goes to 0. Entering takes the configured mode, or mode 1 when the setting is 0 and
    // names none.
    const int target = full ? 0 : (g_fullscreen ? g_fullscreen : 1);
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, target) == 0) {
        apply_present_cadence();
        log_present_cadence();
        host_osd_show(psx::notice_text(kWindowMode, target == 0 ? "Windowed" : "Fullscreen", {}), 1500);
    } else {
        host_osd_show(psx::notice_text(kWindowMode, "Fullscreen change failed", {}), 1500);
    }
    return true;
}

namespace {

// The tray cycle runs while the notice is being built, and its result picks the words: 0 means it
// was accepted.
void say_disc_reinsert() {
    host_osd_show(psx::notice_text(kDiscReinsert,
                                   psx_disc_tray_cycle(0, 2) == 0 ? "CD reinsert"
                                                                  : "Disc changes are unavailable in this game mode.",
                                   {}),
                  1500);
}

void flip_turbo_latch() {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    if (!g_manual_turbo_latched) {
        host_osd_show(psx::notice_text(kFastForward, "Fast forward: off", {}), 900);
        return;
    }
    // A negative multiplier stands for no limit, so it gets the word "max" instead of a number.
    const double m = manual_fast_forward_multiplier();
    char text[64];
    if (m < 0) std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", m);
    host_osd_show(psx::notice_text(kFastForward, text, {}), 900);
}

// A single-bit 1000 + mask code of a kind whose direct bit is set.
uint32_t direct_mask_of(int kind, int32_t code) {
    // Only a lone button can be direct. 1016 gives mask 16, and 16 & 15 is 0, so it passes; 1272
    // gives 272, and 272 & 271 is 256, so the chord yields no mask.
    if (code <= 1000) return 0;
    const uint32_t mask = uint32_t(code - 1000);
    if (mask & (mask - 1)) return 0;
    if (!((g_direct_shortcut_allowed >> kind) & 1)) return 0;
    // Rewind needs more than its allowed bit: while it is disabled or blocked by the title, its
    // button is left to the game.
    if (kind == 0 && !rewind_direct_ok()) return 0;
    return mask;
}

// Bit b is set while button b is down; without a gamepad the result is 0. The 26 buttons are the
// range that shortcut codes can name.
uint32_t p1_held_buttons() {
    HostGamepad* gp = p1_gamepad();
    uint32_t held = 0;
    for (int b = 0; gp && b < 26; ++b)
        if (host_pad_button(gp, b)) held |= 1u << b;
    return held;
}

// False after a netplay soft exit.
bool key_down(const HostInputEvent& e) {
    const int key = e.key, sc = e.scancode;
    const uint32_t mods = e.mods;
    // The launcher key ends the handling only if the runtime menu really opened. When it is
    // refused, the key goes on to the tests below.
    if (!e.repeat && host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, key, sc, mods) && !savestate_menu_open &&
        !psx_rewind_is_open() && psx_runtime_menu_open())
        return true;
    // This comes before the repeat test, so a repeated Escape leaves a netplay session too.
    // Outside netplay Escape has no meaning here.
    if (key == HOST_KEY_ESCAPE && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    // The first match wins, so a key bound to two of these actions does only the earlier one.
    // Volume and full screen stand outside the chain and are tested for every event that gets that
    // far.
    if (!e.repeat) {
        if (host_keymap_match_event(HOST_KEY_REWIND, key, sc, mods)) {
            psx_local_mouse_reset();
            psx_rewind_toggle();
        } else if (host_keymap_match_event(HOST_KEY_SAVESTATE_MENU, key, sc, mods)) {
            host_savestate_menu_toggle(key);
        } else if (host_keymap_disc_chord(key, mods)) {
            say_disc_reinsert();
        } else if (host_keymap_match_event(HOST_KEY_TURBO_TOGGLE, key, sc, mods)) {
            flip_turbo_latch();
        } else if (host_keymap_match_event(HOST_KEY_CAPTURE_MARK, key, sc, mods)) {
            host_osd_show(psx::notice_text(kCaptureMark, "Capture mark needs a debug-tools build", {}), 2000);
        } else if (host_keymap_match_event(HOST_KEY_DISPLAY_PERF, key, sc, mods)) {
            fps_telemetry_toggle();
        } else if (host_keymap_match_event(HOST_KEY_SCANLINES, key, sc, mods)) {
            psx_video_set_scanlines(!g_video_scanlines, g_video_scanline_strength);
            host_osd_show(psx::notice_text(kScanlines, g_video_scanlines ? "Scanlines on" : "Scanlines off", {}), 1200);
        }
    } else if (host_keymap_disc_chord(key, mods)) {
        say_disc_reinsert();
    }
    // Volume takes repeats, so holding the key keeps moving it in steps of 5.
    if (host_keymap_match_event(HOST_KEY_VOLUME_UP, key, sc, mods)) host_volume_adjust(5);
    if (host_keymap_match_event(HOST_KEY_VOLUME_DOWN, key, sc, mods)) host_volume_adjust(-5);
    host_fullscreen_key(e);
    return true;
}

// A surface that drains the events itself is open (opened by a tool, or by
// a key earlier in this drain): what waits is its, none of it the game's.
bool surface_drains_events() { return savestate_menu_open || psx_rewind_is_open() || psx_runtime_menu_is_open(); }

}  // namespace

bool drain_host_events() {
    HostInputEvent e;
    // The surface test must come before the poll: polling first would pull an event off the queue
    // and lose it to the surface that has just opened. It is repeated for each event because the
    // event before may have opened one.
    while (!surface_drains_events() && host_poll_event(&e)) {
        if (psx_local_mouse_event(e)) continue;
        // What the in-game menu takes, and every key and button while a
        // surface is open, is the host's until it is let go.
        const bool taken = psx_host_input_sink_dispatch(e);
        // The latch hears of the event before a taken one is skipped; otherwise a press used by a
        // menu could still count as the game's.
        if (taken || psx_host_ui_capture_active() || psx_menu_any_open("game"))
            press_latch_host_takes(e);
        else
            press_latch_note(e);
        if (taken) continue;
        switch (e.kind) {
        case HOST_EV_QUIT:
        case HOST_EV_WINDOW_CLOSE:
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            host_quit_from_frame("sdl_window_close");
        case HOST_EV_KEY_DOWN:
            if (!key_down(e)) return false;
            break;
        case HOST_EV_PAD_REMOVED:
            // Only the removal of player 1's own pad closes the player. Other pads may come and go
            // without disturbing it.
            if (g_players[0].gamepad && e.instance == g_players[0].instance) {
                close_player(g_players[0]);
                refresh_player_devices();
            }
            break;
        case HOST_EV_PAD_ADDED: refresh_player_devices(); break;
        // A window manager may announce a new size before the window has
        // it, so a resize is drawn again once the server exposes the window.
        case HOST_EV_WINDOW_EXPOSED: present_window_exposed(); break;
        default: break;
        }
    }
    // Reached when the queue is empty and also when a surface stopped the loop, but not after a
    // soft exit, which returns earlier.
    press_latch_drained();
    return true;
}

// Codes come in two forms. Below 1000 a code names one button or stick direction and needs Back
// held with it; above 1000 it is a button mask. No code or no gamepad answers 0.
int hotkey_shortcut_down(int kind, int32_t code) {
    HostGamepad* gp = p1_gamepad();
    if (code == 0 || !gp) return 0;
    bool direct = (g_direct_shortcut_allowed >> kind) & 1;
    if (kind == 0) direct = direct && rewind_direct_ok();
    const bool back = host_pad_button(gp, HOST_PAD_BUTTON_BACK);
    if (code < 1000) {
        if (!back) return 0;
        if (code >= 1 && code <= 26) return host_pad_button(gp, code - 1);
        // Two codes per axis, the odd one for the positive side: 103 is axis 1 beyond 16000, and
        // 102 is the same axis below -16000.
        if (code >= 100 && code <= 111) {
            const int axis = (code - 100) / 2;
            const int v = host_pad_axis(gp, axis);
            return (code & 1) ? v > 16000 : v < -16000;
        }
        return 0;
    }
    // An empty mask has to stop here, since the loop below would find nothing missing and report
    // it as held.
    if (code == 1000) return 0;
    const uint32_t mask = uint32_t(code - 1000);
    // A single button needs Back unless it is allowed as a direct shortcut. A chord of two or more
    // needs neither.
    if (!(mask & (mask - 1)) && !direct && !back) return 0;
    for (int b = 0; b < 32; ++b) {
        if (!((mask >> b) & 1)) continue;
        // Bits above 25 name no button, so a mask that holds one cannot be met.
        if (b > 25 || !host_pad_button(gp, b)) return 0;
    }
    return 1;
}

// A direct button stays claimed until it is let go, even if its shortcut stops being direct
// meanwhile. With direct 16 and held 16 the latch becomes 16; if direct then drops to 0 while the
// button is down, both masks stay 16, and on release both fall to 0. Without the latch the game
// would see a press in the middle of the hold.
void host_hotkeys_update_claims() {
    const uint32_t direct = direct_mask_of(0, g_hotkey_pad_rewind) | direct_mask_of(1, g_hotkey_pad_save_state_menu) |
                            direct_mask_of(2, g_hotkey_pad_fast_forward) |
                            direct_mask_of(3, g_hotkey_pad_fast_forward_toggle);
    const uint32_t held = p1_held_buttons();
    // The old latch is saved first because both new masks are built from it.
    const uint32_t old = g_p1_claim_latched;
    g_p1_claim_latched = held & (direct | old);
    g_p1_claimed_buttons = (held & old) | direct;
}

bool host_fast_forward_key_down() {
    if (!window_focused()) return false;
    return host_keymap_down(HOST_KEY_TURBO, nullptr, 0);
}

void host_hotkeys_poll() {
    PlayerInput& p = g_players[0];
    // Runtime-menu chord: Back with the left stick button.
    const bool chord = p.gamepad && host_pad_button(p.gamepad, HOST_PAD_BUTTON_BACK) &&
                       host_pad_button(p.gamepad, HOST_PAD_BUTTON_LEFTSTICK);
    // The last state is stored even when the menu was refused, so a chord held while another menu
    // closes does not open this one; it must be pressed anew.
    if (chord && !s_runtime_menu_chord_was && window_focused() && !savestate_menu_open && !psx_rewind_is_open())
        psx_runtime_menu_open();
    s_runtime_menu_chord_was = chord;

    // Controller recovery.
    if (p.mode == 2) {
        const uint64_t now = host_ticks_ms();
        // A pad that has dropped out is looked for at once. With no pad at all the search runs at
        // most every 500 ms: after a try at 1000, 1499 is too early and 1500 is not.
        if (p.gamepad && !host_pad_connected(p.gamepad)) {
            std::fprintf(stderr, "kestrune input: detached controller slot=%d instance=%d; recovering\n", 1, p.instance);
            s_recovery_last_ms = now;
            refresh_player_devices();
        } else if (!p.gamepad && now - s_recovery_last_ms > 499) {
            s_recovery_last_ms = now;
            refresh_player_devices();
        }
    }

    const bool ss = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu) != 0;
    // Key 0 tells the menu that no keyboard key opened it.
    if (ss && !s_savestate_pad_was && !psx_rewind_is_open()) host_savestate_menu_toggle(0);
    s_savestate_pad_was = ss;

    const bool rw = hotkey_shortcut_down(0, g_hotkey_pad_rewind) != 0;
    // The pad shortcut only opens rewind; once that is open, this test ignores it.
    if (rw && !s_rewind_pad_was && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
    s_rewind_pad_was = rw;

    const bool toggle = hotkey_shortcut_down(3, g_hotkey_pad_fast_forward_toggle) != 0;
    const bool hold = host_fast_forward_key_down() || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward) != 0;
    // In toggle mode a press of the hold shortcut flips the latch. It is skipped while the toggle
    // shortcut is down, since two flips in one poll would cancel out.
    if (g_fast_forward_toggle_mode && hold && !s_ff_hold_was && !toggle) flip_turbo_latch();
    if (toggle && !s_ff_toggle_was) flip_turbo_latch();
    s_ff_hold_was = hold;
    s_ff_toggle_was = toggle;
}

void fps_telemetry_toggle() {
    fps_readout_toggle();
    // The status line would otherwise keep showing its last reading after the readout is switched
    // off.
    if (!s_fps_telemetry_enabled) host_osd_set_status("");
    host_osd_show(psx::notice_text(kFpsReadout, s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", {}), 1500);
}
