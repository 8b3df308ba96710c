// The gr_ layer: forwards to the current back-end table and adds HD-texture
// observation and invalidation around draws, fills, copies and uploads.
#include "gpu/gpu_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "gpu/gpu_hd_textures.h"
#include "gpu_sw/sw_renderer.h"

// Routes gr_ calls to the back end chosen by gr_set_backend and keeps the HD texture service
// informed of what happens to VRAM. Textured draws are observed before the back end runs, and the
// area a draw touched is invalidated afterwards. Because observation needs the texture window,
// semi-transparency and perspective state, the setters keep a copy of these as they forward them.
// CPU uploads go through gr_vram_upload_begin, then the word writes, then gr_vram_upload_commit;
// gr_finish brings pending drawing to completion before the VRAM array is used directly.
void sw_uv_extent_triangle(const int x[3], const int y[3], const int t[3], int perspective, int* t_min, int* t_max);
void sw_uv_extent_rect(int t0, int t1, int* t_min, int* t_max);

// The entries are positional, so their order must match the fields of GpuBackend. A null entry is
// allowed only for slots whose forwarder tests it before calling; many forwarders call straight
// through.
const GpuBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,  // set_dither: the rasteriser truncates colours
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
};

namespace {
// The atomic covers the pointer alone. Relaxed order is enough for picking up one table or the
// other, but it does not order s_effective or the mirrors against a switch.
std::atomic<const GpuBackend*> s_table{&SW_BACKEND};
int s_effective = 0;
// Last values sent to the back end, kept here because observation needs them and they are not read
// back from the table.
uint32_t s_tw_mirror = 0;
int s_semi_mirror = 0;
int s_persp_mirror = 0;

inline const GpuBackend* T() { return s_table.load(std::memory_order_relaxed); }

// Operations: 0 invalidate, 1 track a finished upload, 2 begin an upload, 3 begin a copy, 4 end a
// copy. A back end with its own hook receives the note instead of the service. For a copy, a to d
// are the destination rectangle and e and f the source corner, hence the changed order in case 3.
void hd_note(int op, int a, int b, int c, int d, int e, int f) {
    const GpuBackend* t = T();
    if (t->hd_texture_note) {
        t->hd_texture_note(op, a, b, c, d, e, f);
        return;
    }
    switch (op) {
        case 0: gpu_hd_textures_invalidate(a, b, c, d); break;
        case 1: gpu_hd_textures_track_upload(a, b, c, d); break;
        case 2: gpu_hd_textures_begin_upload(a, b, c, d); break;
        case 3: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
        case 4: gpu_hd_textures_end_copy(); break;
    }
}

// Corners are inclusive on both ends. Only the part inside the drawing area is reported, since
// pixels outside it are not drawn: a span of 300 to 339 with the area ending at 319 becomes 300 to
// 319, 20 pixels wide.
void hd_invalidate_draw(int x1, int y1, int x2, int y2) {
    if (!gpu_hd_textures_active()) return;
    int ax1, ay1, ax2, ay2;
    T()->get_draw_area(&ax1, &ay1, &ax2, &ay2);
    x1 = std::max(x1, ax1), x2 = std::min(x2, ax2);
    // Entirely outside the drawing area, so no VRAM changed.
    if (x2 < x1) return;
    y1 = std::max(y1, ay1), y2 = std::min(y2, ay2);
    if (y2 < y1) return;
    if (gpu_hd_textures_active()) hd_note(0, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0);
}

// Uses the bounding box, so texels near a slanted edge may be invalidated although the triangle
// did not cover them.
void hd_invalidate_tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

void hd_invalidate_rect(int x, int y, int w, int h) {
    // Turns corner and size into inclusive corners: x = 10 with w = 4 covers 10 to 13. An empty
    // rectangle would give reversed corners and is dropped first.
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

bool hd_observing() {
    // Observation serves dumping and is skipped for the OpenGL back end.
    if (s_effective == 1 || !gpu_hd_textures_dump_enabled()) return false;
    if (s_effective == 2) T()->vram_read(0, 0);
    return true;
}

void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                         int clut_x, int clut_y, int texpage) {
    if (!hd_observing()) return;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    int32_t ext[4];
    int a, b;
    // The range of texels read depends on whether interpolation is perspective-correct, so the
    // weights for this triangle must have been set before the draw call.
    sw_uv_extent_triangle(xs, ys, us, s_persp_mirror, &a, &b);
    // The extent is laid out as u minimum, v minimum, u maximum, v maximum, which is why the two
    // passes fill alternate entries.
    ext[0] = a, ext[2] = b;
    sw_uv_extent_triangle(xs, ys, vs, s_persp_mirror, &a, &b);
    ext[1] = a, ext[3] = b;
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, ext, s_tw_mirror, s_semi_mirror);
}

