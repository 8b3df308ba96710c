// Answers of the widescreen steps that cannot change while one GP0 command
// executes (the guest does not run, GP1 is not written, no tag is made):
// each primitive asks the same questions many times over, so the first
// answer is kept for the rest of the command. The display, which only GP1
// and restores change, is kept across commands.
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws_internal.h"

namespace gpu::ws {

uint32_t cmd_serial = 0;

namespace {
uint32_t serial_counter = 0;
struct {
    uint32_t serial;  // gpu::display_serial when worked out; 0 never
    GpuDisplayInfo info;
} display_memo;
}  // namespace

void command_begin() {
    if (++serial_counter == 0) ++serial_counter;
    cmd_serial = serial_counter;
    native_43_forget();
}

void command_end() {
    cmd_serial = 0;
    native_43_forget();
}

const GpuDisplayInfo& display_info() {
    if (display_memo.serial != display_serial) {
        gpu_get_display_info(&display_memo.info);
        display_memo.serial = display_serial;
    }
    return display_memo.info;
}

}  // namespace gpu::ws
