// Primitive batching: primitives that share the drawing state go to the GPU
// in one draw; anything that changes that state or touches VRAM outside the
// batch flushes it first. Opaque primitives and those of the additive and
// averaging modes share a batch, blended per fragment through a second
// output (dual-source blending); subtractive ones batch apart, drawn in two
// passes (opaque texels, then the subtraction).
#include <algorithm>
#include <cmath>

#include "gpu_gl/gl_internal.h"

namespace glr {

namespace {
std::vector<PrimVertex> s_verts;
std::vector<PrimVertex> s_wide_verts;  // the same primitives for the native-wide target
Box s_dest;                 // what the pending batch draws
bool s_subtract = false;    // the batch holds subtractive primitives
bool s_mask_bits = false;   // the batch may set mask bits the stencil does not see
int s_depth = 0;            // depth mode of the batch: 0 none, 1 depth-tested
int s_gate = 0;             // backdrop gate of the batch's wide draw
}  // namespace

bool batch_pending() { return !s_verts.empty() || !s_wide_verts.empty(); }

void batch_reset() {
    s_verts.clear();
    s_wide_verts.clear();
    s_dest.clear();
    s_subtract = s_mask_bits = false;
    s_depth = 0;
    s_gate = 0;
}

void batch_add(const PrimVertex* v, int n, const Box& dest, int textured, int depth, const PrimVertex* wide,
               int wide_n, int gate) {
    State& s = S();
    if (!WD().cur) wide_n = 0, gate = 0;
    if ((n <= 0 || dest.empty()) && wide_n <= 0) return;
    if (!s.uploads.empty()) {
        batch_flush("upload");
        flush_cpu_upload();
    }
    const bool subtract = s.semi_en && s.semi_mode == 2;
    if (!s_verts.empty() && subtract != s_subtract) batch_flush("blend class");
    if (!s_verts.empty() && depth != s_depth) batch_flush("depth mode");
    if (batch_pending() && gate != s_gate) batch_flush("backdrop gate");
    // Subtractive batches draw in two passes; an overlap would reorder the
    // primitives.
    if (subtract && s_dest.overlaps(dest)) batch_flush("two-pass overlap");
    if (s.mask_check && s.stencil_stale) {
        batch_flush("mask stencil");
        rebuild_stencil();
    }
    if (wide_n > 0) s_wide_verts.insert(s_wide_verts.end(), wide, wide + wide_n);
    if (n > 0 && !dest.empty()) {
        s_verts.insert(s_verts.end(), v, v + n);
        s_dest.add(dest);
        coh_note(5, dest.x0, dest.y0, dest.x1, dest.y1);
    }
    s_subtract = subtract;
    s_depth = depth;
    s_gate = gate;
    if (!s.mask_set && (textured || v[0].misc[2] != 0)) s_mask_bits = true;
}

void batch_texture_source(int texpage, int clut_x, int clut_y, const Box& dest) {
    State& s = S();
    if (!s.uploads.empty()) {
        batch_flush("upload");
        flush_cpu_upload();
    }
    const int depth = texpage & 0x100 ? 2 : (texpage & 0x80 ? 1 : 0);
    const int px = (texpage & 15) * 64, py = texpage & 0x10 ? 256 : 0;
    // The page and the palette row, apart: their union would cover VRAM
    // between them.
    Box page, clut;
    const int words = 64 << depth;
    if (px + words > 1024) page.add(0, py, 1023, py + 255);
    else page.add(px, py, px + words - 1, py + 255);
    if (depth < 2) {
        const int n = depth ? 256 : 16, cx = clut_x & 1023, cy = clut_y & 511;
        if (cx + n > 1024) clut.add(0, cy, 1023, cy);
        else clut.add(cx, cy, cx + n - 1, cy);
    }
    (void)dest;
    if (page.overlaps(s_dest) || clut.overlaps(s_dest)) batch_flush("texture source");
    if (page.overlaps(s.pack_dirty) || clut.overlaps(s.pack_dirty)) pack_flush();
}

// Draws the batch's vertices once more, into the depth buffer only.
static void depth_pass(GLsizei n) {
    const State& s = S();
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
    glUniform1f(s.prim_uZbias, 0.0f);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    glUniform1i(s.prim_uPass, 0);
    glDrawArrays(GL_TRIANGLES, 0, n);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
}

static void set_blend(bool subtract) {
    glEnable(GL_BLEND);
    glBlendEquationSeparate(subtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ONE, GL_ZERO);
}

// The colour, depth and glow passes of the batch's vertices on the bound
// target.
static void draw_passes(const std::vector<PrimVertex>& verts) {
    const State& s = S();
    glBindBuffer(GL_ARRAY_BUFFER, s.prim_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(PrimVertex)), verts.data(), GL_STREAM_DRAW);
    // Stencil bit 0 mirrors the mask bit: tested with mask check, written
    // with the bit each pixel receives.
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (s.mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, s.mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, s.mask_set, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    const GLsizei n = GLsizei(verts.size());
    // Depth-tested triangles: coloured unless something nearer lies in
    // front by more than the tolerance, then their own depth is written.
    const int depth = s_depth;
    if (depth == 1) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        glUniform1f(s.prim_uZbias, depth_tolerance());
    }
    if (s_subtract) {
        glUniform1i(s.prim_uPass, 1);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, n);
        glUniform1i(s.prim_uPass, 2);
        set_blend(true);
        glDrawArrays(GL_TRIANGLES, 0, n);
    } else {
        glUniform1i(s.prim_uPass, 0);
        set_blend(false);
        glDrawArrays(GL_TRIANGLES, 0, n);
    }
    if (depth == 1) depth_pass(n);
    if (postfx_mask_wanted()) {
        // Stencil bit 1 marks what glows for the bloom: additive texels
        // mark it, everything opaque clears it.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_BLEND);
        glStencilMask(2);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glUniform1i(s.prim_uBcls, 2);
        glDrawArrays(GL_TRIANGLES, 0, n);
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        glUniform1i(s.prim_uBcls, 1);
        glDrawArrays(GL_TRIANGLES, 0, n);
        glUniform1i(s.prim_uBcls, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask(0xFF);
    }
    if (depth) {
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glUniform1f(s.prim_uZbias, 0.0f);
    }
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
}

