/* The runtime state that generated code reads at almost every instruction,
 * in one block. A library built apart from the program (an overlay shard, a
 * BIOS or game module) reaches each variable of the program through its own
 * global offset table entry; through this block it needs one address for
 * all of them. The runtime's own names for these variables are symbols
 * inside the block (runtime/core/hot_state.cpp), so the runtime's code and
 * libraries built before the block existed see the same storage.
 *
 * The layout is a binary interface with separately built libraries: a
 * change of it goes with a new PSX_OVERLAY_ABI and module ABI. */
#ifndef PSX_HOT_STATE_H
#define PSX_HOT_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHotState {
    uint64_t cycle_count;             /* psx_cycle_count */
    uint64_t next_service_cycle;      /* psx_next_service_cycle */
    uint64_t guest_store_count;       /* g_guest_store_count */
    uint8_t* ram_base;                /* g_psx_ram_base */
    uint32_t cyc_batch;               /* g_psx_cyc_batch */
    uint32_t cyc_batch_limit;         /* g_psx_cyc_batch_limit */
    uint32_t ram_mask;                /* g_psx_ram_mask */
    uint32_t ram_size;                /* g_psx_ram_size */
    uint32_t debug_last_store_pc;     /* g_debug_last_store_pc */
    uint32_t guest_last_store_addr;   /* g_guest_last_store_addr */
    uint32_t guest_last_store_val;    /* g_guest_last_store_val */
    uint32_t i_stat;                  /* i_stat */
    uint32_t i_mask;                  /* i_mask */
    int32_t track_last_store;         /* g_psx_track_last_store */
    int32_t in_device_service;        /* psx_in_device_service */
    int32_t event_step_conservative;  /* g_event_step_conservative */
    int32_t ls_replay_active;         /* g_ls_replay_active */
    int32_t ls_mode;                  /* g_ls_mode */
    int32_t ds_recording;             /* g_ds_recording */
    int32_t render_pass_active;       /* g_psx_render_pass_active */
    int32_t load_delay;               /* g_psx_load_delay */
    int32_t icache_active;            /* g_psx_icache_active */
    uint8_t in_exception;             /* in_exception */
    uint8_t ld_linger;                /* g_psx_ld_linger */
    uint8_t reserved[22];
    uint32_t icache_tv[1024];         /* g_psx_icache_tv */
} PsxHotState;

extern PsxHotState psx_hot_state;

#ifdef __cplusplus
}
#define PSX_HOT_STATE_ASSERT static_assert
#else
#define PSX_HOT_STATE_ASSERT _Static_assert
#endif
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, cyc_batch) == 32, "cyc_batch");
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, in_exception) == 104, "in_exception");
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, icache_tv) == 128, "icache_tv");
PSX_HOT_STATE_ASSERT(sizeof(PsxHotState) == 4224, "PsxHotState is 4224 bytes");

#endif
