// Dynamic resolution, renderer side. A step drains the pending draws, keeps
// a 1x copy of the whole VRAM surface, saves the displayed area and the
// drawing area at full detail, reallocates the surface at the new scale,
// reseeds it from the 1x copy and resamples the saved areas into it.
#include "gpu_gl/gl_dynres.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "psx_gpu.h"
#include "render_thread/rt_ring.h"

using namespace glr;

namespace glr {
// The five values of disp keep the order of the command payload after its scale: blanked flag, x,
// y, width, height. gl_dyn_exec_step unpacks them by position.
bool rth_record_dyn_step(int n, const int32_t disp[5]);
int rth_mirror_scale();
void rth_set_mirror_scale(int n);
}  // namespace glr

namespace {

// A pending value of 0 means that no step waits. dyn_after_present takes the value with an
// exchange, so a request is applied once.
std::atomic<int> s_dyn_on{0}, s_dyn_pending{0};
// The ceiling for steps, and also the armed flag: while it is 0, dyn_apply refuses. It is set only
// after dyn_resources has succeeded.
int s_alloc_scale = 0;
// -1 until timing_on has read the environment, then 0 or 1.
int s_dyn_timing = -1;
GLuint s_tl_prog = 0, s_seed_prog = 0, s_rs_prog = 0;
GLint s_tl_uHr = -1, s_tl_uS = -1, s_seed_uSrc = -1, s_seed_uS = -1, s_rs_uSrc = -1, s_rs_uOld = -1, s_rs_uNew = -1,
      s_rs_uOff = -1, s_rs_uSrcOff = -1;
// The 1x copy of VRAM, 1024 x 512. It does not depend on the scale, so it is made once and kept
// between steps.
GLuint s_tl_tex = 0, s_tl_fbo = 0;
// The display rectangle that came with a render-thread step. It counts only while gl_dyn_exec_step
// runs; outside it the flag below is false.
int32_t s_rth_disp[5];
bool s_rth_disp_valid = false;
GlDynresStats s_stats{};
std::atomic<bool> s_stats_lock{false};
GlHostLedger s_ledger{};

// Keeps one texel per block: at u_s = 4, output pixel (10, 5) reads texel (40, 20).
const char* const TL_FS = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";
// The reverse of the copy above: integer division repeats a texel over its block, so at u_s = 3
// output columns 30 to 32 read column 10.
const char* const SEED_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
)";
// Splits the pixel into its VRAM pixel b and the position r inside that block, then scales only r.
// Going from 2 to 4, r = 0, 1, 2, 3 reads sub-texels 0, 0, 1, 1; going from 4 to 2, r = 0, 1 reads
// 0, 2. The result stays below u_old, so a block does not take texels from its neighbour.
const char* const RS_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

// A spin lock held for the length of a scope. Keep the work under it to plain copies, since a
// waiting thread burns processor time.
struct StatsLock {
    StatsLock() {
        while (s_stats_lock.exchange(true, std::memory_order_acquire)) {
        }
    }
    ~StatsLock() { s_stats_lock.store(false, std::memory_order_release); }
};

uint64_t now_ns() { return rt_now_ns(); }

