// Frame generation's tick on the render thread: at each due time of an
// armed interval it draws one generated frame (the newer real picture copied
// into a frame-generation surface, then a real frame's commands replayed
// there at placed positions), composes it into the window like a real
// present with the real present's overlays, and swaps; at the interval's
// end it shows the kept real picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_plan.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_fg_hooks.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "gpu_gl/gl_swap.h"
#include "gpu_sw/sw_renderer.h"
#include "render_thread/rt_ring.h"

// HD texture dumps pause while a generated frame replays (absent in
// programs without HD textures).
extern "C" void gpu_hd_textures_suppress_dumps(int on);

namespace glr {

namespace {

// One record serves every generated frame: fg_generated_draw fills it and hands out its address,
// so finish with fg_generated_end before drawing again.
FgDraw s_draw;

// Either all three GL objects exist on return or all are deleted and their names zeroed, so a
// failed call leaves nothing to free.
bool make_surface(int w, int h, GLuint* fbo, GLuint* tex, GLuint* rb) {
    *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (make_fbo(fbo, *tex, *rb)) return true;
    glDeleteFramebuffers(1, fbo);
    glDeleteRenderbuffers(1, rb);
    glDeleteTextures(1, tex);
    *fbo = *tex = *rb = 0;
    return false;
}

// Zero names are skipped and the names are zeroed afterwards, so freeing a surface that was never
// made, or twice, does nothing.
void free_surface(GLuint* fbo, GLuint* tex, GLuint* rb) {
    if (*fbo) glDeleteFramebuffers(1, fbo);
    if (*rb) glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    *fbo = *tex = *rb = 0;
}

// New GL storage has undefined contents, so it is cleared before anything is copied or drawn
// there.
void surface_warm(GLuint fbo) {
    clear_surface(fbo);
    glFlush();
    fg_guards_ready();
    fg_cost_cold(&g_fg.cost, 2);  // the first frames on a new surface are not representative
}

// A negative cached value means the environment has not been read. Unset or empty gives 0.02, two
// per cent of the view; text that is no number becomes 0, so any counted area exceeds it.
double unplaced_limit() {
    FgRt& f = FR();
    if (f.max_unplaced < 0) {
        const char* v = std::getenv("PSX_FG_MAX_UNPLACED");
        f.max_unplaced = v && *v ? std::strtod(v, nullptr) : 0.02;
    }
    return f.max_unplaced;
}

bool triangle_op(uint16_t op) { return (op >= 9 && op <= 12) || op == 28; }

// The share of the largest view's area that the newer frame's unsourced,
// unplaceable triangles cover after its first sourced one.
double unplaced_share(const FgCapture& N) {
    const FgCamFit& F = g_fg.fit;
    double A = 0;
    // An area holds left, top, right, bottom. A 320 by 240 view gives 76800, so the default limit
    // of 0.02 allows 1536 pixels of unplaced triangles.
    for (uint32_t v = 0; v < F.views && v < 4; ++v)
        A = std::max(A, double(F.view[v].area[2] - F.view[v].area[0]) * double(F.view[v].area[3] - F.view[v].area[1]));
    // Without a view of positive area there is nothing to divide by, and the frame passes the
    // check.
    if (A <= 0) return 0;
    double sum = 0;
    bool after = false;
    for (uint32_t i = 0; i < N.count; ++i) {
        // A negative map entry means the command has no primitive record, so it must be tested
        // before indexing.
        if (!triangle_op(N.opcode(i)) || N.srcmap[i] < 0) continue;
        const FgPrim& p = N.prims.prims[N.srcmap[i]];
        if (p.source[0] || p.source[1] || p.source[2]) {
            after = true;
            continue;
        }
        // Unsourced, but with a depth of at least 1 at all three corners, it can still be placed
        // and does not count.
        if (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) continue;
        if (!after) continue;
        const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        // Small thin pieces are ignored: 100 by 20 is skipped, while 100 by 30 counts, and so does
        // 200 by 10 because it is wider than 160.
        if (w <= 160 && h <= 120 && (w < 24 || h < 24)) continue;
        // Half the cross product of two edges, sign dropped so winding does not matter: (0,0),
        // (40,0), (0,30) adds 600. Overlapping triangles add up, so the share can exceed 1.
        sum += std::fabs(double(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) -
                         double(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0])) / 2;
    }
    return sum / A;
}

// The software rasteriser is given these settings separately, so code that writes State directly,
// as fg_state_apply does, must call this or the two disagree.
void sync_software_rasteriser() {
    const State& s = S();
    sw_set_semi_transparency(s.semi_en, s.semi_mode);
    sw_set_mask_bits(s.mask_set, s.mask_check);
    sw_set_draw_area(s.area_x1, s.area_y1, s.area_x2, s.area_y2);
    sw_set_color_modulation(s.mod_r, s.mod_g, s.mod_b, s.mod_raw);
    sw_set_texture_window(s.tex_window);
}

}  // namespace

