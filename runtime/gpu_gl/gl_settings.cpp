// Live settings of the OpenGL renderer and its diagnostics read-outs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_present_thread.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"

using namespace glr;

extern "C" {

int gl_renderer_set_post_aa(unsigned mode) {
    S().post_aa = mode < 3 ? int(mode) : 0;
    postfx_wants_update();
    return 1;
}
int gl_renderer_post_aa(void) { return S().post_aa; }
// The anti-aliasing pass is not timed on the GPU.
double gl_renderer_post_aa_gpu_us(void) { return 0.0; }
void gl_renderer_set_wide_fast(int on) { S().wide_fast = on != 0; }
int gl_renderer_get_wide_fast(void) { return S().wide_fast; }
void gl_renderer_set_texture_window_batching(int on) { S().texwin_batching = on != 0; }
int gl_renderer_get_texture_window_batching(void) { return S().texwin_batching; }

void gl_renderer_set_texture_lod(int lod, int aniso) {
    // The borrow parks the render thread before its state changes, and the flush then draws the
    // waiting batch with the old filtering; setting the fields first would filter queued triangles
    // the new way.
    gl_rth_acquire("texture_lod");
    batch_flush("texture lod");
    S().tex_lod = lod != 0;
    S().tex_aniso = std::clamp(aniso, 1, 16);
}
int gl_renderer_texture_lod(void) { return S().tex_lod; }
int gl_renderer_anisotropy(void) { return S().tex_aniso; }

void gl_renderer_set_accurate_blending(int on) {
    gl_rth_acquire("accurate_blending");
    batch_flush("accurate blending");
    S().accurate_blend = on != 0;
}
int gl_renderer_accurate_blending(void) { return S().accurate_blend; }

void gl_renderer_set_dithering(int mode) {
    gl_rth_acquire("dithering");
    // Values other than 1 and 2 become 0 before the comparison, so asking for 7 while 0 is set
    // returns without breaking up the current batch.
    const int m = mode == 1 || mode == 2 ? mode : 0;
    if (m == S().dither_mode) return;
    batch_flush("dithering");
    S().dither_mode = m;
}
int gl_renderer_dithering(void) { return S().dither_mode; }

int gl_renderer_set_fmv_chroma_smoothing(int on) { return S().fmv_chroma = on != 0; }
int gl_renderer_fmv_chroma_smoothing(void) { return S().fmv_chroma; }
uint64_t gl_renderer_fmv_chroma_frames(void) { return S().fmv_chroma_frames; }
void gl_renderer_note_present_depth24(int on) { S().present_depth24 = on != 0; }

void gl_renderer_set_fmv_filter(unsigned mode) {
    gl_rth_acquire("fmv_filter");
    if (mode <= 3) S().fmv_filter = mode;
}

void gl_renderer_set_display_aspect(int num, int den) {
    gl_rth_acquire("display_aspect");
    State& s = S();
    // Both numbers must be positive, or the pair as a whole becomes 4:3; 16 by 0 gives 4:3 and not
    // 16:3.
    const int n = num > 0 && den > 0 ? num : 4, d = num > 0 && den > 0 ? den : 3;
    // A new shape is drawn at the next present, also of a still picture.
    if (n != s.aspect_num || d != s.aspect_den) s.last_present_path = -1;
    s.aspect_num = n, s.aspect_den = d;
}

void gl_renderer_present_again(void) {
    gl_rth_acquire("present_again");
    S().last_present_path = -1;
}

void gl_renderer_set_screen_lut(const uint8_t* rgb) {
    gl_rth_acquire("screen_lut");
    State& s = S();
    // Takes a copy of 98304 bytes (32768 entries of three), so the caller must supply that many
    // and may free them afterwards. Null empties the table.
    if (rgb) s.screen_lut.assign(rgb, rgb + 32768 * 3);
    else s.screen_lut.clear();
    s.screen_lut_changed = true;
    s.last_present_path = -1;  // a still picture takes the new colours too
}

void gl_renderer_set_scanlines(int on, float strength) {
    gl_rth_acquire("scanlines");
    S().scanlines = on != 0;
    // A NaN would pass through the clamp unchanged, so non-finite strengths take 0.5 instead; 1.7
    // becomes 1.0.
    S().scanline_strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.5f;
}

void gl_renderer_set_swap_interval(int interval) {
    gl_rth_acquire("swap_interval");
    State& s = S();
    s.swap_interval = interval;
    pt_note_swap_interval(interval);
    // A negative interval that the platform refuses is replaced with 1 in the state and the
    // driver; a refused zero or positive one stays stored as asked.
    if (s.ctx && !gl_platform_set_swap_interval(interval) && interval < 0) {
        s.swap_interval = 1;
        gl_platform_set_swap_interval(1);
    }
}

// -2 without a context; the stored interval while the present thread swaps;
// otherwise the driver's, or -2 when it cannot say.
int gl_renderer_get_swap_interval(void) {
    // Reading needs the borrow as well, because the driver is asked through the context current on
    // the calling thread.
    gl_rth_acquire("get_swap_interval");
    const State& s = S();
    if (!s.ctx) return -2;
    if (gl_renderer_present_thread_active()) return s.swap_interval;
    int interval = 0;
    return gl_platform_get_swap_interval(&interval) ? interval : -2;
}

int gl_renderer_set_cpu_auth_dual(int on) {
    gl_rth_acquire("cpu_auth_dual");
    State& s = S();
    s.cpu_auth_dual = on != 0;
    // The GPU side stops being a source of VRAM contents.
    if (s.cpu_auth_dual) s.cpu_dirty.clear();
    return s.cpu_auth_dual;
}

// Narrows an aspect whose widened picture would exceed the largest surface. Returns 1 when it
// rewrote the pair, and 0 with the pair untouched when it fits or the input is unusable.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den) {
    const State& s = S();
    if (s.gl_max_dim <= 0 || !s.raster_ok) return 0;
    const int scale = std::max(s.out_scale, 1);
    // Widest picture in unscaled pixels: a limit of 8192 at scale 16 gives 512. If not even 512
    // rows fit at this scale, 1 stands for no room.
    const int widest = s.gl_max_dim < 512 * scale ? 1 : std::max(1, s.gl_max_dim / scale);
    if (!num || !den || width <= 0) return 0;
    const int64_t n = *num, d = *den;
    int64_t needed = width;
    // Only shapes wider than 4:3 need more width, rounded per side so both margins are equal.
    // Width 320 at 16:9 gets (36 + 3840) / 72 = 53 a side, so 426.
    if (n > 0 && d > 0 && 4 * d < 3 * n) needed = width + 2 * ((4 * d + int64_t(width) * (3 * n - 4 * d)) / (8 * d));
    if (widest >= needed) return 0;
    if (width < widest - 1) {
        // The widest aspect that still fits, reduced by Euclid's algorithm. Width 320 with widest
        // 512 gives 2044:960, whose common divisor is 4, so the result is 511:240.
        int64_t a = 4 * int64_t(widest - 1), b = 3 * int64_t(width), x = a, y = b;
        while (y) {
            const int64_t t = x % y;
            x = y, y = t;
        }
        *num = int(a / x), *den = int(b / x);
    } else {
        *num = 4, *den = 3;
    }
    return 1;
}

