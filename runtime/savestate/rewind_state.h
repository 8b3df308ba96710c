// The rewind module's settings, browser and ring (emulation thread).
#pragma once
#include <cstdint>

#include "psx_rewind.h"

// Keeps in one record what frame counting, the guest poll, the browser and the presenter share.
// Rows 0 to count - 1 of ticks and thumbs describe the same snapshots, oldest first.
struct RewindState {
    int enabled = -1, enabled_pref = -1;
    uint32_t interval = 15, fmv_interval = 4, depth = 50;
    int interval_pref = -1, depth_pref = -1;
    // Signed and wider than a tick, so -1 can mean that no capture has been made yet.
    int64_t last_capture = -1;
    RewindSnapRing* ring = nullptr;
    uint32_t bios = 0, entry = 0;
    bool configured = false;
    uint32_t frame = 0;
    bool capture_due = false, title_blocked = false, open = false;
    int selection = 0;
    bool load_pending = false;
    uint32_t load_tick = 0;
    bool panel_dirty = false;
    float slide = 0;
    int anim_dir = 0;
    uint32_t anim_start = 0;
    int prev_left = 0, prev_right = 0, prev_accept = 0, prev_cancel = 0, repeat_dir = 0;
    uint32_t next_repeat = 0;
    uint32_t* ticks = nullptr;
    uint32_t* thumbs = nullptr;  // table size entries of 128 x 96 pixels
    uint32_t table_size = 0;
    int count = 0;
};
extern RewindState g_rewind;
