// Puts a player's bindings back to the default map (alternates unbound), so
// the cases of one test program start alike.
#pragma once
#include "config/keybinds_internal.h"

inline void keybinds_reset_player(unsigned player) {
    if (player < 1 || player > PSX_KEYBINDS_PLAYERS) return;
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
        psx::keybinds::s_binds[player - 1][i] = psx::keybinds::s_default_binds[i];
        psx::keybinds::s_alt_binds[player - 1][i] = 0;
    }
}
