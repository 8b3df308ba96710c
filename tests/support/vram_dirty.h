// Switches VRAM dirty-row tracking for the tests of the rows' writers:
// on, every row starts dirty; off, nothing is recorded.
#pragma once
#include "gpu_sw/gpu_vram_dirty.h"
#include "gpu_sw/sw_renderer.h"
#include "gpu_sw/vram_dirty_state.h"

inline int gpu_vram_dirty_set_tracking(int on) {
    sw_renderer_finish();  // marks of queued primitives land first
    g_psx_vram_dirty_tracking = on != 0;
    for (auto& w : g_vram_dirty_rows.mask) w.store(on ? ~0ull : 0ull, std::memory_order_relaxed);
    g_vram_dirty_rows.all_dirty.store(on != 0, std::memory_order_relaxed);
    return on != 0;
}
