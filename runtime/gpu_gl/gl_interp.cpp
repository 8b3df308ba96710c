/*
 * Keeps the last two guest pictures as textures and fills the time until the next one with
 * weighted mixes of them, drawn into the window at the target rate. interp_capture decides whether
 * a VBlank is taken and rotates the pair; when it returns 1 the caller runs
 * interp_present_source_interval, which steps through the schedule, waits for each deadline and
 * draws through interp_present_pair or shows a render-pass picture. The settings functions at the
 * end write the statics this path reads, and drop the history when a change makes the stored pair
 * unfit to mix. GL objects are made on first use and forgotten when the context is lost.
 */
#include "gpu_gl/gl_interp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"
#include "platform/host_clock.h"
#include "present/frame_interp_schedule.h"
#include "psx_openxr.h"

using namespace glr;

namespace {

// Module state: one instance, owned by the thread that holds the context.
int s_interp_enabled = 0;
// Target and source rates are 0 while blending is off; the host rate is kept as it was passed in,
// for the diagnostics.
double s_interp_host_hz = 0, s_interp_target_hz = 0, s_interp_source_hz = 0;
// Blend mode and hold come from one mode number and are never both 1; both 0 means the linear
// blend.
int s_interp_blend_mode = 0, s_interp_hold = 0, s_interp_source = 0, s_interp_suspended = 0, s_interp_diag = 0;
int s_interp_xr_gated = 0;  // the OpenXR session state seen last
GLuint s_interp_tex[3] = {};
unsigned s_interp_cur = 0, s_interp_prev = 0;
// How many captures can be shown: 0 none, 1 just s_interp_cur, 2 both s_interp_cur and
// s_interp_prev.
int s_interp_valid = 0;
// The first pair is the size of the stored captures, the second the size of the picture in its
// source framebuffer. They differ when a capture was shrunk to the window.
int s_interp_w = 0, s_interp_h = 0, s_interp_src_w = 0, s_interp_src_h = 0;
int s_interp_source_path = -1, s_interp_force_4_3 = 0, s_interp_linear = 0;
GLuint s_interp_prog = 0;
GLuint s_interp_fbo = 0;  // draws a fitted capture into a capture texture
GLint s_u_prev = -1, s_u_curr = -1, s_u_alpha = -1, s_u_mode = -1, s_u_gamma = -1, s_u_uv = -1, s_u_scan = -1,
      s_u_scan_strength = -1, s_u_scan_lines = -1, s_u_scan_scale = -1, s_u_expand = -1, s_u_screen = -1,
      s_u_screen_lut = -1;
// Display origin of the last VBlank in flip-aware mode; -1 stands for none seen since the last
// reset.
int s_interp_origin_x = -1, s_interp_origin_y = -1;
FrameFlipTracker s_interp_flip{0, 1, 0};
// The share of the blend that the next interval covers. The flip tracker rewrites it on each
// VBlank it is given; without flip-aware capture it is the whole range, 0 to 1.
double s_interp_phase_lo = 0, s_interp_phase_hi = 1;
FrameInterpolationSchedule s_interp_schedule{};
uint64_t s_interp_captures = 0, s_interp_duplicates = 0, s_interp_swaps = 0;
// Cadence report.
uint64_t s_report_tick = 0, s_report_swaps = 0, s_report_captures = 0;
// Time of the interval presenter since the last take (render-pass planning).
uint64_t s_idle_ticks = 0, s_present_ticks = 0, s_intervals = 0;

// mix(prev, curr, alpha); change-adaptive pixels that changed strongly switch
// at the half-way point instead of fading. Nearest sampling shows each
// captured word's colour as the plain present does. The captures hold VRAM's
// colours: each takes the screen-colour model as the present path's picture
// does, before the two are mixed.
const char* const INTERP_FS = R"(#version 330 core
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform int u_expand;
uniform int u_screen;
uniform sampler3D u_screen_lut;
in vec2 v_uv;
out vec4 frag;
vec4 expand(vec4 c) {
    if (u_expand == 1) c.rgb = floor(floor(c.rgb * 255.0 + 0.5) / 8.0) * 8.0 / 255.0;
    if (u_screen != 0) c.rgb = texture(u_screen_lut, (clamp(c.rgb, 0.0, 1.0) * (255.0 / 8.0) + 0.5) / 32.0).rgb;
    return c;
}
void main() {
    vec4 p = expand(texture(u_prev, v_uv));
    vec4 c = expand(texture(u_curr, v_uv));
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(p.rgb - c.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 o = mix(p, c, a);
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float ph = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * ph);
            o.rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
        }
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) o.rgb = pow(max(o.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = o;
}
)";

