// Native-wide screen masks: a tagged radial mask (a vignette or iris drawn
// as a quad) is scaled about the screen centre so that it still closes over
// the wider frame, and a feedback rectangle (the game copying its own
// picture) is split into the spans that reach into the margins.
#include <cmath>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"

using namespace gpu;
using namespace gpu::ws;

int ws_nw_radial_mask_transform(int* xs, int* ys) {
    if (mode != 2 || gpu::ws::present_native_43() || psx_ws_x_margin() <= 0) return 0;
    if (r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) return 0;
    float f = 0;
    if (!ws_radial_mask_factor(&f)) return 0;
    const int W = gpu_ws_display_width();
    const GpuDisplayInfo& info = display_info();
    const int H = info.height;
    // A tagged quad is the mask's even when it cannot be scaled: no other
    // transform may move it.
    if (W <= 0 || H < 0 || !std::isfinite(f) || f < 1.0f || f > 64.0f) return 1;
    const double cx = W / 2.0, cy = (H ? H : 240) / 2.0;
    for (int i = 0; i < 4; ++i) {
        xs[i] = int(std::llround((xs[i] - cx) * double(f) + cx));
        ys[i] = int(std::llround((ys[i] - cy) * double(f) + cy));
    }
    return 1;
}

int ws_feedback_rect_spans(int a, int w, int c, int L, int W, int M, int spans[][3]) {
    if (w <= 0 || W <= 0) return 0;
    int n = 0;
    if (L >= a && L < a + w) {
        spans[n][0] = L - M, spans[n][1] = c + (L - a) - M, spans[n][2] = M;
        ++n;
    }
    const int R = L + W;
    if (a < R && R <= a + w) {
        spans[n][0] = R, spans[n][1] = c + (R - a), spans[n][2] = M;
        ++n;
    }
    return n;
}
