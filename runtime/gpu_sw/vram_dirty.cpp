/*
 * Keeps one dirty bit for each of the 512 VRAM rows, plus a flag that covers them all. Marks come
 * in per row, per range or for everything, and the range, rectangle and whole-picture ones are
 * dropped while g_psx_vram_dirty_tracking is zero. The bits are atomic, so threads marking rows in
 * the same word don't lose each other's marks. Clearing and reading finish the renderer's queue
 * first.
 */
#include "gpu_sw/gpu_vram_dirty.h"
#include "gpu_sw/sw_renderer.h"
#include "gpu_sw/vram_dirty_state.h"

#include <atomic>
#include <bit>
#include <cstdlib>

volatile int32_t g_psx_vram_dirty_tracking = 0;

VramDirtyRows g_vram_dirty_rows;

namespace {
std::atomic<uint64_t> (&s_mask)[8] = g_vram_dirty_rows.mask;
std::atomic<int>& s_all_dirty = g_vram_dirty_rows.all_dirty;

void mark_everything() {
    for (auto& w : s_mask) w.store(~0ull, std::memory_order_relaxed);
    s_all_dirty.store(1, std::memory_order_relaxed);
}
}  // namespace

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

void gpu_vram_dirty_mark_row_impl(int row) {
    // Rows wrap: 513 becomes row 1, which is bit 1 of word 0. The tracking switch is not tested
    // here, so that is left to the caller.
    row &= 511;
    s_mask[row >> 6].fetch_or(1ull << (row & 63), std::memory_order_relaxed);
}

void gpu_vram_dirty_mark_rows(int first, int count) {
    if (count <= 0 || !g_psx_vram_dirty_tracking) return;
    if (count >= 512) return mark_everything();
    for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;
    if (h <= 0 || w <= 0 || !g_psx_vram_dirty_tracking) return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) mark_everything();
}

void gpu_vram_dirty_clear(void) {
    sw_renderer_finish();  // marks of queued primitives land first
    if (!g_psx_vram_dirty_tracking) return;
    for (auto& w : s_mask) w.store(0, std::memory_order_relaxed);
    s_all_dirty.store(0, std::memory_order_relaxed);
}

int gpu_vram_dirty_row_count(void) {
    sw_renderer_finish();  // marks of queued primitives land first
    // Without tracking there are no marks to go by, so every row counts as dirty.
    if (!g_psx_vram_dirty_tracking || s_all_dirty.load(std::memory_order_relaxed)) return 512;
    int n = 0;
    for (auto& w : s_mask) n += std::popcount(w.load(std::memory_order_relaxed));
    return n;
}

void gpu_vram_dirty_mask(uint64_t out[8]) {
    sw_renderer_finish();  // marks of queued primitives land first
    for (int i = 0; i < 8; ++i) out[i] = s_mask[i].load(std::memory_order_relaxed);
}

int gpu_vram_dirty_verify_enabled(void) {
    // Read once, on the first call; later changes to the environment are not seen.
    static const int enabled = [] {
        const char* v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        return (v && v[0] && v[0] != '0') ? 1 : 0;
    }();
    return enabled;
}