// Looks at the first character alone: unset, empty, "0" and "0x1" read as off, "1" and "yes" as
// on.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

// Builds the blend program on first use. Uniform locations belong to one linked program, so they
// are looked up again whenever the program is rebuilt after a lost context. A failed build leaves
// the name at 0, and the next present tries again.
bool ensure_program() {
    if (s_interp_prog) return true;
    s_interp_prog = build_program(PRESENT_VS, INTERP_FS, 0);
    if (!s_interp_prog) return false;
    s_u_prev = glGetUniformLocation(s_interp_prog, "u_prev");
    s_u_curr = glGetUniformLocation(s_interp_prog, "u_curr");
    s_u_alpha = glGetUniformLocation(s_interp_prog, "u_alpha");
    s_u_mode = glGetUniformLocation(s_interp_prog, "u_blend_mode");
    s_u_gamma = glGetUniformLocation(s_interp_prog, "u_gamma");
    s_u_uv = glGetUniformLocation(s_interp_prog, "u_uv_rect");
    s_u_scan = glGetUniformLocation(s_interp_prog, "u_scanline");
    s_u_scan_strength = glGetUniformLocation(s_interp_prog, "u_scanline_strength");
    s_u_scan_lines = glGetUniformLocation(s_interp_prog, "u_scanline_lines");
    s_u_scan_scale = glGetUniformLocation(s_interp_prog, "u_scanline_scale");
    s_u_expand = glGetUniformLocation(s_interp_prog, "u_expand");
    s_u_screen = glGetUniformLocation(s_interp_prog, "u_screen");
    s_u_screen_lut = glGetUniformLocation(s_interp_prog, "u_screen_lut");
    return true;
}

