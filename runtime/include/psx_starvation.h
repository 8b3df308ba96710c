/* Starvation diagnostics: the heartbeat the host's waiting loops and long
 * disc reads call, and the ring the debug server reports. This program keeps
 * no starvation record, so the heartbeat does nothing and the ring is empty. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void starvation_watchdog_heartbeat(void);
uint64_t starvation_ring_total(void);
void starvation_ring_reset(void);

#ifdef __cplusplus
}
#endif
