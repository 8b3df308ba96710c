// No starvation record is kept: the heartbeat does nothing and the ring is
// empty.
#include "psx_starvation.h"

extern "C" {
void starvation_watchdog_heartbeat(void) {}
uint64_t starvation_ring_total(void) { return 0; }
// Each session starts the ring afresh; with nothing recorded there is
// nothing to drop.
void starvation_ring_reset(void) {}
}