// Batches wholly inside the 4:3 centre reach a wide surface through the
// centre copy at present.
static bool wide_skip() {
    const Wide& w = WD();
    if (!wide_fast_path() || s_gate != 0) return false;
    float x0 = 1e9f, x1 = -1e9f;
    for (const PrimVertex& v : s_wide_verts) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
    const int w43 = w.w - 2 * w.off;
    return int(std::floor(x0)) >= w.cur_base && int(std::ceil(x1)) <= w.cur_base + w43;
}

void batch_flush(const char* site) {
    State& s = S();
    if (s_verts.empty() && s_wide_verts.empty()) return;
    if (!s.raster_ok) {
        batch_reset();
        return;
    }
    const int sc = s.hr_scale;
    bind_hr_target();
    glEnable(GL_SCISSOR_TEST);
    const int ax1 = std::max(s.area_x1, 0), ay1 = std::max(s.area_y1, 0);
    const int ax2 = std::min(s.area_x2, 1023), ay2 = std::min(s.area_y2, 511);
    glScissor(ax1 * sc, ay1 * sc, std::max(0, ax2 - ax1 + 1) * sc, std::max(0, ay2 - ay1 + 1) * sc);
    glUseProgram(s.prim_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.raw_tex);
    glUniform1i(s.prim_uRaw, 0);
    glUniform1i(s.prim_uScale, sc);
    glUniform1i(s.prim_uMaskset, s.mask_set);
    // Triangles drawn as geometry: the first sample of each VRAM pixel lands
    // where the console's integer rasteriser samples.
    glUniform1f(s.prim_uShift, 0.5f / float(sc) - 1.0f / 64.0f);
    glBindVertexArray(s.prim_vao);
    draw_passes(s_verts);
    // The same primitives into the native-wide target, translated so that
    // the display buffer's first column lands at the 4:3 picture's.
    if (!s_wide_verts.empty() && !wide_skip() && wide_target_begin()) {
        const Wide& w = WD();
        glUniform1f(s.prim_uXoff, float(w.off + w.view_shift - w.cur_base));
        glUniform1f(s.prim_uXhalf, float(w.w) * 0.5f);
        glUniform1i(s.prim_uScale, s.out_scale);
        glUniform1f(s.prim_uShift, 0.5f / float(s.out_scale) - 1.0f / 64.0f);
        float xs = 1.0f, xc = 0.0f;
        bd_stretch(s_gate, &xs, &xc);
        glUniform1f(s.prim_uXscale, xs);
        glUniform1f(s.prim_uXcenter, xc);
        if (s.ws_ablate != 2) draw_passes(s_wide_verts);
        glUniform1f(s.prim_uXoff, 0.0f);
        glUniform1f(s.prim_uXhalf, 512.0f);
        glUniform1f(s.prim_uXscale, 1.0f);
        glUniform1f(s.prim_uXcenter, 0.0f);
    }
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Box d = s_dest;
    d.x0 = std::max(d.x0, ax1), d.y0 = std::max(d.y0, ay1);
    d.x1 = std::min(d.x1, ax2), d.y1 = std::min(d.y1, ay2);
    if (!d.empty()) note_gpu_write(d);
    if (s_mask_bits) s.stencil_stale = true;
    batch_reset();
}

void batch_depth_clear() {
    State& s = S();
    if (!s.raster_ok) return;
    batch_flush("depth clear");
    const float L = float(s.area_x1), R = float(s.area_x2 + 1), T = float(s.area_y1), B = float(s.area_y2 + 1);
    PrimVertex t{};
    t.misc[0] = float(KIND_FLAT_TRI);
    t.misc[3] = -1.0f;
    t.span[0] = -1.0f;  // the far plane
    const float xs[6] = {L, R, L, R, R, L}, ys[6] = {T, T, B, T, B, B};
    PrimVertex q[6];
    for (int i = 0; i < 6; ++i) q[i] = t, q[i].x = xs[i], q[i].y = ys[i];
    bind_hr_target();
    glUseProgram(s.prim_prog);
    glUniform1f(s.prim_uShift, 0.5f / float(s.hr_scale) - 1.0f / 64.0f);
    glBindVertexArray(s.prim_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.prim_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace glr
