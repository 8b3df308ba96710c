// The OpenGL back end on the render thread. While threading is in force the
// GPU core talks to GL_RT_BACKEND, whose functions record each drawing or
// state call as a ring command; the render thread decodes the commands and
// calls the same GL_BACKEND functions. Calls that need an answer borrow the
// context instead: the ring is drained, the render thread parked, and the
// game thread keeps the context until the end of the guest frame.
#include "gpu_gl/gl_rth.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_hd_textures.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu_gl/gl_dynres.h"
#include "gpu_gl/gl_fg_hooks.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_present_thread.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_swap.h"
#include "gpu_sw/sw_renderer.h"
#include "psx_openxr.h"
#include "render_thread/rt_ring.h"

using namespace glr;

extern "C" {
int gpu_display_is_depth24(void);
int psx_netplay_active(void);
// Overlay images of the host.
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);
float psx_rewind_slide(void);
}
int host_osd_needs_present();
int host_osd_image(const uint32_t** pixels, int* width, int* height);
void host_osd_fit_window(int width, int scale);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done();
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

namespace {

enum : uint16_t {
    OP_SEMI = 1, OP_MASK, OP_TEXWIN, OP_MOD, OP_PRECISE, OP_PERSP, OP_FILL, OP_COPY, OP_FLAT_TRI, OP_GOURAUD_TRI,
    OP_TEX_TRI, OP_STEX_TRI, OP_FLAT_RECT, OP_TEX_RECT, OP_TEX_RECT_SCALED, OP_LINE, OP_SHADED_LINE, OP_VRAM_WRITE,
    OP_TRANSFER_IN, OP_DRAW_AREA, OP_DRAW_OFFSET, OP_WIDE_CONFIGURE, OP_WIDE_VIEW, OP_WIDE_TARGET, OP_WIDE_DISABLE,
    OP_WIDE_CLEAR, OP_WIDE_CLEAR_MARGINS, OP_PROJECTED = 28, OP_WIDE_RECOVERY = 29, OP_PRESENT_43 = 31, OP_PRESENT_WIDE = 32, OP_WS_STATE = 33, OP_NOP = 35, OP_DYN_STEP = 36,
    OP_FBO_PEEK = 34, OP_FRAME = 37, OP_FG_SOURCE = 38, OP_DEPTH_TRI = 39, OP_HD_NOTE = 40, OP_DITHER = 41, OP_WIDE_FEEDBACK = 42,
};

constexpr uint64_t kRingBytes = 32ull << 20;

bool s_rth_on = false;
uint16_t* s_rth_vram_pub = nullptr;
uint16_t* s_rth_vram_priv = nullptr;
// The game thread's mirror of what it must answer without the render thread.
int s_rthm_scale = 1;
int s_rthm_area[4] = {0, 0, 1023, 511};
int s_rthm_wide_w = 0, s_rthm_wide_off = 0, s_rthm_base[4] = {-1, -1, -1, -1}, s_rthm_cur = 0;
// The widescreen answers last sent to the render thread (-1: none yet).
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
RthOverlay s_rth_ov;
std::atomic<uint64_t> s_rth_presents{0}, s_rth_presents_stale{0};
// Presents the game thread drew itself while it held the context, and the
// borrows it ended before the frame's end.
std::atomic<uint64_t> s_rth_presents_held{0}, s_rth_early_releases{0};
// A borrow taken for an answer (the guest reading VRAM, say) ends at the
// first command after it that the render thread can take: the rest of the
// frame is drawn there, and the game thread does not wait for the
// rasteriser to finish that frame. After two such ends in a frame a further
// borrow lasts to the frame's present, so that a guest that reads between
// draws does not move the context back and forth; the present itself always
// goes to the render thread, as the frame's end would hand it back anyway.
constexpr int kEarlyEndsPerFrame = 2;
// The game thread waits for the ring to drain because the guest reads VRAM:
// a picture the render thread would present meanwhile only lengthens that
// wait, so it is dropped like one a newer frame overtook.
std::atomic<bool> s_rth_read_waiting{false};
int s_rth_early_ends = 0;
bool s_rth_presenting = false;
// Stale presents skipped in a row. A rasteriser that is behind (a software
// one) drops pictures rather than holding the guest back, but every fourth
// frame still reaches the window so the picture keeps moving.
constexpr int kMaxStaleRun = 3;
int s_stale_run = 0;
// A dropped present whose overlays had to be drawn or cleared hands that
// to the next present, which must not be skipped as a still picture then.
bool s_stale_overlay_due = false;
// The game thread's time waiting for the render thread to catch up, as it
// stood at the last present. More than a quarter of a frame since then means
// this thread is holding the game back; a shorter wait is ordinary jitter.
constexpr uint64_t kHeldNs = 4000000;
uint64_t s_stale_wait_ns = 0;
// Frame cost measurement (render thread).
std::atomic<int> s_rthf_want{0};
bool s_rthf_open = false, s_rthf_taint = false;
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0, s_rthf_swap_ns = 0;
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0}, s_rthf_gpu_frames{0},
    s_rthf_dropped{0};
int s_rthf_qok = -1;  // timer queries: -1 not decided, 0 none, 1 used
GLuint s_rthf_q[8] = {};
uint64_t s_rthf_slot_cpu[8] = {};
unsigned s_rthf_head = 0, s_rthf_tail = 0;
bool s_rthf_has_q = false, s_rthf_q_live = false, s_rthf_paused = false;
uint64_t s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0, s_rthf_excl = 0;
double s_fg_real_ema = 0, s_fg_real_gpu_ema = 0;

