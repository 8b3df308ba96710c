// The 2D coverage detector of native-wide frames: tile-drawn 2D screens
// cover the console's 320 columns with textured rectangles but leave the
// wide margins empty. Each frame's rectangles are collected on a grid of
// 8-pixel columns and row bands; a frame whose screen is covered while a
// margin is not is a detection, and two detections close together latch
// the frame back to 4:3.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bdx.h"
#include "gpu/gpu_ws_internal.h"

using namespace gpu::ws;

namespace gpu::ws {
WsBdx bdx;
}

namespace {

// The grid column whose centre x lies at or after `x` (same rounding for
// the first and the end column of a span).
int column_of(int x) {
    const int d = x - bdx.origin_x;
    return d < -3 ? 0 : (d + 3) / 8;
}

}  // namespace

void ws_bdx_begin_frame(uint32_t frame, int W, int H, int M) {
    if (int32_t(frame - bdx.frame) < 0 && bdx.active) {
        std::memset(&bdx.res, 0, sizeof bdx.res);
    } else if (bdx.pending) {
        ws_bdx_evaluate();
    }
    bdx.active = bdx.pending = 1;
    bdx.frame = frame;
    bdx.W = W, bdx.H = H, bdx.M = M;
    const int64_t r = int64_t(W) + 2 * int64_t(M);
    if (r > 8192) {
        bdx.origin_x = (W - 8192) / 2;
        bdx.columns = 1024;
    } else {
        bdx.origin_x = -M;
        bdx.columns = int(std::max<int64_t>(0, (r + 7) / 8));
    }
    if (H <= 0) {
        bdx.band_h = 1, bdx.bands = 0;
    } else {
        bdx.band_h = (H + 31) >> 5;
        bdx.bands = (H + bdx.band_h - 1) / bdx.band_h;
    }
    bdx.min_left = 0x7FFFFFFF;
    bdx.max_right = int32_t(0x80000000u);
    bdx.rects = 0;
    std::memset(bdx.mask, 0, sizeof bdx.mask);
}

void ws_bdx_rect(int x0, int y0, int x1, int y1) {
    if (x0 >= x1 || y0 >= y1 || !bdx.active || !bdx.pending) return;
    ++bdx.rects;
    bdx.min_left = std::min(bdx.min_left, x0);
    bdx.max_right = std::max(bdx.max_right, x1);
    const int c0 = std::min(column_of(x0), bdx.columns), c1 = std::min(column_of(x1), bdx.columns);
    uint32_t bits = 0;
    for (int j = 0; j < bdx.bands; ++j) {
        const int centre = j * bdx.band_h + bdx.band_h / 2;
        if (y0 <= centre && centre < y1) bits |= 1u << j;
    }
    for (int c = c0; c < c1; ++c) bdx.mask[c] |= bits;
}

void ws_bdx_evaluate() {
    if (!bdx.active || bdx.rects < 1 || bdx.M < 1 || bdx.W < 1 || bdx.H < 1) return;
    const int in0 = std::min(column_of(0), bdx.columns), in1 = std::min(column_of(bdx.W), bdx.columns);
    const int inner = std::max(0, in1 - in0);
    int band_count[32] = {};
    int64_t t = 0;
    for (int j = 0; j < bdx.bands; ++j) {
        for (int c = in0; c < in1; ++c)
            if (bdx.mask[c] >> j & 1) ++band_count[j];
        t += band_count[j];
    }
    const int64_t u = int64_t(bdx.bands) * inner;
    WsBdxResult& res = bdx.res;
    ++res.evaluations;
    res.eval_frame = bdx.frame;
    res.rects = uint32_t(bdx.rects);
    res.min_left = uint32_t(bdx.min_left), res.max_right = uint32_t(bdx.max_right);
    res.margin = uint32_t(bdx.M);
    res.left_pct = res.right_pct = 0;
    res.margins_uncovered = 0;
    if (u == 0) {
        res.covered = 0, res.coverage_pct = 0;
        return;
    }
    res.coverage_pct = int32_t(100 * t / u);
    res.covered = 100 * t >= 90 * u;
    if (!res.covered) return;
    uint32_t full = 0;
    for (int j = 0; j < bdx.bands; ++j)
        if (100 * band_count[j] >= 90 * inner) full |= 1u << j;
    const int full_n = __builtin_popcount(full);
    int64_t a = 0, A = 0, b = 0, B = 0;
    for (int c = 0; c < bdx.columns; ++c) {
        if (c >= in0 && c < in1) continue;
        const int cov = __builtin_popcount(bdx.mask[c] & full);
        if (c < in0)
            a += cov, A += full_n;
        else
            b += cov, B += full_n;
    }
    res.left_pct = A ? int32_t(100 * a / A) : 100;
    res.right_pct = B ? int32_t(100 * b / B) : 100;
    if (a < A || b < B) {
        res.margins_uncovered = 1;
    } else {
        const int wide_right = bdx.W + bdx.M;
        int E = 1;
        if (bdx.origin_x <= -bdx.M || bdx.min_left <= -bdx.M)
            E = bdx.origin_x + 8 * bdx.columns < wide_right && bdx.max_right < wide_right;
        res.margins_uncovered = E;
        if (!E) return;
    }
    ++res.detections;
    if (res.seen_before && bdx.frame - res.last_detection <= 6) {
        res.latched = 1;
        res.latched_frame = bdx.frame;
    }
    res.last_detection = bdx.frame;
    res.seen_before = 1;
}

int ws_bdx_latched_now(uint32_t now) {
    const WsBdxResult& res = bdx.res;
    return res.latched && res.latched_frame == res.last_detection && now - res.last_detection < 7;
}

void ws_bdx_reset() { bdx = WsBdx{}; }
