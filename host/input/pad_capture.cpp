/*
 * Turns gamepads, the keyboard and a plugin's choice of mode into the pad state the game reads: an
 * active-low button word and four stick bytes centred at 0x80. capture_pad_slot_view() reads the
 * keys, gathers sticks and a first button word, lets the plugin settle the mode, then builds the
 * final word for that mode. The keyboard lookups share s_keys, so read_game_keys() must run before
 * them. A developer switch merges in every connected gamepad.
 */
#include "host/input/pad_capture.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"
#include "host/input/mod_controller.h"
#include "host/input/press_latch.h"
#include "psx_keybinds.h"
#include "sio/sio_pad.h"
#include "ui/menu_keys.h"

// The output, on the raw scale of 0 to 32767, at which a stick starts once it leaves the dead
// zone; 0 starts it from the centre.
int32_t controller_anti_deadzone = 0;

namespace {

int player_deadzone(const PlayerInput& p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone; }

// Opened, connected gamepads other than player 1's, for the developer
// switch. They stay open while connected and are closed once unplugged.
struct AnyPads {
    // Holds only the gamepads opened here, which this code must also close. Ones already open
    // elsewhere are used but not stored.
    HostGamepad* pads[16] = {};
    int count = 0;
};

AnyPads& any_pads() {
    static AnyPads a;
    return a;
}

// Every connected gamepad (opening the ones not open yet), for the
// developer switch.
int connected_gamepads(HostGamepad** out, int cap) {
    AnyPads& a = any_pads();
    // Drop the ones that went away.
    int kept = 0;
    // Packs the list in place; kept never passes i, so no entry is overwritten before it is read.
    for (int i = 0; i < a.count; ++i) {
        if (host_pad_connected(a.pads[i])) a.pads[kept++] = a.pads[i];
        else host_pad_close(a.pads[i]);
    }
    a.count = kept;
    int n = 0;
    const int devices = host_pad_device_count();
    for (int i = 0; i < devices && n < cap; ++i) {
        if (!host_pad_device_is_gamepad(i)) continue;
        HostGamepad* gp = host_pad_from_instance(host_pad_device_instance(i));
        // When all 16 places are taken, a gamepad that is not open yet is skipped, because nothing
        // could close it later.
        if (!gp && a.count < 16) {
            gp = host_pad_open(i);
            if (gp) a.pads[a.count++] = gp;
        }
        if (gp) out[n++] = gp;
    }
    return n;
}

// A mapping stored for this gamepad's GUID wins over the shared one.
const ControllerMapping& mapping_for_gamepad(HostGamepad* gp) {
    auto it = controller_maps_by_guid.find(host_pad_guid(gp));
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

// Used for either stick, despite its name. The four entries run up, down, left, right, and each
// must have exactly its one axis source; an extra source makes the stick count as remapped.
bool left_stick_is_default(const ControllerMapping& m, int first, int ax, int ay) {
    const PsxInputSource want[4] = {{PSX_SRC_AXIS_NEG, ay}, {PSX_SRC_AXIS_POS, ay}, {PSX_SRC_AXIS_NEG, ax},
                                    {PSX_SRC_AXIS_POS, ax}};
    for (int i = 0; i < 4; ++i) {
        const auto& s = m[first + i].sources;
        if (s.size() != 1 || !(s[0] == want[i])) return false;
    }
    return true;
}

// Held now, or a button that went down since the last poll (latched).
bool source_pressed(HostGamepad* gp, const PsxInputSource& s, int deadzone, uint32_t latched) {
    if (s.kind == PSX_SRC_BUTTON && s.index >= 0 && s.index < 32 && ((latched >> s.index) & 1)) return true;
    return input_source_pressed(gp, s, deadzone);
}

bool host_button(const PsxInputSource& s, uint32_t host) {
    return s.kind == PSX_SRC_BUTTON && s.index >= 0 && s.index < 32 && ((host >> s.index) & 1);
}

bool entry_pressed(const PsxButtonMap& e, HostGamepad* gp, int deadzone) {
    uint32_t host = 0;
    const uint32_t latched = press_latch_buttons(gp, &host);
    // Buttons taken by the host are skipped even while physically held, so closing a menu does not
    // pass its key press to the game.
    for (const PsxInputSource& s : e.sources)
        if (!host_button(s, host) && source_pressed(gp, s, deadzone, latched)) return true;
    return false;
}

// One stick (first = index of its "up" entry) into two bytes.
void stick_bytes(const ControllerMapping& m, HostGamepad* gp, int first, int ax, int ay, int deadzone,
                 unsigned char* x, unsigned char* y) {
    // Only an unchanged mapping keeps the analog range. A remapped stick is read as four switches
    // and gives centre or full deflection.
    if (left_stick_is_default(m, first, ax, ay)) {
        psx_stick_to_dualshock(host_pad_axis(gp, ax), host_pad_axis(gp, ay), deadzone, controller_anti_deadzone, x, y);
        return;
    }
    *x = 0x80;
    *y = 0x80;
    if (entry_pressed(m[first + 2], gp, deadzone)) *x = 0x00;
    // Right is tested after left and down after up, so the later one wins when both are held.
    if (entry_pressed(m[first + 3], gp, deadzone)) *x = 0xFF;
    if (entry_pressed(m[first + 0], gp, deadzone)) *y = 0x00;
    if (entry_pressed(m[first + 1], gp, deadzone)) *y = 0xFF;
}

// Measures the left stick as a round distance, so a diagonal counts as much as a straight push.
bool stick_moved(HostGamepad* gp, int deadzone) {
    const double x = host_pad_axis(gp, 0), y = host_pad_axis(gp, 1);
    return std::sqrt(x * x + y * y) > deadzone;
}

bool s_keys[512];

// The keyboard as the game is shown it: the keys down now, the presses
// that still last, none the host holds as its hotkeys.
void read_game_keys() {
    host_keyboard_state(s_keys);
    press_latch_add_keys(s_keys, host_key_mods());
}

}  // namespace

// The emptied list lets connected_gamepads() open them again later.
void dev_any_controllers_close() {
    AnyPads& a = any_pads();
    for (int i = 0; i < a.count; ++i) host_pad_close(a.pads[i]);
    a.count = 0;
}

// Scales along the stick's direction, so the angle is kept. With x 20000, y 0, dead zone 8000 and
// no anti dead zone, t is 12000 / 24767, about 0.485; x becomes 15876 and the byte 0xBE.
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                            unsigned char* out_y) {
    const int anti = anti_deadzone < 0 ? 0 : anti_deadzone > 32767 ? 32767 : anti_deadzone;
    *out_x = *out_y = 0x80;
    // A dead zone this large would make the divisor below zero or negative.
    if (deadzone >= 32767) return;
    const double dz = deadzone > 0 ? deadzone : 0;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    // The test for 0 matters with no dead zone, where a centred stick would divide by zero.
    if (m <= dz || m == 0) return;
    // The length is capped at 32767, so a corner at 32767, 32767 ends on the circle: both axes
    // come out as 23170, byte 0xDA.
    double t = (std::min(m, 32767.0) - dz) / (32767.0 - dz);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double s = ((32767.0 - anti) * t + anti) / m;
    auto conv = [](double v) {
        long r = std::lround(v);  // halves away from zero
        r = r < -32768 ? -32768 : r > 32767 ? 32767 : r;
        // Keeps the high byte and shifts it to unsigned: -32768 gives 0x00, 0 gives 0x80 and 32767
        // gives 0xFF.
        return (unsigned char)(((r >> 8) + 0x80) & 0xFF);
    };
    *out_x = conv(x * s);
    *out_y = conv(y * s);
}

