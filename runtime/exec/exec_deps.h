// What the execution drivers need from the CPU core, in one place.
#ifndef PSX_EXEC_DEPS_H
#define PSX_EXEC_DEPS_H

#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mmio.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Core state and hooks the drivers use that its public headers do not
 * declare. */
extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
extern int (*g_psx_syscall_thread_switch)(CPUState* cpu);
extern void (*g_psx_exception_leave)(void);
extern uint32_t (*g_psx_sentinel_outside)(void);
extern uint32_t (*g_ls_read_hook)(uint32_t addr, uint32_t size, uint32_t value);
extern void (*g_ls_write_hook)(uint32_t addr, uint32_t size, uint32_t value);
extern void (*g_ds_note_read)(uint32_t addr, uint32_t size);
extern void (*g_ds_note_write)(uint32_t addr, uint32_t size);
extern void (*g_ds_note_dma_write)(void);
extern int g_ls_suppress_record;
extern void (*g_ls_unreplayable_hook)(void);
extern void (*g_ls_exception_hook)(void);
#ifdef __cplusplus
}
#endif

#endif
