/* Whether the machine may be snapshotted (savestate, rewind, debug server)
 * at the interrupt check now running. The host-call depth of the mod
 * runtime lives beside the check (psx_exceptions.h). */
#ifndef PSX_SNAPSHOT_SAFETY_H
#define PSX_SNAPSHOT_SAFETY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a snapshot taken now resumes correctly at pc. */
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
/* Dirty-RAM execution's check site (0 none) and its safe resume pc. */
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

#ifdef __cplusplus
}
#endif

#endif
