// Render-pass generations: in frame interpolation's hold mode, the pictures
// of a series of render passes (each tagged with its phase between two guest
// frames) are kept in one of three slots, promoted at the next guest frame
// flip and presented by phase instead of blends of real frames. Planning
// decides how many passes fit into the spare time of the next interval.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diag/png_writer.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_pass_gen.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_rth.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_irq.h"

namespace glr {

// This object holds the state that all the functions below share. gl_renderer_pass_plan chooses
// phases, pass_gen_begin claims a slot and captures image 0, and pass_gen_end adds one image per
// rendered phase. On a guest flip, pass_gen_on_flip leaves a slot index in g.promote, which
// pass_gen_promote consumes to make that slot g.cur. pass_gen_present then maps a deadline onto
// the phases of g.cur. Measured pass and present costs flow back into the next plan.
PassGenerations pass_generations;

namespace {

constexpr int kSlots = kPassSlots, kImages = kPassImages;
using Generation = PassGeneration;
PassGenerations& g = pass_generations;

// Images allowed per slot under a 2^28 byte budget, at 12 bytes per pixel. For 1920x1080 one image
// counts as 24,883,200 bytes, so the quotient is 10, still limited by kImages. Very large pictures
// can give 0. An empty size returns early to avoid dividing by zero.
int cap(int w, int h) {
    const int64_t bytes = int64_t(w) * h * 12;
    if (bytes <= 0) return kImages;
    return int(std::min<int64_t>(kImages, (int64_t(1) << 28) / bytes));
}

// Makes the slot hold count images of w x h.
bool reserve(int s, int count, int w, int h) {
    if (count > kImages || count > cap(w, h)) return false;
    // Textures have a fixed size, so a new size drops the slot's whole set; a matching size reuses
    // what is already there.
    if (g.alloc_w[s] != w || g.alloc_h[s] != h) {
        if (g.alloc_n[s]) glDeleteTextures(g.alloc_n[s], g.tex[s]);
        std::memset(g.tex[s], 0, sizeof g.tex[s]);
        g.alloc_n[s] = 0, g.alloc_w[s] = w, g.alloc_h[s] = h;
    }
    while (g.alloc_n[s] < count) {
        const GLuint t = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!t) return false;
        // The count grows only after a texture exists, so a failure halfway leaves the slot
        // consistent and a later call continues from there.
        g.tex[s][g.alloc_n[s]++] = t;
    }
    return true;
}

// The native-wide surface that mirrors display column x, without making one.
GLuint wide_surface_of(int x) {
    const Wide& wd = WD();
    if (wd.w <= 0) return 0;
    for (int i = 0; i < 4; ++i)
        if (wd.fbo[i] && wd.base[i] == x) return wd.fbo[i];
    // With 0, pass_gen_begin falls back to the 4:3 surface and capture_into leaves the texture
    // untouched.
    return 0;
}

// The slot's capture rectangle of the internal-scale surface into a texture;
// a wide slot takes the whole width of its native-wide surface.
void capture_into(GLuint tex, const Generation& gen) {
    const State& s = S();
    const int sc = s.hr_scale;
    batch_flush("generation capture");
    if (gen.path == 1) {
        const GLuint fbo = wide_surface_of(gen.cap_x);
        if (!fbo) return;
        // With the fast wide path the 4:3 centre is only copied in at present
        // time: bring it up to date first.
        wide_blit_center(fbo, gen.cap_x);
        const int os = s.out_scale;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Copies into existing storage, so reserve must have run with the same size. This branch
        // scales by out_scale and starts at column 0, while the other scales by hr_scale and
        // starts at cap_x.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, gen.cap_y * os, WD().w * os, gen.cap_h * os);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gen.cap_x * sc, gen.cap_y * sc, gen.cap_w * sc, gen.cap_h * sc);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Every image of a promoted generation as a PNG below the armed folder.
void dump_generation(int slot) {
    const Generation& gen = g.slot[slot];
    const size_t row = size_t(gen.img_w) * 3;
    uint8_t* rgb = new (std::nothrow) uint8_t[row * size_t(gen.img_h)];
    if (!rgb) return;  // stays armed
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    // RGB rows are packed tightly: at width 321 a row is 963 bytes, and an alignment of 4 would
    // pad it to 964 and write past the buffer. The caller's alignment is put back at the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < gen.count; ++i) {
        glBindTexture(GL_TEXTURE_2D, g.tex[slot][i]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        char path[512];
        const int n = std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", g.dump_dir,
                                    (unsigned long long)g.dump_gen, unsigned(i), gen.phase[i]);
        // A path that was cut short is skipped rather than written under a wrong name.
        if (n > 0 && size_t(n) < sizeof path) png_write_rgb_below(path, rgb, gen.img_w, gen.img_h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    delete[] rgb;
    ++g.dump_gen;
    // Counts generations, not images.
    --g.dump_left;
}

}  // namespace

void pass_gen_clear() {
    // Only the flags are cleared; the textures stay allocated for reuse by reserve.
    for (Generation& s : g.slot) s.valid = s.shown = 0;
    g.promote = -1;
}

void pass_gen_context_lost() {
    // The texture names died with the context, so they are forgotten without glDeleteTextures.
    // Zero counts make reserve create new ones.
    std::memset(g.tex, 0, sizeof g.tex);
    std::memset(g.alloc_n, 0, sizeof g.alloc_n);
    std::memset(g.alloc_w, 0, sizeof g.alloc_w);
    std::memset(g.alloc_h, 0, sizeof g.alloc_h);
    pass_gen_clear();
}

// Returns nullptr on success, otherwise a short reason for refusing the pass. A new generation
// takes a slot and captures the picture as it stands now as image 0.
const char* pass_gen_begin(int new_generation, int span, int x, int y, int w, int h, uint64_t allocs) {
    const InterpView iv = interp_view();
    const int sc = S().hr_scale;
    g.allocs_begin = allocs;
    // A further pass of the same generation captures nothing here; it only checks that the slot
    // being written is still valid, not yet shown and of the same rectangle.
    if (!new_generation) {
        const Generation& gen = g.slot[g.write];
        if (!gen.valid || gen.shown || gen.pass_x != x || gen.pass_y != y || gen.pass_w != w || gen.pass_h != h)
            return "generation_state";
        return nullptr;
    }
    uint64_t stamps[kSlots];
    uint32_t mask = 0;
    for (int i = 0; i < kSlots; ++i) stamps[i] = g.slot[i].order, mask |= g.slot[i].valid ? 1u << i : 0;
    const int slot = render_pass_generation_write(g.cur, mask, stamps, kSlots);
    if (slot < 0) return "generation_reserve";
    g.write = slot;
    // The displayed picture is the native-wide one: capture its surface.
    const bool wide = iv.path == 1 && wide_surface_of(x) != 0;
    const int os = S().out_scale;
    const int cw = wide ? WD().w * os : w * sc, ch = wide ? h * os : h * sc;
    // pass_gen_present refuses images whose size differs from the view, so a mismatch is turned
    // down before any work is spent on it.
    if (cw != iv.w || ch != iv.h) return "capture_size";
    if (!reserve(slot, 1, cw, ch)) return "generation_reserve";
    Generation& gen = g.slot[slot];
    gen = Generation{};
    gen.order = ++g.order;
    gen.cycle = psx_cycle_count;
    gen.cap_x = gen.pass_x = x, gen.cap_y = gen.pass_y = y, gen.cap_w = gen.pass_w = w, gen.cap_h = gen.pass_h = h;
    gen.img_w = cw, gen.img_h = ch;
    gen.path = wide ? 1 : 0;
    // A span of at least 1 keeps the expiry limit and the presentation length from becoming zero.
    gen.span = std::max(span, 1);
    gen.flip_shown = g.flip_shown;
    capture_into(g.tex[slot][0], gen);
    gen.count = 1;
    gen.valid = 1;
    return nullptr;
}

// Adds the picture just rendered at its phase. Phase 0 is refused because image 0 already stands
// for the start of the interval.
void pass_gen_end(unsigned phase) {
    Generation& gen = g.slot[g.write];
    if (!phase || !gen.valid || gen.shown || gen.count >= kImages || gen.count >= cap(gen.img_w, gen.img_h)) return;
    if (!reserve(g.write, gen.count + 1, gen.img_w, gen.img_h)) return;
    GLuint* tex = g.tex[g.write];
    // reserve has made one texture more than there are images, so index count is spare. Below,
    // only texture names move, never pixels, and each name stays in the array exactly once.
    const GLuint fresh = tex[gen.count];
    capture_into(fresh, gen);
    // Images 1.. whose phase is later move up; equal phases keep their order.
    int i = gen.count;
    // With phases 0, 100, 300 and a new 200, the 300 moves to index 3, the 100 stops the loop and
    // the new image lands at index 2. The bound i > 1 keeps image 0 in place.
    while (i > 1 && gen.phase[i - 1] > phase) {
        tex[i] = tex[i - 1];
        gen.phase[i] = gen.phase[i - 1];
        --i;
    }
    tex[i] = fresh;
    gen.phase[i] = phase;
    ++gen.count;
}

void pass_gen_on_flip(int path, int w, int h, int display_x, int display_y) {
    uint64_t orders[kSlots];
    uint32_t candidates = 0;
    for (int i = 0; i < kSlots; ++i) {
        Generation& s = g.slot[i];
        orders[i] = s.order;
        if (!s.valid || s.shown) continue;
        // Older than four spans of guest time, or from before a state load.
        if (psx_cycle_count < s.cycle || psx_cycle_count - s.cycle > uint64_t(4) * s.span * g_psx_vblank_cycles) {
            s.valid = 0;
            ++g.expired;
            continue;
        }
        // A generation drawn over the picture being shown belongs to the
        // frame that flips away from it.
        if (render_pass_gen_flip_matches(s.flip_shown, uint32_t(s.cap_x), uint32_t(s.cap_y), uint32_t(s.path),
                                         uint32_t(s.img_w), uint32_t(s.img_h), uint32_t(display_x),
                                         uint32_t(display_y), uint32_t(path), uint32_t(w), uint32_t(h)))
            candidates |= 1u << i;
    }
    // Generations are made in the order of the frames they precede.
    g.promote = render_pass_generation_oldest(candidates, orders, kSlots);
    // Without a match the current generation is retired at once. With one, it stays until
    // pass_gen_promote replaces it.
    if (g.promote < 0) {
        Generation& cur = g.slot[g.cur];
        if (cur.valid) ++g.unmatched;
        cur.valid = cur.shown = 0;
    }
}

void pass_gen_promote(double interval_start, double interval_end) {
    if (g.promote < 0) return;
    if (g.promote != g.cur) g.slot[g.cur].valid = g.slot[g.cur].shown = 0;
    g.cur = g.promote;
    g.promote = -1;
    Generation& gen = g.slot[g.cur];
    gen.shown = 1;
    gen.start_tick = interval_start;
    // An interval of 1000 ticks and a span of 2 give 2000 ticks over which the phases are spread.
    gen.span_ticks = gen.span * (interval_end - interval_start);
    // Image 0 is the frame the generation follows: the one now shown.
    if (!gen.flip_shown) capture_into(g.tex[g.cur][0], gen);
    ++g.promotions;
    if (g.dump_left > 0) dump_generation(g.cur);
}

void pass_gen_count_early() { ++g.early; }

// Returns 1 if a picture was presented and 0 if not. A path or size mismatch leaves the generation
// valid, whereas a failed phase selection expires it.
int pass_gen_present(uint64_t deadline) {
    Generation& gen = g.slot[g.cur];
    const InterpView iv = interp_view();
    if (!gen.valid || !gen.shown || !(gen.span_ticks > 0) || gen.path != iv.path || gen.img_w != iv.w ||
        gen.img_h != iv.h)
        return 0;
    // Position within the span: start 1000, length 2000 and deadline 2000 give 0.5.
    const double t = (double(deadline) - gen.start_tick) / gen.span_ticks;
    uint32_t lo = 0, hi = 0;
    float alpha = 0;
    if (!render_pass_gen_select_mode(gen.phase, uint32_t(gen.count), t, iv.hold, &lo, &hi, &alpha)) {
        gen.valid = 0;
        ++g.expired;
        return 0;
    }
    if (!interp_present_pair(g.tex[g.cur][lo], g.tex[g.cur][hi], alpha, iv.blend_mode)) return 0;
    ++g.presents;
    if (lo != hi) ++g.blends;
    // Late means more than 1/64 of the span past its end.
    if (t > 1.015625) ++g.late;
    return 1;
}

void pass_note_present_ticks(uint64_t ticks) { g.present_cost_ema = render_pass_ema(g.present_cost_ema, double(ticks)); }

}  // namespace glr

using namespace glr;

extern "C" {

unsigned gl_renderer_pass_plan(unsigned span, unsigned lead, uint32_t* phases, unsigned max, unsigned* candidates) {
    gl_rth_acquire("pass_plan");
    if (candidates) *candidates = 0;
    uint64_t idle = 0, present = 0, intervals = 0;
    interp_take_ticks(&idle, &present, &intervals);
    const uint64_t pass = g.pass_ticks;
    // Reset before the early returns, so a plan sees only the pass time noted since the previous
    // call.
    g.pass_ticks = 0;
    const InterpView iv = interp_view();
    if (!max || !phases || !gl_renderer_pass_ready() || !intervals || !(iv.present_interval > 0) || !(iv.anchor > 0))
        return 0;
    // A negative value means not read yet. Only a whole number from 5 to 100 is accepted: "50"
    // gives 50, while "50%" leaves a trailing character and gives 80.
    if (g.budget_pct < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_BUDGET");
        char* end = nullptr;
        const long n = v ? std::strtol(v, &end, 10) : 0;
        g.budget_pct = v && end != v && !*end && n >= 5 && n <= 100 ? int(n) : 80;
    }
    const int n = cap(iv.w, iv.h);
    // Image 0 takes one place, so at least two are needed for a single phase; this also keeps n -
    // 1 below positive.
    if (n < 2) return 0;
    // L is the length of one source frame in ticks: 1,000,000 ticks per second at 50 Hz give
    // 20,000. A lead of 1 and a span of 2 then plan a window of 40,000 ticks starting 20,000 after
    // the anchor.
    const double F = double(gl_renderer_perf_frequency()), L = F / iv.source_hz;
    RenderPassPlanInput in{};
    in.grid_origin = iv.next_present;
    in.grid_step = iv.present_interval;
    in.window_start = iv.anchor + lead * L;
    in.window_length = span * L;
    // Costs measured at another picture size say nothing about this one, so the estimate is then
    // 0.
    const bool sized = g.cost_w == iv.w && g.cost_h == iv.h;
    in.cost = sized ? render_pass_cost_estimate(&g.cost) : 0;
    in.budget = render_pass_budget(double(pass), double(idle) + double(present) - 2 * g.present_cost_ema,
                                   in.window_length, g.budget_pct / 100.0);
    in.max_phases = std::min<unsigned>(max, unsigned(n - 1));
    unsigned wanted = 0;
    unsigned planned = render_pass_plan_phases(&in, phases, &wanted);
    // When the cost model asks for it, the plan is made again at cost 0 and overwrites phases;
    // wanted keeps the first result.
    if (wanted && sized && render_pass_cost_note_plan(&g.cost)) {
        ++g.rewarms;
        in.cost = 0;
        planned = render_pass_plan_phases(&in, phases, nullptr);
    }
    if (candidates) *candidates = wanted;
    RenderPassPlanDiag& d = g.plan_diag;
    ++d.plans;
    d.frame = s_frame_count;
    if (wanted && !planned && !(in.budget > 0)) ++d.starved;
    const double ms = 1000.0 / F;
    d.idle_ms = double(idle) * ms, d.present_ms = double(present) * ms, d.pass_ms = double(pass) * ms;
    d.present_cost2_ms = 2 * g.present_cost_ema * ms;
    d.available_ms = (double(idle) + double(present)) * ms;
    d.window_ms = in.window_length * ms, d.cost_ms = in.cost * ms, d.budget_ms = in.budget * ms;
    d.candidates = wanted, d.planned = planned;
    return planned;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    const InterpView iv = interp_view();
    // The model is tied to one picture size and starts afresh when that changes.
    if (g.cost_w != iv.w || g.cost_h != iv.h) g.cost = RenderPassCostModel{}, g.cost_w = iv.w, g.cost_h = iv.h;
    // The last argument tells the model whether the allocation counter moved since pass_gen_begin.
    render_pass_cost_add(&g.cost, double(ticks), gl_renderer_pass_allocs() != g.allocs_begin);
    g.pass_ticks += ticks;
}

int gl_renderer_pass_dump_arm(const char* dir, int count) {
    // Bad arguments disarm the dump and return 0.
    if (!dir || !dir[0] || count < 1) return g.dump_left = 0;
    std::snprintf(g.dump_dir, sizeof g.dump_dir, "%s", dir);
    return g.dump_left = count;
}

// pass_gen_begin copies the flag into the generation, so a change affects only those begun later.
int gl_renderer_pass_set_flip_shown(int on) { return g.flip_shown = on ? 1 : 0; }

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out) {
    if (out) *out = g.plan_diag;
}

void gl_renderer_pass_diag(RenderPassGenDiag* out) {
    if (!out) return;
    const Generation& cur = g.slot[g.cur];
    const double est = render_pass_cost_estimate(&g.cost);
    *out = RenderPassGenDiag{g.promotions, g.presents, g.blends, g.expired, g.unmatched, g.early,
                             uint64_t(est * 1e6 / double(gl_renderer_perf_frequency())),
                             uint64_t(cur.valid && cur.shown ? cur.count : 0), g.late, g.rewarms};
}

uint64_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    uint64_t n = 0, b = 0;
    // Counts every allocated texture, even in slots that are not valid, at 4 bytes per pixel: five
    // of 1920x1080 make 41,472,000 bytes.
    for (int s = 0; s < kSlots; ++s) n += uint64_t(g.alloc_n[s]), b += uint64_t(g.alloc_n[s]) * g.alloc_w[s] * g.alloc_h[s] * 4;
    if (bytes) *bytes = b;
    return n;
}

}  // extern "C"
