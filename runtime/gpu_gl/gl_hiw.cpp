// High-resolution windows: when the requested scale cannot be held for the
// whole of VRAM, VRAM stays at 1x and only the column ranges the present
// path shows are kept at the output scale, as up to four tiles. The tiles
// receive every draw through the draw queue, and uploads, fills and copies
// here. Also the staging-texture growth and the mask-stencil rebuild that
// every surface shares.
#include <algorithm>
#include <cstdio>

#include "gpu_gl/gl_internal.h"

namespace glr {

namespace {
// Slots t[0] to t[n-1] hold live tiles and the slots after them stay default, which hiw_alloc_tile
// restores each time it rewrites the array.
Hiw s_hiw;

// GL can hold several error flags and hands back one per call, so the loop runs until none is
// left. A check after an allocation then sees errors from that allocation and not older ones.
void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

uint64_t tile_bytes(int x0, int x1) {
    const uint64_t g = uint64_t(std::max(S().out_scale, 1));
    // One 1x column is 512 rows of 8 bytes, 4 of RGBA8 colour and 4 of depth-stencil, hence 4096.
    // A tile of 320 columns at 4x takes 320 * 4096 * 16 bytes, which is 20 MiB.
    return uint64_t(x1 - x0) * 4096ull * g * g;
}

void delete_tile(HiwTile& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.rb) glDeleteRenderbuffers(1, &t.rb);
    if (t.tex) glDeleteTextures(1, &t.tex);
    // Zeroed handles make a second call on the same slot do nothing.
    t = HiwTile{};
}

// The columns [a, b) of a tile as target pixels.
void bind_tile(const HiwTile& t) {
    const int s = S().out_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    // The viewport covers the tile alone, so VRAM column x sits at pixel (x - x0) * s. Scissor
    // boxes for a tile have to subtract x0 in the same way.
    glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
}

// A quad over VRAM columns [x0, x1) and rows [y0, y1) for the tile blit
// program, whose vertex stage places the bound tile's columns.
void tile_quad(int x0, int y0, int x1, int y1) {
    const State& s = S();
    const float l = float(x0), r = float(x1);
    // Two triangles sharing a diagonal, in unscaled VRAM units; the caller must already have the
    // blit program in use.
    const float q[12] = {l, float(y0), r, float(y0), l, float(y1), r, float(y0), l, float(y1), r, float(y1)};
    glBindVertexArray(s.blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Binds a tile as the target of the tile blit program (in use).
void bind_tile_blit(const HiwTile& t) {
    const State& s = S();
    bind_tile(t);
    // Half an output pixel in VRAM units, less 1/64: at 4x this is 0.125 - 0.015625 = 0.109375.
    glUniform1f(s.bh_uShift, 0.5f / float(s.out_scale) - 1.0f / 64.0f);
    glUniform1f(s.bh_uXoff, float(-t.x0));
    glUniform1f(s.bh_uXhalf, float(t.x1 - t.x0) * 0.5f);
}

// The two passes that keep stencil bit 0 equal to the mask bit each pixel
// of a copy gets.
void copy_passes(int x0, int y0, int x1, int y1) {
    const State& s = S();
    glEnable(GL_STENCIL_TEST);
    // Limits stencil writes to bit 0, the copy of the mask bit.
    glStencilMask(1);
    for (int pass = 1; pass <= 2; ++pass) {
        blit_mask_pass_state(pass, s.bh_uPass);
        tile_quad(x0, y0, x1, y1);
    }
    // Uniform values stay with the program, so the pass number goes back to 0 for whatever draws
    // with it next.
    glUniform1i(s.bh_uPass, 0);
    glDisable(GL_STENCIL_TEST);
}

}  // namespace

Hiw& HW() { return s_hiw; }

// Being enabled is not enough: until hiw_ensure has made a tile, the clear, upload and copy
// functions below return early.
bool hiw_tiles() { return S().hiw && s_hiw.n > 0; }

void hiw_reset() {
    // Without a context no GL call may be made, so the handles are then just forgotten.
    const bool ctx = S().ctx != nullptr;
    for (HiwTile& t : s_hiw.t) {
        if (ctx) delete_tile(t);
        t = HiwTile{};
    }
    if (ctx && s_hiw.scratch_fbo) glDeleteFramebuffers(1, &s_hiw.scratch_fbo);
    if (ctx && s_hiw.scratch_tex) glDeleteTextures(1, &s_hiw.scratch_tex);
    // This also resets the log-once flags, so a refusal after a reset is reported again.
    s_hiw = Hiw{};
}

// Returns 1 when the texture is at least the needed size, 0 when it keeps its old one. Growth
// discards the contents, so callers must grow before they fill it.
int stage_tex_grow(GLuint tex, int* w, int* h, int need_w, int need_h, const char* what, bool* logged) {
    if (*w >= need_w && *h >= need_h) return 1;
    // Each side grows separately and never shrinks: 1024x512 asked for 640x1024 becomes 1024x1024.
    // A limit of 0 or less skips the size check below.
    const int nw = std::max(*w, need_w), nh = std::max(*h, need_h);
    const int lim = S().gl_max_dim;
    if (tex && nw > 0 && nh > 0 && (lim <= 0 || (nw <= lim && nh <= lim))) {
        drain_errors();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() == GL_NO_ERROR) {
            *w = nw, *h = nh;
            return 1;
        }
        // A failed allocation may leave the texture without usable storage, so the old size is
        // specified again. *w and *h were not changed and still describe it.
        if (*w > 0 && *h > 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        drain_errors();
    }
    if (!*logged)
        log("GL %s %dx%d refused (GPU limit %d); kept at %dx%d", what, nw, nh, lim, *w, *h);
    *logged = true;
    return 0;
}

namespace {

// The stencil pass over one rectangle of fbo whose colour the scratch
// holds at (0, 0).
void stencil_pass(GLuint fbo, int W, int H, int x, int y, int w, int h, bool scissor) {
    const State& s = S();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, W, H);
    // The scissor also bounds the clear below, so a pass over one piece leaves the stencil of the
    // pieces around it alone.
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Every fragment that reaches the test writes 1 into bit 0; pixels the program does not output
    // keep the 0 from the clear.
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // The draw is there for its stencil effect, so colour writes are off and the picture stays as
    // it was.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glUseProgram(s.stencil_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.scratch_tex);
    glUniform1i(s.stencil_uSrc, 0);
    // Tells the program where the rectangle lies in the target, since its colour was copied to the
    // scratch origin.
    glUniform2i(s.stencil_uOff, x, y);
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUniform2i(s.stencil_uOff, 0, 0);
    // glClear obeys the stencil mask too, so a mask left at 1 would make later full stencil clears
    // touch one bit.
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h) {
    State& s = S();
    // Clips to the target by moving the edge and shrinking the size: x = -10 with w = 50 becomes x
    // = 0 with w = 40.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min(w, W - x), h = std::min(h, H - y);
    if (!fbo || w <= 0 || h <= 0) return;
    // Working in pieces of at most 2048 a side keeps the scratch small however large the target
    // is. A width of 5120 is done as 2048, 2048 and 1024.
    const int tw = std::min(w, 2048), th = std::min(h, 2048);
    if (!stage_tex_grow(s.scratch_tex, &s.scratch_w, &s.scratch_h, tw, th, "copy/stencil scratch",
                        &s.scratch_refused_logged))
        return;
    for (int ty = y; ty < y + h; ty += 2048)
        for (int tx = x; tx < x + w; tx += 2048) {
            const int cw = std::min(2048, x + w - tx), ch = std::min(2048, y + h - ty);
            // Bound again for each piece because stencil_pass ends by binding framebuffer 0 for
            // both reading and drawing.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.scratch_fbo);
            glDisable(GL_SCISSOR_TEST);
            glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            stencil_pass(fbo, W, H, tx, ty, cw, ch, true);
        }
}

void rebuild_target_stencil(GLuint fbo, int W, int H) {
    State& s = S();
    if (!fbo || W <= 0 || H <= 0) return;
    if (s.scratch_w < W || s.scratch_h < H) {
        // Without the size check: the whole target in one copy.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s.scratch_tex);
        // Takes the larger of old and new on each side, because the scratch is shared and other
        // users may rely on its present size.
        const int nw = std::max(W, s.scratch_w), nh = std::max(H, s.scratch_h);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s.scratch_w = nw, s.scratch_h = nh;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    stencil_pass(fbo, W, H, 0, 0, W, H, false);
}

// One tile must hold the whole range; two tiles that cover it together do not count. The pointer
// goes into the tile array, so it must not be kept across hiw_alloc_tile or hiw_reset.
const HiwTile* hiw_tile_for(int x0, int x1) {
    for (int i = 0; i < s_hiw.n; ++i)
        if (s_hiw.t[i].x0 <= x0 && x1 <= s_hiw.t[i].x1) return &s_hiw.t[i];
    return nullptr;
}

// Bit i of replace marks tile i for removal once the new tile holds its pixels. On failure null is
// returned and the existing tiles are unchanged.
const HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace) {
    State& s = S();
    Hiw& h = s_hiw;
    uint64_t total = tile_bytes(x0, x1);
    int kept = 0;
    for (int i = 0; i < h.n; ++i)
        if (!(replace & (1u << i))) total += tile_bytes(h.t[i].x0, h.t[i].x1), ++kept;
    // There are four slots, so at most three tiles can stay beside the new one.
    if (kept > 3) return nullptr;
    const int width = (x1 - x0) * s.out_scale, height = 512 * s.out_scale;
    if (s.gl_max_dim >= 1 && (width > s.gl_max_dim || height > s.gl_max_dim)) return nullptr;
    // A budget of 0 means no limit. The total is the new tile plus the tiles that stay.
    if (s.vram_budget != 0 && s.vram_budget < total) return nullptr;
    drain_errors();
    HiwTile t;
    t.x0 = x0, t.x1 = x1;
    t.tex = make_tex(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, &t.rb);
    glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || !make_fbo(&t.fbo, t.tex, t.rb)) {
        delete_tile(t);
        if (!h.refused_logged)
            log("GL high-resolution window %dx%d failed to allocate; that display presents at 1x", width, height);
        h.refused_logged = true;
        return nullptr;
    }
    // The new tile starts as the 1x surface stretched, then every existing
    // tile's part at full resolution.
    clear_surface(t.fbo);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    glBlitFramebuffer(x0 * s.hr_scale, 0, x1 * s.hr_scale, 512 * s.hr_scale, 0, 0, width, height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    for (int i = 0; i < h.n; ++i) {
        const HiwTile& o = h.t[i];
        // The overlap is in VRAM columns and each tile subtracts its own x0. An old tile [320,640)
        // going into a new [256,640) lands 64 * sc pixels from the left edge.
        const int a = std::max(o.x0, x0), b = std::min(o.x1, x1);
        if (a >= b) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        const int sc = s.out_scale;
        glBlitFramebuffer((a - o.x0) * sc, 0, (b - o.x0) * sc, height, (a - x0) * sc, 0, (b - x0) * sc, height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    HiwTile keep[4];
    int n = 0;
    // Old tiles can go only now, after the blits above have read them. The survivors close up, and
    // the new tile comes last, which the return value relies on.
    for (int i = 0; i < h.n; ++i) {
        if (replace & (1u << i)) delete_tile(h.t[i]);
        else keep[n++] = h.t[i];
    }
    keep[n++] = t;
    for (int i = 0; i < 4; ++i) h.t[i] = i < n ? keep[i] : HiwTile{};
    h.n = n;
    ++h.grows;
    // The blits carried colour only, so the stencil bit is derived afresh from the copied colour.
    rebuild_target_stencil_tiled(t.fbo, width, height, 0, 0, width, height);
    log("GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)", x0, x1, s.out_scale, width,
        height, static_cast<unsigned long long>(tile_bytes(x0, x1) >> 20), n, n == 1 ? "" : "s");
    return &h.t[n - 1];
}

const HiwTile* hiw_ensure(int x0, int x1) {
    const State& s = S();
    Hiw& h = s_hiw;
    if (!s.hiw || !s.raster_ok) return nullptr;
    x0 = std::max(x0, 0), x1 = std::min(x1, 1024);
    if (x0 >= x1) return nullptr;
    // Queued draws must reach the present tiles first, since a new tile is filled from their
    // pixels.
    hiw_flush_queue();
    h.last_x0 = x0, h.last_x1 = x1;
    if (const HiwTile* t = hiw_tile_for(x0, x1)) return t;
    // Rounds outwards to multiples of 64 columns, so small shifts of the display reuse a tile:
    // [330,650) becomes [320,704).
    const int a = x0 & ~63, b = std::min((x1 + 63) & ~63, 1024);
    int ua = a, ub = b, oa = a, ob = b;
    unsigned all = 0, over = 0;
    // Gathers two candidate ranges: ua to ub spans all tiles, oa to ob just those overlapping the
    // request. Tiles that merely touch it are not counted as overlapping.
    for (int i = 0; i < h.n; ++i) {
        all |= 1u << i;
        ua = std::min(ua, h.t[i].x0), ub = std::max(ub, h.t[i].x1);
        if (h.t[i].x0 < b && a < h.t[i].x1) {
            over |= 1u << i;
            oa = std::min(oa, h.t[i].x0), ob = std::max(ob, h.t[i].x1);
        }
    }
    // Tries one tile for everything, then a merge of the overlapping tiles, then a separate tile
    // beside the rest. The later attempts are skipped where they would repeat the first.
    const HiwTile* t = hiw_alloc_tile(ua, ub, all);
    if (!t && over && over != all) t = hiw_alloc_tile(oa, ob, over);
    if (!t && h.n > 0) t = hiw_alloc_tile(a, b, 0);
    if (!t) {
        if (!h.refused_logged)
            log("GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu MiB "
                "budget); that display presents at 1x",
                a, b, s.out_scale, h.n, h.n == 1 ? "" : "s", s.gl_max_dim,
                static_cast<unsigned long long>(s.vram_budget >> 20));
        h.refused_logged = true;
    }
    return t;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, float a, int stencil) {
    if (w <= 0 || h <= 0 || !hiw_tiles()) return;
    // Draws queued before the clear must land before it, or they would show on top of it.
    hiw_flush_queue();
    const int sc = S().out_scale;
    for (int i = 0; i < s_hiw.n; ++i) {
        const HiwTile& t = s_hiw.t[i];
        const int c0 = std::max(x, t.x0), c1 = std::min(x + w, t.x1);
        if (c0 >= c1) continue;
        bind_tile(t);
        glEnable(GL_SCISSOR_TEST);
        glScissor((c0 - t.x0) * sc, y * sc, (c1 - c0) * sc, h * sc);
        glClearColor(r, g, b, a);
        // The stencil mask applies to glClear, so it is opened fully for the whole stencil value
        // to be written.
        glStencilMask(0xFF);
        glClearStencil(stencil);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_upload_rects(const std::vector<Box>& rects) {
    if (!hiw_tiles() || rects.empty()) return;
    const State& s = S();
    const int sc = s.out_scale;
    glUseProgram(s.unpack_prog);
    glActiveTexture(GL_TEXTURE0);
    // Pixels are unpacked from the raw VRAM texture, so it must already hold the uploaded words.
    glBindTexture(GL_TEXTURE_2D, s.raw_tex);
    glUniform1i(s.unpack_uRaw, 0);
    glUniform1i(s.unpack_uScale, sc);
    glBindVertexArray(s.empty_vao);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < s_hiw.n; ++i) {
        const HiwTile& t = s_hiw.t[i];
        bool bound = false;
        for (const Box& b : rects) {
            // Box bounds are inclusive while tile bounds are half open, hence the + 1 here and in
            // the scissor height.
            const int c0 = std::max(b.x0, t.x0), c1 = std::min(b.x1 + 1, t.x1);
            if (c0 >= c1) continue;
            // Binding waits for the first rectangle that meets the tile, so untouched tiles cost
            // no state changes.
            if (!bound) {
                bind_tile(t);
                glUniform2i(s.unpack_uOff, t.x0, 0);
                bound = true;
            }
            glScissor((c0 - t.x0) * sc, b.y0 * sc, (c1 - c0) * sc, (b.y1 - b.y0 + 1) * sc);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    glUniform2i(s.unpack_uOff, 0, 0);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_copy_piece(int sx, int sy, int dx, int dy, int w, int h) {
    if (!hiw_tiles()) return;
    State& s = S();
    Hiw& hw = s_hiw;
    hiw_flush_queue();
    const int sc = s.out_scale;
    // Made small on the first copy and grown on demand. If its framebuffer fails, the texture is
    // dropped and a later copy tries again.
    if (!hw.scratch_tex) {
        glGenTextures(1, &hw.scratch_tex);
        glBindTexture(GL_TEXTURE_2D, hw.scratch_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        hw.scratch_w = hw.scratch_h = 64;
        if (!make_fbo(&hw.scratch_fbo, hw.scratch_tex, 0)) {
            glDeleteTextures(1, &hw.scratch_tex);
            hw.scratch_tex = 0, hw.scratch_w = hw.scratch_h = 0;
        }
    }
    // The destination columns some tile holds.
    int d0 = 1024, d1 = -1;
    // This range may include gaps between tiles; the per-tile clipping further down skips them.
    for (int i = 0; i < hw.n; ++i) {
        const int c0 = std::max(dx, hw.t[i].x0), c1 = std::min(dx + w, hw.t[i].x1);
        if (c0 < c1) d0 = std::min(d0, c0), d1 = std::max(d1, c1);
    }
    if (d0 >= d1) return;
    // Chunks no wider than the GPU allows for the window scratch, walked so
    // that a copy within a row reads its source before writing over it.
    const int span = d1 - d0;
    // Chunk width is in VRAM columns. With a limit of 4096 at 8x it is 512, so a span of 640 takes
    // two chunks, of 512 and 128.
    const int c = s.gl_max_dim > 0 ? std::max(1, std::min(span, s.gl_max_dim / sc)) : span;
    const int chunks = (span + c - 1) / c;
    const int shift = sx - dx;
    glUseProgram(s.blit_hi_prog);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(s.bh_uSrc, 0);
    glUniform1i(s.bh_uMaskset, s.mask_set);
    glDisable(GL_BLEND);
    for (int k = 0; k < chunks; ++k) {
        // Copies to the right run from the last chunk back. Moving 640 columns from 0 to 64 in
        // chunks of 512, the second chunk reads columns 512 to 639, which the first would
        // overwrite.
        const int j = sx >= dx ? k : chunks - 1 - k;
        const int a = d0 + j * c, b = std::min(d1, a + c);
        // Columns whose source some tile holds at full resolution go
        // through the window scratch; the others come from the 1x copy the
        // VRAM copy left in the copy scratch.
        bool found[1024] = {};
        // The chunk's whole source is gathered before any tile is written, so overlap inside a
        // chunk does no harm. If the scratch cannot grow, found stays false and the chunk uses the
        // 1x copy.
        if (hw.scratch_fbo && stage_tex_grow(hw.scratch_tex, &hw.scratch_w, &hw.scratch_h, (b - a) * sc, h * sc,
                                             "high-resolution copy scratch", &hw.scratch_refused_logged)) {
            glDisable(GL_SCISSOR_TEST);
            for (int i = 0; i < hw.n; ++i) {
                const HiwTile& t = hw.t[i];
                const int s0 = std::max(a + shift, t.x0), s1 = std::min(b + shift, t.x1);
                if (s0 >= s1) continue;
                glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hw.scratch_fbo);
                glBlitFramebuffer((s0 - t.x0) * sc, sy * sc, (s1 - t.x0) * sc, (sy + h) * sc, (s0 - shift - a) * sc, 0,
                                  (s1 - shift - a) * sc, h * sc, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                // Marked by destination column, which is inside 0 to 1023 because d0 and d1 were
                // clipped to the tiles.
                for (int x = s0 - shift; x < s1 - shift; ++x) found[x] = true;
            }
        }
        glEnable(GL_SCISSOR_TEST);
        for (int i = 0; i < hw.n; ++i) {
            const HiwTile& t = hw.t[i];
            const int c0 = std::max(a, t.x0), c1 = std::min(b, t.x1);
            if (c0 >= c1) continue;
            bind_tile_blit(t);
            // Splits the tile's part into runs with the same kind of source, so each run needs one
            // texture and one set of offsets.
            for (int r0 = c0; r0 < c1;) {
                int r1 = r0 + 1;
                while (r1 < c1 && found[r1] == found[r0]) ++r1;
                glScissor((r0 - t.x0) * sc, dy * sc, (r1 - r0) * sc, h * sc);
                if (found[r0]) {
                    glBindTexture(GL_TEXTURE_2D, hw.scratch_tex);
                    glUniform1i(s.bh_uSrcDiv, 1);
                    // Scratch pixel 0 stands for destination column a. For a tile at 320, a = 384
                    // and 4x, the offset is -256, so tile pixel 256 reads scratch pixel 0.
                    glUniform2i(s.bh_uSrcOff, -(a - t.x0) * sc, -dy * sc);
                } else {
                    glBindTexture(GL_TEXTURE_2D, s.scratch_tex);
                    // The 1x copy starts at (dx, dy), so the tile pixel is divided by the scale
                    // and the offset is in VRAM units.
                    glUniform1i(s.bh_uSrcDiv, sc);
                    glUniform2i(s.bh_uSrcOff, t.x0 - dx, -dy);
                }
                copy_passes(r0, dy, r1, dy + h);
                r0 = r1;
            }
        }
    }
    glUniform1i(s.bh_uSrcDiv, 1);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_depth_clear() {
    if (!hiw_tiles()) return;
    hiw_flush_queue();
    for (int i = 0; i < s_hiw.n; ++i) {
        bind_tile(s_hiw.t[i]);
        glDisable(GL_SCISSOR_TEST);
        // A depth clear obeys both the depth mask and the scissor, so both are set to let it cover
        // the whole tile.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace glr