// Coordinates are already multiplied by the scale. Scissoring would clip the blit, so it is turned
// off and stays off; both framebuffer bindings end at 0, so callers must rebind what they need.
void fg_blit2(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Surfaces are remade only when the scale or the wide width changes. Returns 0 if one cannot be
// made, and the caller then draws no generated frame.
int fg_surfaces_ensure(int wide) {
    FgRt& f = FR();
    const int sc = S().hr_scale;
    if (f.hr_S != sc) {
        free_surface(&f.hr_fbo, &f.hr_tex, &f.hr_rb);
        // Zeroed before the attempt, so after a failure the next call tries again instead of
        // taking the missing surface for a finished one.
        f.hr_S = 0;
        if (!make_surface(1024 * sc, 512 * sc, &f.hr_fbo, &f.hr_tex, &f.hr_rb)) return 0;
        f.hr_S = sc;
        surface_warm(f.hr_fbo);
    }
    if (!wide) return 1;
    const int ww = WD().w;
    if (f.w_S != sc || f.w_w != ww) {
        free_surface(&f.w_fbo, &f.w_tex, &f.w_rb);
        f.w_S = 0;
        if (ww <= 0 || !make_surface(ww * sc, 512 * sc, &f.w_fbo, &f.w_tex, &f.w_rb)) return 0;
        f.w_S = sc, f.w_w = ww;
        surface_warm(f.w_fbo);
    }
    return 1;
}

void fg_surfaces_free() {
    FgRt& f = FR();
    free_surface(&f.hr_fbo, &f.hr_tex, &f.hr_rb);
    free_surface(&f.w_fbo, &f.w_tex, &f.w_rb);
    f.hr_S = f.w_S = f.w_w = 0;
}

// The word order must match what fg_state_take stores. v[18] is not read: the wide target comes in
// as wide_cur, since replay and restore need different framebuffers.
void fg_state_apply(const int32_t v[kFgStateWords], GLuint wide_cur) {
    State& s = S();
    Wide& w = WD();
    s.semi_en = v[0], s.semi_mode = v[1], s.mask_set = v[2], s.mask_check = v[3];
    // Four five-bit fields are packed into one word: 1, 2, 3, 4 becomes 1 + 64 + 3072 + 131072 =
    // 134209. A value above 31 would spill into the next field.
    s.tex_window = uint32_t(v[4] | v[5] << 5 | v[6] << 10 | v[7] << 15);
    s.mod_r = v[8], s.mod_g = v[9], s.mod_b = v[10], s.mod_raw = v[11];
    s.area_x1 = v[12], s.area_y1 = v[13], s.area_x2 = v[14], s.area_y2 = v[15];
    s.off_x = v[16], s.off_y = v[17];
    w.cur = wide_cur, w.cur_base = v[19];
    w.view_enabled = v[20], w.view_shift = v[21], w.pad_l = v[22], w.pad_r = v[23];
    Pgxp& p = P();
    // Precise vertex data left from an earlier primitive must not reach the next one drawn. A
    // caller that wants these flags kept has to restore them after this call.
    p.pc_valid = p.pq_valid = p.pz_valid = false;
    sync_software_rasteriser();
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
}

void fg_trip(const char* reason) {
    FgRt& f = FR();
    fg_breaker_for_method();
    // Only the first letter of the reason picks the counter; a null reason counts as backed up.
    if (reason && reason[0] == 'g') ++g_fg.trips_late;
    else ++g_fg.trips_backed_up;
    const double now = double(rt_now_ns()) / 1e9;
    fg_breaker_trip(&g_fg.breaker, now, reason);
    fg_guards_ready();
    fg_ceiling_trip(&g_fg.ceiling, f.pending ? f.n : g_fg.last_n, now);
}

// On true the frame-generation surfaces stand in for the live ones, and fg_generated_end must
// follow. Every false return comes before that exchange, so there is nothing to undo then.
bool fg_generated_draw(double phase, FgDraw** out) {
    FgRt& f = FR();
    State& s = S();
    Wide& wd = WD();
    if (f.pa < 0 || f.pb < 0 || !f.l[f.pa].valid || !f.l[f.pb].valid) return false;
    // In the high-resolution-window mode the displayed picture lives in the
    // tiles, which the replay does not draw: no generated frames.
    if (s.hiw) return false;
    // Generated frames never write the CPU copy of VRAM the guest reads.
    if (cpu_authoritative()) return false;
    const FgCapture& N = f.l[f.pb];
    if (N.wide && (wd.w <= 0 || wd.w != N.wide_w)) return false;
    if (g_fg.reproject.load() && g_fg.fit.ok && g_fg.fit.views && unplaced_share(N) > unplaced_limit()) {
        ++g_fg.skip_unplaced;
        return false;
    }
    FgDraw& d = s_draw;
    d = FgDraw{};
    d.slot = -1;
    if (N.wide) {
        // The wide surface to use is the one whose base column equals the newer picture's left
        // edge; without a match no frame is drawn.
        for (int i = 0; i < 4 && d.slot < 0; ++i)
            if (wd.fbo[i] && wd.base[i] == N.disp[0]) d.slot = i;
        if (d.slot < 0) return false;
    }
    // Work still queued belongs to the live surfaces. It must land before they are copied and
    // exchanged, or it would end up in the generated picture.
    batch_flush("frame generation");
    flush_cpu_upload();
    pack_flush();
    if (!fg_surfaces_ensure(N.wide)) return false;
    d.newer = &N, d.older = &f.l[f.pa];
    d.source = f.src_older ? d.older : d.newer;
    d.other = f.src_older ? d.newer : d.older;
    // Phase runs from the other frame towards the source, so exchanging their roles flips it: 0.25
    // becomes 0.75.
    d.phase = f.src_older ? 1 - phase : phase;
    const FgCapture& Sr = *d.source;
    d.y0n = std::max(0, N.disp[1]), d.y1n = std::min(512, N.disp[1] + N.disp[3]);
    d.y0s = std::max(0, Sr.disp[1]), d.y1s = std::min(512, Sr.disp[1] + Sr.disp[3]);
    // The copy is row for row, so column, width and clipped height must agree. Only the vertical
    // position may differ, as with rows 0 to 240 and 240 to 480.
    if (Sr.disp[0] != N.disp[0] || Sr.disp[2] != N.disp[2] || d.y1s - d.y0s != d.y1n - d.y0n || d.y1n <= d.y0n)
        return false;
    // Save what drawing changes.
    fg_state_take(d.state);
    d.wide_cur = wd.cur, d.wide_cur_base = wd.cur_base;
    Pgxp& p = P();
    d.pc = p.pc_valid, d.pq = p.pq_valid, d.pz = p.pz_valid;
    d.need_clear = p.need_clear, d.used = p.used, d.last_avg = p.last_avg, d.tris = p.tris, d.clears = p.clears;
    std::memcpy(d.clear_reason, p.clear_reason, sizeof d.clear_reason);
    d.need_reason = p.need_reason;
    d.pack_dirty = s.pack_dirty, d.cpu_dirty = s.cpu_dirty, d.stencil_stale = s.stencil_stale;
    std::memcpy(d.present_dirty, s.present_dirty, sizeof d.present_dirty);
    p.pz_valid = false, p.need_clear = 0;
    // The newer picture is the base the replay draws over, unless the
    // reprojection warps it there.
    const int sc = s.hr_scale, x = N.disp[0], w = N.disp[2], rows = d.y1n - d.y0n;
    const bool candidate = g_fg.reproject.load() && !f.src_older && g_fg.fit.ok && rp_scene_copy_of(f.pb);
    // Taken before the exchange below, because copy_newer may run after it and must still read the
    // live surfaces.
    const GLuint live_hr = s.hr_fbo, live_w = d.slot >= 0 ? wd.fbo[d.slot] : 0;
    auto copy_newer = [&] {
        fg_blit2(live_hr, f.hr_fbo, x * sc, d.y0n * sc, x * sc, d.y0s * sc, w * sc, rows * sc);
        if (d.slot >= 0) fg_blit2(live_w, f.w_fbo, 0, d.y0n * sc, 0, d.y0s * sc, wd.w * sc, rows * sc);
    };
    if (!candidate) copy_newer();
    // Drawing goes into the frame-generation surfaces.
    d.hr_tex = s.hr_tex, d.hr_fbo = s.hr_fbo, d.hr_rb = s.hr_rb;
    s.hr_tex = f.hr_tex, s.hr_fbo = f.hr_fbo, s.hr_rb = f.hr_rb;
    if (d.slot >= 0) {
        d.w_tex = wd.tex[d.slot], d.w_fbo = wd.fbo[d.slot], d.w_rb = wd.rb[d.slot], d.w_as = wd.as[d.slot];
        wd.tex[d.slot] = f.w_tex, wd.fbo[d.slot] = f.w_fbo, wd.rb[d.slot] = f.w_rb, wd.as[d.slot] = sc;
        d.wide_fbo = f.w_fbo, d.wide_tex = f.w_tex;
    }
    // The copy carries colour only, so the stencil in these surfaces does not match the picture.
    s.stencil_stale = true;
    f.drawing = true;
    int reprojected = 0;
    if (candidate) {
        batch_flush("frame generation reprojection");
        reprojected = fg_reproject(d.newer, d.older, d.phase, d.slot >= 0 ? f.w_fbo : f.hr_fbo, d.slot >= 0 ? 0 : x,
                                   d.y0s, d.slot >= 0 ? wd.w : w, rows, d.slot >= 0 ? float(N.wide_off) : 0.0f, sc);
        // The reprojection declined, so the base picture it would have supplied is copied after
        // all.
        if (!reprojected) copy_newer();
    }
    d.reprojected = reprojected != 0;
    f.replay_objects_only = reprojected;
    gpu_hd_textures_suppress_dumps(1);
    fg_replay(d.other, d.source, d.phase, d.wide_fbo);
    gpu_hd_textures_suppress_dumps(0);
    f.replay_objects_only = 0;
    batch_flush("frame generation replay");
    // Where the moved picture leaves a view's edge uncovered, the real
    // picture shows.
    const FgCamFit& F = g_fg.fit;
    const GLuint live = d.slot >= 0 ? d.w_fbo : d.hr_fbo, dst = d.slot >= 0 ? f.w_fbo : f.hr_fbo;
    for (uint32_t v = 0; v < F.views && v < 4; ++v) {
        const float* r = F.view[v].area;
        const float* m = f.margin + 4 * v;
        const int xo = N.wide ? N.wide_off : 0, W = N.wide ? wd.w : N.disp[2];
        // Right and bottom are exclusive. An area of 0 to 319 gives columns 0 to 320, or 53 to 373
        // with a wide offset of 53, cut to the surface width.
        const int X0 = std::max(0, int(std::floor(r[0])) + xo), X1 = std::min(W, int(std::ceil(r[2])) + xo + 1);
        const int Y0 = std::max(d.y0s, int(r[1]) + N.disp[1]), Y1 = std::min(d.y1s, int(r[3]) + N.disp[1] + 1);
        if (X1 <= X0 || Y1 <= Y0) continue;
        // One pixel is added to the rounded margin: 2.3 gives 4. Zero or less gives no strip, and
        // a strip cannot exceed the view.
        auto strip = [](float g, int span) { return g > 0 ? std::min(int(std::ceil(g)) + 1, span) : 0; };
        const int L = strip(m[0], X1 - X0), T = strip(m[1], Y1 - Y0), R = strip(m[2], X1 - X0),
                  B = strip(m[3], Y1 - Y0);
        // Columns so far are relative to the picture, so the narrow surface needs the display's
        // left edge added. The shift turns source rows into the live picture's rows.
        const int xb = N.wide ? 0 : N.disp[0], shift = d.y0n - d.y0s;
        auto copy = [&](int cx0, int cy0, int cx1, int cy1) {
            if (cx1 > cx0 && cy1 > cy0)
                fg_blit2(live, dst, (cx0 + xb) * sc, (cy0 + shift) * sc, (cx0 + xb) * sc, cy0 * sc, (cx1 - cx0) * sc,
                         (cy1 - cy0) * sc);
        };
        if (L) copy(X0, Y0, X0 + L, Y1);
        if (R) copy(X1 - R, Y0, X1, Y1);
        if (T) copy(X0, Y0, X1, Y0 + T);
        if (B) copy(X0, Y1 - B, X1, Y1);
    }
    *out = &d;
    return true;
}

// Call between fg_generated_draw and fg_generated_end. The rows come from the source frame, where
// the replay drew, while filtering and the 4:3 choice follow the newer one.
void fg_generated_compose(FgDraw* d) {
    FgRt& f = FR();
    const State& s = S();
    const Wide& wd = WD();
    const FgCapture& Sr = *d->source;
    int W = 0, H = 0, x, y, w, h;
    present_window_size(&W, &H);
    present_fit(W, H, d->slot < 0 && d->newer->force43, &x, &y, &w, &h);
    // Skipped after a reprojection, which wrote its result straight into the wide surface.
    if (d->slot >= 0 && !d->reprojected) wide_blit_center(d->wide_fbo, Sr.disp[0]);
    glDisable(GL_SCISSOR_TEST);
    present_clear_and_bezel(W, H, x, y, w, h);
    const bool linear = d->newer->linear != 0;
    if (d->slot >= 0)
        present_picture(d->wide_tex, float(wd.w), 512.0f, 0, Sr.disp[1], wd.w, Sr.disp[3], linear, x, y, w, h,
                        s.out_scale);
    else
        present_picture(f.hr_tex, 1024.0f, 512.0f, Sr.disp[0], Sr.disp[1], Sr.disp[2], Sr.disp[3], linear, x, y, w,
                        h, s.hr_scale);
    if (postfx_wanted()) postfx_present(false, false, x, y, w, h);
}

void fg_generated_end(FgDraw* d) {
    FgRt& f = FR();
    State& s = S();
    Wide& wd = WD();
    f.drawing = false;
    s.hr_tex = d->hr_tex, s.hr_fbo = d->hr_fbo, s.hr_rb = d->hr_rb;
    if (d->slot >= 0)
        wd.tex[d->slot] = d->w_tex, wd.fbo[d->slot] = d->w_fbo, wd.rb[d->slot] = d->w_rb, wd.as[d->slot] = d->w_as;
    // This must precede the lines below: it clears the three precision flags and sets cur_base
    // from the saved words, and those lines then put back the exact values.
    fg_state_apply(d->state, d->wide_cur);
    wd.cur_base = d->wide_cur_base;
    Pgxp& p = P();
    p.pc_valid = d->pc, p.pq_valid = d->pq, p.pz_valid = d->pz;
    p.need_clear = d->need_clear, p.used = d->used, p.last_avg = d->last_avg, p.tris = d->tris, p.clears = d->clears;
    std::memcpy(p.clear_reason, d->clear_reason, sizeof d->clear_reason);
    p.need_reason = d->need_reason;
    s.pack_dirty = d->pack_dirty, s.cpu_dirty = d->cpu_dirty, s.stencil_stale = d->stencil_stale;
    std::memcpy(s.present_dirty, d->present_dirty, sizeof d->present_dirty);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns the time of the next call wanted, or 0 once the interval is over. Frame k of n is drawn
// when due; after the last one the real picture is shown.
uint64_t fg_tick(void*, uint64_t now) {
    FgRt& f = FR();
    if (!f.pending) return 0;
    const uint64_t bp = rt_backpressure_events();
    const int64_t ahead = rt_frames_ahead();
    const bool clear = g_fg.force.load() || (ahead <= 0 && bp == f.bp_seen);
    if (!clear) {
        // Two or more frames ahead, no new backpressure and a generated frame within the last half
        // second: the frame count's ceiling is lowered as well as the interval ended.
        if (bp == f.bp_seen && ahead >= 2 && f.last_gen_ns && now - f.last_gen_ns < 500000000ull) {
            ++g_fg.trips_behind;
            fg_guards_ready();
            fg_ceiling_trip(&g_fg.ceiling, f.n, double(now) / 1e9);
        }
        // Counts intervals cut short, not frames: dropping three remaining frames still adds one.
        if (f.k <= f.n) {
            if (bp == f.bp_seen) ++g_fg.end_ahead;
            else ++g_fg.end_bp;
            ++g_fg.flushed;
        }
        // Remembered so that the same backpressure events do not end the next interval too.
        f.bp_seen = bp;
        fg_present_real();
        return 0;
    }
    if (now < f.due) return f.due;
    if (f.k > f.n) {
        fg_present_real();
        return 0;
    }
    const double phase = fg_clock_phase(now - f.t0, f.step_ns, f.flip_ns);
    // Written as a negation so that a NaN phase also ends the interval.
    if (!(phase > 0)) {
        ++g_fg.flushed, ++g_fg.end_phase;
        fg_present_real();
        return 0;
    }
    rth_frame_pause();
    if (f.qok < 0) {
        // Elapsed-time queries are core from OpenGL 3.3; the answer is kept, with -1 meaning not
        // yet asked.
        f.qok = epoxy_gl_version() >= 33 ? 1 : 0;
        if (f.qok) glGenQueries(4, f.q);
    }
    // Four queries are used in turn. With four results still unread this frame goes untimed, since
    // reusing a slot would lose its result.
    const bool timed = f.qok == 1 && f.qh - f.qt <= 3;
    if (timed) glBeginQuery(GL_TIME_ELAPSED, f.q[f.qh % 4]);
    const uint64_t c0 = rt_now_ns();
    if (f.real_p) rth_load_overlay(f.real_p, f.real_bytes);
    FgDraw* d = nullptr;
    const bool drawn = fg_generated_draw(phase, &d);
    if (drawn) {
        fg_generated_compose(d);
        fg_generated_end(d);
    }
    if (timed) {
        // Ended even when nothing was drawn, because the query was begun, and before the swap so
        // that its time stays out.
        glEndQuery(GL_TIME_ELAPSED);
        f.q_cpu[f.qh % 4] = rt_now_ns() - c0;
        ++f.qh;
    }
    if (drawn) {
        f.presenting = true;
        gl_swap_with_osd();
        f.presenting = false;
        ++g_fg.generated;
        f.last_gen_ns = rt_now_ns();
    }
    rth_clear_overlay();
    rth_frame_resume();
    // Moves on even if the draw was refused, so the interval still reaches its real picture.
    ++f.k;
    f.due = fg_next_due(f.due, now, f.step_ns);
    return f.due;
}

}  // namespace glr

