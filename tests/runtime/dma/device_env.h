// Shared set-up for device tests: a fresh core (RAM, clock, interrupt
// controller) with the serial port, DMA and root counters in their rows,
// and a record of every interrupt raised with its guest cycle.
#pragma once
#include <cstdint>
#include <vector>

#include "dma/dma.h"
#include "tests/support/core_memory.h"
#include "tests/support/fakes/sink_record.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "sio/sio.h"
#include "timers/timers.h"

struct RaisedIrq {
    int line;
    int source;
    uint64_t cycle;
};

inline std::vector<RaisedIrq>& raised_irqs() {
    static std::vector<RaisedIrq> v;
    return v;
}

inline void record_irq(int line, int source) { raised_irqs().push_back({line, source, psx_get_cycle_count()}); }

inline void device_env_reset() {
    static std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    psx_cycles_reset_for_boot();
    interrupts_init();
    i_stat = 0;
    i_mask = 0;
    dma_init();
    timers_init();
    sio_init();
    dma_mmio_register();
    timers_mmio_register();
    sio_mmio_register();
    peer_sink_reset();
    raised_irqs().clear();
    g_psx_device_trace_note = record_irq;
}

// Moves guest time forward by n cycles, servicing devices at their events.
inline void run_cycles(uint64_t n) {
    while (n) {
        const uint32_t step = n > 0x100000u ? 0x100000u : uint32_t(n);
        psx_cycle_count += step;
        psx_devices_service_to_now();
        n -= step;
    }
}

inline std::vector<uint64_t> irq_cycles(int line) {
    std::vector<uint64_t> out;
    for (const RaisedIrq& r : raised_irqs())
        if (r.line == line) out.push_back(r.cycle);
    return out;
}

inline uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    __builtin_memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFC), 4);
    return v;
}
inline void set_ram_word(uint32_t addr, uint32_t v) { __builtin_memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFC), &v, 4); }
