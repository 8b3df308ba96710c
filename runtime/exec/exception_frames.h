// Nested guest exception handlers and their escapes.
#ifndef PSX_EXEC_EXCEPTION_FRAMES_H
#define PSX_EXEC_EXCEPTION_FRAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct PsxFiber;

extern int32_t g_pending_exception_longjmp;
extern struct PsxFiber* g_exception_owner_fiber;
extern uint64_t g_exc_setjmp_epoch;

/* The handler runner the interrupt check and the syscall path call. */
void psx_exec_handler_run(struct CPUState* cpu, uint32_t handler);
/* After each dispatched function: a pending RFE leaves the handler frame. */
void psx_exec_rfe_escape_check(struct CPUState* cpu);
/* Leaves the running handler through its frame (thread switch inside a
 * handler, the exception sentinel reached inside one). */
void psx_exec_exception_longjmp(void);
/* A thread resumed on its fiber takes an escape left pending for it. */
void psx_exec_take_pending_exception_longjmp(void);
int psx_exec_in_handler_frame(void);
/* After a jump to the run loop: no handler frame survives. */
void psx_exec_exception_frames_reset(void);

/* The overlay loader's share of a handler frame (null without the loader):
 * the nesting of native shard calls as the frame found it, put back when the
 * frame ends or a jump lands in it (the shard calls inside the handler that
 * the jump skipped never popped themselves), and the clean-up before a jump
 * out of a handler frame, given the epoch of the newest arming. */
typedef struct ExecShardNesting {
    int32_t depth;
    uint32_t inprogress;
    int32_t call_units;
} ExecShardNesting;
extern void (*g_exec_shard_nesting_save)(ExecShardNesting* out);
extern void (*g_exec_shard_nesting_restore)(const ExecShardNesting* in);
extern void (*g_exec_shard_escape_fixup)(uint64_t epoch);

#ifdef __cplusplus
}
#endif

#endif
