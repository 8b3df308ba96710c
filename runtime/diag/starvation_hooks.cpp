// No starvation record is kept: the hooks do nothing and the ring is empty.
#include "psx_starvation.h"

extern "C" {
void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, void*) { return 0; }
}