// Fills the structure even when the raster surfaces are not ready and tells that case by returning
// 0; null returns 0 with nothing written.
int gl_renderer_scale_info(GlScaleInfo* info) {
    if (!info) return 0;
    const State& s = S();
    const int32_t requested = s.req_scale;
    *info = GlScaleInfo{};
    info->requested = requested;
    info->effective = s.raster_ok ? s.out_scale : 0;
    // Each scale must fit 1024 columns in the size limit and 4 MiB times its square in the budget:
    // 256 MiB allows 8. A limit or budget of 0 is not checked.
    int largest = 1;
    for (int sc = 1; sc <= 32; ++sc) {
        if (s.gl_max_dim > 0 && 1024 * sc > s.gl_max_dim) break;
        if (s.vram_budget && uint64_t(sc) * uint64_t(sc) * (4ull << 20) > s.vram_budget) break;
        largest = sc;
    }
    // The limit divided by 512 can raise the result: 8192 allows at most 8 in the loop and 16
    // here. From 16384 upwards the value is 32, the loop's own ceiling.
    if (s.gl_max_dim > 0 && largest < s.gl_max_dim / 512) largest = s.gl_max_dim < 16384 ? s.gl_max_dim / 512 : 32;
    info->largest = largest;
    info->gpu_limit = s.gl_max_dim;
    info->clamp_reason = s.scale_clamp_reason;
    info->alloc_retries = s.scale_alloc_retries;
    info->budget_mib = int32_t(s.vram_budget >> 20);
    info->surface_w = s.raster_ok ? 1024 * s.hr_alloc : 0;
    info->surface_h = s.raster_ok ? 512 * s.hr_alloc : 0;
    if (s.ctx && s.win) gl_platform_drawable_size(s.win, &info->window_w, &info->window_h);
    info->hr_scale = s.hr_scale;
    info->hires_window = s.hiw ? 1 : 0;
    // The tile the present path showed last, else the first.
    const Hiw& hw = HW();
    const HiwTile* shown = hiw_tile_for(hw.last_x0, hw.last_x1);
    if (!shown && hw.n > 0) shown = &hw.t[0];
    if (shown) {
        info->tile_x0 = shown->x0, info->tile_vram_w = shown->x1 - shown->x0;
        info->tile_w = info->tile_vram_w * s.out_scale, info->tile_h = 512 * s.out_scale;
    }
    info->tiles_created = int32_t(hw.grows);
    info->tile_count = hw.n;
    const uint64_t g = uint64_t(std::max(s.out_scale, 1));
    uint64_t bytes = 0;
    // A tile takes 4096 bytes per VRAM column at scale 1, growing with the square of the scale:
    // 512 columns at scale 4 come to 32 MiB.
    for (int i = 0; i < hw.n; ++i) bytes += uint64_t(hw.t[i].x1 - hw.t[i].x0) * 4096ull * g * g;
    info->tiles_mib = int32_t(bytes >> 20);
    return s.raster_ok ? 1 : 0;
}

