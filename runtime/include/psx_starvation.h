/* Starvation diagnostics: hook points the serial port, the device service
 * and the host's waiting loops call. This program keeps no starvation
 * record, so they do nothing and the ring reads empty. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void starvation_ring_record(uint32_t event, uint32_t a, uint32_t b, uint32_t flags);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t index, void* out);

#ifdef __cplusplus
}
#endif
