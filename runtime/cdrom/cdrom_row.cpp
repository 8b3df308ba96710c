// The drive's row of the MMIO device table.
#include "cdrom/cdrom_internal.h"
#include "psx_mmio.h"

namespace {

uint32_t row_read(uint32_t phys) { return cdrom_read(phys); }

}  // namespace

extern "C" void cdrom_mmio_register(void) {
    PsxDeviceRow row{};
    row.name = "cdrom";
    row.read = row_read;
    row.write = cdrom_write;
    row.advance = cdrom_advance;
    row.cycles_to_event = cdrom_cycles_to_irq;
    psx_mmio_set_device(PSX_DEV_CDROM, &row);
}
