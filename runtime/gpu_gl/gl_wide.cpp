// Native-wide surfaces: one surface per display buffer, wider than VRAM's
// 4:3 picture, into which every primitive is drawn a second time translated
// in x so that the picture continues left and right of the 4:3 area.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu/gpu_ws.h"
#include "gpu_sw/sw_renderer.h"
#include "render_thread/rt_ring.h"

namespace glr {

namespace {
// Holds the state that the functions below share: four slots of framebuffer, renderbuffer,
// texture, VRAM base column and scale, plus the slot being drawn to (cur). A slot is free when its
// fbo is 0. w is the surface width and off the margin on either side, both in 1x pixels, so the
// 4:3 part is w - 2 * off wide: 426 with a margin of 53 leaves 320.
Wide s_wide;
}

Wide& WD() { return s_wide; }

// Scissor and stencil mask both limit glClear, so they are set first; otherwise remains of an
// earlier pass could leave part of the surface uncleared. Alpha starts at 0, which lets the
// feedback shader tell untouched texels from drawn black ones. The scissor test is off and
// framebuffer 0 is bound on return.
void clear_surface(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

// Fills one free slot at the current output scale. On failure the three names are deleted and set
// back to 0, so the slot still counts as free and a later request may try it again. creates counts
// attempts, including failed ones.
bool alloc_surface(int slot) {
    Wide& w = s_wide;
    const int sc = S().out_scale;
    ++w.creates;
    w.tex[slot] = make_tex(GL_RGBA8, w.w * sc, 512 * sc, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, &w.rb[slot]);
    glBindRenderbuffer(GL_RENDERBUFFER, w.rb[slot]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w.w * sc, 512 * sc);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!make_fbo(&w.fbo[slot], w.tex[slot], w.rb[slot])) {
        glDeleteFramebuffers(1, &w.fbo[slot]);
        glDeleteRenderbuffers(1, &w.rb[slot]);
        glDeleteTextures(1, &w.tex[slot]);
        w.fbo[slot] = w.rb[slot] = w.tex[slot] = 0;
        return false;
    }
    clear_surface(w.fbo[slot]);
    return true;
}

}  // namespace

namespace {
uint64_t s_recoveries = 0;
}

// Adds one per call however large n is, and nothing while no wide target is set.
void wide_note_recovery(int n) {
    if (n && S().raster_ok && s_wide.cur) ++s_recoveries;
}

uint64_t wide_recovery_count() { return s_recoveries; }

// The test on fbo keeps 0 from matching a free slot, whose stored name is also 0.
int wide_slot_of(GLuint fbo) {
    for (int i = 0; i < 4; ++i)
        if (fbo && s_wide.fbo[i] == fbo) return i;
    return -1;
}
namespace {
int slot_of(GLuint fbo) { return wide_slot_of(fbo); }
}  // namespace

// Looks the surface up by its base column and creates it on first use. Callers must accept 0: it
// comes back when wide drawing is not configured, the size exceeds the GPU limit, allocation fails
// or the four slots are taken.
GLuint wide_fbo_for(int base) {
    Wide& w = s_wide;
    const State& s = S();
    if (w.w <= 0 || !s.raster_ok) return 0;
    for (int i = 0; i < 4; ++i)
        if (w.fbo[i] && w.base[i] == base) return w.fbo[i];
    const int sc = s.out_scale;
    // A limit of 0 or less skips the check. With a limit of 8192, a width of 480 at scale 20 needs
    // 9600 texels and is refused, although its height would be refused too (10240). The message is
    // logged once until the width changes or wide_reset runs.
    if (s.gl_max_dim > 0 && (s.gl_max_dim < w.w * sc || s.gl_max_dim < 512 * sc)) {
        if (!w.refused_logged)
            log("GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3", w.w * sc, 512 * sc, sc,
                s.gl_max_dim);
        w.refused_logged = true;
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        if (w.fbo[i]) continue;
        if (!alloc_surface(i)) return 0;
        w.base[i] = base, w.as[i] = sc;
        return w.fbo[i];
    }
    return 0;  // four display buffers hold surfaces: nothing is evicted
}

