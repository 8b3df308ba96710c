/* Overlay shards: guest code the game loads from disc after boot, translated
 * by the code generator on the player's machine and compiled into shared
 * objects. This is the binary interface between the runtime and a shard and
 * the loader's entry points. Plain C: shards compile against it. */
#ifndef PSX_OVERLAY_H
#define PSX_OVERLAY_H

#include "psx_hot_state.h"  /* first: a shard sees one name per variable */

#include <stddef.h>
#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version a shard's overlay_abi export must report. */
#define PSX_OVERLAY_ABI 34u
/* Build tag of the code generator a shard must come from (cache folder name). */
#define PSX_OVERLAY_CODEGEN_VERSION 21
#define PSX_OVERLAY_CODEGEN_HASH 0x1BF58ED4u
/* The architecture folder of the shard cache. */
#define PSX_OVERLAY_ARCH "linux-x64"

/* The runtime entries a shard reaches through the table it receives in
 * overlay_init: 54 pointer-sized slots in a fixed order. A slot this runtime
 * has no function for is null. */
typedef struct OverlayCallbacks {
    void (*dispatch_call_probed)(CPUState* ctx, uint32_t pc, uint32_t ret); /* 0 */
    void (*ci)(CPUState* ctx);                                              /* 1 */
    void (*ci_at)(CPUState* ctx, uint32_t pc);                              /* 2 */
    void (*cpu_charge)(uint32_t cycles);                                    /* 3 */
    void* slot4_53[50];                                                     /* 4..53: see overlay_callbacks.cpp */
} OverlayCallbacks;

enum { OVERLAY_CB_BAD_ENTRY = 16, OVERLAY_CB_SLOTS = 54 };

/* Shard exports (all with C linkage):
 *   uint32_t overlay_abi(void);                     PSX_OVERLAY_ABI
 *   void overlay_init(const OverlayCallbacks*);     called once before use
 *   void overlay_flush_cycles(void);                flushes the shard's cycle batch
 *   uint64_t overlay_pair_id(void);                 only when the manifest has a P line
 *   void func_XXXXXXXX(CPUState*);                  one per manifest record */

/* Loader start-up: the cache root, the game id and the configuration hash
 * name the cache folder; scans it and installs the dispatch hooks. */
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
/* Back to the state before init (tests): unloads every shard. */
void overlay_loader_shutdown(void);
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
int overlay_loader_call_native(CPUState* ctx, uint32_t pc);
void psx_native_bad_entry(const void* unused, int32_t owner, uint32_t pc);
int overlay_loader_set_native_exec(int on);
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int max);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_note_code_write(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_resync_validation_after_restore(void);
/* Marks every candidate's RAM as watched again and makes each one prove
 * itself by its CRC once more: for shards loaded before the memory was set
 * up (start-up on its worker thread). */
void overlay_loader_rewatch(void);
const char* overlay_loader_arch_abi(void);
const char* overlay_loader_last_msg(void);
const OverlayCallbacks* overlay_loader_callbacks(void);
/* Rescans the cache folder (new files only) and forgets remembered misses. */
void overlay_loader_rescan(void);
/* Publication of a shard the autocompile has just written. Prepare (any
 * thread): the path must resolve inside the cache root to a shard file
 * name; the file is hashed and mapped through one descriptor; null on any
 * failure. Commit (emulation thread): registers it unless loads are frozen
 * or the path is loaded already; takes the record. Discard releases it. */
typedef struct OverlayPublishedShard OverlayPublishedShard;
OverlayPublishedShard* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPublishedShard* rec);
void overlay_loader_discard_prepared(OverlayPublishedShard* rec);
/* While frozen (the resimulation self-check), on-demand loads, rescans
 * and commits of published shards are skipped. */
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
/* The tag folder of a tier ("gcc"): {root}/{game}/{tier}/linux-x64/cg.._f0. */
int overlay_loader_tag_dir(const char* tier, char* out, size_t size);

/* Interrupt checks made from shard code (and the check after every native
 * call, PSX_OVERLAY_IRQ_POST_PUMP): suppression with a rate limit (one check
 * in `ratelimit` goes on; 0: none), which also zeroes the call and
 * suppressed counts; the reasons checks went no further. */
int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* ratelimit, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter);
/* Native calls the interpreter started (with unit deferral on,
 * PSX_OVERLAY_UNIT_DEFER unset or not beginning with 0, n or N); with
 * PSX_OVERLAY_UNIT_IRQ_DEFER=1 shard code checks no interrupts inside them. */
extern int32_t g_call_unit_depth;
int overlay_loader_call_unit_depth(void);
// The switches the environment (or a debug command) set for shard code, as
// the loader holds them.
typedef struct OverlayLoaderSwitches {
    int32_t native_exec, diff_mode, native_blocks, irq_suppress, irq_no_cdrom, irq_defer_cdrom, irq_post_pump,
        unit_irq_defer, fp_log;
    uint32_t diff_addr, irq_ratelimit, irq_budget;
} OverlayLoaderSwitches;
void overlay_loader_get_switches(OverlayLoaderSwitches* out);
int overlay_unit_defer_enabled(void);

