// The GPU's row of the I/O routing table: GP0/GPUREAD at 0x1F801810,
// GP1/GPUSTAT at 0x1F801814, and the frame work at each VBlank.
#include "psx_gpu.h"
#include "psx_mmio.h"

namespace {
uint32_t gpu_row_read(uint32_t phys) {
    return (phys & ~3u) == PSX_GPU_GP1_ADDR ? gpu_read_gpustat() : gpu_read_gpuread();
}

void gpu_row_write(uint32_t phys, uint32_t value) {
    if ((phys & ~3u) == PSX_GPU_GP1_ADDR) {
        gpu_write_gp1(value);
        return;
    }
    gpu_set_gp0_source(g_psx_gp0_source);
    gpu_write_gp0(value);
}
}  // namespace

void gpu_install_mmio_row(void) {
    PsxDeviceRow row{};
    row.name = "gpu";
    row.read = gpu_row_read;
    row.write = gpu_row_write;
    row.vblank = gpu_vblank_tick;
    psx_mmio_set_device(PSX_DEV_GPU, &row);
}
