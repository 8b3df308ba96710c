// Arena decode used by the bus.
#pragma once

#include <cstdint>

#include "psx_mod_arena.h"

namespace psx_core {
// 1 when the access lies wholly inside a used arena part (value filled).
bool arena_read(uint32_t phys, uint32_t size, uint32_t* value);
bool arena_write(uint32_t phys, uint32_t size, uint32_t value);
void mmio_reset_registers();
}  // namespace psx_core