// Flushes the queue before deleting the surfaces. Without a context no GL delete call can be made,
// so the names are merely forgotten. cur is cleared as well, since it would otherwise name a
// deleted framebuffer; wide drawing then stays off until a target is set again.
void wide_free_all() {
    Wide& w = s_wide;
    const bool ctx = S().ctx != nullptr;
    if (ctx && S().raster_ok) hiw_flush_queue();
    else hq_reset();
    wst_reset();
    for (int i = 0; i < 4; ++i) {
        if (ctx) {
            if (w.fbo[i]) glDeleteFramebuffers(1, &w.fbo[i]);
            if (w.rb[i]) glDeleteRenderbuffers(1, &w.rb[i]);
            if (w.tex[i]) glDeleteTextures(1, &w.tex[i]);
        }
        w.fbo[i] = w.rb[i] = w.tex[i] = 0;
        w.base[i] = -1, w.as[i] = 0;
    }
    w.cur = 0;
}

// Besides freeing the surfaces this zeroes the width, so wide_fbo_for returns 0 until
// glb_wide_configure gives a new one.
void wide_reset() {
    wide_free_all();
    wide_feedback_reset();
    Wide& w = s_wide;
    w.w = w.off = 0;
    w.cur_base = 0;
    w.refused_logged = false;
}

GLuint wide_rb_of(GLuint fbo) {
    const int i = slot_of(fbo);
    return i < 0 ? 0 : s_wide.rb[i];
}

namespace {
// Copies of widescreen settings for use on the render thread; the ws_ functions below read them
// there and ask the live logic on other threads.
int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
// The classification of the command the render thread executes, taken when
// the game thread recorded it (the widescreen logic has moved on since).
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
}

// Unpacks the word built by ws_prim_flags: bit 0 says a classification was recorded, bit 1 is the
// tag, bits 2 and 3 the backdrop answer. A backdrop answer of 2 is sent as 1 + 4 * 2 = 9 and read
// back here as prim 1, tagged 0, backdrop 2.
void ws_prim_flags_receive(uint16_t flags) {
    s_rthx_prim = flags & 1, s_rthx_tagged = (flags >> 1) & 1, s_rthx_backdrop = (flags >> 2) & 3;
}

// On the render thread a command recorded without a classification counts as no backdrop, whatever
// the other bits hold.
int ws_prim_in_backdrop() {
    if (!rt_on_render_thread()) return psx_ws_prim_in_backdrop();
    return s_rthx_prim ? s_rthx_backdrop : 0;
}

int ws_prim_tagged() {
    if (!rt_on_render_thread()) return psx_ws_prim_is_tagged();
    return s_rthx_prim && s_rthx_tagged;
}

void ws_snapshot_receive(int flat_backdrop, int viewport_width, int full_composite) {
    s_rths_flat_bd = flat_backdrop, s_rths_vp_w = viewport_width, s_rths_bg_full = full_composite;
}

int ws_local_viewport_width() { return rt_on_render_thread() ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width(); }

int ws_full_composite() {
    return rt_on_render_thread() ? s_rths_bg_full : gpu_ws_background_requires_full_composite() != 0;
}

int ws_flat_backdrop() { return rt_on_render_thread() ? s_rths_flat_bd : gpu_ws_nw_flat_backdrop_enabled() != 0; }

// The 4:3 centre of a wide surface comes from VRAM at present time, unless a
// local viewport, a stretched backdrop (whose centre the copy would replace
// with the unstretched picture) or a local view needs every draw in it.
bool wide_fast_path() {
    const Wide& w = s_wide;
    return S().wide_fast && !w.view_enabled && w.w > 0 && w.w - 2 * w.off > 0 && ws_local_viewport_width() <= 0 &&
           !ws_full_composite();
}