// ---- buffers of the CPU copy ----

// The buffer changes owner, not contents: the HD texture code keeps what it
// tracked and reads from the new buffer.
void bind_vram(uint16_t* v) {
    S().vram = v;
    sw_renderer_rebind_vram(v);
    gpu_hd_textures_bind_vram(v);
}

void refresh_mirror() {
    const State& s = S();
    s_rthm_scale = s.out_scale;
    s_rthm_area[0] = s.area_x1, s_rthm_area[1] = s.area_y1, s_rthm_area[2] = s.area_x2, s_rthm_area[3] = s.area_y2;
    // The wide set-up made while the context was held stays known, so that
    // targets are predicted and the widescreen answers sent after it.
    const Wide& w = WD();
    s_rthm_wide_w = w.w, s_rthm_wide_off = w.off, s_rthm_cur = w.cur != 0;
    for (int i = 0; i < 4; ++i) s_rthm_base[i] = w.fbo[i] ? w.base[i] : -1;
}

bool allowed() {
    const State& s = S();
    if (!s.ctx || !s.raster_ok || s.cpu_auth_dual) return false;
    // Leaving the 24-bit upload suspension restores the GPU copies on the
    // thread that holds the context now; with HD-native authority the CPU
    // copy an open upload is writing is the truth and keeps its owner.
    if (s.depth24_skip_up || (s.hd_native_authority && s.rth_a0_open)) return false;
    if (gpu_display_is_depth24()) return false;
    // Interpolation and render passes read and redraw the game thread's
    // frame state between guest frames: the context stays on this thread.
    int interpolating = 0;
    gl_renderer_interpolation_diag(&interpolating, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (interpolating) return false;
    int top = 0, bottom = 0;
    if (pass_rows(&top, &bottom)) return false;
    if (psx_netplay_active() || psx_openxr_session_active()) return false;
    return gr_backend() == 1;
}

// The context is the game thread's: whatever the render thread wrote into
// its copy is the game's now.
void own_copy() {
    std::memcpy(s_rth_vram_pub, s_rth_vram_priv, 1024 * 512 * 2);
    bind_vram(s_rth_vram_pub);
}

// The context goes back to the render thread: what the game thread wrote
// into its copy while it held the context is the render thread's now.
void end_borrow() {
    std::memcpy(s_rth_vram_priv, s_rth_vram_pub, 1024 * 512 * 2);
    bind_vram(s_rth_vram_priv);
    refresh_mirror();
    rt_release();
}

// ---- recording ----

template <typename T>
int32_t word(T v) {
    if constexpr (std::is_same_v<T, float>) {
        int32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    } else {
        return int32_t(v);
    }
}

// Drawing commands carry the widescreen logic's classification of their
// primitive: by the time the render thread draws it that logic has moved on.
uint16_t prim_flags() { return s_rthm_wide_w > 0 ? ws_prim_flags() : 0; }

template <typename... A>
bool rec(uint16_t op, A... args) {
    const int32_t v[] = {word(args)...};
    const uint16_t flags = op >= OP_FLAT_TRI && op <= OP_SHADED_LINE ? prim_flags() : 0;
    void* p = rt_cmd_begin(op, flags, sizeof v);
    if (!p) return false;
    std::memcpy(p, v, sizeof v);
    rt_cmd_commit();
    return true;
}

#define RECORD_OR_RUN(op, slot, ...)                    \
    do {                                                \
        if (rth_record_mode()) {                        \
            rec(op, __VA_ARGS__);                       \
            return;                                     \
        }                                               \
        GL_BACKEND.slot(__VA_ARGS__);                   \
    } while (0)

void rtb_init(uint16_t* vram) {
    gl_rth_acquire("init");
    if (s_rth_on) s_rth_vram_pub = vram;
    GL_BACKEND.init(vram);
    if (s_rth_on) bind_vram(vram);
}
void rtb_set_scale(int scale) {
    gl_rth_acquire("set_scale");
    GL_BACKEND.set_scale(scale);
}
int rtb_scale() { return rth_record_mode() ? s_rthm_scale : GL_BACKEND.scale(); }
int rtb_set_texture_filter(int mode) {
    gl_rth_acquire("texture_filter");
    return GL_BACKEND.set_texture_filter(mode);
}
int rtb_texture_filter() { return GL_BACKEND.texture_filter(); }
void rtb_set_semi_transparency(int e, int m) { RECORD_OR_RUN(OP_SEMI, set_semi_transparency, e, m); }
void rtb_set_mask_bits(int set, int check) { RECORD_OR_RUN(OP_MASK, set_mask_bits, set, check); }
void rtb_set_texture_window(uint32_t w) { RECORD_OR_RUN(OP_TEXWIN, set_texture_window, w); }
void rtb_set_color_modulation(int r, int g, int b, int raw) { RECORD_OR_RUN(OP_MOD, set_color_modulation, r, g, b, raw); }
void rtb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RECORD_OR_RUN(OP_PRECISE, set_precise_triangle, valid, x0, y0, x1, y1, x2, y2);
}
int rtb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    if (rth_record_mode()) return rec(OP_PERSP, valid, q0, q1, q2), valid;
    return GL_BACKEND.set_perspective_triangle(valid, q0, q1, q2);
}
void rtb_set_dither(int mode) { RECORD_OR_RUN(OP_DITHER, set_dither, mode); }
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) { RECORD_OR_RUN(OP_FILL, fill_rect, x, y, w, h, c); }
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) { RECORD_OR_RUN(OP_COPY, copy_rect, sx, sy, dx, dy, w, h); }
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    RECORD_OR_RUN(OP_FLAT_TRI, draw_flat_triangle, x0, y0, x1, y1, x2, y2, c);
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    RECORD_OR_RUN(OP_GOURAUD_TRI, draw_gouraud_triangle, x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int cx, int cy, int tp) {
    RECORD_OR_RUN(OP_TEX_TRI, draw_textured_triangle, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy, int tp,
                                       int raw) {
    RECORD_OR_RUN(OP_STEX_TRI, draw_shaded_textured_triangle, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                  c2, cx, cy, tp, raw);
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) { RECORD_OR_RUN(OP_FLAT_RECT, draw_flat_rect, x, y, w, h, c); }
void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int tp) {
    RECORD_OR_RUN(OP_TEX_RECT, draw_textured_rect, x, y, w, h, u, v, cx, cy, tp);
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int tp) {
    RECORD_OR_RUN(OP_TEX_RECT_SCALED, draw_textured_rect_scaled, x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) { RECORD_OR_RUN(OP_LINE, draw_line, x0, y0, x1, y1, c); }
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    RECORD_OR_RUN(OP_SHADED_LINE, draw_shaded_line, x0, y0, c0, x1, y1, c1);
}
int rtb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    gl_rth_acquire("render_display");
    return GL_BACKEND.render_display(out, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    gl_rth_acquire("render_display_hires");
    return GL_BACKEND.render_display_hires(out, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t v) { RECORD_OR_RUN(OP_VRAM_WRITE, vram_write, x, y, v); }
uint16_t rtb_vram_read(int x, int y) {
    gl_rth_acquire_for_read("vram_read");
    return GL_BACKEND.vram_read(x, y);
}
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (rth_record_mode()) {
        const size_t n = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
        if (auto* p = static_cast<int32_t*>(rt_cmd_begin(OP_TRANSFER_IN, 0, uint32_t(16 + 2 * n)))) {
            p[0] = x, p[1] = y, p[2] = w, p[3] = h;
            if (n) std::memcpy(p + 4, src, 2 * n);
            rt_cmd_commit();
            return;
        }
        gl_rth_acquire("oversize_upload");
    }
    GL_BACKEND.vram_transfer_in(x, y, w, h, src);
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    gl_rth_acquire_for_read("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, dst);
}
void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (rth_record_mode()) {
        // The software rasteriser's clamping, as the render thread will apply it.
        s_rthm_area[0] = std::clamp(x1, 0, 1023), s_rthm_area[1] = std::clamp(y1, 0, 511);
        s_rthm_area[2] = std::clamp(x2, 0, 1023), s_rthm_area[3] = std::clamp(y2, 0, 511);
        rec(OP_DRAW_AREA, x1, y1, x2, y2);
        return;
    }
    GL_BACKEND.set_draw_area(x1, y1, x2, y2);
}
void rtb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (rth_record_mode()) {
        *x1 = s_rthm_area[0], *y1 = s_rthm_area[1], *x2 = s_rthm_area[2], *y2 = s_rthm_area[3];
        return;
    }
    GL_BACKEND.get_draw_area(x1, y1, x2, y2);
}
void rtb_set_draw_offset(int x, int y) { RECORD_OR_RUN(OP_DRAW_OFFSET, set_draw_offset, x, y); }
void rtb_wide_configure(int width, int offset) {
    if (rth_record_mode()) {
        if (width <= 0 || width != s_rthm_wide_w) {
            for (int& b : s_rthm_base) b = -1;
            s_rthm_cur = 0;
        }
        s_rthm_wide_w = std::max(width, 0), s_rthm_wide_off = width > 0 ? offset : 0;
    }
    RECORD_OR_RUN(OP_WIDE_CONFIGURE, wide_configure, width, offset);
}
void rtb_wide_set_view(int e, int shift, int pl, int pr) { RECORD_OR_RUN(OP_WIDE_VIEW, wide_set_view, e, shift, pl, pr); }
// The surface pointer of a wide target is the render thread's; the recorder
// answers whether the target is (predicted to be) a wide surface.
void* rtb_wide_set_target(int key) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_target(key);
    s_rthm_cur = 0;
    if (s_rthm_wide_w > 0) {
        const int sc = std::max(s_rthm_scale, S().hr_alloc);
        const int dim = S().gl_max_dim;
        const bool fits = dim <= 0 || (s_rthm_wide_w * sc <= dim && sc * 512 <= dim);
        for (int b : s_rthm_base)
            if (b == key) s_rthm_cur = 1;
        for (int i = 0; i < 4 && !s_rthm_cur && fits; ++i)
            if (s_rthm_base[i] < 0) s_rthm_base[i] = key, s_rthm_cur = 1;
    }
    rec(OP_WIDE_TARGET, key);
    return s_rthm_cur ? &s_rthm_cur : nullptr;
}
void rtb_wide_disable_target() {
    if (rth_record_mode()) {
        s_rthm_cur = 0;
        rec(OP_WIDE_DISABLE, 0);
        return;
    }
    GL_BACKEND.wide_disable_target();
}
void rtb_wide_clear(int key, int y, int h, uint16_t c) { RECORD_OR_RUN(OP_WIDE_CLEAR, wide_clear, key, y, h, c); }
void rtb_wide_clear_margins(int key, int y, int h, uint16_t c, int sides) {
    RECORD_OR_RUN(OP_WIDE_CLEAR_MARGINS, wide_clear_margins, key, y, h, c, sides);
}
int rtb_render_wide_display(uint32_t* out, int pitch, int key, int y, int h) {
    gl_rth_acquire("render_wide_display");
    return GL_BACKEND.render_wide_display(out, pitch, key, y, h);
}
int rtb_wide_dump_full(uint32_t* out, int cap, int* w, int* h, int key) {
    gl_rth_acquire("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, cap, w, h, key);
}
void rtb_set_depth_triangle(int valid, float z0, float z1, float z2) {
    RECORD_OR_RUN(OP_DEPTH_TRI, set_depth_triangle, valid, z0, z1, z2);
}
void rtb_hd_texture_note(int op, int a, int b, int c, int d, int e, int f) {
    RECORD_OR_RUN(OP_HD_NOTE, hd_texture_note, op, a, b, c, d, e, f);
}
// Opening makes the CPU copy current (a read-back): that needs the context.
int rtb_vram_upload_open(int open) {
    if (open) gl_rth_acquire_for_read("vram_upload_open");
    return GL_BACKEND.vram_upload_open(open);
}
void rtb_wide_feedback_rect(int sk, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int sm) {
    RECORD_OR_RUN(OP_WIDE_FEEDBACK, wide_feedback_rect, sk, sx, sy, dx, dy, w, h, r, g, b, raw, sm);
}

// The recorder table keeps the slots that the OpenGL table leaves empty
// empty, so the GPU core sees the same capabilities either way.
GpuBackend make_rt_table() {
    const GpuBackend& g = GL_BACKEND;
// Each slot names its recorder in full, so its reach shows.
#define SLOT(name, fn) g.name ? fn : nullptr
    return GpuBackend{"opengl",
                      SLOT(init, rtb_init),
                      SLOT(set_scale, rtb_set_scale),
                      SLOT(scale, rtb_scale),
                      SLOT(set_texture_filter, rtb_set_texture_filter),
                      SLOT(texture_filter, rtb_texture_filter),
                      SLOT(set_semi_transparency, rtb_set_semi_transparency),
                      SLOT(set_mask_bits, rtb_set_mask_bits),
                      SLOT(set_texture_window, rtb_set_texture_window),
                      SLOT(set_color_modulation, rtb_set_color_modulation),
                      SLOT(set_precise_triangle, rtb_set_precise_triangle),
                      SLOT(set_perspective_triangle, rtb_set_perspective_triangle),
                      SLOT(set_dither, rtb_set_dither),
                      SLOT(fill_rect, rtb_fill_rect),
                      SLOT(copy_rect, rtb_copy_rect),
                      SLOT(draw_flat_triangle, rtb_draw_flat_triangle),
                      SLOT(draw_gouraud_triangle, rtb_draw_gouraud_triangle),
                      SLOT(draw_textured_triangle, rtb_draw_textured_triangle),
                      SLOT(draw_shaded_textured_triangle, rtb_draw_shaded_textured_triangle),
                      SLOT(draw_flat_rect, rtb_draw_flat_rect),
                      SLOT(draw_textured_rect, rtb_draw_textured_rect),
                      SLOT(draw_textured_rect_scaled, rtb_draw_textured_rect_scaled),
                      SLOT(draw_line, rtb_draw_line),
                      SLOT(draw_shaded_line, rtb_draw_shaded_line),
                      SLOT(render_display, rtb_render_display),
                      SLOT(render_display_hires, rtb_render_display_hires),
                      SLOT(vram_write, rtb_vram_write),
                      SLOT(vram_read, rtb_vram_read),
                      SLOT(vram_transfer_in, rtb_vram_transfer_in),
                      SLOT(vram_transfer_out, rtb_vram_transfer_out),
                      SLOT(set_draw_area, rtb_set_draw_area),
                      SLOT(get_draw_area, rtb_get_draw_area),
                      SLOT(set_draw_offset, rtb_set_draw_offset),
                      SLOT(wide_configure, rtb_wide_configure),
                      SLOT(wide_set_view, rtb_wide_set_view),
                      SLOT(wide_set_target, rtb_wide_set_target),
                      SLOT(wide_disable_target, rtb_wide_disable_target),
                      SLOT(wide_clear, rtb_wide_clear),
                      SLOT(wide_clear_margins, rtb_wide_clear_margins),
                      SLOT(render_wide_display, rtb_render_wide_display),
                      SLOT(wide_dump_full, rtb_wide_dump_full),
                      SLOT(set_depth_triangle, rtb_set_depth_triangle),
                      SLOT(hd_texture_note, rtb_hd_texture_note),
                      SLOT(vram_upload_open, rtb_vram_upload_open),
                      SLOT(wide_feedback_rect, rtb_wide_feedback_rect)};
#undef SLOT
}

// ---- execution (render thread) ----

float fl(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

uint64_t perf_ns() { return rt_now_ns(); }

void frame_open() {
    if (s_rthf_qok < 0) {
        s_rthf_qok = 0;
        const char* v = std::getenv("PSX_DYNRES_GPU_TIMER");
        const bool off = v && v[0] == '0';
        if (!off && epoxy_gl_version() >= 33) {
            glGenQueries(8, s_rthf_q);
            s_rthf_qok = 1;
        }
    }
    s_rthf_open = true, s_rthf_taint = false;
    s_rthf_t0 = perf_ns(), s_rthf_idle0 = rt_render_idle_ns(), s_rthf_swap0 = s_rthf_swap_ns;
    s_rthf_has_q = s_rthf_qok == 1 && s_rthf_head - s_rthf_tail < 8;
    s_rthf_q_live = s_rthf_has_q, s_rthf_paused = false, s_rthf_excl = 0;
    if (s_rthf_has_q) glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[s_rthf_head % 8]);
}

void ema(double* avg, double sample) { *avg = *avg > 0 ? 0.1 * sample + 0.9 * *avg : sample; }

void frame_collect() {
    while (s_rthf_tail != s_rthf_head) {
        GLuint avail = 0;
        const GLuint q = s_rthf_q[s_rthf_tail % 8];
        glGetQueryObjectuiv(q, GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) break;
        GLuint64 gpu = 0;
        glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        const uint64_t cpu = s_rthf_slot_cpu[s_rthf_tail % 8];
        s_rthf_cpu_ns += cpu, s_rthf_gpu_ns += gpu, s_rthf_gpu_frames += 1;
        s_rthf_cost_ns += std::max<uint64_t>(cpu, gpu), s_rthf_frames += 1;
        ema(&s_fg_real_ema, double(cpu) * 1e-9);
        ema(&s_fg_real_gpu_ema, double(gpu) * 1e-9);
        ++s_rthf_tail;
    }
}

void rth_frame_resume_closed() {
    s_rthf_paused = false;
    s_rthf_excl += perf_ns() - s_rthf_pause_t0;
    s_rthf_swap_ns = s_rthf_pause_swap;
}

void frame_close() {
    if (!s_rthf_open) return;
    s_rthf_open = false;
    if (s_rthf_paused) rth_frame_resume_closed();
    if (s_rthf_has_q && s_rthf_q_live) glEndQuery(GL_TIME_ELAPSED);
    s_rthf_q_live = false;
    if (s_rthf_taint) {
        if (s_rthf_has_q) {
            ++s_rthf_head;
            s_rthf_tail = s_rthf_head;
        }
        s_rthf_dropped += 1;
        return;
    }
    const int64_t busy = int64_t(perf_ns() - s_rthf_t0) -
                         int64_t((rt_render_idle_ns() + s_rthf_swap_ns) - (s_rthf_idle0 + s_rthf_swap0));
    const int64_t own = busy - int64_t(s_rthf_excl);
    const uint64_t cpu = own > 0 ? uint64_t(own) : 0;
    if (s_rthf_has_q) {
        s_rthf_slot_cpu[s_rthf_head % 8] = cpu;
        ++s_rthf_head;
    } else {
        s_rthf_cpu_ns += cpu, s_rthf_cost_ns += cpu, s_rthf_frames += 1;
        ema(&s_fg_real_ema, double(cpu) * 1e-9);
    }
    if (s_rthf_qok > 0) frame_collect();
}

void load_overlay(const int32_t* p, uint32_t bytes) {
    s_rth_ov = RthOverlay{};
    s_rth_ov.active = 1;
    s_rth_ov.needs_present = p[0];
    const int flags = p[1];
    const auto* img = reinterpret_cast<const uint8_t*>(p + 20);
    size_t off = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(flags & (1 << i))) continue;
        const size_t n = size_t(p[2 + i]) * size_t(p[6 + i]) * 4;
        if (80 + off + n > bytes) break;
        s_rth_ov.image[i] = reinterpret_cast<const uint32_t*>(img + off);
        s_rth_ov.w[i] = p[2 + i], s_rth_ov.h[i] = p[6 + i];
        off += n;
    }
    s_rth_ov.slide = fl(p[10]);
}

