// The draw queue: batches meant for the high-resolution tiles and the
// native-wide surfaces are recorded with their drawing state and replayed
// target by target, so that a batch flush does not switch framebuffers for
// every batch. And the mask-bit stencils of the wide surfaces: where a draw
// may have left stencil bit 0 disagreeing with the colour alpha, a dirty
// rectangle per surface says what to rebuild before mask checking.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu_gl/gl_debug.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"

namespace glr {

namespace {

// Draws are copied into three growing arrays: entries, floats and span records, an entry holding
// offsets into the other two. hiw_enqueue appends an entry and returns it for completion,
// hiw_wide_set fills in the wide target's part, and hiw_flush_queue replays and empties the queue.
// The wst_ functions widen or rebuild one half-open dirty rectangle per wide surface, kept in
// WD(). wide_stencil_ready joins the two halves: it drains the queue before rebuilding, since
// stencils derive from alpha that queued draws have not written yet.
HqEntry* s_hq = nullptr;
int s_hq_n = 0, s_hq_cap = 0;
float* s_hq_v = nullptr;
int64_t s_hq_vn = 0, s_hq_vcap = 0;
SpanVertex* s_hq_s = nullptr;
int64_t s_hq_sn = 0, s_hq_scap = 0;
uint64_t s_hq_cmds = 0, s_hq_flushes = 0;

// Doubles the capacity until need fits: 256 with a need of 300 becomes 512. first must be positive
// or the loop would not end, and T trivially copyable because realloc moves raw bytes.
template <typename T>
bool grow(T*& p, int64_t& cap, int64_t need, int64_t first) {
    if (need <= cap) return true;
    int64_t n = cap ? cap : first;
    while (n < need) n *= 2;
    // Held in q first: when realloc fails the old block stays valid, so p and cap still describe
    // the queued data.
    T* q = static_cast<T*>(std::realloc(p, size_t(n) * sizeof(T)));
    if (!q) return false;
    p = q, cap = n;
    return true;
}

bool env_full_stencil() {
    static const bool on = [] {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        return v && v[0] == '1';
    }();
    return on;
}

bool wst_empty(const Wide& w, int i) { return w.wst_x0[i] >= w.wst_x1[i] || w.wst_y0[i] >= w.wst_y1[i]; }

void wst_union(int slot, int x0, int y0, int x1, int y1) {
    Wide& w = WD();
    // An empty slot takes the rectangle as it is; merging with its zeros would stretch the result
    // to the origin.
    if (wst_empty(w, slot)) {
        w.wst_x0[slot] = x0, w.wst_y0[slot] = y0, w.wst_x1[slot] = x1, w.wst_y1[slot] = y1;
        return;
    }
    w.wst_x0[slot] = std::min(w.wst_x0[slot], x0), w.wst_y0[slot] = std::min(w.wst_y0[slot], y0);
    w.wst_x1[slot] = std::max(w.wst_x1[slot], x1), w.wst_y1[slot] = std::max(w.wst_y1[slot], y1);
}

void wst_clear(int slot) {
    Wide& w = WD();
    w.wst_x0[slot] = w.wst_y0[slot] = w.wst_x1[slot] = w.wst_y1[slot] = 0;
}

// Takes half-open 1x coordinates. Empty or reversed ranges are skipped, which wst_rebuild relies
// on when a margin has no dirty columns.
void wst_piece(int slot, int c0, int r0, int c1, int r1) {
    Wide& w = WD();
    const int s = S().out_scale;
    if (c1 <= c0 || r1 <= r0) return;
    rebuild_target_stencil_tiled(w.fbo[slot], w.w * s, 512 * s, c0 * s, r0 * s, (c1 - c0) * s, (r1 - r0) * s);
    ++w.wst_rebuilds;
    w.wst_px += uint64_t(c1 - c0) * uint64_t(r1 - r0);
}

// Uniforms of both primitive programs for a target.
void both_programs(float shift, float xoff, float xhalf) {
    const State& s = S();
    for (GLuint p : {s.geo_prog, s.tex_prog}) {
        const PrimUniforms& u = p == s.geo_prog ? s.geo_u : s.tex_u;
        glUseProgram(p);
        glUniform1f(u.shift, shift);
        glUniform1f(u.xoff, xoff);
        glUniform1f(u.xhalf, xhalf);
        glUniform1i(u.dither, s.dither_mode);
        glUniform1i(u.accurate, s.accurate_blend);
    }
    glUseProgram(s.tex_prog);
    glUniform1i(s.uVram, 0);
    glUniform1i(s.uPalette, 1);
    glUniform1i(s.uHdTexture, 2);
    glUniform1i(s.uAniso, s.tex_aniso);
}

// Replays one entry on the bound target; last_kind avoids rebinding the
// program between entries of one kind.
void replay(const HqEntry& e, int* last_kind, bool wide) {
    const State& s = S();
    const bool tex = e.kind == 1;
    if (*last_kind != e.kind) {
        glUseProgram(tex ? s.tex_prog : s.geo_prog);
        glBindVertexArray(tex ? s.tex_vao : s.geo_vao);
        *last_kind = e.kind;
    }
    const PrimUniforms& u = tex ? s.tex_u : s.geo_u;
    // Uniforms go to the program in use, so these follow the bind above. Tile replays rely on the
    // xscale of 1 and xcenter of 0 that hiw_flush_queue restores.
    if (wide) {
        glUniform1f(u.xoff, e.xoff);
        glUniform1f(u.xscale, e.xscale);
        glUniform1f(u.xcenter, e.xcenter);
    }
    const SpanVertex* span = s_hq_s + e.soff;
    if (tex) {
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, e.hd_tex);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, e.palette_tex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, e.vram_tex);
        glUniform1i(s.uMaskset, e.p.mask_set);
        // voff counts floats, not records. The cast holds only for entries queued with 27 floats
        // per vertex, the size of TexVertex; the untextured branch needs 6.
        draw_tex_records(reinterpret_cast<const TexVertex*>(s_hq_v + e.voff), span, e.count, e.p);
    } else {
        draw_flat_records(reinterpret_cast<const GeoVertex*>(s_hq_v + e.voff), span, e.count, e.p);
    }
}

}  // namespace

