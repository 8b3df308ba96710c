// The present path: the displayed area of the VRAM surface, a picture the
// CPU composed or a black frame, fitted into the window and drawn with the
// present program; unchanged pictures are not presented again. Every
// executed present ends with the shot-and-swap step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_dynres.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_gpu.h"
#include "psx_openxr.h"
#include "psx_ws.h"
#include "render_thread/rt_ring.h"
#include "gpu_gl/gl_rth.h"
#include "gpu_gl/gl_swap.h"
#include "psx_gpu_timeline.h"
#include "psx_video_telemetry.h"
#include "psx_frame_count.h"

#include <SDL.h>

using namespace glr;

// The host's frame pacer, when the program has one.
extern "C" int psx_present_vsync_owns_cadence();

namespace {

struct Fit {
    int x, y, w, h;  // viewport, y from the bottom
};

// The picture's place in a W x H window: the display aspect, or 4:3 when
// forced; centred, integer divisions.
Fit fit_window(int W, int H, bool force_43) {
    // Called with a 1920x1080 window at 4:3, the full width would need 1920 * 3 / 4 = 1440 rows,
    // more than 1080, so the height rules instead: width 1080 * 4 / 3 = 1440 and x = 240. The
    // products are taken in 64 bits so that large sizes cannot overflow.
    const State& s = S();
    int num = 4, den = 3;
    if (!force_43 && s.aspect_num > 0 && s.aspect_den > 0) num = s.aspect_num, den = s.aspect_den;
    int fw = W, fh = int(int64_t(W) * den / num);
    if (fh > H) fw = int(int64_t(H) * num / den), fh = H;
    // The y returned here counts from the top. Callers turn it into a viewport y with H - y - h,
    // which differs by a pixel when the spare rows are odd: 1080 rows in a window of 1081 give 0
    // here and 1 after the turn.
    return {(W - fw) / 2, (H - fh) / 2, fw, fh};
}

void clear_window(int W, int H) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glClear obeys the scissor box, so a scissor left on would leave old pixels in the bars.
    // Blend and stencil testing stay off afterwards for the quads drawn next.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A window whose size changed is presented twice: the driver may hand the
// first present after the change the buffer it sized at the last swap (a
// software rasteriser reads the window's size once per swap), which shows
// the new picture cropped to the old size until something draws again.
void window_size(int* W, int* H) {
    State& s = S();
    *W = *H = 0;
    if (s.win) gl_platform_drawable_size(s.win, W, H);
    // The count is used up by shot_and_swap. After a resize it is 2, this present leaves 1, the
    // next one cannot take the unchanged-picture skip because 1 is above zero, and it leaves 0.
    if ((*W != s.present_w || *H != s.present_h) && s.force_present_remaining < 2) s.force_present_remaining = 2;
    s.present_w = *W, s.present_h = *H;
}

// A still picture is presented again when the window's size changed since
// the last present: the old picture would stay, cropped.
bool window_resized() {
    // Compares without storing the new size, so that window_size still sees the change in the
    // present that follows and raises the forced count.
    const State& s = S();
    int W = 0, H = 0;
    if (s.win) gl_platform_drawable_size(s.win, &W, &H);
    return W != s.present_w || H != s.present_h;
}

// Works on the active texture unit and leaves the texture bound there. The filter belongs to the
// texture object, so it stays in force for later users of the texture until it is set again.
void set_filter(GLuint tex, bool linear) {
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}


// The screen-colour model's table on its own texture unit: made from the
// table after a change; false when there is none.
bool screen_lut_bind() {
    State& s = S();
    if (s.screen_lut_changed) {
        // The flag is cleared before the size test: a table of the wrong size leaves no texture,
        // and nothing is tried again until the flag is raised once more.
        s.screen_lut_changed = false;
        if (s.screen_lut_tex) glDeleteTextures(1, &s.screen_lut_tex);
        s.screen_lut_tex = 0;
        // A cube of 32 steps a side has 32768 entries, with three components each.
        if (s.screen_lut.size() == 32768u * 3u) {
            glGenTextures(1, &s.screen_lut_tex);
            glActiveTexture(GL_TEXTURE0 + kScreenLutUnit);
            glBindTexture(GL_TEXTURE_3D, s.screen_lut_tex);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTexParameteri(GL_TEXTURE_3D, w, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB8, 32, 32, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, s.screen_lut.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glActiveTexture(GL_TEXTURE0);
        }
    }
    if (!s.screen_lut_tex) return false;
    glActiveTexture(GL_TEXTURE0 + kScreenLutUnit);
    glBindTexture(GL_TEXTURE_3D, s.screen_lut_tex);
    // Unit 0 must be active again on return, since set_filter and the picture binds act on
    // whichever unit is active.
    glActiveTexture(GL_TEXTURE0);
    return true;
}

// The picture quad: source rectangle (native units of a tw x th texture,
// top row first) into the viewport.
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, bool linear, Fit vp,
                         bool apply_gamma, int scale) {
    State& s = S();
    // Area filtering starts when more than 1.25 texels of the scaled surface fall on one window
    // pixel along either axis. A 320 wide picture at scale 4 is 1280 texels: in a 960 wide
    // viewport the ratio is 1.33 and it applies, in a 1280 wide one it is 1.0 and it does not. At
    // scale 1 it is not used.
    const bool area = scale >= 2 && sw > 0 && sh > 0 && vp.w > 0 && vp.h > 0 &&
                      (float(scale * sw) / float(vp.w) > 1.25f || float(scale * sh) / float(vp.h) > 1.25f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    glActiveTexture(GL_TEXTURE0);
    set_filter(tex, linear || area);
    // The program must be current before the setters run, because glUniform writes to the current
    // program. plain_uniforms then clears what the previous draw switched on, and the code below
    // enables only what this picture needs.
    glUseProgram(s.present_prog);
    plain_uniforms();
    present_set(s.present_v.gamma, s.present_uGamma, apply_gamma ? s.gamma : 1.0f);
    // Nearest sampling shows each VRAM word's colour exactly.
    present_set(s.present_v.expand, s.present_uExpand, linear || area ? 0 : 1);
    if (area) {
        present_set(s.present_v.sharp, s.present_uSharp, 3);
        // The texture size is in texels of the scaled surface and sharp_scale is window pixels per
        // texel, 960 / 1280 = 0.75 in the example above. present_form reads the latter again to
        // choose a cheaper program.
        present_set2(s.present_v.tex_size, s.present_uTexSize, tw * float(scale), th * float(scale));
        present_set2(s.present_v.sharp_scale, s.present_uSharpScale, float(vp.w) / float(scale * sw), float(vp.h) / float(scale * sh));
    }
    // A VRAM picture takes the screen-colour model here (the CPU pictures
    // and the window's own captures carry it already).
    if (apply_gamma && screen_lut_bind()) {
        present_set(s.present_v.screen, s.present_uScreen, 1);
    }
    if (th > 0 && s.scanlines && vp.h > 0 && sh > 0) {
        present_set(s.present_v.scanline, s.present_uScanline, 1);
        // These three values bypass present_v, which works because a scanline value of 1 makes
        // present_form refuse the plain programs, so the full program draws. The line count is the
        // height of the whole texture, as the uv rectangle is measured against it, while the scale
        // uses the shown height: 960 rows for 240 lines give 4.
        glUniform1f(s.present_uScanStrength, s.scanline_strength);
        glUniform1f(s.present_uScanLines, th);
        glUniform1f(s.present_uScanScale, float(vp.h) / float(sh));
    }
    // Pulls the uv rectangle in by half a texel of the scaled surface, so that a bilinear tap at
    // the picture's edge does not mix in neighbouring VRAM. At scale 4 that is 0.125 native units:
    // a 320 wide picture at column 0 runs from 0.125 to 319.875, divided by the texture width.
    const float h = scale >= 2 ? 0.5f / float(scale) : 0.5f;
    present_set4(s.present_v.uv_rect, s.present_uUvRect, (float(sx) + h) / tw, (float(sy) + h) / th, (float(sx + sw) - h) / tw,
                (float(sy + sh) - h) / th);
    present_draw();
    glUseProgram(0);
    // Puts nearest filtering back on the shared surface texture, as the linear setting would
    // otherwise outlive this draw.
    set_filter(tex, false);
}

// Fills the whole window with the bezel picture; the game picture is drawn over its own part
// afterwards, so the order matters. It binds no framebuffer itself: it draws only when the picture
// leaves part of the window free, which is also when the callers have just run clear_window, and
// it relies on the binding and the disabled blend left by that.
void present_bezel(int W, int H, const Fit& p) {
    State& s = S();
    if (W <= 0 || H <= 0 || !s.bezel_tex || (p.x <= 0 && p.y <= 0 && p.w >= W && p.h >= H)) return;
    glViewport(0, 0, W, H);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.bezel_tex);
    glUseProgram(s.present_prog);
    plain_uniforms();
    present_set4(s.present_v.uv_rect, s.present_uUvRect, 0, 0, 1, 1);
    present_draw();
}

// Keeps the window picture so that it can be shown again without a new frame.
void hold_capture(int W, int H) {
    State& s = S();
    if (W <= 0 || H <= 0) return;
    // The copy has exactly the window's size, so that the blit below is one to one; a resize
    // replaces both objects.
    if (!s.hold_tex || s.hold_w != W || s.hold_h != H) {
        if (s.hold_fbo) glDeleteFramebuffers(1, &s.hold_fbo);
        if (s.hold_tex) glDeleteTextures(1, &s.hold_tex);
        s.hold_tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!make_fbo(&s.hold_fbo, s.hold_tex, 0)) return;
        s.hold_w = W, s.hold_h = H;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.hold_fbo);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Tells gl_renderer_present_hold_last that there is a picture to show.
    s.hold_kind = 1;
}

