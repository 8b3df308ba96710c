// Running a compiled block in the interpreter when an interrupt falls inside it.
#ifndef PSX_EXEC_PRECISE_SLICE_H
#define PSX_EXEC_PRECISE_SLICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Exposes the slice switch, the slice entry point and the diagnostic fields that describe the last
// slice. The environment setup sets the switch, and the entry point does nothing while it is off.
struct CPUState;

extern int g_psx_precise_slice;
extern int g_precise_mode;
extern uint64_t g_slice_fired;
extern uint64_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_exit_want;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;

void psx_precise_slice_init_from_env(void);
// Returns 1 if it ran the block, with ctx->pc set to the next address, and 0 if the caller still
// has to run it.
int psx_slice_block_impl(struct CPUState* ctx, uint32_t block_pc, uint32_t n, int force);

#ifdef __cplusplus
}
#endif

#endif