/* Shadow comparison (PSX_OVERLAY_DIFF, PSX_OVERLAY_DIFF_ADDR): a candidate
 * call runs in the interpreter, which the guest keeps, and its shard then
 * runs from the same start against a replay of the interpreter's memory
 * accesses, cycles and GTE side effects. 32 agreeing calls trust a
 * candidate; a difference sends it to the interpreter for good. */
int overlay_loader_set_diff_mode(int on);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_addr);
/* JSON for the debug server (snprintf rules). */
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
/* Asked before a guest thread switch: 1 refuses it while a shard runs in a
 * comparison (which then bails out and blacklists the shard). */
int overlay_loader_shadow_native_thread_switch_bail(void);
/* After a jump out of guest code: the pending cycle flush, and the clean-up
 * of a comparison the jump leaves (an exception escape to a frame armed at
 * or before `epoch`; a scheduler escape always). */
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);

/* The nesting of native calls in progress (active depth, innermost entry),
 * read and put back by checkpoints; a depth above 64 is not put back. */
void overlay_loader_native_nesting(uint32_t* depth, uint32_t* inprogress);
void overlay_loader_set_native_nesting(uint32_t depth, uint32_t inprogress);

/* Counters (null pointers skipped). */
void overlay_loader_get_counters(int32_t* ndlls, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* disp_native,
                                 uint64_t* disp_interp, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, int32_t* ndlls_again,
                                 uint32_t* revalidations);
int overlay_loader_registered_count(void);
/* Index figures: candidate page links and their overflow, lazy manifest
 * rows and their overflow, functions that found no candidate row, pairs
 * recognised as duplicates. */
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);
/* Image warming: libraries queued for the warm thread and opened by it. */
void overlay_loader_warm_counts(int* pending, int* warmed);
/* The loader's state for the last-run report. */
struct PsxOverlayLoaderState;
void overlay_loader_crash_state(struct PsxOverlayLoaderState* out);
/* The loader's state for the debug server: null pointers skipped; strings
 * copied with at most size - 1 characters; the region starts of the
 * on-demand loader's recent misses (at most regions_max). */
void overlay_loader_get_status(int* active, int32_t* valid_count, int* region_n, char* cache_dir, size_t cache_dir_size,
                               char* game_id, size_t game_id_size, uint32_t* regions, int regions_max,
                               int* regions_count, uint32_t* last_crc, int* last_file_found);
/* The probe of calls inside a row's code (not on an entry): armed at
 * pc & 0x1FFFFFFF (0 disarms), it records for the last such call there the
 * range lookup's row (ci, -1: none), its entry and range count, the rows
 * holding the pc, whether the row's bytes matched, and the outcome (below).
 * Null pointers skipped. */
enum {
    OVERLAY_CPS_NO_ROW = 0,        /* no valid row holds the pc: interpreted */
    OVERLAY_CPS_DEVICE_TOUCH = 3,  /* the row is always interpreted */
    OVERLAY_CPS_NATIVE_OFF = 4,    /* native execution off, or the entry blocked */
    OVERLAY_CPS_SHADOW = 5,        /* shadow comparison interprets it */
    OVERLAY_CPS_NO_RESUME = 6      /* the shard cannot resume there: interpreted */
};
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int32_t* ci, int32_t* nrange,
                                  int32_t* matched, int32_t* outcome, uint32_t* in_range);
int overlay_loader_dump_candidates(char* buf, int size);

/* Capture: the code the interpreter ran in RAM loaded after boot and the
 * calls that entered it, written as the capture file the autocompile
 * reads ("overlay_captures.json" by default), each snapshot also kept in
 * the history folder beside it ("FILE.d", named by content hash). A path of
 * 768 bytes or more is refused (0). */
int overlay_capture_set_path(const char* path);
void overlay_capture_reset(void);
uint32_t overlay_capture_entry_count(void);
/* Durable history: every new snapshot announced in
 * "overlay_captures.addendum.jsonl" beside the capture file, copied into
 * `persist_dir` when one is given. */
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
/* A snapshot of the pages of [start, end) that ran code (one page more on
 * each side when widening), straight from RAM; the content hash, 0 when
 * nothing could be written or capture is not active yet (no transfer since
 * the game started). */
uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen);
/* All of RAM, at shutdown or on demand. */
uint64_t overlay_capture_write_json(void);
/* The DMA hooks: a transfer into RAM is about to start / has delivered its
 * bytes. Before a transfer overwrites pages the interpreter ran code in,
 * that code is captured (written by a writer thread) and its evidence
 * cleared. */
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const void* src);
/* Transfers recorded (distinct RAM addresses). */
uint32_t overlay_capture_count(void);
/* Writes out every queued preserved capture and stops its writer. */
void overlay_capture_wait_pending(void);

#ifdef __cplusplus
}
#endif

#endif
