/*
 * Hands renderer state to the tests as plain integers and caller-owned buffers, so they need none
 * of the glr types. The tile query and the generated-frame draw call gl_rth_acquire before they
 * touch renderer state; the stencil counters and pass generations are plain memory reads. Optional
 * results go through pointers that may be null.
 */
#include "gl_observe.h"

#include <cstring>

#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_pass_gen.h"
#include "gpu_gl/gl_rth.h"

using namespace glr;

int gl_renderer_hiw_tile(int x0, int x1, int* tile_x0, int* tile_w) {
    gl_rth_acquire("hiw_tile");
    const HiwTile* t = S().hiw ? hiw_tile_for(x0, x1) : nullptr;
    if (tile_x0) *tile_x0 = t ? t->x0 : -1;
    if (tile_w) *tile_w = t ? t->x1 - t->x0 : -1;
    // Bit 0 is the mode and bit 1 the presence of tiles, so 3 means both.
    return (S().hiw ? 1 : 0) | (HW().n > 0 ? 2 : 0);
}

void gl_renderer_wide_stencil_stats(uint64_t out[3]) {
    const Wide& w = WD();
    out[0] = w.wst_rebuilds, out[1] = w.wst_px, out[2] = w.wst_deferred;
}

int gl_renderer_fg_render_generated(double phase, uint32_t* dest, int capacity, int* out_w, int* out_h) {
    using namespace glr;
    gl_rth_acquire("fg_render_generated");
    FgDraw* d = nullptr;
    if (!dest || !S().raster_ok || !fg_generated_draw(phase, &d)) return 0;
    const int sc = S().hr_scale, w = d->source->disp[2] * sc, h = (d->y1s - d->y0s) * sc;
    int n = 0;
    // Capacity counts pixels, and the 64-bit product cannot wrap. A picture that does not fit
    // leaves n at 0 and the sizes unwritten.
    if (int64_t(w) * h <= capacity) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, FR().hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(d->source->disp[0] * sc, d->y0s * sc, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dest);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        for (int i = 0; i < w * h; ++i) dest[i] |= 0xFF000000u;
        n = w * h;
        if (out_w) *out_w = w;
        if (out_h) *out_h = h;
    }
    // Ends every draw that began, even one whose pixels were not read.
    fg_generated_end(d);
    return n;
}

int gl_renderer_pass_generation(int slot, uint32_t* phases, int* count, int* valid, int* shown) {
    const PassGenerations& g = pass_generations;
    if (slot < 0) slot = g.write;
    if (slot >= kPassSlots) return 0;
    const PassGeneration& gen = g.slot[slot];
    if (phases) std::memcpy(phases, gen.phase, sizeof gen.phase);
    if (count) *count = gen.count;
    if (valid) *valid = gen.valid;
    if (shown) *shown = gen.shown;
    return 1;
}