// Copies the 4:3 picture from VRAM into the middle of the surface, leaving the margins as drawn.
// It does nothing when wide_fast_path says the centre must come from the surface's own draws.
void wide_blit_center(GLuint fbo, int base) {
    const Wide& w = s_wide;
    const State& s = S();
    if (!wide_fast_path() || !fbo) return;
    hiw_flush_queue();
    const int w43 = w.w - 2 * w.off, sc = s.out_scale;
    // The copy brings colour whose mask bits the surface's stencil does not
    // know.
    wst_add(slot_of(fbo), std::max(w.off, 0), 0, std::min(w.off + w43, w.w), 512);
    // VRAM is 1024 columns wide, so a picture at base 768 and 320 wide is cut at 1024 and the last
    // 64 columns of the centre keep their earlier contents.
    const int end = std::min(base + w43, 1024);
    // Source columns are relative to the framebuffer read from, while c0 and c1 are VRAM columns.
    // With base 320 and off 53, columns 320 to 640 land at 53 to 373, times the output scale.
    const auto place = [&](GLuint src, int sx0, int sx1, int src_scale, int c0, int c1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        glBlitFramebuffer(sx0 * src_scale, 0, sx1 * src_scale, 512 * src_scale, (w.off + c0 - base) * sc, 0,
                          (w.off + c1 - base) * sc, 512 * sc, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Blits obey the scissor test, so a rectangle left by earlier drawing would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    const HiwTile* tile = s.hiw ? hiw_ensure(base, end) : nullptr;
    // Bound again because hiw_ensure may have bound another framebuffer.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    if (tile) {
        place(tile->fbo, base - tile->x0, end - tile->x0, sc, base, end);
    } else {
        // No single tile covers the range, so the whole picture is first scaled from hr_scale to
        // the output scale. The order matters: the tiles' sharper columns must land on top of it.
        place(s.hr_fbo, base, end, s.hr_scale, base, end);
        // The tiles' columns at full resolution over the 1x picture.
        const Hiw& hw = HW();
        for (int i = 0; s.hiw && i < hw.n; ++i) {
            const HiwTile& t = hw.t[i];
            // The overlap of tile and picture in VRAM columns; an empty one is skipped.
            const int a = std::max(t.x0, base), b = std::min(t.x1, end);
            if (a < b) place(t.fbo, a - t.x0, b - t.x0, sc, a, b);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Backdrop controls: geometric classification (phase mode 0) or the
// widescreen logic's answer per primitive; the tolerance in pixels.
}  // namespace glr
int32_t g_ws_bd_phase_mode = 1;
int32_t g_ws_bd_phase_thresh = 24;
namespace glr {

// Packs the answers for ws_prim_flags_receive. In a nonzero phase mode the tag bit stays 0, as
// bd_prim_gate takes the backdrop answer there and does not reach its tag test.
uint16_t ws_prim_flags() {
    if (!g_ws_bd_stretch_on) return 0;
    if (g_ws_bd_phase_mode != 0) return uint16_t(1 + 4 * (psx_ws_prim_in_backdrop() & 3));
    return psx_ws_prim_is_tagged() ? 3 : 1;
}

// Decides how a primitive is stretched: 0 leaves it alone, other values go to bd_stretch as its
// gate. xs must hold at least one x, in VRAM columns.
int bd_prim_gate(const float* xs, int n, int skip_flat_test) {
    const Wide& w = s_wide;
    if (w.w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (!skip_flat_test && ws_flat_backdrop()) return 1;
    if (g_ws_bd_phase_mode != 0) return ws_prim_in_backdrop();
    const int w43 = w.w - 2 * w.off;
    if (w43 == 0 || w.w < 2 * w.off || ws_prim_tagged()) return 0;
    float lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; ++i) lo = std::min(lo, xs[i]), hi = std::max(hi, xs[i]);
    // The geometric test accepts a primitive lying within the 4:3 picture widened by the
    // tolerance. With cur_base 320, a width of 320 and a tolerance of 24, x must stay between 296
    // and 664.
    return hi <= float(w.cur_base + w43 + g_ws_bd_phase_thresh) && lo >= float(w.cur_base - g_ws_bd_phase_thresh) ? 1
                                                                                                                   : 0;
}

// Turns a gate into a scale about a centre; a scale of 1 means no stretch. Without a set
// percentage the factor fills the surface: 426 / 320 = 1.33, about column 480 for cur_base 320.
// Gate 2 gives the same size with a minus sign, -1.33.
void bd_stretch(int gate, float* scale, float* centre) {
    const Wide& w = s_wide;
    const int w43 = w.w - 2 * w.off;
    *scale = 1.0f, *centre = 0.0f;
    if (w.w <= 0 || !g_ws_bd_stretch_on || gate == 0 || w43 == 0 || 2 * w.off > w.w) return;
    float f = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(w.w) / float(w43);
    // The edge stretch's own percentage is the widescreen settings'; here
    // it follows the backdrop factor.
    if (gate == 2) f = -f;
    *centre = float(w43) / 2.0f + float(w.cur_base);
    if (f != 1.0f) *scale = f, ++w.stretched;
}

// Sets framebuffer, viewport and scissor for the second, wide draw. A false result means there is
// nothing to draw into and no state was changed.
bool wide_target_begin() {
    const Wide& w = s_wide;
    const State& s = S();
    if (!w.cur || s.ws_ablate == 1) return false;
    const int sc = s.out_scale;
    if (s.ws_ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, w.cur);
    glViewport(0, 0, w.w * sc, 512 * sc);
    glEnable(GL_SCISSOR_TEST);
    // Both row limits are inclusive, hence the + 1 below: rows 16 to 255 at scale 4 give a scissor
    // of 960 rows from 64. An inverted area ends as height 0 and draws nothing.
    int top = std::max(s.area_y1, 0), bottom = std::min(s.area_y2, 511), pt = 0, pb = 0;
    if (pass_rows(&pt, &pb)) top = std::max(top, pt), bottom = std::min(bottom, pb);
    const int h = std::max(0, bottom - top + 1);
    // Horizontally the view's pads are the limit, not the drawing area, whose 4:3 edges would cut
    // off the margins.
    glScissor(w.pad_l * sc, top * sc, std::max(0, w.w - w.pad_l - w.pad_r) * sc, h * sc);
    return true;
}

namespace {

// y and h are VRAM rows, but x0 and x1 are already scaled surface pixels. Bit 15 of the colour
// goes to the stencil, which holds the mask bit; depth is left as it is.
void wide_clear_rows(GLuint fbo, int y, int h, uint16_t colour, int x0, int x1) {
    const State& s = S();
    const int sc = s.out_scale;
    const int r0 = std::max(y * sc, 0), r1 = std::min((y + h) * sc, 512 * sc);
    if (!fbo || r1 <= r0 || x1 <= x0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, r0, x1 - x0, r1 - r0);
    clear_colour_word(colour);
    glStencilMask(0xFF);
    glClearStencil(colour & 0x8000 ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The rows of a surface read as opaque BGRA.
int read_rows(GLuint fbo, int r0, int rows, int width, uint32_t* dest, int pitch) {
    // width and rows count scaled pixels while pitch counts bytes. The read goes through a tightly
    // packed buffer, so dest may have any row spacing that fits the picture. Row 0 stays first,
    // without a flip.
    std::vector<uint32_t> tmp(size_t(width) * size_t(rows));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, r0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; ++r) {
        uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dest) + size_t(pitch) * size_t(r));
        for (int c = 0; c < width; ++c) o[c] = tmp[size_t(r) * size_t(width) + size_t(c)] | 0xFF000000u;
    }
    return width * rows;
}

}  // namespace

void glb_wide_configure(int width, int margin) {
    Wide& w = WD();
    if (!S().raster_ok) return;
    // Batched primitives belong to the old width and margin, so they are drawn before either
    // changes.
    batch_flush("wide configure");
    if (width <= 0) {
        wide_free_all();
        w.w = w.off = 0;
        return;
    }
    // A new width makes the old surfaces useless; a changed margin alone keeps them.
    if (width != w.w) {
        wide_free_all();
        w.refused_logged = false;
    }
    w.w = width, w.off = margin;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    Wide& w = WD();
    if (!enabled) shift = pad_left = pad_right = 0;
    // An unchanged view returns before the flush, so repeating the call does not break up a batch.
    if (enabled == w.view_enabled && shift == w.view_shift && pad_left == w.pad_l && pad_right == w.pad_r) return;
    batch_flush_keep_queue("wide view");
    w.view_enabled = enabled != 0, w.view_shift = shift, w.pad_l = pad_left, w.pad_r = pad_right;
}

// The result is the framebuffer name dressed as a pointer: it can be tested for null but must not
// be dereferenced.
void* glb_wide_set_target(int base) {
    Wide& w = WD();
    if (!S().raster_ok) {
        w.cur = 0;
        return nullptr;
    }
    // Must run before cur changes, or primitives batched for the previous buffer would be drawn
    // into the new one.
    batch_flush_keep_queue("wide target");
    w.cur = wide_fbo_for(base);
    w.cur_base = base;
    return w.cur ? reinterpret_cast<void*>(uintptr_t(w.cur)) : nullptr;
}

void glb_wide_disable_target() {
    batch_flush_keep_queue("wide disable");
    WD().cur = 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    const State& s = S();
    if (!s.raster_ok || s.ws_ablate == 1) return;
    batch_flush("wide clear");
    // Creates the surface when the buffer has none yet; a refused one gives 0, which
    // wide_clear_rows ignores.
    wide_clear_rows(wide_fbo_for(base), y, h, colour, 0, WD().w * s.out_scale);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    const State& s = S();
    const Wide& w = WD();
    if (!s.raster_ok || s.ws_ablate == 1 || w.off < 1) return;
    batch_flush("wide margins");
    const GLuint fbo = wide_fbo_for(base);
    // Bit 0 of sides is the left margin, bit 1 the right. With width 426, margin 53 and scale 2
    // these are columns 0 to 106 and 746 to 852.
    const int m = w.off * s.out_scale, W = w.w * s.out_scale;
    if (2 * m >= W) return;
    if (sides & 1) wide_clear_rows(fbo, y, h, colour, 0, m);
    if (sides & 2) wide_clear_rows(fbo, y, h, colour, W - m, W);
}

// The existing surface of a display buffer, brought up to date for a read:
// pending drawing done and the 4:3 centre copied in. 0 when there is none.
static GLuint wide_for_read(int base, const void* dest) {
    const State& s = S();
    const Wide& w = WD();
    if (!s.raster_ok || !s.ctx || w.w <= 0 || !dest) return 0;
    GLuint fbo = 0;
    for (int i = 0; i < 4; ++i)
        if (w.fbo[i] && w.base[i] == base) fbo = w.fbo[i];
    if (!fbo) return 0;
    // Order matters: batched draws and CPU uploads have to reach VRAM before the centre is copied
    // from it.
    batch_flush("wide read");
    flush_cpu_upload();
    wide_blit_center(fbo, base);
    return fbo;
}

int glb_render_wide_display(uint32_t* dest, int pitch, int base, int y, int h) {
    const State& s = S();
    const Wide& w = WD();
    const GLuint fbo = wide_for_read(base, dest);
    if (!fbo) return 0;
    const int sc = s.out_scale;
    // Rows past the surface's end are dropped: y 256 and h 300 at scale 2 start at row 512 and
    // give 512 rows, not 600.
    const int r0 = std::max(y * sc, 0), rows = std::min(h * sc, 512 * sc - r0);
    if (rows <= 0) return 0;
    return read_rows(fbo, r0, rows, w.w * sc, dest, pitch);
}

int glb_wide_dump_full(uint32_t* dest, int capacity, int* out_w, int* out_h, int base) {
    const State& s = S();
    const Wide& w = WD();
    const GLuint fbo = wide_for_read(base, dest);
    if (!fbo) return 0;
    const int width = w.w * s.out_scale;
    int height = 512 * s.out_scale;
    // capacity counts pixels, and 0 or less means no limit. Too small a buffer loses whole rows at
    // the end: 500000 pixels at width 852 hold 586 rows.
    if (capacity > 0 && capacity < width * height) height = capacity / width;
    if (height <= 0) return 0;
    read_rows(fbo, 0, height, width, dest, width * 4);
    if (out_w) *out_w = width;
    if (out_h) *out_h = height;
    return width * height;
}

}  // namespace glr

namespace glr {

namespace {

// Needs no vertex buffer: vertex numbers 0 to 3 become the corners of u_rect as a triangle strip.
const char* const FEEDBACK_VS = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID / 2));
    vec2 p = mix(u_rect.xy, u_rect.zw, corner);
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Another wide surface's texels, quantised to 5 bits as the pack does so
// that repeated feedback does not drift, then modulated.
const char* const FEEDBACK_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 o;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float scale = float(textureSize(u_src, 0).y) / 512.0;
    vec4 c = texelFetch(u_src, ivec2(floor(n * scale)), 0);
    if (c.a < 0.5 && c.r == 0.0 && c.g == 0.0 && c.b == 0.0) discard;
    vec3 k = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);
    vec3 col = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    if (u_raw == 0) col = clamp(col * u_mod / 255.0 * 2.0, 0.0, 1.0);
    o = vec4(col, 1.0);
}
)";

