// A handler's guest thread switch postponed to a later interrupt check:
// pending flag, the TCB it leaves and the TCB it makes current.
#pragma once
#include <cstdint>

namespace psx_core {
extern uint8_t s_defer_switch_pending;
extern uint32_t s_defer_switch_from, s_defer_switch_target;
}  // namespace psx_core
