// The 2D coverage detector of native-wide frames (GPU unit only).
#pragma once
#include <cstdint>

namespace gpu::ws {

struct WsBdxResult {
    uint32_t eval_frame, rects, min_left, max_right, margin;
    int32_t covered, margins_uncovered, coverage_pct, left_pct, right_pct;
    uint32_t seen_before, latched, last_detection, latched_frame;
    uint64_t evaluations, detections;
};
struct WsBdx {
    uint32_t frame;
    int32_t active, pending, W, H, M, origin_x, columns, band_h, bands, min_left = 0x7FFFFFFF,
        max_right = int32_t(0x80000000u), rects;
    uint32_t mask[1024];
    WsBdxResult res;
};
extern WsBdx bdx;

}  // namespace gpu::ws

// Starts a frame's collection (running a pending evaluation first).
void ws_bdx_begin_frame(uint32_t frame, int W, int H, int M);
void ws_bdx_rect(int x0, int y0, int x1, int y1);
void ws_bdx_evaluate();
// Latched by two detections at most 6 frames apart, the last under 7 ago.
int ws_bdx_latched_now(uint32_t now);
void ws_bdx_reset();