GLuint s_fb_prog = 0;
GLint s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1, s_fb_uMod = -1,
      s_fb_uRaw = -1, s_fb_uAccurate = -1;

}  // namespace

// A zero makes the next feedback draw build the program and look up its uniforms again.
void wide_feedback_reset() { s_fb_prog = 0; }

void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int semi) {
    const State& s = S();
    Wide& wd = s_wide;
    if (w <= 0 || h <= 0 || !s.raster_ok || !wd.cur || wd.w <= 0) return;
    batch_flush("wide feedback");
    GLuint src = 0;
    // The current target is refused as a source, since OpenGL leaves reading a texture while
    // drawing into it undefined.
    for (int i = 0; i < 4; ++i)
        if (wd.fbo[i] && wd.base[i] == src_base) src = wd.tex[i] && wd.fbo[i] != wd.cur ? wd.tex[i] : 0;
    if (!src) return;
    if (!s_fb_prog) {
        s_fb_prog = build_program(FEEDBACK_VS, FEEDBACK_FS, 0);
        if (!s_fb_prog) return;
        s_fb_uRect = glGetUniformLocation(s_fb_prog, "u_rect");
        s_fb_uSize = glGetUniformLocation(s_fb_prog, "u_size");
        s_fb_uSrc = glGetUniformLocation(s_fb_prog, "u_src");
        s_fb_uDstScale = glGetUniformLocation(s_fb_prog, "u_dst_scale");
        s_fb_uSrcDelta = glGetUniformLocation(s_fb_prog, "u_src_delta");
        s_fb_uMod = glGetUniformLocation(s_fb_prog, "u_mod");
        s_fb_uRaw = glGetUniformLocation(s_fb_prog, "u_raw");
        s_fb_uAccurate = glGetUniformLocation(s_fb_prog, "u_accurate");
    }
    const int sc = s.out_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, wd.cur);
    glViewport(0, 0, wd.w * sc, 512 * sc);
    glEnable(GL_SCISSOR_TEST);
    const int top = std::max(s.area_y1, 0), bottom = std::min(s.area_y2, 511);
    glScissor(wd.pad_l * sc, top * sc, std::max(0, wd.w - wd.pad_l - wd.pad_r) * sc,
              std::max(0, bottom - top + 1) * sc);
    glDisable(GL_STENCIL_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    glUseProgram(s_fb_prog);
    // Moves a VRAM column into the surface: dx 350 with cur_base 320, off 53 and no shift becomes
    // 83.
    const int x0 = dx - wd.cur_base + wd.off + wd.view_shift;
    glUniform4f(s_fb_uRect, float(x0), float(dy), float(x0 + w), float(dy + h));
    glUniform2f(s_fb_uSize, float(wd.w), 512.0f);
    glUniform1i(s_fb_uSrc, 0);
    glUniform1f(s_fb_uDstScale, float(sc));
    // Both surfaces have the same margin, so it cancels out. With sx 10, src_base 0, dx 350 and
    // cur_base 320 the delta is -20, and column 83 reads column 63, which is 53 + 10.
    glUniform2f(s_fb_uSrcDelta, float(sx - src_base - (dx - wd.cur_base)), float(sy - dy));
    glUniform3f(s_fb_uMod, float(r), float(g), float(b));
    glUniform1i(s_fb_uRaw, raw ? 1 : 0);
    glUniform1i(s_fb_uAccurate, s.accurate_blend);
    // A negative semi draws opaque. Otherwise the modes are 0 for half of each, 1 for the sum, 2
    // for destination minus source and 3 for destination plus a quarter of the source. Alpha takes
    // the source's value in each.
    if (semi >= 0) {
        const int m = semi & 3;
        const float half = s.accurate_blend ? 128.0f / 255.0f : 0.5f, quarter = s.accurate_blend ? 64.0f / 255.0f : 0.25f;
        glEnable(GL_BLEND);
        glBlendEquationSeparate(m == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendColor(m == 3 ? quarter : half, m == 3 ? quarter : half, m == 3 ? quarter : half,
                     m == 3 ? quarter : half);
        if (m == 0) glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        else if (m == 3) glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        else glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    }
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    // Put back after mode 2, or later blended draws that rely on addition would subtract.
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace glr