// Replays a recorded present; stale ones are skipped, at most three in a row.
void present_replay(uint16_t op, const int32_t* p, uint32_t bytes) {
    if (rth_present_stale()) {
        s_rth_presents_stale += 1;
        ++s_stale_run;
        s_stale_overlay_due |= p[0] != 0;
        return;
    }
    s_stale_run = 0;
    load_overlay(p, bytes);
    if (s_stale_overlay_due) s_rth_ov.needs_present = 1, s_stale_overlay_due = false;
    const int32_t* a = p + 11;
    if (op == OP_PRESENT_43) gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
    else gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
    s_rth_ov.active = 0;
}

void gl_rth_exec(void*, const RtCmdHeader* h, const void* payload) {
    const auto* a = static_cast<const int32_t*>(payload);
    const GpuBackend& g = GL_BACKEND;
    if (h->opcode == OP_FRAME) {
        frame_close();
        return;
    }
    if (!s_rthf_open && (s_rthf_want.load(std::memory_order_relaxed) || fg_on())) frame_open();
    ws_prim_flags_receive(h->flags);
    if (fg_on()) fg_capture(h, payload);
    const auto u16 = [](int32_t v) { return uint16_t(v); };
    switch (h->opcode) {
        case OP_SEMI: g.set_semi_transparency(a[0], a[1]); break;
        case OP_MASK: g.set_mask_bits(a[0], a[1]); break;
        case OP_TEXWIN: g.set_texture_window(uint32_t(a[0])); break;
        case OP_MOD: g.set_color_modulation(a[0], a[1], a[2], a[3]); break;
        case OP_PRECISE: g.set_precise_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case OP_PERSP: g.set_perspective_triangle(a[0], fl(a[1]), fl(a[2]), fl(a[3])); break;
        case OP_FILL: g.fill_rect(a[0], a[1], a[2], a[3], u16(a[4])); break;
        case OP_COPY: g.copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case OP_FLAT_TRI: g.draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], u16(a[6])); break;
        case OP_GOURAUD_TRI:
            g.draw_gouraud_triangle(a[0], a[1], u16(a[2]), a[3], a[4], u16(a[5]), a[6], a[7], u16(a[8]));
            break;
        case OP_TEX_TRI:
            g.draw_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                     a[13], a[14]);
            break;
        case OP_STEX_TRI:
            g.draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], uint32_t(a[4]), a[5], a[6], a[7], a[8],
                                            uint32_t(a[9]), a[10], a[11], a[12], a[13], uint32_t(a[14]), a[15], a[16],
                                            a[17], a[18]);
            break;
        case OP_FLAT_RECT: g.draw_flat_rect(a[0], a[1], a[2], a[3], u16(a[4])); break;
        case OP_TEX_RECT: g.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
        case OP_TEX_RECT_SCALED:
            g.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
            break;
        case OP_LINE: g.draw_line(a[0], a[1], a[2], a[3], u16(a[4])); break;
        case OP_SHADED_LINE: g.draw_shaded_line(a[0], a[1], u16(a[2]), a[3], a[4], u16(a[5])); break;
        case OP_VRAM_WRITE: g.vram_write(a[0], a[1], u16(a[2])); break;
        case OP_TRANSFER_IN:
            g.vram_transfer_in(a[0], a[1], a[2], a[3], reinterpret_cast<const uint16_t*>(a + 4));
            break;
        case OP_DRAW_AREA: g.set_draw_area(a[0], a[1], a[2], a[3]); break;
        case OP_DRAW_OFFSET: g.set_draw_offset(a[0], a[1]); break;
        case OP_WIDE_CONFIGURE: if (g.wide_configure) g.wide_configure(a[0], a[1]); break;
        case OP_WIDE_VIEW: if (g.wide_set_view) g.wide_set_view(a[0], a[1], a[2], a[3]); break;
        case OP_WIDE_TARGET: if (g.wide_set_target) g.wide_set_target(a[0]); break;
        case OP_WIDE_DISABLE: if (g.wide_disable_target) g.wide_disable_target(); break;
        case OP_WIDE_CLEAR: if (g.wide_clear) g.wide_clear(a[0], a[1], a[2], u16(a[3])); break;
        case OP_WIDE_CLEAR_MARGINS:
            if (g.wide_clear_margins) g.wide_clear_margins(a[0], a[1], a[2], u16(a[3]), a[4]);
            break;
        case OP_PRESENT_43:
        case OP_PRESENT_WIDE:
            if (fg_on()) fg_on_present(h->opcode, a, h->payload);
            else present_replay(h->opcode, a, h->payload);
            break;
        case OP_DYN_STEP: gl_dyn_exec_step(a); break;
        case OP_FBO_PEEK: {
            uint16_t* dest = nullptr;
            std::memcpy(&dest, a + 4, sizeof dest);
            gl_renderer_fbo_peek(a[0], a[1], a[2], a[3], dest);
            break;
        }
        case OP_FG_SOURCE: break;  // latched by the capture
        case OP_DEPTH_TRI: if (g.set_depth_triangle) g.set_depth_triangle(a[0], fl(a[1]), fl(a[2]), fl(a[3])); break;
        case OP_HD_NOTE: if (g.hd_texture_note) g.hd_texture_note(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case OP_DITHER: g.set_dither(a[0]); break;
        case OP_WIDE_RECOVERY: wide_note_recovery(a[0]); break;
        case OP_WS_STATE: ws_snapshot_receive(a[0], a[1], a[2]); break;
        case OP_PROJECTED: {
            double v[24];
            std::memcpy(v, payload, sizeof v);
            gl_renderer_draw_projected_triangle(v, a[48], a[49], a[50], a[51], a[52], a[53]);
            break;
        }
        case OP_WIDE_FEEDBACK:
            if (g.wide_feedback_rect)
                g.wide_feedback_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
            break;
        default: break;
    }
    ws_prim_flags_receive(0);
}