// The end of every executed present: overlays, shots, then the swap.
void shot_and_swap(int W, int H) {
    State& s = S();
    // The copy has to be taken before the swap, since the back buffer's contents are undefined
    // after it.
    hold_capture(W, H);
    gl_swap_with_osd();
    ++s.probe_swap;
    if (s.force_present_remaining > 0) --s.force_present_remaining;
}

// Record n lives in slot n % 4096, so record 4096 overwrites record 0. s_pres_seq is both the
// number of records made and the number the next one gets.
constexpr uint64_t kPresRing = 4096;
GlPresRecord s_pres_ring[kPresRing];
uint64_t s_pres_seq = 0;

// The environment is read once, at the first call; later changes to the variable have no effect.
// Only the first character counts, so "1" and "10" both switch the probe on.
bool present_probe_on() {
    static const int on = [] {
        const char* v = std::getenv("PSX_GL_PRESENT_PROBE");
        return v && v[0] == '1' ? 1 : 0;
    }();
    return on != 0;
}

// The record of one executed picture; 4:3 and wide pictures get their post
// effects here. dst is the viewport, y from the bottom.
void pres_record(int kind, int sx, int sy, int sw, int sh, const Fit& dst) {
    State& s = S();
    // Runs before shot_and_swap in the callers, so the copy kept by hold_capture already contains
    // the effects. CPU pictures (kind 2), blank frames (3) and stereo pairs (5) are left out.
    if ((kind == 0 || kind == 1 || kind == 4) && postfx_wanted())
        postfx_present(kind != 4, true, dst.x, dst.y, dst.w, dst.h);
    if (psx_mod_openxr_native_state().enabled) {
        if (kind <= 3) psx_mod_openxr_native_set_pending(1);
        s.native_rect[0] = dst.x, s.native_rect[1] = dst.y, s.native_rect[2] = dst.w, s.native_rect[3] = dst.h;
    }
    // The slot is reset in full before it is filled, so the probe fields of an overwritten record
    // do not show through when the probe is off.
    GlPresRecord& r = s_pres_ring[s_pres_seq % kPresRing];
    r = GlPresRecord{};
    r.frame = uint32_t(s_frame_count);
    r.ticks = SDL_GetTicks();
    r.kind = uint8_t(kind);
    r.src_x = int16_t(sx), r.src_y = int16_t(sy), r.src_w = int16_t(sw), r.src_h = int16_t(sh);
    r.dst_x = int16_t(dst.x), r.dst_y = int16_t(dst.y), r.dst_w = int16_t(dst.w), r.dst_h = int16_t(dst.h);
    if (present_probe_on()) {
        // The readbacks below make the CPU wait for the GPU, which is why they depend on the
        // probe. The error is fetched before them, so it belongs to earlier GL calls.
        r.gl_error = uint16_t(glGetError());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (dst.w > 0 && dst.h > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            // One pixel from the middle of the shown picture: a viewport of 1440x1080 at x 240 is
            // read at (960, 540). The next read takes the matching middle pixel of the VRAM
            // surface, scaled to its resolution, so that the two can be compared.
            glReadPixels(dst.x + dst.w / 2, dst.y + dst.h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.window_rgb);
        }
        if (kind == 0 && sw > 0 && sh > 0 && s.hr_fbo) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
            glReadPixels((sx + sw / 2) * s.hr_scale, (sy + sh / 2) * s.hr_scale, 1, 1, GL_RGB, GL_UNSIGNED_BYTE,
                         r.hires_rgb);
            r.hires_valid = 1;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    // Advanced only once the record is filled, as gl_renderer_pres_get accepts numbers below this
    // count.
    ++s_pres_seq;
    // How the window's picture is composed, for the present telemetry.
    int W = 0, H = 0;
    present_window_size(&W, &H);
    psx_video_telemetry_compose(2, s.hr_scale, kind, sw, W, H, dst.w, dst.h);
}

// Tests whether a tile under the rectangle has changed; the corners are inclusive. Tiles are
// 16x16, so each of the 32 rows of tiles is one 64-bit word with a bit per column. A rectangle
// that is empty after clamping to VRAM counts as unchanged.
bool rect_dirty(int x0, int y0, int x1, int y1) {
    const State& s = S();
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return false;
    const int c0 = x0 >> 4, c1 = x1 >> 4;
    // Columns 320 to 639 give c0 = 20 and c1 = 39, hence 20 set bits moved up by 20. The full
    // width of 64 bits is handled apart because shifting a 64-bit value by 64 is undefined.
    const uint64_t cols = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    for (int r = y0 >> 4; r <= y1 >> 4; ++r)
        if (s.present_dirty[r] & cols) return true;
    return false;
}

// The widescreen gate's per-frame debug counters are latched once for each
// present the game asks for; the render thread's replay of a recorded
// present is the same present.
void latch_gate_counters() {
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}

}  // namespace

