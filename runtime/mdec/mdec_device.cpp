// The MDEC's row in the I/O routing table.
#include "psx_mdec.h"
#include "psx_mmio.h"

void mdec_register_device(void) {
    PsxDeviceRow row{};
    row.name = "mdec";
    row.read = mdec_read;
    row.write = mdec_write;
    psx_mmio_set_device(PSX_DEV_MDEC, &row);
}
