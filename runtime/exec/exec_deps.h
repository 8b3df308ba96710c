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
/* Core operations the drivers call that its headers do not declare (yet). */
int psx_kernel_bless_dispatchable(uint32_t key);
int psx_kernel_patch_range_ends_at(uint32_t addr);
__attribute__((noreturn)) void psx_exception_longjmp(void);
#ifdef __cplusplus
}
#endif

#endif