namespace glr {

// The neutral state that each draw starts from; present_prog must be current. uv_rect, tex_size
// and sharp_scale are not reset, so a caller sets those that its draw uses.
void plain_uniforms() {
    State& s = S();
    present_set(s.present_v.tex, s.present_uTex, 0);
    present_set(s.present_v.sharp, s.present_uSharp, 0);
    present_set(s.present_v.chroma, s.present_uChroma, 0);
    present_set(s.present_v.scanline, s.present_uScanline, 0);
    present_set(s.present_v.gamma, s.present_uGamma, 1.0f);
    present_set(s.present_v.expand, s.present_uExpand, 0);
    present_set(s.present_v.screen, s.present_uScreen, 0);
}

// The setters keep a copy in present_v beside the GL uniform. present_draw chooses its program
// from the copies and hands them on to it, so a value set with glUniform alone goes unnoticed
// there.
void present_set(GLint& value, GLint loc, GLint v) {
    value = v;
    glUniform1i(loc, v);
}

void present_set(GLfloat& value, GLint loc, GLfloat v) {
    value = v;
    glUniform1f(loc, v);
}

void present_set2(GLfloat (&value)[2], GLint loc, GLfloat a, GLfloat b) {
    value[0] = a, value[1] = b;
    glUniform2f(loc, a, b);
}

void present_set4(GLfloat (&value)[4], GLint loc, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
    value[0] = a, value[1] = b, value[2] = c, value[3] = d;
    glUniform4f(loc, a, b, c, d);
}

namespace {

// The plain form for the present values; -1 when only the full program
// has what they ask for.
int present_form(const State::PresentValues& v) {
    // A gamma of 1, and also one of zero or below, counts as no gamma. Sharp values 0 to 3 serve
    // directly as the index of a plain program.
    if (v.sharp < 0 || v.sharp > 3 || v.chroma || v.scanline || v.screen || (v.gamma > 0.0f && v.gamma != 1.0f))
        return -1;
    int f = v.sharp;
    // An area footprint of at most two texels a side takes one tap (the
    // margin keeps the program's own rounding of the footprint on that side).
    const auto one_tap = [](float scale) { return 1.0f / std::max(scale, 0.000001f) < 1.99f; };
    // The footprint is the inverse of the scale. At 0.75 it is 1.33 texels and form 4 is used; at
    // 0.5 it is exactly 2, which fails the 1.99 test, so form 3 stays. Both axes must pass.
    if (f == 3 && one_tap(v.sharp_scale[0]) && one_tap(v.sharp_scale[1])) f = 4;
    return f;
}

}  // namespace

void present_draw() {
    const State& s = S();
    const State::PresentValues& v = s.present_v;
    const int f = present_form(v);
    // A plain program whose handle is zero counts as absent, and the full program that the caller
    // made current draws instead.
    const GLuint form = f >= 0 ? s.present_plain_prog[f] : 0;
    if (form) {
        const GLint* u = s.present_plain_u[f];
        glUseProgram(form);
        // Uniform values belong to one program object, so those set on present_prog do not reach
        // this one and are sent again from the copies.
        glUniform1i(u[0], v.tex);
        glUniform4fv(u[1], 1, v.uv_rect);
        glUniform2fv(u[2], 1, v.tex_size);
        glUniform2fv(u[3], 1, v.sharp_scale);
        glUniform1i(u[4], v.expand);
    }
    // A core profile refuses to draw without a bound vertex array, even though the three vertices
    // take no attributes from it.
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // Leaves present_prog current whichever form drew, so that callers need not know about the
    // choice.
    if (form) glUseProgram(s.present_prog);
}

}  // namespace glr

