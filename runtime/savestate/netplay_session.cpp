// The session queries every device asks (no netplay library: no session).
// A unit of their own, so a test may answer them itself.
#include "psx_netplay.h"

extern "C" {
int psx_netplay_active(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
}