void gl_rth_ctx(void*, int32_t flag) {
    State& s = S();
    if (flag) {
        gl_platform_make_current(s.win, s.ctx);
        return;
    }
    if (rt_on_render_thread() && fg_on()) fg_break();
    glFlush();
    gl_platform_make_current(s.win, nullptr);
    if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = true;
}

uint64_t gl_rth_tick(void* user, uint64_t now) { return fg_tick(user, now); }

}  // namespace

namespace glr {

bool rth_on() { return s_rth_on; }

void gl_rth_acquire(const char* reason) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    own_copy();
}

void gl_rth_acquire_for_read(const char* reason) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    s_rth_read_waiting = true;
    rt_acquire(reason);
    s_rth_read_waiting = false;
    own_copy();
}

int rth_record_mode() {
    if (!s_rth_on || rt_on_render_thread()) return 0;
    if (rt_held()) {
        if ((s_rth_early_ends >= kEarlyEndsPerFrame && !s_rth_presenting) || !allowed()) return 0;
        ++s_rth_early_ends;
        s_rth_early_releases += 1;
        end_borrow();
    }
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    // The render thread composes wide frames by what the widescreen logic
    // answers now: the answers travel with the commands they apply to.
    if (s_rthm_wide_w > 0) {
        const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0, vp = gpu_ws_netplay_local_viewport_width(),
                  full = gpu_ws_background_requires_full_composite() != 0;
        if ((flat != s_rthe_flat_bd || vp != s_rthe_vp_w || full != s_rthe_bg_full) &&
            rec(OP_WS_STATE, flat, vp, full))
            s_rthe_flat_bd = flat, s_rthe_vp_w = vp, s_rthe_bg_full = full;
    }
    return 1;
}

