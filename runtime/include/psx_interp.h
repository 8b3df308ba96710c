/* The R3000A interpreter. */
#ifndef PSX_INTERP_H
#define PSX_INTERP_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Executes the word fetched at pc. Writes pc + 4 to *next_pc; returns 0 to go
 * on at *next_pc, nonzero when control left straight-line execution (then
 * cpu->pc holds the next guest pc, unless g_unsupported_seen is 1). */
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc);
/* RAM word at a guest address, no timing or side effects; 0 beyond guest RAM. */
uint32_t fetch_word(uint32_t address);

typedef struct PsxLdDelayRecord {
    uint32_t target;
    uint32_t value;
    int32_t age;
    int32_t armed;
} PsxLdDelayRecord;
void dirty_ram_ld_delay_flush(uint32_t* regs);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(PsxLdDelayRecord* rec);
void dirty_ram_ld_delay_restore(const PsxLdDelayRecord* rec);

/* A straight-line run: what psx_interp_run_straight did. */
typedef struct PsxStraightRun {
    uint32_t pc;     /* the last instruction run */
    uint32_t word;   /* its word */
    uint32_t next;   /* where execution goes on when status is 0 */
    int status;      /* exec_one_fetched's result for the last instruction */
    uint32_t count;  /* instructions run, the last one included (at least 1) */
} PsxStraightRun;

/* Runs instructions from pc in straight-line order with the same effect as
 * calling exec_one_fetched on each fetched word in turn, and stops after the
 * first one that returns nonzero, leaves straight-line order, reaches
 * `limit` (the pc not to run; a limit at or below pc runs one instruction),
 * is an MTC0 to the status register, or is the `max_insns`-th. Execution-
 * marks, cache and delayed-load questions are settled once per run. */
void psx_interp_run_straight(CPUState* ctx, uint32_t pc, uint32_t limit, uint32_t max_insns, PsxStraightRun* out);

/* Mod hooks (installed by the mod runtime). While g_psx_mod_instruction_hooks
 * is nonzero every instruction is offered to the instruction hook first and
 * every load and store address (LWC2 and SWC2 included) passes through the
 * memory-address hook before its alignment check; while
 * g_psx_mod_immediate_live is nonzero the word is replaced by the immediate
 * patch before it is decoded. */
extern int g_psx_mod_instruction_hooks;
extern int g_psx_mod_immediate_live;
extern void (*g_psx_mod_instruction_fn)(CPUState* ctx, uint32_t pc, uint32_t word);
extern uint32_t (*g_psx_mod_memory_address_fn)(CPUState* ctx, uint32_t pc, uint32_t fetched_word, uint32_t address);
extern uint32_t (*g_psx_mod_immediate_patch_fn)(uint32_t pc, uint32_t word);
/* Draw-distance clamp: while g_psx_draw_distance_clamp_live is nonzero the
 * clamp function may limit a register before the instruction runs. Both
 * are installed by the patch-site tables (psx_patch_sites.h). */
extern int g_psx_draw_distance_clamp_live;
extern void (*g_psx_draw_distance_clamp_fn)(CPUState* ctx, uint32_t pc, uint32_t word);

/* Widescreen sites: while g_psx_ws_sites_live is nonzero, after each
 * instruction that can be a site (ADDI, ADDIU, SLTI, SLTIU, ORI, LUI, LW,
 * LH, LHU; SLT, SLTU, AND, SUB, SUBU) the interpreter hands the site
 * function the instruction and the value its destination register held
 * before it ran; the function may replace the result (widened angles, cone
 * and screen-space cull tests). Before a conditional branch runs its delay
 * slot, the branch function may change whether it is taken. Installed by
 * the GPU's widescreen unit. */
extern int g_psx_ws_sites_live;
extern void (*g_psx_ws_site_fn)(CPUState* c, uint32_t pc, uint32_t word, uint32_t dest_before);
extern int (*g_psx_ws_branch_fn)(CPUState* c, uint32_t pc, uint32_t word, int taken);
/* Before an SH the store function may replace the halfword stored
 * (backdrop x sites). */
extern int (*g_psx_ws_store_fn)(uint32_t pc, uint32_t word, uint32_t value);


/* Called after the delay slot of a call (JAL, JALR linking r31) whose target
 * is set; returns the instruction's status (0: go on at *next_pc). Installed
 * by dirty-RAM execution; null keeps calls in the interpreter. */
extern int (*g_psx_interp_call_hook)(CPUState* c, uint32_t pc, uint32_t target, uint32_t ret, int is_jalr,
                                     uint32_t* next_pc);
extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_aborts;
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536];
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
extern uint32_t g_dirty_safe_resume_pc;

#ifdef __cplusplus
}
#endif

#endif
