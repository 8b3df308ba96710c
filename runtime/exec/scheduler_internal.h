// The scheduler's host threads and its cached switches, behind scheduler.h.
#pragma once
#include <cstddef>

#include "exec/scheduler.h"

namespace psx_sched {
extern HostThreadSlot s_host_threads[32];  // one per BIOS thread with a fiber
extern int s_hle_mode;                     // PSX_HLE_SCHEDULER, -1 until read
extern long s_fiber_stack_kb;              // PSX_FIBER_STACK_KB, -1 until read
// Stack size of a BIOS thread's fiber (PSX_FIBER_STACK_KB, read once).
size_t fiber_stack_bytes_cached();
}  // namespace psx_sched