bool rth_present_recorded(uint16_t opcode, int count, const int32_t* args) {
    s_rth_presenting = true;
    const int record = rth_record_mode();
    s_rth_presenting = false;
    if (!record) {
        if (s_rth_on && !rt_on_render_thread()) s_rth_presents_held += 1;
        return false;
    }
    const uint32_t* img[4] = {};
    int w[4] = {}, h[4] = {};
    if (S().win) {
        int W = 0, H = 0;
        gl_platform_drawable_size(S().win, &W, &H);
        host_osd_fit_window(W, overlay_layout(W, H).scale);
    }
    host_osd_image(&img[0], &w[0], &h[0]);
    host_osd_volume_image(&img[1], &w[1], &h[1]);
    uint32_t* rewind_image = nullptr;
    psx_rewind_overlay_image(&rewind_image, &w[2], &h[2]);
    img[2] = rewind_image;
    psx_host_menu_overlay_image(&img[3], &w[3], &h[3]);
    int flags = 0;
    size_t bytes = 80;
    for (int i = 0; i < 4; ++i) {
        if (img[i] && w[i] > 0 && h[i] > 0) flags |= 1 << i, bytes += size_t(w[i]) * size_t(h[i]) * 4;
        else w[i] = h[i] = 0;
    }
    auto* p = bytes < (1ull << 31) ? static_cast<int32_t*>(rt_cmd_begin(opcode, 0, uint32_t(bytes))) : nullptr;
    if (!p) {
        gl_rth_acquire("present_oversize");
        s_rth_presents_held += 1;
        return false;
    }
    std::memset(p, 0, 80);
    p[0] = host_osd_needs_present();
    p[1] = flags;
    for (int i = 0; i < 4; ++i) p[2 + i] = w[i], p[6 + i] = h[i];
    p[10] = word(psx_rewind_slide());
    for (int i = 0; i < count && i < 8; ++i) p[11 + i] = args[i];
    p[19] = count;
    auto* dst = reinterpret_cast<uint8_t*>(p + 20);
    for (int i = 0; i < 4; ++i)
        if (flags & (1 << i)) {
            const size_t n = size_t(w[i]) * size_t(h[i]) * 4;
            std::memcpy(dst, img[i], n);
            dst += n;
        }
    rt_cmd_commit();
    host_osd_present_done();
    s_rth_presents += 1;
    return true;
}