// Returns an active-low word, with 0xFFFF for no gamepad. Bits in claimed name gamepad buttons to
// ignore, and the host's own are added to them.
uint16_t controller_pad_buttons(const ControllerMapping& map, HostGamepad* gp, bool analog, int deadzone,
                                unsigned claimed) {
    if (!gp) return 0xFFFF;
    const int dz = deadzone > 0 ? deadzone : controller_deadzone;
    // The buttons a host surface took are read as up until let go.
    uint32_t host = 0;
    const uint32_t latched = press_latch_buttons(gp, &host);
    claimed |= host;
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        bool pressed = false;
        for (const PsxInputSource& s : e.sources) {
            // In analog mode axes 0 to 3 drive the sticks and must not press buttons as well;
            // higher axes still count.
            if (analog && s.kind != PSX_SRC_BUTTON && s.index >= 0 && s.index <= 3) continue;
            if (s.kind == PSX_SRC_BUTTON && s.index >= 0 && s.index < 32 && (claimed >> s.index) & 1) continue;
            if (source_pressed(gp, s, dz, latched)) {
                pressed = true;
                break;
            }
        }
        if (!pressed) continue;
        word &= uint16_t(~e.psx_bit);
        // In digital mode an entry also presses its dpad_bit, which analog mode leaves up.
        if (!analog) word &= uint16_t(~e.dpad_bit);
    }
    return word;
}

