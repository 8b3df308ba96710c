// The frame body's input steps: pad sampling through the extension chain,
// rumble and JogCon force feedback, the liveness context and
// the savestate input guard.
#include <cstdio>
#include <cstdlib>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"
#include "host/input/jogcon_ffb.h"
#include "host/input/mod_controller.h"
#include "host/input/pad_capture.h"
#include "host/input/pad_ext.h"
#include "host/input/press_latch.h"
#include "platform/host_paths.h"
#include "psx_cycles.h"
#include "psx_debug_overrides.h"
#include "psx_keybinds.h"
#include "psx_netplay_config.h"
#include "sio/sio_pad.h"

namespace {

uint64_t s_guard_min_until = 0, s_guard_max_until = 0;
// Gamepads the guard opened to look at their buttons; closed when it ends.
HostGamepad* s_guard_pads[16];
int s_guard_pad_count = 0;

void guard_close_pads() {
    for (int i = 0; i < s_guard_pad_count; ++i) host_pad_close(s_guard_pads[i]);
    s_guard_pad_count = 0;
}

bool any_gamepad_button_held() {
    bool held = false;
    const int n = host_pad_device_count();
    for (int i = 0; i < n; ++i) {
        if (!host_pad_device_is_gamepad(i)) continue;
        HostGamepad* gp = host_pad_from_instance(host_pad_device_instance(i));
        if (!gp && s_guard_pad_count < 16) {
            gp = host_pad_open(i);
            if (gp) s_guard_pads[s_guard_pad_count++] = gp;
        }
        for (int b = 0; gp && b < HOST_PAD_BUTTONS && !held; ++b) held = host_pad_button(gp, b);
    }
    return held;
}

// Start as the player holds it: on the keyboard player's keys or on the
// gamepad.
int host_start_held() {
    bool keys[512];
    host_keyboard_state(keys);
    if ((psx_keybinds_pad_word(keys, 1) & 0x0008) == 0) return 1;
    return g_players[0].gamepad && host_pad_button(g_players[0].gamepad, HOST_PAD_BUTTON_START) ? 1 : 0;
}

bool rumble_trace() {
    static int on = -1;
    if (on < 0) {
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        on = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return on == 1;
}

}  // namespace

void savestate_input_guard_arm(uint32_t min_ms, uint32_t max_ms) {
    // Open the controllers now, so their state is current when the guard
    // first looks at them.
    any_gamepad_button_held();
    const uint64_t now = host_ticks_ms();
    s_guard_min_until = now + min_ms;
    s_guard_max_until = now + max_ms;
}

int savestate_input_guard_active() {
    if (!s_guard_max_until) return 0;
    const uint64_t now = host_ticks_ms();
    if (now < s_guard_max_until) {
        if (now < s_guard_min_until) return 1;
        bool keys[512];
        host_keyboard_state(keys);
        if (keys[HOST_SC_RETURN] || keys[HOST_SC_KP_ENTER] || keys[HOST_SC_SPACE] || keys[HOST_SC_L]) return 1;
        if (psx_keybinds_pad_word(keys, 1) != 0xFFFF) return 1;
        if (any_gamepad_button_held()) return 1;
    }
    s_guard_min_until = s_guard_max_until = 0;
    guard_close_pads();
    return 0;
}

void pad_live_context_fill(PadLiveContext* ctx) {
    *ctx = {0,
            g_headless ? 1 : 0,
            psx_netplay_active(),
            psx_netplay_is_resimulating(),
            psx_selfcheck_input_locked(),
            psx_selfcheck_resim_active(),
            g_psx_render_pass_active,
            savestate_menu_open,
            psx_rewind_is_open(),
            savestate_input_guard_active(),
            psx_host_ui_capture_active()};
}

void sample_pad_into_sio() {
    uint16_t word = 0;
    if (psx_selfcheck_mash_override(&word)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(word);
        return;
    }
    const uint32_t start_frame = psx_start_consumer_offline_frame();
    const PadExtOps ops = pad_ext_host_ops();
    PsxNetPad pad{};
    if (!pad_ext_resolve(&ops, 0, &pad)) return;
    // The debug server's virtual host pad stands in for the player's.
    uint16_t host_buttons = 0;
    uint32_t host_axes = 0;
    if (debug_server_get_host_pad(&host_buttons, &host_axes, nullptr, nullptr)) {
        pad.buttons = host_buttons;
        pad.lx = uint8_t(host_axes), pad.ly = uint8_t(host_axes >> 8);
        pad.rx = uint8_t(host_axes >> 16), pad.ry = uint8_t(host_axes >> 24);
    }
    psx_pad_apply_to_sio(0, &pad);
    psx_selfcheck_note_pad(0, pad.buttons, pad.lx, pad.ly, pad.rx, pad.ry, pad.type);
    // The Start-button diagnostics: what the game sees of Start, frame by
    // frame, beside what the player pressed.
    psx_start_consumer_note(0, start_frame, pad.buttons);
    if (psx_start_bisect_enabled()) {
        const int start = (pad.buttons & 0x0008) == 0;
        psx_start_bisect_log("offline", start_frame, host_start_held(), start, start,
                             (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 1, 0, 0);
    }
}

void pad_after_state_load() {
    // What the window system has delivered is taken in first: the presses
    // still waiting were made before the load, and a release already on
    // its way shows in the device's state.
    static HostInputEvent waiting[256];
    press_latch_after_load(waiting, g_headless ? 0 : host_waiting_presses(waiting, 256));
    // The loaded game may read its pad before the next VBlank's read (a
    // state saved with a VBlank pending): the word read before the load
    // keeps only what the keyboard or controller still holds. Pads that
    // netplay, a self-check replay, a plugin's source or the debug server
    // feed are theirs.
    if (g_headless || psx_netplay_active() || psx_selfcheck_replay_input() || mod_controller_source_present(0) ||
        debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr))
        return;
    PsxNetPad held{};
    if (capture_pad_slot_view(0, &held, false, false))
        sio_set_pad_state_slot(0, uint16_t(sio_get_pad_buttons_slot(0) | held.buttons));
}

void frame_rumble_step() {
    PlayerInput& p = g_players[0];
    const bool trace = rumble_trace();
    ++g_rumble_vblank;

    if (g_jogcon_ffb == 1 && sio_get_pad_analog(0) == PAD_MODE_JOGCON) {
        uint8_t cmd = 0, strength = 0;
        sio_get_pad_jogcon_motor(0, &cmd, &strength);
        if (p.gamepad && !p.ffb_open_tried) {
            p.ffb_open_tried = 1;
            if (psx_jogcon_haptic_open(&p.jogcon, p.gamepad))
                std::printf("kestrune runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n",
                            1, p.jogcon.constant_id >= 0 ? "yes" : "no", p.jogcon.spring_id >= 0 ? "yes" : "no");
        }
        const PsxJogconFfb fx = jogcon_ffb_command(cmd, strength, g_jogcon_ffb_invert != 0);
        PsxJogconFfbBackend backend;
        psx_jogcon_haptic_backend(&backend, &p.jogcon);
        const int16_t old_c = p.ffb_constant, old_s = p.ffb_spring;
        if (fx.constant || fx.spring) {
            if (backend.play) backend.play(backend.user, &fx, 120);
            p.ffb_active = 1;
            p.ffb_constant = fx.constant;
            p.ffb_spring = fx.spring;
        } else if (p.ffb_active) {
            if (backend.stop) backend.stop(backend.user);
            p.ffb_active = 0;
            p.ffb_constant = p.ffb_spring = 0;
        }
        if (trace && (old_c != p.ffb_constant || old_s != p.ffb_spring))
            std::printf("kestrune ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1, cmd & 15u,
                        strength & 15u, int(p.ffb_constant), unsigned(uint16_t(p.ffb_spring)),
                        p.jogcon.device ? "wheel" : "none");
    }

    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    if (g_mod_rumble.pending && g_rumble_vblank - g_mod_rumble.vblank <= 7) {
        if (g_mod_rumble.on && small == 0) small = 255;
        if (g_mod_rumble.strength > large) large = g_mod_rumble.strength;
    }
    const bool changed = !p.rumble[2] || small != p.rumble[0] || large != p.rumble[1];
    const bool changed_since_valid = p.rumble[2] && (small != p.rumble[0] || large != p.rumble[1]);
    if (p.gamepad) {
        if (small || large || changed_since_valid) {
            const uint32_t ms = (small || large) ? 100 : 0;
            if (host_pad_rumble(p.gamepad, uint16_t(large * 257), small ? 0xFFFF : 0, ms) != 0 && !p.rumble[3]) {
                p.rumble[3] = 1;
                std::fprintf(stderr, "kestrune runtime: controller for slot %d rejected rumble: %s\n", 1,
                             host_input_error());
            }
        }
        if (trace && changed) std::printf("kestrune rumble: slot=%d small=%u large=%u\n", 1, small, large);
    } else if (trace && changed) {
        std::printf("kestrune rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
    }
    p.rumble[0] = small;
    p.rumble[1] = large;
    p.rumble[2] = 1;
}
