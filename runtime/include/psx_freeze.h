/* The freeze watchdog: a thread that samples the emulation's progress
 * counters every 100 ms, classifies the last two seconds, rewrites the
 * heartbeat file and writes freeze dumps (all in the diagnostics folder). */
#ifndef PSX_FREEZE_H
#define PSX_FREEZE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FREEZE_RING = 64,
    FREEZE_WINDOW = 20,
    WEDGE_NONE = 0,
    WEDGE_HARD_FREEZE = 1,
    WEDGE_REENTRY_STORM = 2,
    WEDGE_SLOW_FRAMES = 3,
    WEDGE_FATAL = 4,
    WEDGE_SPIN_FREEZE = 5
};

typedef struct FreezeBeat {
    uint64_t frame, cyc, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc, mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t gcp_total;
} FreezeBeat;

typedef struct FreezeWindowEntry {
    uint64_t frame, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc;
} FreezeWindowEntry;

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, quiet_beats, episode_kind, pending_kind;
    uint32_t failures_other, failures_hard, disabled_other, disabled_hard, episode_active;
} FreezeDumpPolicy;

typedef struct FreezeDistinctSet {
    uint32_t values[9];
    uint32_t count;
} FreezeDistinctSet;

/* Whether the environment (which wins) or the setting asks for the watchdog:
 * PSX_FREEZE_HEARTBEAT set and empty, "0..." or "off" keeps it off, any other
 * value turns it on. */
int freeze_heartbeat_wanted(int setting_on);
void freeze_heartbeat_start(const char* backend);
void freeze_heartbeat_set_paused(int paused);
void freeze_heartbeat_fatal_dump(const char* reason);

int freeze_wedge_classify(const FreezeWindowEntry* window, int count, int diversity, int (*mdec_recent)(uint32_t));
int freeze_window_fn_diversity(uint64_t begin, uint64_t end, uint64_t oldest,
                               int (*sample_fn)(uint64_t index, uint32_t* fn, int* in_exception));
/* Sample index of the guest cycle profile: its function and whether it was
 * taken inside an exception; 0 when the sample is no longer held. */
int gcp_sample_fn(uint64_t index, uint32_t* out_fn, int* out_in_exception);
int freeze_distinct_add(FreezeDistinctSet* set, uint32_t value);
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, int kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);
const char* freeze_wedge_kind_name(int kind);

/* The dump writer: one at a time; 1 when the file was written whole. */
int freeze_dump_write(int64_t wall_clock_epoch, uint64_t frame_count, uint64_t cycle_count,
                      uint64_t exception_reentry_blocks, uint32_t current_func, uint32_t last_store_pc, uint32_t i_stat,
                      uint32_t i_mask, int32_t in_exception, uint64_t total_checks, uint32_t dispatch_count,
                      uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl, int32_t sio_card_active,
                      int32_t mc_max_state, int32_t tx_writes);
int freeze_dump_format_path(char* buffer, size_t size, const char* backend, int64_t wall_clock_epoch,
                            unsigned sequence);
void freeze_dump_main_stack_json(FILE* file);
int hb_format_cpu_scratchpad(char* buffer, int size);
int hb_append_ram_peek(char* buffer, int position, int size, uint32_t address, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