void hq_reset() {
    std::free(s_hq), std::free(s_hq_v), std::free(s_hq_s);
    s_hq = nullptr, s_hq_v = nullptr, s_hq_s = nullptr;
    s_hq_n = s_hq_cap = 0;
    s_hq_vn = s_hq_vcap = s_hq_sn = s_hq_scap = 0;
}

bool wide_queue_on() {
    static const bool on = [] {
        const char* v = std::getenv("PSX_GL_WIDE_QUEUE");
        return !v || v[0] != '0';
    }();
    return on;
}

// Copies vertices and spans, so the caller's arrays need not outlive the call. The returned entry
// lies in a realloc'ed array: finish filling it before the next call. Null means nothing was
// queued, because count was not positive or memory ran out; the counts change only after all three
// arrays have room.
HqEntry* hiw_enqueue(int kind, const float* v, const SpanVertex* span, int count, int fpv) {
    if (count <= 0) return nullptr;
    if (s_hq_n == s_hq_cap) {
        int64_t cap = s_hq_cap;
        if (!grow(s_hq, cap, int64_t(s_hq_n) + 1, 256)) return nullptr;
        s_hq_cap = int(cap);
    }
    const int64_t need = s_hq_vn + int64_t(count) * fpv;
    if (!grow(s_hq_v, s_hq_vcap, need, 65536)) return nullptr;
    if (!grow(s_hq_s, s_hq_scap, s_hq_sn + count, 4096)) return nullptr;
    const State& s = S();
    HqEntry& e = s_hq[s_hq_n++];
    // The slot may still hold an entry from before the last flush. Clearing sets wide to 0, so no
    // wide surface is drawn until hiw_wide_set runs.
    e = HqEntry{};
    e.kind = uint8_t(kind);
    e.tiles = 1;
    e.voff = s_hq_vn, e.soff = s_hq_sn, e.count = count;
    std::memcpy(s_hq_v + s_hq_vn, v, size_t(count) * size_t(fpv) * sizeof(float));
    std::memcpy(s_hq_s + s_hq_sn, span, size_t(count) * sizeof(SpanVertex));
    s_hq_vn = need, s_hq_sn += count;
    e.p.mask_check = s.mask_check;
    e.area_x1 = s.area_x1, e.area_y1 = s.area_y1, e.area_x2 = s.area_x2, e.area_y2 = s.area_y2;
    e.xscale = 1.0f;
    ++s_hq_cmds;
    return &e;
}

void hiw_wide_set(HqEntry* e, int gate) {
    const Wide& w = WD();
    const State& s = S();
    e->wide = w.cur;
    // Maps VRAM x to a surface column: with off 53, no view shift and cur_base 320, xoff is -267
    // and VRAM column 320 lands on 53.
    e->xoff = float(w.off + w.view_shift - w.cur_base);
    bd_stretch(gate, &e->xscale, &e->xcenter);
    int top = std::max(e->area_y1, 0), bottom = e->area_y2, pt = 0, pb = 0;
    if (s.hiw) {
        e->wsx = 0, e->wsw = w.w;
    } else {
        e->wsx = w.pad_l, e->wsw = std::max(0, w.w - w.pad_l - w.pad_r);
        if (pass_rows(&pt, &pb)) top = std::max(top, pt), bottom = std::min(bottom, pb);
    }
    // bottom is inclusive and cut at row 511: rows 16 to 239 give 224, rows 16 to 600 give 496.
    // Limits that cross give a negative height, raised to 0 because glScissor rejects negative
    // sizes.
    const int h = bottom + 1 <= 512 ? bottom - top + 1 : 512 - top;
    e->wsy = top, e->wsh = std::max(0, h);
}

