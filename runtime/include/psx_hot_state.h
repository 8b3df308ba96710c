/* The runtime state generated code reads at almost every instruction, in
 * one block. A shard is built apart from the program and reaches each
 * variable of the program through a global offset table entry of its own;
 * through this block it needs one address for all of them, which the
 * compiler keeps in a register.
 *
 * The runtime's own names for these variables are symbols at the block's
 * fields (runtime/core/hot_state.cpp): the runtime, the program's generated
 * code and libraries built before the block existed use the names and see
 * the same storage.
 *
 * A unit built with PSX_HOT_BLOCK (a shard) must see only the fields: the
 * names below become macros for them, and every header that declares one
 * of these variables includes this header first and leaves the
 * declaration out under PSX_HOT_BLOCK. So no unit sees one variable under
 * two names (to the compiler two objects, whose accesses it could reorder
 * against each other). The overlay tests check that a shard references
 * none of the names.
 *
 * The layout is a binary interface with separately built shards: a change
 * of it goes with a new version in the block's name (psx_hot_state_v1), so
 * a shard built against another layout fails to load (its undefined symbol)
 * and is refused, while the shard ABI number keeps its value. */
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
    int32_t cyc_bb_defer;             /* g_psx_cyc_bb_defer */
    uint32_t gcs_recip_q16;           /* g_psx_gcs_recip_q16 */
    uint8_t in_exception;             /* in_exception */
    uint8_t ld_linger;                /* g_psx_ld_linger */
    uint8_t reserved[14];
    uint32_t icache_tv[1024];         /* g_psx_icache_tv */
} PsxHotState;

/* Only a shard and the block's own definition name the block: anywhere
 * else it would be a second name for the runtime's variables. */
#if defined(PSX_HOT_BLOCK) || defined(PSX_HOT_STATE_DEFINITION)
extern PsxHotState psx_hot_state_v1;
#endif

#ifdef __cplusplus
#define PSX_HOT_STATE_ASSERT static_assert
#else
#define PSX_HOT_STATE_ASSERT _Static_assert
#endif
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, cyc_batch) == 32, "cyc_batch");
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, in_exception) == 112, "in_exception");
PSX_HOT_STATE_ASSERT(offsetof(PsxHotState, icache_tv) == 128, "icache_tv");
PSX_HOT_STATE_ASSERT(sizeof(PsxHotState) == 4224, "PsxHotState is 4224 bytes");

/* Every name of the block: name, field, size in bytes. */
#define PSX_HOT_VARS(X)                                      \
    X(psx_cycle_count, cycle_count, 8)                       \
    X(psx_next_service_cycle, next_service_cycle, 8)         \
    X(g_guest_store_count, guest_store_count, 8)             \
    X(g_psx_ram_base, ram_base, 8)                           \
    X(g_psx_cyc_batch, cyc_batch, 4)                         \
    X(g_psx_cyc_batch_limit, cyc_batch_limit, 4)             \
    X(g_psx_ram_mask, ram_mask, 4)                           \
    X(g_psx_ram_size, ram_size, 4)                           \
    X(g_debug_last_store_pc, debug_last_store_pc, 4)         \
    X(g_guest_last_store_addr, guest_last_store_addr, 4)     \
    X(g_guest_last_store_val, guest_last_store_val, 4)       \
    X(i_stat, i_stat, 4)                                     \
    X(i_mask, i_mask, 4)                                     \
    X(g_psx_track_last_store, track_last_store, 4)           \
    X(psx_in_device_service, in_device_service, 4)           \
    X(g_event_step_conservative, event_step_conservative, 4) \
    X(g_ls_replay_active, ls_replay_active, 4)               \
    X(g_ls_mode, ls_mode, 4)                                 \
    X(g_ds_recording, ds_recording, 4)                       \
    X(g_psx_render_pass_active, render_pass_active, 4)       \
    X(g_psx_load_delay, load_delay, 4)                       \
    X(g_psx_icache_active, icache_active, 4)                 \
    X(g_psx_cyc_bb_defer, cyc_bb_defer, 4)                   \
    X(g_psx_gcs_recip_q16, gcs_recip_q16, 4)                 \
    X(in_exception, in_exception, 1)                         \
    X(g_psx_ld_linger, ld_linger, 1)                         \
    X(g_psx_icache_tv, icache_tv, 4096)

#ifdef PSX_HOT_BLOCK
#define psx_cycle_count (psx_hot_state_v1.cycle_count)
#define psx_next_service_cycle (psx_hot_state_v1.next_service_cycle)
#define g_guest_store_count (psx_hot_state_v1.guest_store_count)
#define g_psx_ram_base (psx_hot_state_v1.ram_base)
#define g_psx_cyc_batch (psx_hot_state_v1.cyc_batch)
#define g_psx_cyc_batch_limit (psx_hot_state_v1.cyc_batch_limit)
#define g_psx_ram_mask (psx_hot_state_v1.ram_mask)
#define g_psx_ram_size (psx_hot_state_v1.ram_size)
#define g_debug_last_store_pc (psx_hot_state_v1.debug_last_store_pc)
#define g_guest_last_store_addr (psx_hot_state_v1.guest_last_store_addr)
#define g_guest_last_store_val (psx_hot_state_v1.guest_last_store_val)
#define i_stat (psx_hot_state_v1.i_stat)
#define i_mask (psx_hot_state_v1.i_mask)
#define g_psx_track_last_store (psx_hot_state_v1.track_last_store)
#define psx_in_device_service (psx_hot_state_v1.in_device_service)
#define g_event_step_conservative (psx_hot_state_v1.event_step_conservative)
#define g_ls_replay_active (psx_hot_state_v1.ls_replay_active)
#define g_ls_mode (psx_hot_state_v1.ls_mode)
#define g_ds_recording (psx_hot_state_v1.ds_recording)
#define g_psx_render_pass_active (psx_hot_state_v1.render_pass_active)
#define g_psx_load_delay (psx_hot_state_v1.load_delay)
#define g_psx_icache_active (psx_hot_state_v1.icache_active)
#define g_psx_cyc_bb_defer (psx_hot_state_v1.cyc_bb_defer)
#define g_psx_gcs_recip_q16 (psx_hot_state_v1.gcs_recip_q16)
#define in_exception (psx_hot_state_v1.in_exception)
#define g_psx_ld_linger (psx_hot_state_v1.ld_linger)
#define g_psx_icache_tv (psx_hot_state_v1.icache_tv)
#endif

#ifdef __cplusplus
}
#endif

#endif