const RthOverlay& rth_overlay() { return s_rth_ov; }

bool rth_overlay_needs_present() {
    if (rt_on_render_thread() && s_rth_ov.active) return s_rth_ov.needs_present != 0;
    return host_osd_needs_present() != 0;
}

void rth_load_overlay(const int32_t* payload, uint32_t bytes) { load_overlay(payload, bytes); }
void rth_clear_overlay() { s_rth_ov = RthOverlay{}; }
void rth_present_replay(uint16_t opcode, const int32_t* payload, uint32_t bytes) {
    present_replay(opcode, payload, bytes);
}
bool rth_present_stale() {
    const uint64_t waited = rt_frames_ahead_wait_ns();
    const bool held = waited - s_stale_wait_ns > kHeldNs;
    s_stale_wait_ns = waited;
    // A newer frame is already in the ring: this picture would only delay
    // it, when the game thread was held waiting for this one or is two
    // ahead. A present shot takes the picture that is due.
    const int64_t ahead = rt_frames_ahead();
    const bool read = s_rth_read_waiting.load();
    return s_stale_run < kMaxStaleRun && (ahead >= 2 || (ahead >= 1 && held) || read) && !gl_present_shot_pending();
}

// The time and the swap of a generated frame are not the real frame's. Its
// GPU query ends at the first pause (the real frame's own drawing comes
// before its present, which is where generated frames start).
void rth_frame_pause() {
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = true;
    s_rthf_pause_t0 = perf_ns(), s_rthf_pause_swap = s_rthf_swap_ns;
    if (s_rthf_has_q && s_rthf_q_live) glEndQuery(GL_TIME_ELAPSED);
    s_rthf_q_live = false;
}