// Can be called again at no great cost: programs and the 1x target that exist are kept. It issues
// GL calls, so the context must be current on the calling thread.
bool dyn_resources() {
    auto build = [](GLuint* p, const char* fs) {
        if (!*p) *p = build_program(FULL_VS, fs, 0);
        return *p != 0;
    };
    if (!build(&s_tl_prog, TL_FS) || !build(&s_seed_prog, SEED_FS) || !build(&s_rs_prog, RS_FS)) return false;
    s_tl_uHr = glGetUniformLocation(s_tl_prog, "u_hr"), s_tl_uS = glGetUniformLocation(s_tl_prog, "u_s");
    s_seed_uSrc = glGetUniformLocation(s_seed_prog, "u_src"), s_seed_uS = glGetUniformLocation(s_seed_prog, "u_s");
    s_rs_uSrc = glGetUniformLocation(s_rs_prog, "u_src"), s_rs_uOld = glGetUniformLocation(s_rs_prog, "u_old");
    s_rs_uNew = glGetUniformLocation(s_rs_prog, "u_new"), s_rs_uOff = glGetUniformLocation(s_rs_prog, "u_off");
    s_rs_uSrcOff = glGetUniformLocation(s_rs_prog, "u_src_off");
    if (s_tl_fbo) return true;
    s_tl_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&s_tl_fbo, s_tl_tex, 0)) {
        // Half-made objects are dropped and the names zeroed, so that a later call starts over
        // instead of taking s_tl_fbo for a finished target.
        glDeleteTextures(1, &s_tl_tex);
        if (s_tl_fbo) glDeleteFramebuffers(1, &s_tl_fbo);
        s_tl_tex = s_tl_fbo = 0;
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s_tl_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// A full-viewport pass with a program of the step: no blending, no stencil.
void pass_state(GLuint fbo, int x, int y, int w, int h) {
    // The viewport limits where the pass writes. A scissor box, blending, stencil test or colour
    // mask left over from ordinary drawing would alter the copied texels, so each is set here.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
}

void draw_pass() {
    // The core profile needs a vertex array bound for a draw even when no attributes are read; the
    // three vertices come from the vertex shader.
    glBindVertexArray(S().empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void dyn_rescale_rect(GLuint src, int src_x, int src_y, int old_scale, GLuint dst, int x, int y, int w, int h,
                      int new_scale) {
    // x, y, w and h are in 1x VRAM pixels, src_x and src_y in texels of the source. gl_FragCoord
    // counts from the corner of the surface, not of the viewport, so the shader gets the same
    // origin to subtract: x = 320 at scale 2 gives 640 for both.
    pass_state(dst, x * new_scale, y * new_scale, w * new_scale, h * new_scale);
    glUseProgram(s_rs_prog);
    glBindTexture(GL_TEXTURE_2D, src);
    glUniform1i(s_rs_uSrc, 0);
    glUniform1i(s_rs_uOld, old_scale);
    glUniform1i(s_rs_uNew, new_scale);
    glUniform2i(s_rs_uOff, x * new_scale, y * new_scale);
    glUniform2i(s_rs_uSrcOff, src_x, src_y);
    draw_pass();
}

// In VRAM pixels at 1x, whatever the scale of the surface.
struct Rect {
    int x, y, w, h;
};

Rect clip(Rect r) {
    // Moving the left edge to 0 shortens the width by the same amount: x = -8, w = 100 becomes x =
    // 0, w = 92. A rectangle wholly outside ends with a width or height of zero or less, which the
    // caller must test.
    if (r.x < 0) r.w += r.x, r.x = 0;
    if (r.y < 0) r.h += r.y, r.y = 0;
    r.w = std::min(r.w, 1024 - r.x), r.h = std::min(r.h, 512 - r.y);
    return r;
}

bool timing_on() {
    // The variable is read on the first call only. Unset, empty or beginning with 0 means off.
    if (s_dyn_timing < 0) {
        const char* v = std::getenv("PSX_DYNRES_TIMING");
        s_dyn_timing = v && *v && *v != '0';
    }
    return s_dyn_timing == 1;
}

// The carried rectangles: the display, and the drawing area unless the
// display holds it.
int choose_rects(Rect out[2]) {
    const State& s = S();
    // Starts as blanked, so that without display information no display rectangle is carried.
    int32_t disp[5] = {1, 0, 0, 0, 0};
    // A recorded step uses the display it was recorded with, because the GPU core may have moved
    // on by the time the command runs.
    if (rt_on_render_thread()) {
        if (s_rth_disp_valid) std::copy(s_rth_disp, s_rth_disp + 5, disp);
    } else {
        GpuDisplayInfo info{};
        if (gpu_get_display_info(&info))
            disp[0] = info.blanked != 0, disp[1] = info.vram_x, disp[2] = info.vram_y, disp[3] = info.width,
            disp[4] = info.height;
    }
    int n = 0;
    const bool dvalid = !disp[0] && disp[3] && disp[4];
    if (dvalid) out[n++] = Rect{disp[1], disp[2], disp[3], disp[4]};
    const int x1 = s.area_x1, y1 = s.area_y1, x2 = s.area_x2, y2 = s.area_y2;
    // The drawing area has inclusive corners, hence the + 1: an area of 0..319 by 0..239 lies
    // inside a 320 x 240 display at the origin and is not carried twice.
    const bool inside = dvalid && x1 >= disp[1] && y1 >= disp[2] && x2 + 1 <= disp[1] + disp[3] &&
                        y2 + 1 <= disp[2] + disp[4];
    if (x2 - x1 >= 0 && y2 - y1 >= 0 && !inside) out[n++] = Rect{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const Rect r = clip(out[i]);
        if (r.w > 0 && r.h > 0) out[kept++] = r;
    }
    return kept;
}

double ms(uint64_t ns) { return double(ns) / 1e6; }

}  // namespace

namespace glr {

void dyn_context_reset() {
    // The names are forgotten without deleting them, since they belong to a context that is being
    // replaced. With the ceiling at 0, steps are refused until dynamic resolution is armed again.
    s_tl_prog = s_seed_prog = s_rs_prog = 0;
    s_tl_tex = s_tl_fbo = 0;
    s_dyn_pending = 0;
    s_alloc_scale = 0;
}

bool dyn_apply(int n) {
    // Returns true when the surface is at the clamped scale, including when nothing had to change.
    // On false the old surfaces are still in place and usable.
    State& s = S();
    auto refuse = [] {
        s_stats.refused += 1;
        return false;
    };
    if (!s_alloc_scale || !s.raster_ok || !s.ctx) return refuse();
    // Requests below 2 become 1 and larger ones stop at the ceiling: with a ceiling of 4, a
    // request for 6 gives 4.
    n = std::min(n < 2 ? 1 : n, s_alloc_scale);
    const int S0 = s.hr_scale;
    if (n == S0) return true;
    const bool timed = timing_on();
    auto finish = [&] {
        // Waiting for the GPU is paid for only when timing is asked for. Otherwise the figures
        // cover the time to issue the commands.
        if (timed) glFinish();
        return now_ns();
    };
    const uint64_t t0 = now_ns();
    // Queued draws and uploads are meant for the old surface, so they must land there before it is
    // copied; afterwards they would be missing from the copy.
    render_pass_scale_changed();
    batch_flush("dynamic resolution");
    flush_cpu_upload();
    pack_flush();
    const uint64_t t_drain = finish();
    // 1x copy: the top-left texel of each block.
    pass_state(s_tl_fbo, 0, 0, 1024, 512);
    glUseProgram(s_tl_prog);
    glBindTexture(GL_TEXTURE_2D, s.hr_tex);
    glUniform1i(s_tl_uHr, 0);
    glUniform1i(s_tl_uS, S0);
    draw_pass();
    // The carried rectangles side by side in the old scratch surface, which
    // is as large as the old VRAM surface.
    Rect rects[2];
    // The strip is 1024 VRAM pixels wide. A 640-wide display and a 320-wide area fit (960); with a
    // 512-wide area (1152) the second is left out and comes back from the 1x copy with less
    // detail.
    int nr = choose_rects(rects);
    int total = 0, kept = 0;
    for (int i = 0; i < nr; ++i)
        if (total + rects[i].w <= 1024) rects[kept++] = rects[i], total += rects[i].w;
    nr = kept;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.scratch_fbo);
    // off advances in texels of the old scale. The loop that puts the rectangles back walks the
    // same offsets, so the two must stay in step. Blits obey the scissor test, which the pass
    // above turned off.
    for (int i = 0, off = 0; i < nr; off += rects[i].w * S0, ++i) {
        const Rect& r = rects[i];
        glBlitFramebuffer(r.x * S0, r.y * S0, (r.x + r.w) * S0, (r.y + r.h) * S0, off, 0, off + r.w * S0, r.h * S0,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const uint64_t t_copy0 = finish();
    // The new surfaces; the old scratch lives until the rectangles are back.
    while (glGetError() != GL_NO_ERROR) {
    }
    const int W = 1024 * n, H = 512 * n;
    // The new surfaces are allocated while the old ones still exist. This costs memory for a
    // moment but lets a failed step keep the old picture.
    GLuint tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE), rb = 0, fbo = 0, stex = 0, sfbo = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    stex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    bool ok = glGetError() == GL_NO_ERROR && make_fbo(&fbo, tex, rb) && make_fbo(&sfbo, stex, 0);
    if (!ok) {
        for (GLuint* f : {&fbo, &sfbo})
            if (*f) glDeleteFramebuffers(1, f);
        glDeleteTextures(1, &tex);
        glDeleteTextures(1, &stex);
        glDeleteRenderbuffers(1, &rb);
        std::printf("kestrune: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", S0, n);
        return refuse();
    }
    s_stats.hr_allocs += 1;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Clears obey the scissor test and the stencil write mask; both are opened so that the whole
    // new stencil starts at 0.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Reseed: every 1x texel becomes an n x n block.
    pass_state(fbo, 0, 0, W, H);
    // The coarse picture goes in first because it covers the whole surface; the detailed
    // rectangles are then drawn over it.
    glUseProgram(s_seed_prog);
    glBindTexture(GL_TEXTURE_2D, s_tl_tex);
    glUniform1i(s_seed_uSrc, 0);
    glUniform1i(s_seed_uS, n);
    draw_pass();
    const uint64_t t_copy = finish();
    for (int i = 0, off = 0; i < nr; off += rects[i].w * S0, ++i)
        dyn_rescale_rect(s.scratch_tex, off, 0, S0, fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h, n);
    const uint64_t t_rects = finish();
    // The old scratch surface was the source of the rectangles until the loop above, so nothing
    // old may be deleted earlier.
    glDeleteFramebuffers(1, &s.hr_fbo);
    glDeleteFramebuffers(1, &s.scratch_fbo);
    glDeleteTextures(1, &s.hr_tex);
    glDeleteTextures(1, &s.scratch_tex);
    glDeleteRenderbuffers(1, &s.hr_rb);
    s.hr_tex = tex, s.hr_rb = rb, s.hr_fbo = fbo, s.scratch_tex = stex, s.scratch_fbo = sfbo;
    s.scratch_w = W, s.scratch_h = H;
    s.hr_alloc = n;
    s.out_scale = s.hr_scale = n;
    // The mask stencil and every cached picture depend on the scale.
    s.stencil_stale = true;
    // Without mask checking the rebuild is left to the stale flag, which saves the work if the
    // stencil is not needed.
    if (s.mask_check) rebuild_stencil();
    present_dirty_rect(0, 0, 1023, 511, true);
    s.last_present_path = -1;
    const uint64_t t_end = finish();
    {
        StatsLock lock;
        s_stats.steps += 1;
        s_stats.last_old = S0, s_stats.last_new = n;
        s_stats.ms_total = ms(t_end - t0), s_stats.ms_drain = ms(t_drain - t0);
        s_stats.ms_copy = ms(t_copy - t_drain), s_stats.ms_rects = ms(t_rects - t_copy);
        s_stats.ms_wide = ms(t_end - t_rects), s_stats.rects = nr;
    }
    if (timed)
        std::printf("kestrune: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, "
                    "rects back %.2f, wide %.2f)\n",
                    S0, n, ms(t_end - t0), ms(t_drain - t0), ms(t_copy0 - t_drain), ms(t_copy - t_copy0),
                    ms(t_rects - t_copy), ms(t_end - t_rects));
    return true;
}

void gl_dyn_exec_step(const int32_t* p) {
    std::copy(p + 1, p + 6, s_rth_disp);
    s_rth_disp_valid = true;
    dyn_apply(p[0]);
    s_rth_disp_valid = false;
}

void dyn_after_present() {
    // While a render thread runs and is not held, this thread does not own the context, so the
    // request stays pending.
    if (rth_on() && !rt_on_render_thread() && !rt_held()) return;
    const int n = s_dyn_pending.exchange(0);
    if (n) dyn_apply(n);
}

void dyn_note_swap(uint64_t ns) {
    if (!s_dyn_on.load(std::memory_order_relaxed)) return;
    s_ledger.swap += ns;
    s_ledger.swaps += 1;
}

}  // namespace glr

namespace {

// Hands the step to the render thread; false when the caller applies it.
bool dyn_record_step(int n) {
    // With no render thread, on that thread itself, or while it is held, the caller can use the
    // context directly and applies the step.
    if (!rth_on() || rt_on_render_thread() || rt_held()) return false;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return false;
    }
    GpuDisplayInfo info{};
    int32_t disp[5] = {1, 0, 0, 0, 0};
    if (gpu_get_display_info(&info))
        disp[0] = info.blanked != 0, disp[1] = info.vram_x, disp[2] = info.vram_y, disp[3] = info.width,
        disp[4] = info.height;
    // If the step cannot be recorded, the context is taken back first, so that the caller's
    // dyn_apply runs on the owning thread.
    if (rth_record_dyn_step(n, disp)) return true;
    gl_rth_acquire("dyn_step");
    return false;
}

bool up() { return S().raster_ok && S().ctx; }

int ceiling() { return s_alloc_scale; }

}  // namespace

extern "C" {

void gl_renderer_set_dynamic_resolution(int on) {
    gl_rth_acquire("set_dynamic_resolution");
    s_dyn_on = on != 0;
    if (!up()) return;
    State& s = S();
    if (on) {
        // Arming takes the present scale as the ceiling, so a surface at 1x has nothing to step
        // between. A ceiling that is already set is kept.
        if (!s_alloc_scale && !s.cpu_auth_dual && !s.hiw && s.hr_scale >= 2) {
            if (dyn_resources()) {
                s_alloc_scale = s.hr_scale;
                std::printf("kestrune: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, "
                            "ceiling %dx)\n",
                            s_alloc_scale, s_alloc_scale);
            } else {
                std::printf("kestrune: GL dynamic resolution unavailable (step resources failed); the scale stays "
                            "%dx\n",
                            s.hr_scale);
            }
        }
    } else if (s_alloc_scale) {
        // Switching off does not resize here: the return to the ceiling waits for the end of a
        // present.
        s_dyn_pending = s_alloc_scale;
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && up() ? s_alloc_scale : 0; }

int gl_renderer_step_internal_scale_now(int n) {
    if (!s_alloc_scale || !S().raster_ok) return 0;
    n = std::min(n, ceiling());
    if (n < 2) n = 1;
    // A recorded step reports 1 before it has run; the outcome of the allocation is not known to
    // this caller.
    if (dyn_record_step(n)) return 1;
    // A direct step replaces a request still waiting, which would otherwise undo it at the next
    // present.
    s_dyn_pending = 0;
    return dyn_apply(n) && S().hr_scale == n ? 1 : 0;
}

int gl_renderer_internal_scale_live_capable(void) { return up() && !S().cpu_auth_dual && !S().hiw ? 1 : 0; }

unsigned gl_renderer_set_internal_scale_live(unsigned scale) {
    gl_rth_acquire("set_internal_scale_live");
    State& s = S();
    // The high-resolution-window decision holds until shutdown.
    if (!up() || s.cpu_auth_dual || s.hiw) return 0;
    // 0 and 1 both mean 1x, and 50 becomes 32. gl_scale_decide may then change n to suit the
    // texture limit and the memory budget, so the returned scale can differ from the one asked
    // for.
    int n = scale < 2 ? 1 : int(std::min(scale, 32u));
    if (scale >= 2) {
        int why = 0;
        gl_scale_decide(n, s.gl_max_dim, s.vram_budget, &n, &why);
    }
    int old_ceiling = s_alloc_scale;
    if (!s_alloc_scale) {
        if (!dyn_resources()) return 0;
        old_ceiling = s.hr_scale;
    }
    // The ceiling changes before the step because dyn_apply clamps to it: going from 2 to 4 would
    // otherwise stop at 2. A failure puts the former ceiling back.
    s_alloc_scale = n;
    if (dyn_apply(n) && s.hr_scale == n) {
        s_dyn_pending = 0;
        rth_set_mirror_scale(n);
        s.req_scale = n;
        return unsigned(n);
    }
    s_alloc_scale = old_ceiling;
    return 0;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    {
        StatsLock lock;
        *out = s_stats;
    }
    // While the render thread owns the renderer state, the scale is read from its mirror instead
    // of from the state itself.
    const bool mirror = rth_on() && !rt_on_render_thread() && !rt_held();
    out->scale = up() ? (mirror ? rth_mirror_scale() : S().hr_scale) : 0;
    out->ceiling = s_dyn_on && up() ? s_alloc_scale : 0;
    out->pending = mirror ? 0 : s_dyn_pending.load();
}

void gl_renderer_host_ledger(GlHostLedger* out) {
    if (out) *out = s_ledger;
}

}  // extern "C"
