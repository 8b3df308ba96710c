// Host replacement of the game's VSync query with a clock jump during loads.
#ifndef PSX_EXEC_VSYNC_SHORTCUT_H
#define PSX_EXEC_VSYNC_SHORTCUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
int psx_vsync_query_hle_try(struct CPUState* ctx, uint32_t pc);
int psx_vsync_query_hle_enter(struct CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
/* On: the clock jump applies at every call site during a CD load, listed
 * or not. */
int psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
/* Event-horizon jumps of both site lists and the cycles they skipped. */
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);
int psx_vsync_query_hle_stats_json(char* buf, int size);
/* Whether a CD load is in progress; machine start installs the drive's
 * answer (the drive's library sits above this one). Null: never loading. */
extern int (*g_psx_cdrom_load_in_progress)(void);

#ifdef __cplusplus
}
#endif

#endif
