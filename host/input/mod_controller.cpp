/*
 * Keeps the controller settings that plugins hand in as plain globals, for other code to read.
 * Each setter checks its arguments and returns 1 or 0, leaving the old setting as it was on
 * refusal.
 */
#include "host/input/mod_controller.h"

#include <cstdio>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"

ModControllerPolicy g_mod_controller_policy;
int32_t g_mod_controller_mode_override = -1;
ModRumbleRequest g_mod_rumble;
uint32_t g_rumble_vblank = 0;
uint32_t g_direct_shortcut_allowed = 0;

// g_rumble_vblank is not touched, since it is a running count rather than a plugin setting.
void mod_controller_policy_reset() {
    g_mod_controller_policy = {};
    g_mod_controller_mode_override = -1;
    g_direct_shortcut_allowed = 0;
    g_mod_rumble = {};
}

extern "C" int psx_mod_allow_direct_shortcut(unsigned action) {
    if (action > 3) return 0;
    // One bit per action, so action 2 sets 0x4; calls add up until the reset.
    g_direct_shortcut_allowed |= 1u << action;
    return 1;
}

extern "C" int psx_mod_set_host_rumble(unsigned player, int on, unsigned strength) {
    if (player != 0) return 0;
    // Frames replayed in netplay report success but leave the request alone, so a rumble is not
    // asked for twice.
    if (psx_netplay_active() && psx_netplay_is_resimulating()) return 1;
    g_mod_rumble.on = on ? 1 : 0;
    // Clamped before narrowing, as 256 would otherwise become 0.
    g_mod_rumble.strength = uint8_t(strength > 255 ? 255 : strength);
    g_mod_rumble.pending = 1;
    g_mod_rumble.vblank = g_rumble_vblank;
    return 1;
}

extern "C" int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "kestrune: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override = int32_t(mode);
    return 1;
}

extern "C" int psx_mod_set_controller_presentation_policy(unsigned player,
                                                          int (*policy)(const PSXModControllerPolicyQuery*),
                                                          unsigned initial_mode, int config_capable) {
    if (player != 0 || !policy || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "kestrune: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy = {policy, initial_mode, config_capable};
    return 1;
}
