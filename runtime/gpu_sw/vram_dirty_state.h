// The dirty-row bits behind gpu_vram_dirty.h: the row mask and the
// all-dirty flag, for the tracking code and for tests that switch it.
#pragma once
#include <atomic>
#include <cstdint>

struct VramDirtyRows {
    std::atomic<uint64_t> mask[8];  // row r: bit (r & 63) of word r >> 6
    std::atomic<int> all_dirty{0};  // every row counts as dirty
};
extern VramDirtyRows g_vram_dirty_rows;