void rth_frame_resume() {
    if (!s_rthf_open || !s_rthf_paused) return;
    s_rthf_paused = false;
    s_rthf_excl += perf_ns() - s_rthf_pause_t0;
    s_rthf_swap_ns = s_rthf_pause_swap;
}

double rth_real_cost_ema() { return s_fg_real_ema; }

void rth_note_swap_ns(uint64_t ns) { s_rthf_swap_ns += ns; }

// Records a dynamic-resolution step for the render thread (see gl_dynres).
bool rth_record_dyn_step(int n, const int32_t disp[5]) {
    if (n == s_rthm_scale) return true;
    if (!rec(OP_DYN_STEP, n, disp[0], disp[1], disp[2], disp[3], disp[4])) return false;
    s_rthm_scale = n;
    return true;
}

bool rth_record_projected(const double v[24], const int32_t trailing[6]) {
    void* p = rt_cmd_begin(OP_PROJECTED, prim_flags(), 216);
    if (!p) return false;
    std::memcpy(p, v, 192);
    std::memcpy(static_cast<uint8_t*>(p) + 192, trailing, 24);
    rt_cmd_commit();
    return true;
}

bool rth_record_fbo_peek(int x, int y, int w, int h, uint16_t* dest) {
    auto* p = static_cast<int32_t*>(rt_cmd_begin(OP_FBO_PEEK, 0, 24));
    if (!p) return false;
    p[0] = x, p[1] = y, p[2] = w, p[3] = h;
    std::memcpy(p + 4, &dest, sizeof dest);
    rt_cmd_commit();
    return true;
}

bool rth_mirror_wide_current() { return s_rthm_cur != 0; }

int rth_mirror_scale() { return s_rthm_scale; }
void rth_set_mirror_scale(int n) { s_rthm_scale = n; }

}  // namespace glr