extern "C" {

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_43) {
    if (gl_platform_window_lost()) return;
    latch_gate_counters();
    State& s = S();
    if (!s.ctx || !s.raster_ok || !s.win) return;
    GpuDisplayInfo di{};
    // Records where the shown rectangle lies relative to the display origin; when there is no
    // display information the previous crop stays.
    if (gpu_get_display_info(&di))
        s.present_crop_dx = x - di.vram_x, s.present_crop_dy = y - di.vram_y, s.present_crop_w = w, s.present_crop_h = h;
    const int32_t args[6] = {x, y, w, h, linear, force_43};
    // When the present was recorded, the call ends before any GL work. The gate counters and the
    // crop offset have been updated by then.
    if (rth_present_recorded(31, 6, args)) return;
    // Queued draws and CPU writes must reach the VRAM surface before it is sampled, and before the
    // dirty tiles are tested.
    batch_flush("present");
    flush_cpu_upload();
    // In the high-resolution-window mode the blend captures the tile that
    // holds the displayed columns.
    const HiwTile* shown = s.hiw ? hiw_ensure(x, x + w) : nullptr;
    if (interp_capture(shown ? shown->fbo : s.hr_fbo, shown ? x - shown->x0 : x, y, w, h, linear, force_43, 0, x, y,
                       rect_dirty(x, y, x + w - 1, y + h - 1))) {
        // The capture has taken this content, so its tiles are marked clean here just as after a
        // direct present.
        present_dirty_rect(x, y, x + w - 1, y + h - 1, false);
        s.last_present_path = -1;  // the window shows a blend now
        interp_present_source_interval();
        return;
    }
    unsigned eye_l = 0, eye_r = 0;
    int eye_w = 0, eye_h = 0;
    if (stereo_present_source(x, y, w, h, &eye_l, &eye_r, &eye_w, &eye_h)) {
        // The published stereo pair side by side, each eye in its half.
        int W, H;
        window_size(&W, &H);
        clear_window(W, H);
        // The right half takes the odd column: a window 1281 wide is split into 640 and 641.
        const Fit left{0, 0, W / 2, H}, right{W / 2, 0, W - W / 2, H};
        present_target_quad(eye_l, float(w), float(h), 0, 0, w, h, linear != 0, left, true, s.hr_scale);
        present_target_quad(eye_r, float(w), float(h), 0, 0, w, h, linear != 0, right, true, s.hr_scale);
        pres_record(5, x, y, w, h, Fit{0, 0, W, H});
        shot_and_swap(W, H);
        // No path has the value -1, so the next present cannot match the remembered picture and is
        // drawn in full.
        s.last_present_path = -1;
        return;
    }
    // While this is nonzero the unchanged-picture skip below is off, and the present goes on to
    // the swap.
    const bool paced = psx_present_vsync_owns_cadence();
    // A pending present shot needs a picture: no skip then.
    if (s.force_present_remaining <= 0 && s.last_present_path == 0 && s.last_dx == x && s.last_dy == y &&
        s.last_dw == w && s.last_dh == h && !rect_dirty(x, y, x + w - 1, y + h - 1) && !paced && !gl_present_shot_pending() &&
        !window_resized() && !rth_overlay_needs_present()) {
        // Reached only when path, rectangle and window size match the last present and no tile
        // under the picture has changed. The window keeps what it shows, and neither a record nor
        // a swap is made.
        ++s.probe_skip;
        gpu_timeline_note(7, 0, 0);
        return;
    }
    // A new picture starts a new depth layer.
    depth_request_clear(4);
    int W, H;
    window_size(&W, &H);
    Fit f = fit_window(W, H, force_43 != 0);
    // Clearing is needed only when the picture leaves bars; a picture that covers the window
    // overwrites each pixel anyway.
    if (f.x != 0 || f.y != 0 || f.w != W || f.h != H) clear_window(W, H);
    f.y = H - f.y - f.h;
    present_bezel(W, H, f);
    // In the high-resolution-window mode the tile holding the displayed
    // columns; without one the 1x VRAM surface.
    const HiwTile* tile = s.hiw ? hiw_ensure(x, x + w) : nullptr;
    if (tile) {
        // Inside a tile, columns count from its left edge, hence x - x0, and its resolution is
        // out_scale rather than the hr_scale of the VRAM surface.
        const float tw = float(tile->x1 - tile->x0);
        present_target_quad(tile->tex, tw, 512.0f, x - tile->x0, y, w, h, linear != 0, f, true, s.out_scale);
        postfx_note_source(tile->fbo, tile->tex, tw, 512.0f, x - tile->x0, y, w, h);
    } else {
        present_target_quad(s.hr_tex, 1024.0f, 512.0f, x, y, w, h, linear != 0, f, true, s.hr_scale);
        // The source has to be noted before pres_record, which is where the post effects run.
        postfx_note_source(s.hr_fbo, s.hr_tex, 1024.0f, 512.0f, x, y, w, h);
    }
    pres_record(0, x, y, w, h, f);
    // pres_record stores this rectangle only with OpenXR enabled; here it is kept in either case.
    s.native_rect[0] = f.x, s.native_rect[1] = f.y, s.native_rect[2] = f.w, s.native_rect[3] = f.h;
    shot_and_swap(W, H);
    present_dirty_rect(x, y, x + w - 1, y + h - 1, false);
    coh_note(8, x, y, x + w - 1, y + h - 1);
    // The path and rectangle are stored together after the swap and, with the tiles now clean, let
    // the next identical present be skipped.
    s.last_present_path = 0;
    s.last_dx = x, s.last_dy = y, s.last_dw = w, s.last_dh = h;
    dyn_after_present();
}

