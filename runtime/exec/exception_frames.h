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

#ifdef __cplusplus
}
#endif

#endif
