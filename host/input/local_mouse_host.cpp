// The host's side of the mouse policy: one policy object, the game window,
// the per-frame facts, and the routing of host events.
#include <cstdint>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"
#include "config/keybinds_host.h"
#include "host/input/local_mouse.h"
#include "psx_keybinds.h"
#include "platform/notice_text.h"

namespace {

// Its passing words on screen.
const psx::Notice kMouseCapture("mouse_capture", psx::passing);

}  // namespace

namespace {

// The host's working copy of the facts is filled from several places: the frame start sets live,
// refresh_facts() the focus and binding, the pad call the rest. The policy sees them only when
// update() copies them.
struct MouseHostState {
    psx::LocalMousePolicy policy;
    SDL_Window* window = nullptr;
    psx::LocalMouseHost host;
};

// The keyboard-binding code of a mouse-policy control.
unsigned binding_code(uint32_t control) {
    // Mouse buttons keep their number in the low bits: MOUSE_RIGHT, 3, becomes 0x203. A result of
    // 0 means the control has no code.
    if (control >= 1 && control <= 5) return 0x200u | control;
    if (control == psx::MOUSE_ESCAPE) return HOST_SC_ESCAPE;
    if (control == psx::MOUSE_LEFT_ALT) return HOST_SC_LALT;
    return 0;
}

// Built on the first call and shared by every entry point below.
MouseHostState& state() {
    static MouseHostState s = [] {
        MouseHostState m;
        m.policy.user = &m;
        m.policy.capture = [](void* u, bool on) {
            // Relative mode is global in SDL2; without a window only "off" can succeed.
            if (on && !static_cast<MouseHostState*>(u)->window) return false;
            return host_mouse_relative(on);
        };
        m.policy.suppress = [](void*, uint32_t control) { psx_keybinds_suppress_control(1, binding_code(control)); };
        m.policy.notice = [](void*, const char* text) { host_osd_show(psx::notice_text(kMouseCapture, text, {}), 2000); };
        return m;
    }();
    // The captured lambda user pointer must follow the static's address.
    s.policy.user = &s;
    return s;
}

// Looks at both the main and the alternate binding of player 1. With no hold control the code is
// 0, and nothing counts as bound.
bool hold_bound(uint32_t hold) {
    const unsigned code = binding_code(hold);
    if (!code) return false;
    for (unsigned i = 0; i < PSX_KEYBINDS_BUTTONS; ++i)
        if (unsigned(psx_keybinds_get_button(1, i)) == code || unsigned(psx_keybinds_get_button_alt(1, i)) == code)
            return true;
    return false;
}

// Run before each update, since focus and key bindings can change between calls. Without a window,
// focused is 0 and capture cannot start.
void refresh_facts(MouseHostState& s) {
    s.host.focused = s.window && host_keyboard_focus() == s.window && !host_window_hidden_or_minimized(s.window);
    s.host.hold_bound = hold_bound(s.policy.hold_control());
}

bool in_game_window(const MouseHostState& s, const HostInputEvent& e) {
    return s.window && e.window_id == host_window_id(s.window);
}

}  // namespace

// Called with the window and live state before input is used; it also compares the policy's idea
// of held buttons with the real ones.
void psx_local_mouse_begin(SDL_Window* window, int live) {
    MouseHostState& s = state();
    if (!s.policy.installed()) return;
    if (window != s.window) {
        // The reset comes before the new window is stored, so a capture does not carry over from
        // the old one.
        s.policy.reset();
        s.window = window;
    }
    s.host.live = live ? 1 : 0;
    refresh_facts(s);
    const uint64_t now = host_ticks_ns();
    s.policy.update(now, s.host);
    bool keys[512];
    host_keyboard_state(keys);
    const uint32_t buttons = psx::host_mouse_buttons();
    // Bit 0 of the mask is the left button and bit 2, value 4, the right. Only releases are made
    // up from polled state, never presses, so a lost button-up cannot leave a hold running.
    s.policy.sync_left(now, (buttons & 1) != 0);
    const uint32_t hold = s.policy.hold_control();
    const bool held = hold == psx::MOUSE_LEFT_ALT ? keys[HOST_SC_LALT] : hold == psx::MOUSE_RIGHT ? (buttons & 4) != 0 : true;
    if (hold && !held) s.policy.control(now, now, hold, false, false);
}