void hd_observe_rect(int u0, int v0, int u1, int v1, int clut_x, int clut_y, int texpage) {
    if (!hd_observing()) return;
    int32_t ext[4];
    int a, b;
    sw_uv_extent_rect(u0, u1, &a, &b);
    ext[0] = a, ext[2] = b;
    sw_uv_extent_rect(v0, v1, &a, &b);
    ext[1] = a, ext[3] = b;
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, ext, s_tw_mirror, s_semi_mirror);
}
}  // namespace

// ---- selection ----

void gr_set_backend(int id) {
    if (id == 1 || id == 2) {
        // There is no Vulkan renderer: a request for it takes the unavailable path.
        const GpuBackend* t = id == 1 ? gl_backend_get() : nullptr;
        const char* what = id == 1 ? "opengl" : "vulkan";
        if (t) {
            s_table.store(t, std::memory_order_relaxed);
            s_effective = id;
            std::printf("kestrune: renderer = %s (%s)\n", what, t->name);
        } else {
            std::printf("kestrune: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", what);
            // s_effective is set to 0 along with the table, so gr_backend reports what is really
            // in use and not what was asked for.
            s_table.store(&SW_BACKEND, std::memory_order_relaxed);
            s_effective = 0;
        }
        std::fflush(stdout);
        return;
    }
    // Any other id selects software without a message.
    s_table.store(&SW_BACKEND, std::memory_order_relaxed);
    s_effective = 0;
}

int gr_backend() { return s_effective; }

// Fetches the OpenGL table again in case it has changed since selection. If none is returned, the
// current one stays in place.
void gr_refresh_backend() {
    if (s_effective != 1) return;
    if (const GpuBackend* t = gl_backend_get()) s_table.store(t, std::memory_order_relaxed);
}


void gr_init(uint16_t* vram) {
    // The service is given the VRAM array before the back end starts up.
    gpu_hd_textures_set_vram(vram);
    T()->init(vram);
    // Start the mirrors from zero, so that state from before this start does not colour the first
    // observed draws.
    s_tw_mirror = 0, s_semi_mirror = 0, s_persp_mirror = 0;
}

// ---- plain forwarders ----

void gr_set_scale(int scale) { T()->set_scale(scale); }
int gr_scale() { return T()->scale(); }
int gr_set_texture_filter(int mode) { return T()->set_texture_filter(mode); }
int gr_texture_filter() { return T()->texture_filter(); }
void gr_set_mask_bits(int set_bit, int check_bit) { T()->set_mask_bits(set_bit, check_bit); }
void gr_set_color_modulation(int r, int g, int b, int raw) { T()->set_color_modulation(r, g, b, raw); }
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return T()->render_display(out, pitch, x, y, w, h);
}
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return T()->render_display_hires(out, pitch, x, y, w, h);
}
uint16_t gr_vram_read(int x, int y) { return T()->vram_read(x, y); }
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* data) { T()->vram_transfer_out(x, y, w, h, data); }
void gr_set_draw_area(int x1, int y1, int x2, int y2) { T()->set_draw_area(x1, y1, x2, y2); }
void gr_set_draw_offset(int x, int y) { T()->set_draw_offset(x, y); }

