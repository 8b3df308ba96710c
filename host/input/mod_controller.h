// Controller settings that title plugins change through the psx_mod_
// interface: the presentation policy and direct pad shortcuts.
#pragma once
#include <cstdint>

#include "psx_mod_input.h"

struct ModControllerPolicy {
    int (*policy)(const PSXModControllerPolicyQuery*) = nullptr;
    uint32_t initial_mode = 1;
    int config_capable = 0;
};

extern ModControllerPolicy g_mod_controller_policy;

// Back to no policy and no direct shortcuts.
void mod_controller_policy_reset();
