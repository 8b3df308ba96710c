// The mods' netplay profile (runtime/mods/netplay_profile.cpp): no mod asks anything of netplay.
#include "psx_mod_plugin.h"

int psx_mod_netplay_rollback_supported(void) { return 1; }
int psx_mod_netplay_savestates_supported(void) { return 1; }
int psx_mod_netplay_has_state_digest(void) { return 0; }
uint32_t psx_mod_netplay_state_digest(void) { return 0; }