// ---- forwarders to slots that may be empty ----

void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // An empty slot makes the call a no-op; the forwarders below do the same, returning null or 0
    // where a result is expected.
    if (auto f = T()->set_precise_triangle) f(valid, x0, y0, x1, y1, x2, y2);
}
void gr_set_dither(int mode) {
    if (auto f = T()->set_dither) f(mode);
}
void gr_set_depth_triangle(int valid, float z0, float z1, float z2) {
    if (auto f = T()->set_depth_triangle) f(valid, z0, z1, z2);
}
void gr_wide_configure(int width, int offset) {
    if (auto f = T()->wide_configure) f(width, offset);
}
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (auto f = T()->wide_set_view) f(enabled, shift, pad_left, pad_right);
}
void* gr_wide_set_target(int key) {
    auto f = T()->wide_set_target;
    return f ? f(key) : nullptr;
}
void gr_wide_disable_target() {
    if (auto f = T()->wide_disable_target) f();
}
void gr_wide_clear(int key, int y, int h, uint16_t colour) {
    if (auto f = T()->wide_clear) f(key, y, h, colour);
}
void gr_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides) {
    if (auto f = T()->wide_clear_margins) f(key, y, h, colour, sides);
}
int gr_render_wide_display(uint32_t* out, int pitch, int key, int y, int h) {
    auto f = T()->render_wide_display;
    return f ? f(out, pitch, key, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key) {
    auto f = T()->wide_dump_full;
    return f ? f(out, capacity, out_width, out_height, key) : 0;
}
void gr_wide_feedback_rect(int src_key, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi_mode) {
    if (auto f = T()->wide_feedback_rect) f(src_key, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi_mode);
}
void gr_vram_upload_set_open(int open) {
    if (auto f = T()->vram_upload_open) f(open ? 1 : 0);
}
// Being able to present the wide surface is what counts as support; the other wide slots are not
// looked at.
int gr_wide_supported() { return T()->render_wide_display ? 1 : 0; }

// ---- state forwarders with a mirror ----

void gr_set_semi_transparency(int enabled, int mode) {
    T()->set_semi_transparency(enabled, mode);
    // Only the enable flag is mirrored, as the blend mode is not part of what observation passes
    // on.
    s_semi_mirror = enabled;
}
void gr_set_texture_window(uint32_t word) {
    T()->set_texture_window(word);
    s_tw_mirror = word;
}
int gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // Perspective counts as on only with three positive weights, so a call with valid set and one
    // weight at 0 is mirrored as off. The back end still receives the values unchanged.
    s_persp_mirror = valid != 0 && q0 > 0 && q1 > 0 && q2 > 0;
    auto f = T()->set_perspective_triangle;
    return f ? f(valid, q0, q1, q2) : 0;
}

// ---- drawing ----

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    T()->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_tri(x0, y0, x1, y1, x2, y2);
    // Weights apply to one triangle, so the mirror is dropped after each triangle draw, textured
    // or not.
    s_persp_mirror = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    T()->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_tri(x0, y0, x1, y1, x2, y2);
    s_persp_mirror = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage) {
    // Observed before drawing because the triangle may write over the very texels it reads;
    // afterwards the source could already have changed.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    T()->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_tri(x0, y0, x1, y1, x2, y2);
    s_persp_mirror = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw) {
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    T()->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw);
    hd_invalidate_tri(x0, y0, x1, y1, x2, y2);
    s_persp_mirror = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    T()->draw_flat_rect(x, y, w, h, colour);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    // The end coordinates follow from the size, as this rectangle maps one texel to one pixel: u =
    // 16 with w = 32 runs up to 48.
    hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    T()->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage) {
    // Here the texture range is given separately from the size, so it is passed on as it stands.
    hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    T()->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    T()->draw_line(x0, y0, x1, y1, colour);
    // A line is reported as its bounding box. A diagonal therefore invalidates far more than it
    // paints, but no drawn pixel is missed.
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    T()->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// ---- other VRAM operations ----

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    T()->fill_rect(x, y, w, h, colour);
    // Reported without clipping, because a VRAM fill ignores the drawing area.
    if (gpu_hd_textures_active()) hd_note(0, x, y, w, h, 0, 0);
}

