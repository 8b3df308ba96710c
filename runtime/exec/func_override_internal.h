// The override table's fill and the call in progress, behind func_override.h.
#pragma once
#include <cstdint>

namespace psx_func_override {
extern int s_count;               // entries in use
extern uint32_t s_active_phys;    // the override running now, 0 outside one
}  // namespace psx_func_override
