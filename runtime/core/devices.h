// The device table shared by MMIO routing and device service.
#pragma once

#include "psx_mmio.h"

extern "C" PsxDeviceRow g_psx_devices[PSX_DEV_COUNT];

// Brings the devices as far as a read of I_STAT or I_MASK needs (cycles.cpp).
extern "C" void psx_devices_irq_read_sync(void);

namespace psx_core {

inline uint32_t device_cycles_to_event(PsxDeviceId id, uint32_t mask) {
    const PsxDeviceRow& d = g_psx_devices[id];
    return d.cycles_to_event ? d.cycles_to_event(mask) : PSX_NO_DEADLINE;
}

inline void device_advance(PsxDeviceId id, uint32_t n) {
    const PsxDeviceRow& d = g_psx_devices[id];
    if (d.advance) d.advance(n);
}

}  // namespace psx_core
