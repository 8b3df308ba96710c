#include "gl_observe.h"

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_rth.h"

using namespace glr;

int gl_renderer_hiw_tile(int x0, int x1, int* tile_x0, int* tile_w) {
    gl_rth_acquire("hiw_tile");
    const HiwTile* t = S().hiw ? hiw_tile_for(x0, x1) : nullptr;
    if (tile_x0) *tile_x0 = t ? t->x0 : -1;
    if (tile_w) *tile_w = t ? t->x1 - t->x0 : -1;
    return (S().hiw ? 1 : 0) | (HW().n > 0 ? 2 : 0);
}

void gl_renderer_wide_stencil_stats(uint64_t out[3]) {
    const Wide& w = WD();
    out[0] = w.wst_rebuilds, out[1] = w.wst_px, out[2] = w.wst_deferred;
}