// An empty queue returns before touching GL. Otherwise framebuffer 0 and no program or vertex
// array are left bound, so later draws must bind their own.
void hiw_flush_queue() {
    if (s_hq_n == 0) return;
    ++s_hq_flushes;
    const State& s = S();
    const int sc = s.out_scale;
    int last_kind = 0;
    if (hiw_tiles()) {
        const Hiw& hw = HW();
        // Each tile walks the queue in order, so overlapping draws keep their sequence. This pass
        // must precede the wide one, which leaves its last stretch in the uniforms.
        for (int i = 0; i < hw.n; ++i) {
            const HiwTile& t = hw.t[i];
            bool bound = false;
            for (int k = 0; k < s_hq_n; ++k) {
                const HqEntry& e = s_hq[k];
                if (!e.tiles) continue;
                // Tile ends are exclusive and area ends inclusive, hence the + 1: tile 320 to 640
                // with area 300 to 400 gives c0 320 and c1 401, a scissor 81 columns wide at 1x.
                const int c0 = std::max(t.x0, e.area_x1), c1 = std::min(e.area_x2 + 1, t.x1);
                const int r0 = std::max(e.area_y1, 0), r1 = std::min(e.area_y2, 511);
                if (c0 >= c1 || r0 > r1) continue;
                if (!bound) {
                    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
                    glViewport(0, 0, (t.x1 - t.x0) * sc, 512 * sc);
                    glEnable(GL_SCISSOR_TEST);
                    both_programs(0.5f / float(sc) - 1.0f / 64.0f, float(-t.x0), float(t.x1 - t.x0) * 0.5f);
                    // both_programs changed the program in use. Kinds are 1 and 2, so 0 matches
                    // neither and makes the next replay bind again.
                    last_kind = 0;
                    bound = true;
                }
                glScissor((c0 - t.x0) * sc, r0 * sc, (c1 - c0) * sc, (r1 - r0 + 1) * sc);
                replay(e, &last_kind, false);
            }
        }
    }
    // The wide entries, rebinding only when the target changes.
    GLuint target = 0;
    bool any = false;
    for (int k = 0; k < s_hq_n; ++k) {
        const HqEntry& e = s_hq[k];
        if (!e.wide) continue;
        if (e.wide != target) {
            target = e.wide;
            if (s.ws_ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, target);
            glViewport(0, 0, WD().w * sc, 512 * sc);
            glEnable(GL_SCISSOR_TEST);
            both_programs(0.5f / float(sc) - 1.0f / 64.0f, 0.0f, float(WD().w) * 0.5f);
            last_kind = 0;
        }
        glScissor(e.wsx * sc, e.wsy * sc, e.wsw * sc, e.wsh * sc);
        if (s.ws_ablate != 2) replay(e, &last_kind, true);
        any = true;
    }
    (void)any;
    // Uniform values persist in a program. Without this reset, later draws outside the queue would
    // inherit the last entry's offset, stretch and scale.
    const float shift_hr = 0.5f / float(s.hr_scale) - 1.0f / 64.0f;
    for (GLuint p : {s.geo_prog, s.tex_prog}) {
        const PrimUniforms& u = p == s.geo_prog ? s.geo_u : s.tex_u;
        glUseProgram(p);
        glUniform1f(u.xscale, 1.0f);
        glUniform1f(u.xcenter, 0.0f);
        glUniform1f(u.shift, shift_hr);
        glUniform1f(u.xoff, 0.0f);
        glUniform1f(u.xhalf, 512.0f);
    }
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hq_n = 0, s_hq_vn = 0, s_hq_sn = 0;
}

