// The SPU's row in the I/O routing table.
#include "psx_mmio.h"
#include "psx_spu.h"

void spu_register_device(void) {
    PsxDeviceRow row{};
    row.name = "spu";
    row.read = spu_read;
    row.write = spu_write;
    psx_mmio_set_device(PSX_DEV_SPU, &row);
}
