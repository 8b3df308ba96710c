// The thread switch an interrupt handler left for a later check, as the
// tests read it: from and target TCB, 0s when none is pending.
#pragma once
#include <cstdint>

#include "core/exceptions_internal.h"

inline void psx_irq_deferred_switch(uint32_t* from, uint32_t* target) {
    const bool pending = psx_core::s_defer_switch_pending != 0;
    if (from) *from = pending ? psx_core::s_defer_switch_from : 0;
    if (target) *target = pending ? psx_core::s_defer_switch_target : 0;
}