// Returns 1 when the wide picture is in the window, including when an unchanged one was skipped,
// and 0 when nothing could be presented.
int gl_renderer_present_wide_fbo(int base, int y, int h, int linear) {
    if (gl_platform_window_lost()) return 0;
    latch_gate_counters();
    gl_rth_acquire("present_wide");
    State& s = S();
    const Wide& wd = WD();
    if (!s.ctx || !s.raster_ok || !s.win || wd.w <= 0) return 0;
    GLuint fbo = 0, tex = 0;
    // The search does not stop at the first hit, so if two surfaces carry the same base the later
    // one is used.
    for (int i = 0; i < 4; ++i)
        if (wd.fbo[i] && wd.base[i] == base) fbo = wd.fbo[i], tex = wd.tex[i];
    if (!fbo) return 0;
    batch_flush("present wide");
    flush_cpu_upload();
    const bool paced = psx_present_vsync_owns_cadence();
    if (s.force_present_remaining <= 0 && s.last_present_path == 1 && s.last_dx == base && s.last_dy == y &&
        s.last_dw == wd.w && s.last_dh == h && !rect_dirty(0, y, 1023, y + h - 1) && !paced && !gl_present_shot_pending() &&
        !window_resized() && !rth_overlay_needs_present()) {
        // Unlike the VRAM path, the dirty test covers the full 1024 columns of the shown rows, so
        // a change beside the picture also causes a new present.
        ++s.probe_skip;
        gpu_timeline_note(7, 1, 0);
        return 1;
    }
    depth_request_clear(4);
    int W, H;
    window_size(&W, &H);
    Fit f = fit_window(W, H, false);
    wide_blit_center(fbo, base);
    if (f.x != 0 || f.y != 0 || f.w != W || f.h != H) clear_window(W, H);
    f.y = H - f.y - f.h;
    present_bezel(W, H, f);
    present_target_quad(tex, float(wd.w), 512.0f, 0, y, wd.w, h, linear != 0, f, true, s.out_scale);
    postfx_note_source(fbo, tex, float(wd.w), 512.0f, 0, y, wd.w, h);
    pres_record(1, base, y, wd.w, h, f);
    s.native_rect[0] = f.x, s.native_rect[1] = f.y, s.native_rect[2] = f.w, s.native_rect[3] = f.h;
    shot_and_swap(W, H);
    present_dirty_rect(0, y, 1023, y + h - 1, false);
    coh_note(8, 0, y, wd.w - 1, y + h - 1);
    s.last_present_path = 1;
    // last_dx holds the surface's base here, not a picture column. The path number of 1 keeps it
    // from being compared with a VRAM rectangle.
    s.last_dx = base, s.last_dy = y, s.last_dw = wd.w, s.last_dh = h;
    return 1;
}