const GpuBackend GL_RT_BACKEND = make_rt_table();

const GpuBackend* gl_backend_get() { return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }

extern "C" {

int gl_renderer_render_thread_start(int frames_ahead) {
    State& s = S();
    if (s_rth_on) return 1;
    if (!s.vram || !allowed()) return 0;
    auto* priv = static_cast<uint16_t*>(std::malloc(1024 * 512 * 2));
    if (!priv) return 0;
    gl_platform_async_dispatch_hint();
    batch_flush("render thread start");
    flush_cpu_upload();
    std::memcpy(priv, s.vram, 1024 * 512 * 2);
    s_rth_vram_pub = s.vram, s_rth_vram_priv = priv;
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    refresh_mirror();
    bind_vram(priv);
    s_rth_on = true;
    s_stale_run = 0, s_stale_wait_ns = 0, s_rth_early_ends = 0;
    s_stale_overlay_due = false;
    const RtConfig cfg{kRingBytes, std::clamp(frames_ahead, 1, 8), gl_rth_exec, gl_rth_ctx, nullptr, gl_rth_tick};
    fg_reset();
    gl_present_thread_begin();
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    gl_present_thread_end();
    s_rth_on = false;
    bind_vram(s_rth_vram_pub);
    std::free(priv);
    s_rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    const bool held = rt_held();
    rt_stop();
    gl_present_thread_end();
    if (!held) std::memcpy(s_rth_vram_pub, s_rth_vram_priv, 1024 * 512 * 2);
    s_rth_on = false;
    bind_vram(s_rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    s_rth_early_ends = 0;
    if (rt_held()) {
        if (allowed()) end_borrow();
    } else if (!allowed()) {
        gl_rth_acquire("ineligible");
    }
    if (!rt_held() && (s_rthf_want.load(std::memory_order_relaxed) || fg_on())) rec(OP_FRAME, 0);
    fg_note_guest_frame();
    rt_frame_end();
}

void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view_xyz[9], const int32_t view_h[3],
                           const int32_t xs[3], const int32_t ys[3]) {
    if (!fg_on() || !rth_record_mode()) return;
    auto* p = static_cast<int32_t*>(rt_cmd_begin(OP_FG_SOURCE, 0, 84));
    if (!p) return;
    for (int i = 0; i < 3; ++i) p[i] = int32_t(hashes[i]), p[3 + 2 * i] = xs[i], p[4 + 2 * i] = ys[i];
    for (int i = 0; i < 9; ++i) p[9 + i] = view_xyz[i];
    for (int i = 0; i < 3; ++i) p[18 + i] = view_h[i];
    rt_cmd_commit();
}

void gl_renderer_render_thread_sync(const char* reason) { gl_rth_acquire(reason); }

int gl_renderer_render_thread_active(void) { return s_rth_on ? 1 : 0; }
void gl_renderer_render_thread_measure(int on) { s_rthf_want = on != 0; }

void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_rthf_frames, out[1] = s_rthf_cost_ns, out[2] = s_rthf_cpu_ns, out[3] = s_rthf_gpu_ns;
    out[4] = s_rthf_gpu_frames, out[5] = s_rthf_dropped;
}

int gl_renderer_render_thread_json(char* buf, uint64_t size) {
    if (!buf || !size) return 0;
    RtStats st;
    rt_get_stats(&st);
    size_t n = 0;
    auto put = [&](const char* fmt, auto... v) {
        if (n >= size) return;
        const int k = std::snprintf(buf + n, size - n, fmt, v...);
        if (k > 0) n = std::min<size_t>(size - 1, n + size_t(k));
    };
    using ull = unsigned long long;
    put("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"presents_held\":%llu,\"early_releases\":%llu,\"readback_wait_ms\":%.3f,"
        "\"recent_acquires\":[",
        s_rth_on ? 1 : 0, st.held, st.frames_ahead_limit, ull(st.commands), ull(st.bytes), ull(st.frames_submitted),
        ull(st.frames_executed), ull(s_rth_presents.load()), ull(s_rth_presents_stale.load()), ull(st.borrows),
        ull(st.releases), ull(st.oversize), ull(st.frames_ahead_waits), double(st.frames_ahead_wait_ns) / 1e6,
        ull(st.ring_space_waits), double(st.ring_space_wait_ns) / 1e6, double(st.borrow_wait_ns) / 1e6,
        double(st.busy_ns) / 1e6, double(st.idle_ns) / 1e6, ull(st.high_water), ull(s_rth_presents_held.load()),
        ull(s_rth_early_releases.load()), double(gl_renderer_readback_wait_ns()) / 1e6);
    RtAcquireEvent ev[16];
    const int k = rt_acquire_events(ev, 16);
    for (int i = 0; i < k; ++i)
        put("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", ull(ev[i].frames_submitted),
            double(ev[i].wait_ns) / 1000.0, ev[i].reason);
    put("],");
    if (n < size) n += size_t(gl_renderer_present_thread_json(buf + n, size - n));
    return int(std::min<size_t>(n, size - 1));
}

}  // extern "C"

// Native-wide triangle recoveries the GPU's precise-triangle preparation
// reports travel with the drawing commands.
extern "C" void gl_renderer_note_wide_triangle_recovery(int n) {
    if (rth_record_mode()) {
        rec(OP_WIDE_RECOVERY, n);  // a full ring drops the note
        return;
    }
    wide_note_recovery(n);
}

extern "C" uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    gl_rth_acquire("wide_triangle_recovery_count");
    return wide_recovery_count();
}
