/*
 * Turns SDL events into bindings while the launcher waits for the player to press something. An
 * event is tried as cancel (Escape), then clear (Backspace), then as a hotkey, pad, mouse or key
 * binding, according to the capture flags in the model. Stored player bindings end in finish,
 * which moves "map all" to its next button or closes the capture. The poll complements the events
 * by reading held D-pad directions, and both share the wait-for-rest flag.
 */
#include "launcher/launcher_imgui/capture_pump.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_model.h"

// Indexed by the button under capture: 0 to 3 are up, down, left and right, and each accepts just
// its own direction from the D-pad.
const int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                        SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

namespace {

// About 61 percent of an axis's range, so light stick movement does not bind.
constexpr int kAxisThreshold = 20000;
// Between two pad steps of "map all" the pad must come to rest first, so
// that one held input does not bind two buttons.
bool s_wait_for_rest = false;

// Keeps the index within the per-player arrays; the binding calls take the same player counted
// from 1.
int clamp_player(int p) { return p < 0 ? 0 : p > 7 ? 7 : p; }

bool shortcut_capture(const LauncherModel* m) { return m->capture_active && m->capture_assist && m->offer_assist; }

// The flags are read after the advance, so the wait is set only if another pad capture follows.
void finish(LauncherModel* m) {
    if (m->map_all_active) {
        launcher_model_map_all_advance(m);
        s_wait_for_rest = m->capture_active && m->capture_pad;
    } else {
        launcher_model_cancel_capture(m);
    }
}

// The gamepad that belongs to the player under capture, 0 when none.
uint32_t player_pad(const LauncherModel* m) {
    // An assigned instance wins. Otherwise, with source 2, the first listed pad with the saved
    // GUID is taken; pads of one model can share a GUID, so list order decides between them.
    const int p = clamp_player(m->config_player);
    if (m->pad_instance[p] > 0) return uint32_t(m->pad_instance[p]);
    if (m->settings.source[p] == 2 && m->settings.pad_guid[p][0])
        for (int i = 0; i < g_pad_count; ++i)
            if (std::strcmp(g_pads[i].guid, m->settings.pad_guid[p]) == 0) return g_pads[i].instance_id;
    return 0;
}

// SDL scancodes 224 to 231 are the left and right Ctrl, Shift, Alt and GUI keys.
bool is_modifier_scancode(int sc) { return sc >= 224 && sc <= 231; }

// Encodes the input as one number. An axis gives 100 + 2 * axis, plus 1 when positive: axis 4
// pushed positive is 109, axis 1 negative is 102. Two or more held buttons give 1000 + mask:
// buttons 0 and 9 make mask 513 and code 1513.
void shortcut_pad_event(LauncherModel* m, const SDL_Event& e) {
    int code = 0;
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        if (e.caxis.value >= kAxisThreshold || e.caxis.value <= -kAxisThreshold)
            code = 100 + e.caxis.axis * 2 + (e.caxis.value > 0 ? 1 : 0);
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < 32) {
        // The event's own button is added because the polled state may no longer show it by the
        // time the event is handled.
        const uint32_t mask = launcher_input_gamepad_button_mask(uint32_t(e.cbutton.which)) | (1u << e.cbutton.button);
        if (__builtin_popcount(mask) >= 2)
            code = int(1000u + mask);
        else if (e.cbutton.button != SDL_CONTROLLER_BUTTON_BACK)  // "select" opens menus, never a shortcut alone
            code = launcher_model_assist_pad_button_capture_binding(m, m->capture_button, e.cbutton.button);
    }
    // Zero means nothing usable was pressed, and the capture stays open.
    if (code == 0) return;
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
}