// Mode 2 reads the gamepad and mode 1 the keyboard; anything else, or a missing gamepad, leaves
// the sticks centred.
void pad_sticks_for(const PlayerInput& p, int player_number, unsigned char out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (p.mode == 2 && p.gamepad) {
        const ControllerMapping& m = controller_map_for(p);
        const int dz = player_deadzone(p);
        stick_bytes(m, p.gamepad, PSX_INPUT_LS_UP, 0, 1, dz, &out[0], &out[1]);
        stick_bytes(m, p.gamepad, PSX_INPUT_RS_UP, 2, 3, dz, &out[2], &out[3]);
    } else if (p.mode == 1) {
        psx_keybinds_sticks(s_keys, unsigned(player_number), out);
    }
}

// The variable is read once and the answer kept, so a later change has no effect. 1, on, yes and
// true count, in any case and with outer blanks trimmed.
bool dev_any_input_enabled() {
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_DEV_INPUT");
        std::string t = v ? trim_copy(v) : "";
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        cached = (t == "1" || t == "on" || t == "yes" || t == "true") ? 1 : 0;
    }
    return cached == 1;
}

// Writes only sticks that are off centre, so the caller must fill out beforehand. With several
// moved, the last gamepad in the list wins, separately for each stick.
void dev_any_controller_sticks(unsigned char out[4]) {
    HostGamepad* pads[16];
    const int n = connected_gamepads(pads, 16);
    for (int i = 0; i < n; ++i) {
        unsigned char s[4];
        psx_stick_to_dualshock(host_pad_axis(pads[i], 0), host_pad_axis(pads[i], 1), controller_deadzone,
                               controller_anti_deadzone, &s[0], &s[1]);
        psx_stick_to_dualshock(host_pad_axis(pads[i], 2), host_pad_axis(pads[i], 3), controller_deadzone,
                               controller_anti_deadzone, &s[2], &s[3]);
        if (s[0] != 0x80 || s[1] != 0x80) out[0] = s[0], out[1] = s[1];
        if (s[2] != 0x80 || s[3] != 0x80) out[2] = s[2], out[3] = s[3];
    }
}

