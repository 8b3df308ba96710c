// Execution-core headers every device file uses, plus the one core service
// that has no header of its own yet.
#pragma once
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mmio.h"

extern "C" {
// Mod GPU-DMA arena address resolution (an address inside the used part of
// the arena stays there, any other is masked into RAM).
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
}
