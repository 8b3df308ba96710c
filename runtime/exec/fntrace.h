// Segment misses and the function-entry trace on the dispatcher's path.
#ifndef PSX_EXEC_FNTRACE_H
#define PSX_EXEC_FNTRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind; /* 0 game, 1 BIOS */
} PsxSegmentMiss;

typedef int (*PsxIsEntryFn)(uint32_t pc);

uint32_t psx_segment_miss_note(uint32_t pc, PsxIsEntryFn is_entry, uint32_t ra, uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind);
void psx_segment_miss_reset(void);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMiss* out, uint32_t i);
const char* psx_segment_miss_kind_name(uint32_t kind);
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n);

typedef struct PsxDispTail {
    uint64_t cycle;
    uint32_t pc, r31, r29;
} PsxDispTail;

/* A change of stack-pointer domain seen at a function entry (ring of 512). */
typedef struct PsxSpdomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, pc, r31, thread_word, frame;
} PsxSpdomRecord;
extern PsxSpdomRecord g_spdom_ring[512];

extern PsxDispTail g_disp_tail[128];
extern uint64_t g_disp_tail_seq;
extern uint64_t g_fntrace_seq;
extern uint64_t g_spdom_seq;
extern int32_t g_insn_log_frozen;

void fntrace_record(struct CPUState* ctx, uint32_t pc);
void fntrace_arm(int32_t target);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_clear(void);
void fntrace_arm_from_env(const char* variable);
void fntrace_set_game_range(uint32_t entry);
/* The boot executable as the BIOS entered it (from the header record its
 * loader filled): null until the BIOS has run it in this boot. Its entry is
 * the game's entry from then on. */
typedef struct PsxBootExe {
    uint32_t entry, text_address, text_size;
} PsxBootExe;
const PsxBootExe* fntrace_boot_exe(void);
/* The game's entry as far as it is known (the configuration's, then the one
 * the BIOS entered), as a physical address; 0 when none is known. */
uint32_t fntrace_game_entry(void);
int fntrace_is_game_started(void);
int fntrace_restore_game_started(int started);
void fntrace_maybe_mark_game_started(struct CPUState* ctx, uint32_t pc);
void fntrace_mark_game_started(struct CPUState* ctx);
/* Entry i of the function ring (nine words), null when not written. */
const uint32_t* fntrace_ring_entry(uint64_t seq);

/* Observers of every dispatched pc, in this order before the trace rings: the
 * mod runtime's RAM-plan trigger, text translation, the parity trace (set by
 * their owners; null = absent). */
extern void (*g_psx_mod_on_dispatch)(uint32_t pc);
extern void (*g_psx_text_xlate_on_dispatch)(struct CPUState* ctx, uint32_t pc);
extern void (*g_psx_parity_on_dispatch)(struct CPUState* ctx, uint32_t pc);
// A ChangeThread switch, after the target was made current (parity trace).
extern void (*g_psx_parity_on_thread_switch)(struct CPUState* ctx, uint32_t target_tcb);

/* The frame number the diagnostics stamp; the host frame loop advances it. */
extern uint32_t g_psx_exec_frame;
static inline uint32_t psx_exec_frame_number(void) { return g_psx_exec_frame; }
/* Called once when the game's own code starts (CD-ROM, savestates, bus). */
extern void (*g_psx_game_started_hooks[4])(struct CPUState* ctx);
/* Adds a hook to that list once; 0 when the list is full. */
int fntrace_add_game_started_hook(void (*hook)(struct CPUState* ctx));

#ifdef __cplusplus
}
#endif

#endif
