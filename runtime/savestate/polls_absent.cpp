// No savestate, rewind or self-check service is built into these programs,
// and netplay has no snapshots to take.
#include "psx_netplay.h"
#include "psx_savestate_polls.h"

extern "C" {
int g_psx_savestate_pending = 0;
void savestate_poll(CPUState*, uint32_t) {}
void psx_selfcheck_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
// Netplay takes no snapshots without its library (see netplay_absent.cpp).
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
}
