// Controller settings that title plugins change through the psx_mod_
// interface: the presentation policy, the mode override of a controller
// source, direct pad shortcuts and a host rumble request.
#pragma once
#include <cstdint>

#include "psx_mod_input.h"

struct ModControllerPolicy {
    int (*policy)(const PSXModControllerPolicyQuery*) = nullptr;
    uint32_t initial_mode = 1;
    int config_capable = 0;
};
struct ModRumbleRequest {
    uint8_t on = 0, strength = 0, pending = 0;
    uint32_t vblank = 0;
};

extern ModControllerPolicy g_mod_controller_policy;
extern int32_t g_mod_controller_mode_override;
extern ModRumbleRequest g_mod_rumble;
extern uint32_t g_rumble_vblank;

// Back to no policy, no override, no direct shortcuts, no rumble request.
void mod_controller_policy_reset();
