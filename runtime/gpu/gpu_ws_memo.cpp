// Answers of the widescreen steps that cannot change while one GP0 command
// executes (the guest does not run, GP1 is not written, no tag is made):
// each primitive asks the same questions many times over, so the first
// answer is kept for the rest of the command. The display, which only GP1
// and restores change, is kept across commands.
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws_internal.h"

namespace gpu::ws {

uint32_t cmd_serial = 0, cmd_serial_counter = 0;

DisplayMemo display_memo;

void display_refresh() {
    gpu_get_display_info(&display_memo.info);
    display_memo.serial = display_serial;
}

}  // namespace gpu::ws
