// The hooks through which the interrupt check reaches the savestate, rewind
// and self-check polls (see psx_savestate_polls.h).
#include "psx_netplay.h"
#include "psx_savestate_polls.h"

extern "C" {
int g_psx_savestate_pending = 0;
PsxStatePoll g_psx_savestate_poll_fn = nullptr;
PsxStatePoll g_psx_selfcheck_poll_fn = nullptr;
PsxStatePoll g_psx_rewind_poll_fn = nullptr;
PsxStatePoll g_psx_savestate_expire_fn = nullptr;
int g_psx_selfcheck_on = 0;
int psx_selfcheck_enabled(void) { return g_psx_selfcheck_on; }
// Netplay takes no snapshots without its library.
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
}
