/* Savestate, rewind and self-check work performed at the interrupt check.
 * These programs carry none of the three yet: the polls do nothing and no
 * request is ever pending. */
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
/* Each takes the resume pc the check offers for the interrupted code
 * (0 when none is known). A load would not return. */
void savestate_poll(struct CPUState* cpu, uint32_t resume_pc);
void psx_selfcheck_poll(struct CPUState* cpu, uint32_t pc);
void psx_rewind_poll(struct CPUState* cpu, uint32_t pc);
/* 1 while the resimulation self-check runs. */
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
