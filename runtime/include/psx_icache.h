/* Instruction-cache timing model: charges refills, never supplies words. */
#ifndef PSX_ICACHE_H
#define PSX_ICACHE_H
#include "psx_hot_state.h"

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active; /* -1 unread */
#endif

int psx_icache_enabled(void);
void psx_icache_reset(void);
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
/* The overlay shadow's replay of the cache (state 2): the interpreter keeps
 * modelling fetches during that load/store replay, as the run it replays
 * did. */
int psx_icache_shadow_replaying(void);
void psx_icache_shadow_abort(void);

/* Fast inline form: a hit costs one compare. */
static inline void psx_icache_fetch_inline(CPUState* ctx, uint32_t pc) {
    if (g_psx_icache_active > 0) {
        if (g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) psx_icache_fetch_miss(ctx, pc);
    } else if (g_psx_icache_active < 0) {
        psx_icache_fetch(ctx, pc);
    }
}

#ifdef __cplusplus
}
#endif

#endif
