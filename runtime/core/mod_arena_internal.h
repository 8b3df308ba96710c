// Arena decode used by the bus.
#pragma once

#include <cstdint>

#include "psx_mod_arena.h"

namespace psx_core {
// 1 when the access lies wholly inside a used arena part (value filled).
bool arena_read(uint32_t phys, uint32_t size, uint32_t* value);
bool arena_write(uint32_t phys, uint32_t size, uint32_t value);
void mmio_reset_registers();
// Bytes used of the general and the GPU DMA arena, and the render-pass
// journal: its entry count and one bit per journalled arena page.
extern uint32_t s_gen_used;
extern uint32_t s_dma_used;
extern uint32_t s_rp_mod_n;
extern uint32_t s_rp_mod_bits[2304 / 32];
}  // namespace psx_core
