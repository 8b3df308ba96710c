// DMA's row of the MMIO device table.
#include "dma/dma.h"
#include "dma/dma_core.h"

static uint32_t dma_row_cycles(uint32_t irq_mask) {
    // Device service asks for every source and must see internal events
    // (timed words, walk steps); narrower masks want completions only.
    return irq_mask == 0xFFFFFFFFu ? dma_cycles_to_internal_event() : dma_cycles_to_irq(irq_mask);
}

extern "C" void dma_mmio_register(void) {
    PsxDeviceRow row{};
    row.name = "dma";
    row.read = dma_read;
    row.write = dma_write;
    row.write_masked = dma_write_masked;
    row.advance = dma_advance;
    row.cycles_to_event = dma_row_cycles;
    row.cycles_to_idle_event = dma_cycles_to_deliverable_irq;
    psx_mmio_set_device(PSX_DEV_DMA, &row);
}