// Without a plugin policy, or for a slot other than 0, the requested mode comes back unchanged.
// Otherwise the plugin also learns whether the left stick or the direction buttons are in use.
int controller_policy_resolve_mode(int slot, int player_number, int requested, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const unsigned char sticks[4]) {
    if (slot != 0 || !g_mod_controller_policy.policy) return requested;
    const bool own = sources.local && p.mode == 2 && p.gamepad;
    HostGamepad* pads[16];
    int n = -1;
    bool moved = false;
    if (own) {
        moved = stick_moved(p.gamepad, player_deadzone(p));
    } else if (sources.any) {
        n = connected_gamepads(pads, 16);
        for (int i = 0; i < n && !moved; ++i) moved = stick_moved(pads[i], controller_deadzone);
    }
    bool dpad = false;
    if (own) {
        // Read as analog so that a pushed stick does not pass for direction buttons. Bits 4 to 7
        // are the directions: 0xFFEF masks to 0xE0, so one is down.
        dpad = (controller_pad_buttons(controller_map_for(p), p.gamepad, true, player_deadzone(p), 0) & 0xF0) != 0xF0;
    } else if (sources.any) {
        if (n < 0) n = connected_gamepads(pads, 16);
        for (int i = 0; i < n && !dpad; ++i)
            dpad = (controller_pad_buttons(mapping_for_gamepad(pads[i]), pads[i], true, controller_deadzone, 0) & 0xF0) != 0xF0;
    }
    if (!dpad && sources.keyboard) dpad = psx_keybinds_dpad_active(s_keys, unsigned(player_number));
    PSXModControllerPolicyQuery q{48,
                                  uint32_t(player_number),
                                  uint32_t(slot),
                                  uint32_t(requested == 2 ? 2 : 1),
                                  uint32_t(requested == 2 ? 2 : 1),
                                  moved ? 1u : 0u,
                                  dpad ? 1u : 0u,
                                  buttons,
                                  sticks[0],
                                  sticks[1],
                                  sticks[2],
                                  sticks[3]};
    const int r = g_mod_controller_policy.policy(&q);
    // Any other answer is logged and the requested mode stays in force.
    if (r == 1 || r == 2) return r;
    std::fprintf(stderr, "kestrune: mod controller policy returned invalid mode %u (player %u)\n", unsigned(r),
                 unsigned(player_number));
    return requested;
}

// Returns 1 when the slot has a pad to show. On 0 a non-null pad is still set to neutral, so old
// input never lingers in it.
int capture_pad_slot_view(int slot, PsxNetPad* pad, bool suppress, bool force_sticks) {
    if (!pad) return 0;
    *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    if (slot != 0) return 0;
    const PlayerInput& p = g_players[0];
    // A surface open over the game has the keys, from its opening on (before
    // its own loop takes them, and while a menu lets the game run): what is
    // down is its, and the game reads nothing.
    const bool ui = psx_host_ui_capture_active() != 0 || psx_menu_any_open("game");
    if (ui) press_latch_host_takes_held();
    const bool any = dev_any_input_enabled();
    if (p.mode == 0 && !any) return 0;
    read_game_keys();

    // Behind a multitap without analog support the request is digital, whatever the player chose.
    const int requested = (sio_pad_on_multitap() && !sio_get_multitap_analog()) ? 2 : p.pad_mode;
    const bool policy = g_mod_controller_policy.policy != nullptr;
    unsigned char sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // The policy query carries the stick bytes, so they are gathered even in digital mode when a
    // policy is set.
    if (requested == 1 || p.wheel || force_sticks || policy) pad_sticks_for(p, slot + 1, sticks);
    suppress = suppress || ui;

    const bool gamepad = p.mode == 2;
    const unsigned claimed = g_p1_claimed_buttons;
    // This first word is for the policy only. It is read as analog because the mode is not settled
    // yet, and it is rebuilt below once it is.
    uint16_t buttons = gamepad ? controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone, claimed)
                       : p.mode == 1 ? psx_keybinds_pad_word(s_keys, unsigned(slot + 1))
                                     : uint16_t(0xFFFF);
    const PadSources sources{uint8_t(p.mode != 0), 1, uint8_t(any)};
    const int m = controller_policy_resolve_mode(slot, slot + 1, requested, sources, p, buttons, sticks);
    const uint8_t type = p.wheel ? 2 : m == 1 ? 1 : 0;
    // Tested after the mode is resolved, so a suppressed pad still reports its current type, just
    // with nothing pressed.
    if (suppress) {
        *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, type, 1};
        return 1;
    }
    const bool analog = p.wheel || force_sticks || m == 1;
    buttons = gamepad ? controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone, claimed)
              : p.mode == 1 ? psx_keybinds_pad_word(s_keys, unsigned(slot + 1))
                            : uint16_t(0xFFFF);
    // Active-low words merge with AND: 0xFFEF and 0xBFFF give 0xBFEF, both buttons down. The
    // keyboard thus works beside a gamepad.
    buttons &= psx_keybinds_pad_word(s_keys, unsigned(slot + 1));
    if (any) {
        HostGamepad* pads[16];
        const int n = connected_gamepads(pads, 16);
        for (int i = 0; i < n; ++i)
            buttons &= controller_pad_buttons(mapping_for_gamepad(pads[i]), pads[i], analog, controller_deadzone, 0);
    }
    if (force_sticks || m == 1) {
        psx_keybinds_sticks(s_keys, unsigned(slot + 1), sticks);
        if (any) dev_any_controller_sticks(sticks);
    } else if (!p.wheel) {
        // Sticks gathered only for the policy are dropped in digital mode; a wheel keeps its own.
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    }
    if (psx_host_ui_capture_active()) {
        buttons = 0xFFFF;
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    }
    *pad = {buttons, sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    return 1;
}

