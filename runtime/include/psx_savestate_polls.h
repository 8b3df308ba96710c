/* Savestate, rewind and self-check work performed at the interrupt check.
 * Each service hooks its poll in here once it is configured; until then the
 * check has nothing to call. */
#ifndef PSX_SAVESTATE_POLLS_H
#define PSX_SAVESTATE_POLLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Non-zero while a save or load request waits; the check then polls at
 * every pass instead of only on its periodic maintenance. */
extern int g_psx_savestate_pending;

/* Each takes the CPU record and the resume pc the check offers for the
 * interrupted code (0 when none is known). A load does not return. */
typedef void (*PsxStatePoll)(struct CPUState* cpu, uint32_t resume_pc);
extern PsxStatePoll g_psx_savestate_poll_fn;
extern PsxStatePoll g_psx_selfcheck_poll_fn;
extern PsxStatePoll g_psx_rewind_poll_fn;
/* What a check that cannot poll calls now and then (a handler waiting with
 * interrupts off): a save or load no poll finished in time fails. */
extern PsxStatePoll g_psx_savestate_expire_fn;

/* 1 while the resimulation self-check is armed. */
extern int g_psx_selfcheck_on;
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