void gl_renderer_present(const uint32_t* pixels, int w, int h, int linear, int force_43, int visible_w) {
    if (gl_platform_window_lost()) return;
    latch_gate_counters();
    gl_rth_acquire("present_cpu");
    State& s = S();
    if (!s.ctx || !s.win || !pixels || w <= 0 || h <= 0) return;
    interp_reset_history();
    int W, H;
    window_size(&W, &H);
    clear_window(W, H);
    Fit f = fit_window(W, H, force_43 != 0);
    // Pictures of up to 191 lines keep the line height of a 240-line screen instead of being
    // stretched: 160 lines in a 1080 high area become 720 rows, moved down by 180. From 192 lines
    // on the full height is used.
    if (h >= 1 && h <= 191) {
        const int ph = std::max(1, f.h * h / 240);
        f.y += (f.h - ph) / 2, f.h = ph;
    }
    float right = 1.0f - 0.5f / float(w);
    // Only the left part of the picture is shown, and the viewport shrinks with it. With 320 of
    // 640 columns visible, a width of 1440 becomes 720 and the uv edge 0.5 less half a texel. The
    // x position is not centred again.
    if (visible_w > 0 && visible_w < w) {
        f.w = std::max(1, f.w * visible_w / w);
        right = float(visible_w) / float(w) - 0.5f / float(w);
    }
    // -1 means nearest sampling, 0 plain linear, and 1 or more a sharp mode of that number on top
    // of linear. A filter setting of 0 therefore gives nearest even when linear is asked for.
    const int m = linear ? int(s.fmv_filter) - 1 : -1;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.present_tex);
    // Storage is made again only when the size changes; otherwise the pixels are replaced in
    // place. The wrap modes belong to the texture and need no repeat.
    if (w != s.present_tex_w || h != s.present_tex_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s.present_tex_w = w, s.present_tex_h = h;
    } else {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    set_filter(s.present_tex, m >= 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // f still counts from the top here, so the turn to GL's bottom origin is made in the call, and
    // again for pres_record below.
    glViewport(f.x, H - f.y - f.h, f.w, f.h);
    glUseProgram(s.present_prog);
    plain_uniforms();
    present_set(s.present_v.gamma, s.present_uGamma, s.gamma);
    present_set2(s.present_v.tex_size, s.present_uTexSize, float(w), float(h));
    if (m >= 1) {
        present_set(s.present_v.sharp, s.present_uSharp, m);
        present_set2(s.present_v.sharp_scale, s.present_uSharpScale, float(f.w) / float(w), float(f.h) / float(h));
    }
    if (s.scanlines && f.h > 0) {
        present_set(s.present_v.scanline, s.present_uScanline, 1);
        glUniform1f(s.present_uScanStrength, s.scanline_strength);
        // This texture holds just the picture, so its own height is the line count, unlike the 512
        // rows of a VRAM surface.
        glUniform1f(s.present_uScanLines, float(h));
        glUniform1f(s.present_uScanScale, float(f.h) / float(h));
    }
    present_set4(s.present_v.uv_rect, s.present_uUvRect, 0.5f / float(w), 0.5f / float(h), right, 1.0f - 0.5f / float(h));
    // A chroma value of 1 makes present_form refuse the plain programs, so the full one draws.
    if (s.fmv_chroma && s.present_depth24) {
        present_set(s.present_v.chroma, s.present_uChroma, 1);
        ++s.fmv_chroma_frames;
    }
    present_draw();
    glUseProgram(0);
    pres_record(2, 0, 0, w, h, Fit{f.x, H - f.y - f.h, f.w, f.h});
    shot_and_swap(W, H);
    // Keeps a following VRAM or wide present from matching its last picture, since the window no
    // longer shows it.
    s.last_present_path = 2;
}

void gl_renderer_present_blank(void) {
    if (gl_platform_window_lost()) return;
    latch_gate_counters();
    gl_rth_acquire("present_blank");
    State& s = S();
    if (!s.ctx || !s.win) return;
    interp_reset_history();
    int W, H;
    window_size(&W, &H);
    clear_window(W, H);
    // A blank frame has no source rectangle, and its target is the whole window.
    pres_record(3, 0, 0, 0, 0, Fit{0, 0, W, H});
    shot_and_swap(W, H);
    s.last_present_path = 3;
}

int gl_renderer_present_hold_last(void) {
    if (gl_platform_window_lost()) return 0;
    gl_rth_acquire("present_hold_last");
    State& s = S();
    if (!s.ctx || !s.win || !s.hold_kind || !s.hold_tex) return 0;
    int W, H;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    clear_window(W, H);
    Fit f{0, 0, W, H};
    // The aspects are compared by cross products, without rounding. A held 640x480 picture in a
    // 1920x1080 window gives 691200 < 921600, so the height is filled, the width is 480 * 4 / 3
    // scaled to 1440, and x is 240.
    if (int64_t(s.hold_w) * H < int64_t(s.hold_h) * W) {
        f.w = std::max(1, int(int64_t(s.hold_w) * H / s.hold_h)), f.x = (W - f.w) / 2;
    } else if (int64_t(s.hold_w) * H > int64_t(s.hold_h) * W) {
        f.h = std::max(1, int(int64_t(W) * s.hold_h / s.hold_w)), f.y = (H - f.h) / 2;
    }
    // The held picture is stored bottom row first, as the window is.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hold_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, s.hold_w, s.hold_h, f.x, f.y, f.x + f.w, f.y + f.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Swaps directly instead of through shot_and_swap, so the held copy is not replaced by its own
    // rescaled image and the forced-present count is not used up.
    gl_swap_with_osd();
    ++s.probe_swap;
    return 1;
}

int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dest, int pitch, int capacity, int* out_w,
                         int* out_h) {
    gl_rth_acquire("read_display");
    State& s = S();
    const int sc = s.out_scale;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dest || !s.raster_ok || !s.ctx || x + w > 1024 || y + h > 512)
        return 0;
    // capacity counts pixels while pitch counts bytes. A 320x240 area at scale 4 needs 1280 * 960
    // = 1228800 pixels and a pitch of at least 5120.
    if (int64_t(w) * sc * h * sc > capacity || pitch % 4 || pitch < 4 * w * sc) return 0;
    batch_flush("read display");
    flush_cpu_upload();
    GLuint src = s.hr_fbo;
    // With tiles in use the pixels come from the one that holds the whole column range, and x
    // becomes relative to it; without such a tile the read fails with 0.
    if (s.hiw) {
        hiw_flush_queue();
        const HiwTile* t = hiw_tile_for(x, x + w);
        if (!t) return 0;
        src = t->fbo, x -= t->x0;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    // GL wants the row length in pixels, hence the division by 4. It is context state and goes
    // back to 0 below, or later readbacks would use this caller's pitch.
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * sc, y * sc, w * sc, h * sc, GL_BGRA, GL_UNSIGNED_BYTE, dest);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // On a little-endian machine BGRA bytes form 0xAARRGGBB words. The alpha byte is forced to
    // opaque, whatever the surface keeps there.
    for (int r = 0; r < h * sc; ++r)
        for (int c = 0; c < w * sc; ++c) dest[size_t(r) * (pitch / 4) + size_t(c)] |= 0xFF000000u;
    if (out_w) *out_w = w * sc;
    if (out_h) *out_h = h * sc;
    return w * sc * h * sc;
}

uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t n, GlPresRecord* out) {
    // Only the last 4096 records are still in the ring. With a total of 5000, number 904 is the
    // oldest accepted and 903 is refused.
    if (!out || n >= s_pres_seq || s_pres_seq - n > kPresRing) return 0;
    *out = s_pres_ring[n % kPresRing];
    return 1;
}

}  // extern "C"

// The steps the interpolation presents share with the present path.
namespace glr {
void present_window_size(int* W, int* H) { window_size(W, H); }
// Gives y counted from the bottom, ready for glViewport and for the other helpers here.
void present_fit(int W, int H, bool force_43, int* x, int* y, int* w, int* h) {
    const Fit f = fit_window(W, H, force_43);
    *x = f.x, *w = f.w, *h = f.h;
    *y = H - f.y - f.h;
}
void present_clear_and_bezel(int W, int H, int x, int y, int w, int h) {
    if (x != 0 || y != 0 || w != W || h != H) clear_window(W, H);
    present_bezel(W, H, Fit{x, y, w, h});
}
// Counts as an executed present: the window is copied for holding and the forced count goes down
// by one.
void present_finish(int W, int H) { shot_and_swap(W, H); }
bool present_screen_lut_bind() { return screen_lut_bind(); }
// Gamma and the screen-colour table are applied as for a VRAM picture; the caller passes a
// rectangle with y from the bottom.
void present_picture(unsigned tex, float tw, float th, int sx, int sy, int sw, int sh, bool linear, int x, int y,
                     int w, int h, int scale) {
    present_target_quad(tex, tw, th, sx, sy, sw, sh, linear, Fit{x, y, w, h}, true, scale);
}
}  // namespace glr
