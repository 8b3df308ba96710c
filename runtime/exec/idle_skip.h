// Skipping guest polling loops up to the next device event.
#ifndef PSX_EXEC_IDLE_SKIP_H
#define PSX_EXEC_IDLE_SKIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_idle_note_check(struct CPUState* ctx, uint32_t pc);
int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(void (*fn)(uint32_t addr, uint32_t value));
void psx_idle_skip_set_store_tracker(int* track, uint32_t* last_addr, uint32_t* last_val);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int n);
/* Drops the loop under observation (state loads). */
void psx_idle_skip_reset_observation(void);

extern int g_idle_skip_enabled;
extern int g_idle_skip_ext;
extern int g_idle_note_suppress;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;
/* Netplay or the resimulation self-check forbid skipping; set by their owners. */
extern int g_psx_netplay_active;
extern int g_psx_selfcheck_active;

#ifdef __cplusplus
}
#endif

#endif