// Returns true when the event is taken and should not act as normal input.
bool psx_local_mouse_event(const HostInputEvent& e) {
    MouseHostState& s = state();
    if (!s.policy.installed()) {
        unsigned code = 0;
        if (e.kind == HOST_EV_KEY_DOWN || e.kind == HOST_EV_KEY_UP) code = unsigned(e.scancode);
        else if (e.kind == HOST_EV_MOUSE_DOWN || e.kind == HOST_EV_MOUSE_UP) code = 0x200u | unsigned(e.button);
        // Suppression outlives the policy, so it is looked up even with none installed, and before
        // the release call so that a suppressed press's release is still reported as taken.
        const bool suppressed = psx_keybinds_control_suppressed(1, code);
        if (e.kind == HOST_EV_KEY_UP || e.kind == HOST_EV_MOUSE_UP || code == 0) psx_keybinds_release_control(1, code);
        return suppressed;
    }
    const uint64_t now = host_ticks_ns();
    // The event's own time must come from the same clock as host_ticks_ns(), because the policy
    // compares the two.
    const uint64_t t = e.time_ns;
    refresh_facts(s);
    s.policy.update(now, s.host);
    const bool game = in_game_window(s, e);
    auto routed = [&](uint32_t control, bool down, bool repeat) {
        // The policy hears of the control first, whether or not it is already suppressed. The
        // release comes last, after the suppression was read.
        bool r = s.policy.control(t, now, control, down, repeat);
        const unsigned code = binding_code(control);
        r = r || psx_keybinds_control_suppressed(1, code);
        if (!down) psx_keybinds_release_control(1, code);
        return r;
    };
    switch (e.kind) {
    case HOST_EV_WINDOW_HIDDEN:
    case HOST_EV_WINDOW_MINIMIZED:
    case HOST_EV_WINDOW_FOCUS_LOST:
        if (game) s.policy.reset();
        return false;
    case HOST_EV_KEY_DOWN:
    case HOST_EV_KEY_UP:
        if (game && (e.scancode == HOST_SC_ESCAPE || e.scancode == HOST_SC_LALT))
            return routed(e.scancode == HOST_SC_ESCAPE ? psx::MOUSE_ESCAPE : psx::MOUSE_LEFT_ALT,
                          e.kind == HOST_EV_KEY_DOWN, e.repeat);
        return false;
    case HOST_EV_MOUSE_MOTION:
        if (game && !e.touch) {
            s.policy.motion(t, now, e.xrel, e.yrel);
            // Read after motion(), which may just have ended the capture. Motion is still taken
            // while the capture is only suspended.
            return s.policy.captured();
        }
        return false;
    case HOST_EV_MOUSE_DOWN:
    case HOST_EV_MOUSE_UP:
        // A button release counts from any window, so letting go outside the game is not missed; a
        // press must be in the game window.
        if (!e.touch && e.button >= 1 && e.button <= 5 && (game || e.kind == HOST_EV_MOUSE_UP))
            return routed(uint32_t(e.button), e.kind == HOST_EV_MOUSE_DOWN, false);
        return false;
    default: return false;
    }
}

// rx and ry come in as the native right stick and may leave with the plugin's values. A stick away
// from 0x80 ends any capture in update(), so the real stick wins over the mouse.
void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t& rx, uint8_t& ry) {
    MouseHostState& s = state();
    s.host.connected = connected;
    s.host.analog = analog;
    s.host.stick_deflected = rx != 0x80 || ry != 0x80;
    // Buttons are active low: 0xFFF7 has bit 3 clear and means Start is down.
    s.host.start_pressed = (buttons & 0x0008) == 0;
    s.host.pad_word = buttons;
    if (!s.policy.installed()) return;
    const uint64_t now = host_ticks_ns();
    refresh_facts(s);
    // The update must precede the sample, so the plugin is asked under this frame's facts.
    s.policy.update(now, s.host);
    s.policy.sample(now, rx, ry);
}

void psx_local_mouse_reset() {
    MouseHostState& s = state();
    s.policy.reset();
    // The host copy is cleared too; otherwise the next update would put the old pad facts back
    // into the policy.
    s.host.connected = s.host.analog = 0;
}

// After this a new policy can be installed. Capture is given back while the callbacks are still in
// place.
void psx_local_mouse_clear() {
    MouseHostState& s = state();
    s.policy.clear();
    s.window = nullptr;
    s.host = {};
}

int psx_local_mouse_installed() { return state().policy.installed() ? 1 : 0; }

// Returns 1 on success and 0 on refusal. The two switches below need an installed policy, so this
// call comes first.
extern "C" int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* p) { return state().policy.install(p); }
extern "C" int psx_mod_set_local_mouse_persistent_capture(unsigned on) {
    return state().policy.persistent_capture(on);
}
extern "C" int psx_mod_set_local_mouse_capture_across_transitions(unsigned on) {
    return state().policy.capture_across_transitions(on);
}