void gr_fill_rect_wide(int x, int y, int w, int h, uint16_t colour) {
    // The software renderer fills VRAM and the wide surface in one call. Other back ends need two
    // steps, with the fill's x serving as the key of the wide surface.
    if (T() != &SW_BACKEND) {
        gr_fill_rect(x, y, w, h, colour);
        return gr_wide_clear(x, y, h, colour);
    }
    sw_fill_rect_wide(x, y, w, h, colour);
    if (gpu_hd_textures_active()) hd_note(0, x, y, w, h, 0, 0);
}

void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    const GpuBackend* t = T();
    // With the service inactive the copy needs no bracketing.
    if (!gpu_hd_textures_active()) {
        t->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        return;
    }
    if (t->hd_texture_note) {
        // The begin note has to come before the copy, while source and destination still hold
        // their old contents; the two may overlap. The end note follows once the destination is
        // written.
        t->hd_texture_note(3, dst_x, dst_y, w, h, src_x, src_y);
        t->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        t->hd_texture_note(4, 0, 0, 0, 0, 0, 0);
        return;
    }
    if (s_effective == 2) t->vram_read(0, 0);
    gpu_hd_textures_begin_copy(src_x, src_y, dst_x, dst_y, w, h);
    t->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    if (s_effective == 2) t->vram_read(0, 0);
    gpu_hd_textures_end_copy();
}

void gr_vram_write(int x, int y, uint16_t value) {
    T()->vram_write(x, y, value);
    // A single pixel is reported as a 1 by 1 rectangle, after the write.
    if (gpu_hd_textures_active()) hd_note(0, x, y, 1, 1, 0, 0);
}

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* data) {
    T()->vram_transfer_in(x, y, w, h, data);
    // Reported as an upload and not as an invalidation, so the service can track the new contents
    // as a possible texture.
    if (gpu_hd_textures_active()) hd_note(1, x, y, w, h, 0, 0);
}

extern "C" void gl_renderer_sync_cpu(void);

// Call before reading the VRAM array directly. It blocks until the rasteriser's threads are idle,
// whichever back end is selected.
void gr_finish() {
    // The software rasteriser's drawing threads also serve other back ends.
    sw_renderer_wait();
    // The OpenGL back end draws on the GPU: bring its words into the array.
    if (s_effective == 1 && T() == gl_backend_get()) gl_renderer_sync_cpu();
}

// For callers about to change the array: sw_renderer_finish comes first, then the same wait and
// sync as for reading. Pending drawing would otherwise mix with the new words.
void gr_finish_for_write() {
    sw_renderer_finish();
    gr_finish();
}

void gr_set_draw_threads(int n) { sw_renderer_set_threads(n); }

void gr_vram_upload_begin(int x, int y, int w, int h) {
    gr_finish_for_write();  // the upload writes the VRAM array word by word
    // Tells the back end that an upload is in progress; gr_vram_upload_commit lowers the flag, so
    // each begin needs its commit.
    if (auto f = T()->vram_upload_open) f(1);
    if (gpu_hd_textures_active()) hd_note(2, x, y, w, h, 0, 0);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* data) {
    // Hands the finished rectangle to the back end as a whole, after the words have been
    // collected.
    T()->vram_transfer_in(x, y, w, h, data);
    if (gpu_hd_textures_active()) hd_note(1, x, y, w, h, 0, 0);
    // The upload is marked closed last, once both the back end and the HD service have been given
    // the new contents.
    if (auto f = T()->vram_upload_open) f(0);
}