// Feeds a given button word straight to slot 0, bypassing the gamepad and keyboard, but still lets
// the plugin choose the mode.
void apply_input_override_to_sio(uint16_t word) {
    const PlayerInput& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    int mode = (p.mode == 0 && dev_any_input_enabled()) ? 1 : p.pad_mode;
    if (g_mod_controller_policy.policy) {
        const uint32_t req = mode == 2 ? 2 : 1;
        PSXModControllerPolicyQuery q{48, 1, 0, req, req, 0, (word & 0xF0) != 0xF0 ? 1u : 0u, word, 128, 128, 128, 128};
        const int r = g_mod_controller_policy.policy(&q);
        if (r == 1 || r == 2) mode = r;
        else std::fprintf(stderr, "kestrune: mod controller policy returned invalid mode %u (player %u)\n", unsigned(r), 1u);
    }
    uint8_t x = 0x80, y = 0x80;
    if (mode == 1) {
        // In analog mode the direction bits also push the left stick fully: 0xFF7F, with bit 7
        // clear, gives x 0x00. The word itself keeps those bits. Right wins over left, and down
        // over up.
        if (!(word & 0x0080)) x = 0x00;
        if (!(word & 0x0020)) x = 0xFF;
        if (!(word & 0x0010)) y = 0x00;
        if (!(word & 0x0040)) y = 0xFF;
    }
    const int type = p.wheel ? 2 : mode == 1 ? 1 : 0;
    sio_set_pad_sticks(0, x, y, 0x80, 0x80);
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, x, y, 0x80, 0x80, type);
}

// A non-null out is centred even when 0 is returned. Netplay and replays get 0, so live local
// readings do not reach a plugin through here.
extern "C" int psx_mod_read_local_pad_sticks(int player, unsigned char out[4]) {
    if (!out) return 0;
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (player != 0 || psx_netplay_active() || psx_selfcheck_resim_active()) return 0;
    const PlayerInput& p = g_players[0];
    // Refreshes s_keys first, since a plugin may call this outside the normal capture.
    read_game_keys();
    if (p.mode == 1 || (p.mode == 2 && p.gamepad)) {
        pad_sticks_for(p, 1, out);
        return 1;
    }
    if (dev_any_input_enabled()) {
        psx_keybinds_sticks(s_keys, 1, out);
        // Runs after the keyboard so that a moved gamepad stick replaces the keyboard's value.
        dev_any_controller_sticks(out);
        return 1;
    }
    return 0;
}