void player_pad_event(LauncherModel* m, const SDL_Event& e) {
    const uint32_t pad = player_pad(m);
    if (pad == 0) return;
    const int player = clamp_player(m->config_player) + 1, button = m->capture_button;
    if (e.type == SDL_CONTROLLERAXISMOTION || e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        const uint32_t which = e.type == SDL_CONTROLLERAXISMOTION ? uint32_t(e.caxis.which) : uint32_t(e.cbutton.which);
        if (which != pad) return;
        // The event that brings the pad to rest is consumed too; binding starts with the one after
        // it.
        if (s_wait_for_rest) {
            if (launcher_input_gamepad_at_rest(pad)) s_wait_for_rest = false;
            return;
        }
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e.cbutton.button;
        const bool dpad = b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        // Button 0 takes D-pad up and refuses other pad buttons, while button 5 takes pad buttons
        // except the D-pad.
        if (button >= 0 && button < 4 ? b != kExpect[button] : dpad) return;
        // The fourth argument is the kind of source: 1 for a button, 2 for an axis with its sign
        // last, 0 to clear.
        launcher_binds_set_pad_button(m, player, button, 1, b, 0);
        finish(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int axis = e.caxis.axis, v = e.caxis.value;
        if (v > -kAxisThreshold && v < kAxisThreshold) return;
        const bool stick = axis >= 0 && axis <= 3;
        // Axes 0 to 3 are the sticks and bind only to buttons 16 to 23, so a nudged stick cannot
        // take another button. The triggers, 4 and 5, are not limited this way.
        if (stick && !(button >= 16 && button <= 23)) return;
        if (!stick && axis != 4 && axis != 5) return;
        launcher_binds_set_pad_button(m, player, button, 2, axis, v < 0 ? -1 : 1);
        finish(m);
    }
}

}  // namespace

bool launcher_capture_waiting_for_rest() { return s_wait_for_rest; }
void launcher_capture_set_wait_for_rest(bool wait) { s_wait_for_rest = wait; }

bool launcher_capture_in_progress(const LauncherModel* m) {
    return m && (m->capture_active || m->hotkey_capture_active);
}

void launcher_capture_event(LauncherModel* m, const SDL_Event& e) {
    const bool key_down = e.type == SDL_KEYDOWN;
    const int player = clamp_player(m->config_player) + 1;
    if (key_down && e.key.keysym.sym == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        s_wait_for_rest = false;
        return;
    }
    // Repeats are kept out so that holding Backspace in "map all" clears one binding, not the
    // following ones as well.
    if (key_down && e.key.keysym.sym == SDLK_BACKSPACE && !e.key.repeat) {
        if (m->hotkey_capture_active && !m->capture_active) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
            return;
        }
        if (shortcut_capture(m)) {
            if (m->capture_pad)
                launcher_model_set_captured_pad(m, 0);
            else
                launcher_model_set_captured_key(m, 0);
        } else if (m->capture_pad) {
            launcher_binds_set_pad_button(m, player, m->capture_button, 0, 0, 0);
        } else {
            launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, 0);
        }
        finish(m);
        return;
    }
    if (m->hotkey_capture_active && !m->capture_active) {
        // A modifier alone does not end the capture, so Ctrl+F5 is stored as F5 together with its
        // modifier state.
        if (!key_down || is_modifier_scancode(e.key.keysym.scancode)) return;
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, int(e.key.keysym.sym), int(e.key.keysym.mod));
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capture_active) return;
    if (m->capture_pad) {
        if (shortcut_capture(m))
            shortcut_pad_event(m, e);
        else
            player_pad_event(m, e);
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (!m->capture_player_button || e.button.button < 1 || e.button.button > 5) return;
        // SDL scancodes stay below 0x200, so mouse buttons cannot clash with keys: the left button
        // is stored as 0x201.
        launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, 0x200u | e.button.button);
        finish(m);
    } else if (key_down) {
        // Without this, one held key would fill several buttons in a row.
        if (m->map_all_active && e.key.repeat) return;
        if (shortcut_capture(m))
            launcher_model_set_captured_key(m, int(e.key.keysym.scancode));
        else
            launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, uint32_t(e.key.keysym.scancode));
        finish(m);
    }
}

// Reads the pad's state instead of an event, so a direction already held when the capture begins
// can bind. It serves buttons 0 to 3 of the "psx" profile and needs an assigned pad instance.
void launcher_capture_poll(LauncherModel* m) {
    if (!m || !m->capture_active || !m->capture_pad || shortcut_capture(m)) return;
    const uint32_t pad = uint32_t(m->pad_instance[clamp_player(m->config_player)] > 0 ? m->pad_instance[clamp_player(m->config_player)] : 0);
    if (s_wait_for_rest && pad && launcher_input_gamepad_at_rest(pad)) s_wait_for_rest = false;
    const int button = m->capture_button;
    if (s_wait_for_rest || button < 0 || button > 3 || !pad || !m->profile || std::strcmp(m->profile->short_id, "psx") != 0)
        return;
    if (launcher_input_gamepad_button_mask(pad) & (1u << kExpect[button])) {
        launcher_binds_set_pad_button(m, clamp_player(m->config_player) + 1, button, 1, kExpect[button], 0);
        finish(m);
    }
}