int gl_renderer_set_ws_ablate(unsigned n) { return S().ws_ablate = n < 4 ? int(n) : 0; }
int gl_renderer_get_ws_ablate(void) { return S().ws_ablate; }

int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    gl_rth_acquire("bezel");
    State& s = S();
    // The old picture goes first, so a failure further down leaves no bezel rather than the
    // earlier one.
    if (s.bezel_tex && s.ctx) glDeleteTextures(1, &s.bezel_tex);
    s.bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!s.ctx || !s.raster_ok) return 0;
    glGenTextures(1, &s.bezel_tex);
    if (!s.bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s.bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}

// Diagnostics.
void gl_renderer_present_probe_reset(void) { S().probe_skip = S().probe_swap = S().probe_dirty_marks = 0; }

// The three counters restart even when their pointers are null; the forced-present count is only
// read.
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks, int* forced) {
    State& s = S();
    if (skip) *skip = s.probe_skip;
    if (swap) *swap = s.probe_swap;
    if (marks) *marks = s.probe_dirty_marks;
    if (forced) *forced = s.force_present_remaining;
    s.probe_skip = s.probe_swap = s.probe_dirty_marks = 0;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    const State& s = S();
    if (w <= 0 || h <= 0 || !s.raster_ok) return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, 1024), y1 = std::min(y + h, 512);
    if (x1 <= x0 || y1 <= y0) return 0;
    // Changes are marked in 16 by 16 cells, so an unchanged rectangle sharing a marked cell also
    // reports 1. The ends are exclusive: x 10 with width 10 covers pixels 10 to 19, hence columns
    // 0 and 1.
    for (int r = y0 >> 4; r <= (y1 - 1) >> 4; ++r)
        for (int c = x0 >> 4; c <= (x1 - 1) >> 4; ++c)
            if (s.present_dirty[r] >> c & 1) return 1;
    return 0;
}

// Both arrays must hold five values. The corners of uploads are the union of its boxes, zeroed
// when empty; those of pack are copied as stored, so they count only when its flag is 1.
void gl_renderer_diag(int* gpu_dirty, int32_t* uploads, int32_t* pack) {
    const State& s = S();
    if (gpu_dirty) *gpu_dirty = s.cpu_dirty.empty() ? 0 : 1;
    if (uploads) {
        Box all;
        for (const Box& b : s.uploads) all.add(b);
        uploads[0] = int32_t(s.uploads.size());
        const bool e = all.empty();
        uploads[1] = e ? 0 : all.x0, uploads[2] = e ? 0 : all.y0, uploads[3] = e ? 0 : all.x1,
        uploads[4] = e ? 0 : all.y1;
    }
    if (pack) {
        const Box& p = s.pack_dirty;
        pack[0] = p.empty() ? 0 : 1, pack[1] = p.x0, pack[2] = p.y0, pack[3] = p.x1, pack[4] = p.y1;
    }
}

uint64_t gl_renderer_perf_prim_split(double* textured_share) {
    const State& s = S();
    if (textured_share) textured_share[0] = s.scene_prims ? double(s.scene_prims_tex) / double(s.scene_prims) : 0.0;
    return s.scene_prims;
}

// This renderer takes no timer queries: no frame is ever sampled.
int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
    if (out) *out = GlPerfAggregate{};
    return 0;
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured) {
    if (all) *all = S().scene_prims;
    if (textured) *textured = S().scene_prims_tex;
}

}  // extern "C"