// Gives the ring new storage of one size. Whatever the textures held is gone afterwards, so the
// caller has to mark the history empty as well.
void define_textures(int w, int h) {
    if (!s_interp_tex[0]) glGenTextures(3, s_interp_tex);
    for (GLuint t : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // With linear sampling, a repeating edge would bleed the opposite border of the picture
        // into this one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Only level 0 exists. The default minifying filter expects mipmaps and would leave the
        // texture incomplete; interp_present_pair replaces this filter as needed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Waits for a tick deadline: sleeps while more than 300 us remain, waking
// 200 us early, then spins. Returns the ticks spent.
uint64_t wait_until(uint64_t deadline, uint64_t f) {
    const uint64_t start = gl_renderer_perf_ticks();
    if (!f || !deadline) return 0;
    for (;;) {
        const uint64_t now = gl_renderer_perf_ticks();
        if (now >= deadline) break;
        // With nanosecond ticks, 5,000,000 remaining ticks give 5000 us and a sleep of 4800. The
        // product fits 64 bits for waits of up to about five hours.
        const uint64_t us = (deadline - now) * 1000000ull / f;
        // The threshold keeps the subtraction from wrapping below zero. The loop then reads the
        // clock again, so a sleep that ends early is followed by another or by spinning.
        if (us >= 301) psx_host_sleep_micros(uint32_t(us - 200));
    }
    return gl_renderer_perf_ticks() - start;
}

}  // namespace

namespace glr {

// Leaves the settings, counters and GL objects alone. Zeroing the sizes makes the next capture
// count as a geometry change, which is what defines the textures again and restarts the ring at
// index 0.
void interp_reset_history() {
    pass_gen_clear();
    s_interp_valid = 0;
    s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
    frame_flip_tracker_reset(&s_interp_flip);
    s_interp_origin_x = s_interp_origin_y = -1;
    s_interp_phase_lo = 0;
    s_interp_phase_hi = 1;
}

// Blending stands aside while an OpenXR session presents; a change of that
// state starts the history afresh.
static bool xr_session_gates() {
    // Reduced to 0 or 1 so that the comparison sees a change of state and not a different nonzero
    // value. Both the start and the end of a session clear the history.
    const int xr = psx_openxr_session_active() ? 1 : 0;
    if (xr != s_interp_xr_gated) {
        s_interp_xr_gated = xr;
        interp_reset_history();
    }
    return xr != 0;
}

// The names died with their context, so they are zeroed without being deleted; zero is also what
// makes the lazy creation run again in the next context.
void interp_context_lost() {
    s_interp_tex[0] = s_interp_tex[1] = s_interp_tex[2] = 0;
    s_interp_prog = 0;
    s_interp_fbo = 0;
    interp_reset_history();
}

// Returns 0 when the caller should present the picture itself. A 1 does not mean that a texture
// was written: a repeated picture in flip-aware mode is also taken, and its interval is presented
// from the captures already held.
int interp_capture(unsigned read_fbo, int x, int y, int w, int h, int linear, int force_4_3, int path, int display_x,
                   int display_y, int area_written) {
    if (!s_interp_enabled) return 0;
    // Asked before the other tests so that a session change resets the history even when this
    // picture is empty or blending is suspended.
    const bool xr = xr_session_gates();
    if (h <= 0 || w <= 0 || read_fbo == 0 || xr || s_interp_suspended) return 0;
    const State& st = S();
    // A window tile holds the picture at the output scale, VRAM at the
    // internal one.
    const int sc = read_fbo == st.hr_fbo ? st.hr_scale : st.out_scale;
    // Guest units to framebuffer pixels: 320 x 240 at scale 4 is 1280 x 960.
    const int sw = w * sc, sh = h * sc;
    int cw = sw, ch = sh;
    if (st.hiw) {
        // The capture is never larger than what the window shows.
        int W = 0, H = 0;
        present_window_size(&W, &H);
        if (W >= 1 && H >= 1) {
            // A forced 4:3, or an aspect with a part that is zero or negative, falls back to 4:3,
            // which also keeps the divisions below from dividing by zero.
            const int num = force_4_3 || st.aspect_num <= 0 || st.aspect_den <= 0 ? 4 : st.aspect_num;
            const int den = force_4_3 || st.aspect_num <= 0 || st.aspect_den <= 0 ? 3 : st.aspect_den;
            int fw = W, fh = W * den / num;
            // The comma puts both assignments under the if. A 1920 x 1080 window at 4:3 first
            // gives 1920 x 1440, which is too tall, and so becomes 1440 x 1080.
            if (fh > H) fw = H * num / den, fh = H;
            // Compares areas in 64 bits. A 2560 x 1920 source is stored at 1440 x 1080 in that
            // window, while a 1280 x 960 one has fewer pixels and keeps its size.
            if (fw >= 1 && fh >= 1 && int64_t(fw) * fh < int64_t(sw) * sh) cw = fw, ch = fh;
        }
    }
    // The source size counts on its own: when the window limits the capture, the internal scale
    // can change while the stored size stays the same, and the scanline count depends on the
    // source.
    const bool geometry = cw != s_interp_w || ch != s_interp_h || sw != s_interp_src_w || sh != s_interp_src_h ||
                          path != s_interp_source_path || force_4_3 != s_interp_force_4_3;
    if (s_interp_source == 1) {
        const int fresh = frame_flip_is_new_frame(geometry, s_interp_valid == 0, area_written, display_x, display_y,
                                                  s_interp_origin_x, s_interp_origin_y);
        // Stored after the comparison above, which needs the previous VBlank's origin.
        s_interp_origin_x = display_x;
        s_interp_origin_y = display_y;
        // Told about repeated VBlanks too, since it measures how many of them pass per flip and
        // derives the phase range of this interval from that.
        frame_flip_tracker_vblank(&s_interp_flip, fresh, &s_interp_phase_lo, &s_interp_phase_hi);
        if (!fresh) {
            ++s_interp_duplicates;
            return 1;  // the interval runs on between the same two captures
        }
        pass_gen_on_flip(path, cw, ch, display_x, display_y);
    } else {
        s_interp_phase_lo = 0;
        s_interp_phase_hi = 1;
    }
    // Pictures of different size or source cannot be mixed, so the ring starts over with a single
    // capture.
    if (geometry) {
        s_interp_valid = 0;
        s_interp_w = cw, s_interp_h = ch, s_interp_src_w = sw, s_interp_src_h = sh;
        s_interp_source_path = path;
        s_interp_force_4_3 = force_4_3;
        s_interp_cur = s_interp_prev = 0;
        define_textures(cw, ch);
    }
    // Writes over the older picture, never the one shown last. From empty, the targets run 0, 1,
    // 0, 1: the third capture finds cur 1 and prev 0 and overwrites 0.
    const unsigned target = s_interp_valid == 1 ? (s_interp_cur == 0 ? 1 : 0) : (s_interp_valid == 2 ? s_interp_prev : 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    // Equal sizes can be copied straight from the read framebuffer. That copy cannot scale, so a
    // shrunk capture goes through a blit, which needs a framebuffer around the target texture.
    if (cw == sw && ch == sh) {
        glBindTexture(GL_TEXTURE_2D, s_interp_tex[target]);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * sc, y * sc, sw, sh);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        if (!s_interp_fbo) glGenFramebuffers(1, &s_interp_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_interp_tex[target], 0);
        // The scissor box clips blits as well and would cut the capture.
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(x * sc, y * sc, x * sc + sw, y * sc + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                          linear ? GL_LINEAR : GL_NEAREST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The old current capture has to become the previous one before s_interp_cur is moved to the
    // target below.
    if (s_interp_valid >= 1) {
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
    } else {
        s_interp_valid = 1;
    }
    s_interp_cur = target;
    // Not part of the geometry test: a change of filter keeps the history and applies to both
    // pictures of the next present.
    s_interp_linear = linear;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = path;
    ++s_interp_captures;
    return 1;
}

// Takes texture names instead of ring indices, but the size, filter and aspect come from the
// latest capture. A return of 0 means nothing was drawn or swapped.
int interp_present_pair(unsigned prev_tex, unsigned curr_tex, float alpha, int blend_mode) {
    State& s = S();
    if (!s.ctx || !s_interp_enabled) return 0;
    // Without a capture the stored size is 0, and the half-texel insets below divide by it.
    if (xr_session_gates() || s_interp_suspended || !s_interp_valid) return 0;
    if (!ensure_program()) return 0;
    int W, H, vx, vy, vw, vh;
    present_window_size(&W, &H);
    present_fit(W, H, s_interp_force_4_3 != 0, &vx, &vy, &vw, &vh);
    present_clear_and_bezel(W, H, vx, vy, vw, vh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vx, vy, vw, vh);
    const GLint filter = s_interp_linear ? GL_LINEAR : GL_NEAREST;
    const GLuint tex[2] = {prev_tex, curr_tex};
    for (int i = 0; i < 2; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        // Filters are stored in the texture object, so they are set on each draw to follow the
        // latest capture's choice.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glUseProgram(s_interp_prog);
    glUniform1i(s_u_prev, 0);
    glUniform1i(s_u_curr, 1);
    glUniform1f(s_u_alpha, alpha);
    glUniform1i(s_u_mode, blend_mode);
    glUniform1f(s_u_gamma, s.gamma);
    // Texel centres at the edges, as the plain present samples its source,
    // so a blend at weight 1 shows exactly the picture it would.
    const float hu = 0.5f / float(s_interp_w), hv = 0.5f / float(s_interp_h);
    glUniform4f(s_u_uv, hu, hv, 1 - hu, 1 - hv);
    // With nearest sampling the shader cuts each channel to a multiple of 8, so 255 becomes 248.
    // Linear sampling yields in-between values that this step would turn into bands.
    glUniform1i(s_u_expand, s_interp_linear ? 0 : 1);
    const bool screen = present_screen_lut_bind();
    glUniform1i(s_u_screen, screen ? 1 : 0);
    // Set even when the screen model is off. Left at its default of unit 0, the 3D sampler would
    // share a unit with the 2D sampler u_prev, and GL rejects such a draw.
    glUniform1i(s_u_screen_lut, kScreenLutUnit);
    // Both heights must be positive because their ratio is taken below.
    const int scan = s.scanlines && s_interp_src_h > 0 && vh > 0;
    glUniform1i(s_u_scan, scan);
    if (scan) {
        glUniform1f(s_u_scan_strength, s.scanline_strength);
        glUniform1f(s_u_scan_lines, float(s_interp_src_h));
        // The shader fades scanlines in with this ratio: 720 window rows over 480 source rows give
        // 1.5 and half the strength; at 1 or less none are drawn.
        glUniform1f(s_u_scan_scale, float(vh) / float(s_interp_src_h));
    }
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    // Unit 1 is cleared first so that unit 0 is the active one afterwards.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    present_finish(W, H);
    ++s_interp_swaps;
    return 1;
}

// The values are listed by position and must keep the order of InterpView's fields.
InterpView interp_view() {
    return InterpView{s_interp_enabled, s_interp_suspended, s_interp_source, s_interp_valid, s_interp_w, s_interp_h,
                      s_interp_source_path, s_interp_hold, s_interp_blend_mode, s_interp_source_hz,
                      s_interp_schedule.anchor, s_interp_schedule.next_present, s_interp_schedule.present_interval};
}

// Reading clears the totals, so two callers would each see just part of the time.
void interp_take_ticks(uint64_t* idle, uint64_t* present, uint64_t* intervals) {
    *idle = s_idle_ticks, *present = s_present_ticks, *intervals = s_intervals;
    s_idle_ticks = s_present_ticks = s_intervals = 0;
}

bool interp_schedule_due(uint64_t* deadline) {
    const uint64_t f = gl_renderer_perf_frequency();
    const uint64_t end = frame_interpolation_schedule_end(&s_interp_schedule);
    // The rate is 0 while blending is off, and the division below relies on this test.
    if (!f || !end || !(s_interp_source_hz > 0)) return false;
    // One guest frame of grace after the interval: at 50 Hz that is 20,000,000 ticks.
    const uint64_t limit = end + uint64_t(double(f) / s_interp_source_hz);
    return frame_interpolation_schedule_due(&s_interp_schedule, gl_renderer_perf_ticks(), limit, deadline) != 0;
}

void interp_schedule_consume() { frame_interpolation_schedule_consume(&s_interp_schedule); }

// Blocks until the interval is over. When the schedule has no interval to begin, it returns at
// once and neither presents nor counts anything.
void interp_present_source_interval() {
    const uint64_t f = gl_renderer_perf_frequency();
    if (!frame_interpolation_schedule_begin_phase(&s_interp_schedule, gl_renderer_perf_ticks(), f, s_interp_source_hz,
                                                  s_interp_target_hz, s_interp_phase_lo, s_interp_phase_hi))
        return;
    pass_gen_promote(s_interp_schedule.phase_start, s_interp_schedule.phase_end);
    uint64_t deadline = 0;
    float alpha = 0;
    while (frame_interpolation_schedule_next(&s_interp_schedule, gl_renderer_perf_ticks(), &deadline, &alpha)) {
        // Waiting is booked as idle time; the clock for presenting starts after it, so the two
        // totals do not overlap.
        if (f && deadline) s_idle_ticks += wait_until(deadline, f);
        const uint64_t t0 = gl_renderer_perf_ticks();
        // In hold mode the pictures of render passes stand in for blends.
        if (!(s_interp_hold && pass_gen_present(deadline))) {
            // With a single capture both inputs are the same texture, so the mix gives that
            // picture at any weight. Hold mode passes weight 1 and shows the current capture
            // alone.
            const unsigned prev = s_interp_valid == 2 ? s_interp_prev : s_interp_cur;
            interp_present_pair(s_interp_tex[prev], s_interp_tex[s_interp_cur], s_interp_hold ? 1.0f : alpha,
                                s_interp_blend_mode);
        }
        pass_note_present_ticks(gl_renderer_perf_ticks() - t0);
        s_present_ticks += gl_renderer_perf_ticks() - t0;
    }
    const uint64_t end = frame_interpolation_schedule_end(&s_interp_schedule);
    // Uses up what is left after the last present, so that control returns at the interval's end
    // and not early.
    if (f && end) s_idle_ticks += wait_until(end, f);
    ++s_intervals;
    const uint64_t now = gl_renderer_perf_ticks();
    // The first interval just opens the measuring window. A window closes after at least five
    // seconds: 300 captures in 5 s print as 60.00. While the report is off it stays open and
    // grows.
    if (!s_report_tick) {
        s_report_tick = now, s_report_swaps = s_interp_swaps, s_report_captures = s_interp_captures;
    } else if (f && s_interp_diag && now - s_report_tick >= 5 * f) {
        const double secs = double(now - s_report_tick) / double(f);
        std::printf("kestrune: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                    double(s_interp_captures - s_report_captures) / secs, double(s_interp_swaps - s_report_swaps) / secs);
        std::fflush(stdout);
        s_report_tick = now, s_report_swaps = s_interp_swaps, s_report_captures = s_interp_captures;
    }
}

}  // namespace glr

extern "C" {

// A tick is one nanosecond, and the frequency below has to agree with that.
uint64_t gl_renderer_perf_ticks(void) { return uint64_t(psx_host_mono_ns()); }
uint64_t gl_renderer_perf_frequency(void) { return 1000000000ull; }

// Works out the effective rates and resets the history when they change; a change of mode alone
// keeps it. Returns printf's result, which is negative if the output failed.
int gl_renderer_set_interpolation(int enabled, double host_hz, double requested_hz, double source_hz, int mode) {
    s_interp_diag = env_set("PSX_GL_INTERP_DIAG");
    // With a 144 Hz host and a 50 Hz guest, a request of 0 gives 144, and a request of 30 is
    // raised to 50.
    double T = requested_hz > 0 ? requested_hz : host_hz;
    if (T < source_hz) T = source_hz;  // a target below the guest rate is raised to it
    // Rates outside 1 to 1000 Hz turn blending off even if it was asked for.
    const int on = enabled && source_hz >= 1.0 && source_hz <= 1000.0 && source_hz <= T && T <= 1000.0;
    if (on != s_interp_enabled || (on ? source_hz : 0) != s_interp_source_hz || (on ? T : 0) != s_interp_target_hz)
        interp_reset_history();
    s_interp_enabled = on;
    s_interp_host_hz = host_hz;
    s_interp_target_hz = on ? T : 0;
    s_interp_source_hz = on ? source_hz : 0;
    // Mode numbers other than 1 and 2 end up as the linear blend.
    s_interp_blend_mode = mode == 1;
    s_interp_hold = mode == 2;
    int n;
    if (on)
        n = std::printf("kestrune: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                        "render thread (%s; no motion vectors)\n",
                        T, source_hz,
                        mode == 2   ? "hold, in-between frames from render passes"
                        : mode == 1 ? "change-adaptive blend"
                                    : "linear blend");
    else
        n = std::printf("kestrune: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    return n;
}

// Keeps the history, so the new mode applies from the next present. The result is 1 for hold mode
// and 0 otherwise.
int gl_renderer_set_interpolation_blend(int mode) {
    s_interp_blend_mode = mode == 1;
    s_interp_hold = mode == 2;
    return mode == 2 ? 1 : 0;
}

void gl_renderer_set_interpolation_source(int source) {
    const int v = source == 1 ? 1 : 0;
    // One source captures each VBlank and the other each flip, so phases and captures from before
    // the switch do not carry over.
    if (v != s_interp_source) interp_reset_history();
    s_interp_source = v;
    if (v && s_interp_enabled)
        std::printf("kestrune: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    const int v = suspended ? 1 : 0;
    // Resets on suspending and on resuming, so a picture from before the pause is not blended with
    // one from after it.
    if (v != s_interp_suspended) interp_reset_history();
    s_interp_suspended = v;
}

int gl_renderer_interpolation_owns_cadence(void) {
    // This query can change state: it notices a session change and clears the history, even while
    // blending is disabled.
    const bool xr = xr_session_gates();
    return S().ctx && s_interp_enabled && !xr && !s_interp_suspended ? 1 : 0;
}

// Each pointer may be null when that value is not wanted. The counts run on across history resets.
void gl_renderer_interpolation_source_diag(int* source, int* vblanks_per_flip, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (source) *source = s_interp_source;
    if (vblanks_per_flip) *vblanks_per_flip = int(s_interp_flip.cadence);
    if (captures) *captures = s_interp_captures;
    if (duplicates) *duplicates = s_interp_duplicates;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (valid) *valid = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (swaps) *swaps = s_interp_swaps;
}

}  // extern "C"