// Adds the vertices' bounding box after stretch and offset; stride counts floats, with x and y
// first. The drawing area is not applied, so the box may exceed the pixels touched, which only
// costs rebuild work.
void wst_note_draw(GLuint fbo, const float* v, int count, int stride, float xoff, float xscale, float xcenter,
                   int mask_check) {
    const Wide& w = WD();
    const int slot = wide_slot_of(fbo);
    if (!fbo || count < 1 || mask_check || slot < 0) return;
    float x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
    for (int i = 1; i < count; ++i) {
        const float* p = v + size_t(i) * size_t(stride);
        x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    if (xscale != 1.0f) {
        const auto map = [&](float x) {
            // A negative scale stretches only the edges. With width 400, xscale -2 and xcenter
            // 160, columns 60 to 260 stay put and x 50 moves to 60 - 10 * 2 = 40.
            if (xscale < 0.0f) {
                const float s = -xscale, half = float(w.w) * 0.5f / s, l = xcenter - half, r = xcenter + half;
                if (x < l) return l + (x - l) * s;
                if (x > r) return r + (x - r) * s;
                return x;
            }
            return (x - xcenter) * xscale + xcenter;
        };
        const float a = map(x0), b = map(x1);
        x0 = std::min(a, b), x1 = std::max(a, b);
    }
    const int fy0 = int(std::floor(y0)), cy1 = int(std::ceil(y1));
    // Pads by two pixels per side, with r1 exclusive: y from 10.5 to 20.2 gives rows 8 to 24. The
    // comparisons clamp to 0 and 512.
    const int r0 = fy0 < 3 ? 0 : fy0 - 2, r1 = cy1 >= 509 ? 512 : cy1 + 3;
    const int fx0 = int(std::floor(xoff + x0)), cx1 = int(std::ceil(xoff + x1));
    const int c0 = fx0 < 3 ? 0 : fx0 - 2, c1 = std::min(cx1 + 3, w.w);
    if (c1 <= c0 || r1 <= r0) return;
    wst_union(slot, c0, r0, c1, r1);
}

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    if (slot < 0 || slot > 3) return;
    x0 = std::max(x0, 0), x1 = std::min(x1, WD().w), y0 = std::max(y0, 0), y1 = std::min(y1, 512);
    if (x1 <= x0 || y1 <= y0) return;
    wst_union(slot, x0, y0, x1, y1);
}

void wst_rebuild(int slot, int allow_defer) {
    Wide& w = WD();
    if (slot < 0 || slot > 3 || !w.fbo[slot] || wst_empty(w, slot)) return;
    const int x0 = w.wst_x0[slot], y0 = w.wst_y0[slot], x1 = w.wst_x1[slot], y1 = w.wst_y1[slot];
    // With width 426 and off 53 the centre is 53 to 373. Dirty columns 40 to 200 then rebuild 40
    // to 53 now, skip the right margin and leave 53 to 200 pending, rows unchanged.
    const int cl = w.off, cr = w.w - w.off;
    if (allow_defer && cr > cl && w.off > 0) {
        // The centre comes from VRAM at present time: only the margins now.
        wst_piece(slot, x0, y0, std::min(x1, cl), y1);
        wst_piece(slot, std::max(x0, cr), y0, x1, y1);
        const int a = std::max(x0, cl), b = std::min(x1, cr);
        if (a < b) {
            w.wst_x0[slot] = a, w.wst_x1[slot] = b;
            ++w.wst_deferred;
            return;
        }
        wst_clear(slot);
        return;
    }
    wst_piece(slot, x0, y0, x1, y1);
    wst_clear(slot);
}

void wide_stencil_ready() {
    const Wide& w = WD();
    const State& s = S();
    if (!w.cur || !s.mask_check || s.out_scale <= 1) return;
    if (env_full_stencil()) return;
    const int slot = wide_slot_of(w.cur);
    if (slot < 0 || wst_empty(w, slot)) return;
    if (wide_fast_path()) return;
    hiw_flush_queue();
    wst_rebuild(slot, 0);
}

void wst_rebuild_all() {
    Wide& w = WD();
    const State& s = S();
    const bool full = env_full_stencil();
    for (int i = 0; i < 4; ++i) {
        if (!w.fbo[i]) continue;
        // At scale 1 the dirty rectangle is ignored and the whole stencil rebuilt, so nothing
        // stays pending.
        if (s.out_scale <= 1) {
            rebuild_target_stencil(w.fbo[i], w.w * s.out_scale, 512 * s.out_scale);
            wst_clear(i);
            continue;
        }
        // The switch marks the whole surface dirty and also turns deferral off, so the centre is
        // rebuilt here too.
        if (full && w.w > 0) wst_union(i, 0, 0, w.w, 512);
        wst_rebuild(i, wide_fast_path() && !full);
    }
}

void wst_reset() {
    for (int i = 0; i < 4; ++i) wst_clear(i);
}

}  // namespace glr

// Either pointer may be null to skip that value. Both switches are read from the environment once,
// so later changes to it do not show.
extern "C" void gl_renderer_wide_queue_switches(int* queue, int* full_stencil) {
    if (queue) *queue = glr::wide_queue_on() ? 1 : 0;
    if (full_stencil) *full_stencil = glr::env_full_stencil() ? 1 : 0;
}
