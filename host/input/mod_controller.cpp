#include "host/input/mod_controller.h"

#include <cstdio>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"

ModControllerPolicy g_mod_controller_policy;
uint32_t g_direct_shortcut_allowed = 0;

void mod_controller_policy_reset() {
    g_mod_controller_policy = {};
    g_direct_shortcut_allowed = 0;
}

extern "C" int psx_mod_allow_direct_shortcut(unsigned action) {
    if (action > 3) return 0;
    g_direct_shortcut_allowed |= 1u << action;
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
