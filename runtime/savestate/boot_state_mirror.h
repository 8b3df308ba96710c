// The copy of VRAM that raw snapshots take their VRAM from while dirty-row
// tracking is on: refreshed row by row from the rows drawn since the last
// capture, whole when it is not valid.
#pragma once
#include <cstdint>

struct BootStateVramMirror {
    uint8_t bytes[1024u * 512u * 2u];
    bool valid = false;
    uint32_t last_dirty_rows = 512;  // what the last raw capture copied
    bool last_incremental = false;
};
extern BootStateVramMirror g_vram_mirror;
