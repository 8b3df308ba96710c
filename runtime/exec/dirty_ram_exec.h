// Running guest code that has no usable compiled function.
#ifndef PSX_EXEC_DIRTY_RAM_EXEC_H
#define PSX_EXEC_DIRTY_RAM_EXEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct DirtySpanFailure {
    uint32_t code;
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t ra;
    uint32_t pc_after_call;
    uint64_t insns;
} DirtySpanFailure;

extern int32_t g_dirty_interp_active;
extern int32_t g_exec_phase;
extern uint32_t g_dirty_interp_chain_target;
extern uint32_t g_cosim_dirty_pump_site;
extern int32_t g_mixed_depth;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_pczero_count;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint64_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern int g_pczero_latched;
extern uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern uint32_t g_nl_exit_code;

int dirty_ram_dispatch(struct CPUState* ctx, uint32_t pc, uint32_t ret);
int dirty_ram_run_span(struct CPUState* ctx, uint32_t start, uint32_t end, uint64_t max_insns);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(void* out32);
/* Record i of the per-pc table (262,144 records): entries into the pc,
 * instructions run from it, occupancy samples, the last sampled CRC and
 * whether it matched, the return address at the sample. 0 for an empty
 * record. */
typedef struct DirtyPcRecord {
    uint32_t pc;
    uint64_t hits, insns, samples;
    uint32_t occ_crc;
    uint8_t occ_ok;
    uint32_t ext_ra;
} DirtyPcRecord;
enum { DIRTY_PC_TABLE = 262144 };
int dirty_ram_pc_record(uint32_t i, DirtyPcRecord* out);
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
int interp_enter_compiled(struct CPUState* ctx, uint32_t pc);
int is_local_dirty_target(uint32_t address);
int dispatch_nonlocal_call(struct CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_pc);
int psx_call_contract(struct CPUState* ctx, uint32_t ret, uint32_t sp_before);
int dirty_ram_pump_boundary(struct CPUState* ctx, uint32_t pc, uint32_t site);
int dirty_ram_word_looks_decodable(uint32_t word);
/* The interpreter's call protocol after the delay slot of JAL, or of a JALR
 * that links r31: runs the callee natively when it can. Returns the
 * instruction's status (0: continue at *next_pc = ret). */
int dirty_ram_interp_call(struct CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t ret, int is_jalr,
                          uint32_t* next_pc);
/* One call/return of the watched window. */
typedef struct CallRetRecord {
    uint64_t cycle;
    uint32_t frame, caller, target, r29, r31, r16, r19;
    uint32_t end_code;
    uint32_t end_pc, end_r31, end_r29, end_r16, end_r19, end_r2;
    uint32_t bail, rfe_pending, esc_reason, in_exc;
    uint32_t static_hits, blocks_run, freeze_diag;
    uint32_t current_func;
} CallRetRecord;
/* Record seq of the ring of the newest 64, or null. */
const CallRetRecord* callret_record(uint64_t seq);
int callret_begin(struct CPUState* ctx, uint32_t pc, uint32_t target);
void callret_end(int slot, struct CPUState* ctx, uint32_t code);
int callret_armed(void);
int dirty_ram_re954_json(char* buf, int size);
/* Boundary probe of interpreted<->native crossings at watched targets. */
void dirty_ram_xprobe_arm(int frame_trip, int stack_kib, int warmup);
void dirty_ram_xprobe_watch_set(const uint32_t* addrs, int n);
uint32_t dirty_ram_xprobe_watch_get(int i);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(struct CPUState* ctx, uint32_t target, uint32_t ret, const char* op);
int dirty_ram_xprobe_json(char* buf, int size);

/* With no compiled code at all (a backend without rows), every guest pc is
 * interpreted: the dispatcher sets this for each run. */
extern int g_dirty_ram_accept_all;
/* Observer of every dispatched pc and interpreted control transfer (the
 * headless runner's stop conditions); null = none. */
extern void (*g_psx_exec_watch)(struct CPUState* ctx, uint32_t pc);

/* Overlay shards (their loader installs these; null = no shards). */
extern int (*g_overlay_loader_dispatch)(struct CPUState* ctx, uint32_t pc);
extern int (*g_overlay_loader_call_native)(struct CPUState* ctx, uint32_t target);
/* The shard row that would take a dispatch of pc at once, or -1 (no side
 * effects); and the run of that row (0: the shard refused it before running
 * guest code, the pc is to be interpreted). */
extern int (*g_overlay_loader_native_row)(uint32_t pc);
extern int (*g_overlay_loader_run_row)(struct CPUState* ctx, uint32_t pc, int row);
/* The resident shard CRC the overlay dispatcher computed last (its out word
 * is 0: the sample is never a checked match). */
extern uint32_t (*g_overlay_resident_crc_at)(uint32_t phys, uint32_t* out);
/* Mod function-entry hook (mod runtime). */
extern int g_psx_mod_function_entry_hooks;
extern int (*g_psx_mod_function_entry)(struct CPUState* ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
