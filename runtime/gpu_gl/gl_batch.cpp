// Primitive batching: primitives that share the drawing state go to the GPU
// in one draw; anything that changes that state or touches VRAM outside the
// batch flushes it first. Untextured primitives collect in the flat batch
// (geometry program), textured ones in the textured batch; only one of the
// two is ever pending. Opaque textured primitives and those of the additive
// and averaging modes share a batch, blended per texel through a second
// output (dual-source blending); subtractive ones batch apart, drawn in two
// passes (opaque texels, then the subtraction). A flat batch has one
// semi-transparency mode, blended with constant factors.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu_gl/gl_hd_textures.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_rth.h"
#include "psx_mod_texture_banks.h"

namespace glr {

namespace {

// One batch's records for one target.
template <typename V>
struct Records {
    std::vector<V> v;
    std::vector<SpanVertex> span;
    void clear() { v.clear(), span.clear(); }
    bool empty() const { return v.empty(); }
};

Records<GeoVertex> s_fb, s_fb_wide, s_fb_hi;  // the flat batch, its native-wide and tile copies
Records<TexVertex> s_tb, s_tb_wide, s_tb_hi;  // the textured batch, its native-wide and tile copies
Box s_dest;                 // what the pending batch draws
int s_fb_semi = -2;         // flat batch: mode 0..3, -1 opaque
bool s_fb_3d = false;       // flat batch holds PGXP 3D geometry (glow classification)
bool s_subtract = false;    // the textured batch holds subtractive primitives
bool s_mask_bits = false;   // the batch may set mask bits the stencil does not see
int s_depth = 0;            // depth mode of the batch: 0 none, 1 depth-tested
int s_gate = 0;             // backdrop gate of the batch's wide draw
GLuint s_tb_bank = 0;       // texture bank the textured batch samples (0: VRAM)
bool s_tb_live = false;     // its palettes come from live VRAM
bool s_tb_flat = false;     // the textured batch holds untextured primitives only
bool s_src1 = false;        // ... and an averaging untextured one: source factor per fragment

// Flush diagnostics: textured flushes, the reasons a textured batch broke,
// and per batch kind (0 textured, 1 flat) the places that flushed it.
uint64_t s_batch_total = 0;
uint64_t s_batch_reason[8] = {};
struct SiteTable {
    uint32_t site[128];
    uint64_t count[128];
};
SiteTable s_batch_sites[2] = {};

void note_site(int index, uint32_t site) {
    SiteTable& t = s_batch_sites[index];
    for (int k = 0; k < 128; ++k) {
        const int slot = int((site + uint32_t(k)) % 128u);
        if (t.site[slot] == site) {
            ++t.count[slot];
            return;
        }
        if (t.site[slot] == 0) {
            t.site[slot] = site, t.count[slot] = 1;
            return;
        }
    }
}

float unit8(float k5) { return k5 * 8.0f / 255.0f; }

// The far code: the bits of (sz + 2) with the three low bits replaced.
float far_code(float sz, int low3) {
    uint32_t bits;
    const float f = sz + 2.0f;
    std::memcpy(&bits, &f, 4);
    bits = (bits & ~7u) | uint32_t(low3 & 7);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

bool span_kind(int kind) { return kind >= KIND_GOURAUD_SPAN && kind <= KIND_TEX_RECT; }
bool triangle_kind(int kind) { return kind >= KIND_GOURAUD_TRI; }

SpanVertex span_of(const PrimVertex& p) {
    const int kind = int(p.misc[0]);
    SpanVertex sv{};
    if (kind == KIND_TEX_RECT) {
        sv.sx[0] = 4.0f, sv.sx[1] = p.span[0], sv.sx[2] = p.span[2];
        sv.sy[0] = p.tr[0], sv.sy[1] = p.tr[1], sv.sy[2] = p.span[1], sv.sy[3] = p.span[3];
    } else if (span_kind(kind)) {
        sv.sx[0] = float(kind), sv.sx[1] = p.span[0], sv.sx[2] = p.span[1], sv.sx[3] = p.cr[2];
        sv.sy[0] = p.tr[0], sv.sy[1] = p.tr[1], sv.sy[2] = p.cr[0], sv.sy[3] = p.cr[1];
    }
    return sv;
}

}  // namespace

GeoVertex geo_vertex(const PrimVertex& p) {
    const State& s = S();
    const int kind = int(p.misc[0]);
    GeoVertex g{p.x, p.y, 0, 0, 0, 0};
    if (kind == KIND_GOURAUD_SPAN) g.r = p.cl[0], g.g = p.cl[1], g.b = p.cl[2];
    else g.r = unit8(p.cl[0]), g.g = unit8(p.cl[1]), g.b = unit8(p.cl[2]);
    const int m = (p.misc[2] != 0 || s.mask_set) ? 1 : 0, d = p.dither != 0 ? 1 : 0;
    const float sz = triangle_kind(kind) ? p.span[0] : 0.0f;
    const int cp = triangle_kind(kind) && p.span[1] > 0.5f ? 1 : 0;
    if (sz < -0.5f) g.a = -1.0f;
    else if (sz > 65535.0f) g.a = -far_code(sz, m | cp << 1 | d << 2);
    else if (sz > 0.0f)
        g.a = float(m) + 2.0f * (std::max(1.0f, std::floor(sz + 0.5f)) + 65536.0f * float(cp) + 131072.0f * float(d));
    else g.a = float(m) + 2.0f * 131072.0f * float(d);
    return g;
}

TexVertex tex_vertex(const PrimVertex& p) {
    const int kind = int(p.misc[0]);
    TexVertex t{};
    t.x = p.x, t.y = p.y, t.u = p.tl[0], t.v = p.tl[1];
    if (span_kind(kind)) t.r = p.cl[0], t.g = p.cl[1], t.b = p.cl[2];
    else t.r = unit8(p.cl[0]), t.g = unit8(p.cl[1]), t.b = unit8(p.cl[2]);
    t.a = 1.0f;
    if (triangle_kind(kind)) {
        const float sz = p.span[0];
        const int cp = p.span[1] > 0.5f ? 1 : 0;
        if (sz > 65535.0f) t.a = far_code(sz, cp << 1);
        else if (sz > 0.0f) t.a = -(std::max(1.0f, sz) + 65536.0f * float(cp));
        t.q = p.span[2];
    }
    const int tp = int(p.tex[0]);
    t.page_x = float((tp & 15) * 64), t.page_y = tp & 16 ? 256.0f : 0.0f;
    t.clut_x = p.tex[1], t.clut_y = p.tex[2];
    t.format = tp & 0x100 ? 2.0f : (tp & 0x80 ? 1.0f : 0.0f);
    t.raw = p.misc[1];
    for (int i = 0; i < 4; ++i) t.lim[i] = p.lim[i], t.hd[i] = p.hd[i];
    t.semi = (p.misc[3] < 0 ? 0.0f : p.misc[3] + 1.0f) + (p.dither != 0 ? 8.0f : 0.0f);
    t.window = p.tex[3];
    t.hd_mode = p.hd_mode;
    t.filter = p.filter;
    return t;
}

// An untextured corner as a textured record (format 3), drawn by the
// textured program exactly as the geometry program draws it: the same
// colour, the mask bit in the page x, dither eligibility and mode in the
// semi code, the geometry record's depth rounding.
TexVertex untextured_vertex(const PrimVertex& p) {
    const int kind = int(p.misc[0]);
    const GeoVertex g = geo_vertex(p);
    TexVertex t{};
    t.x = g.x, t.y = g.y, t.r = g.r, t.g = g.g, t.b = g.b, t.a = 1.0f;
    if (triangle_kind(kind)) {
        const float sz = p.span[0];
        const int cp = p.span[1] > 0.5f ? 1 : 0;
        if (sz > 65535.0f) t.a = far_code(sz, cp << 1);
        else if (sz > 0.0f) t.a = -(std::max(1.0f, std::floor(sz + 0.5f)) + 65536.0f * float(cp));
    }
    t.page_x = (p.misc[2] != 0 || S().mask_set) ? 1.0f : 0.0f;
    t.format = 3.0f;
    t.raw = 1.0f;
    t.lim[2] = t.lim[3] = 255.0f;
    t.semi = (p.misc[3] < 0 ? 0.0f : p.misc[3] + 1.0f) + (p.dither != 0 ? 8.0f : 0.0f);
    return t;
}

namespace {

template <typename V, typename F>
void append(Records<V>& r, const PrimVertex* p, int n, F conv) {
    for (int i = 0; i < n; ++i) {
        r.v.push_back(conv(p[i]));
        r.span.push_back(span_of(p[i]));
    }
}

bool flat_pending() { return !s_fb.empty() || !s_fb_wide.empty() || !s_fb_hi.empty(); }
bool tex_pending() { return !s_tb.empty() || !s_tb_wide.empty() || !s_tb_hi.empty(); }

}  // namespace

bool batch_pending() { return flat_pending() || tex_pending(); }

void batch_note_break(int reason) {
    if (tex_pending() && reason >= 0 && reason < 8) ++s_batch_reason[reason];
}

// Untextured primitives share the textured batch unless the glow
// classification is on (its passes differ per batch kind) or the switch
// PSX_GL_SHARED_BATCH=0 keeps them apart.
int batch_sharing_mode = -1;

bool batch_sharing() {
    if (batch_sharing_mode < 0) {
        const char* v = std::getenv("PSX_GL_SHARED_BATCH");
        batch_sharing_mode = v && v[0] == '0' ? 0 : 1;
    }
    return batch_sharing_mode != 0 && !postfx_mask_wanted();
}

void batch_reset() {
    s_fb.clear(), s_fb_wide.clear(), s_fb_hi.clear(), s_tb.clear(), s_tb_wide.clear(), s_tb_hi.clear();
    s_dest.clear();
    s_subtract = s_mask_bits = s_fb_3d = s_tb_flat = s_src1 = false;
    s_fb_semi = -2;
    s_depth = 0;
    s_gate = 0;
    s_tb_bank = 0, s_tb_live = false;
}

void batch_add(const PrimVertex* v, int n, const Box& dest, int textured, int depth, const PrimVertex* wide,
               int wide_n, int gate, const PrimVertex* hi, int hi_n) {
    State& s = S();
    if (!WD().cur) wide_n = 0, gate = 0;
    if (!hi) hi = v, hi_n = dest.empty() ? 0 : n;
    if (!hiw_tiles()) hi_n = 0;
    if ((n <= 0 || dest.empty()) && wide_n <= 0 && hi_n <= 0) return;
    if (!s.uploads.empty()) {
        batch_flush_keep_queue("upload");
        flush_cpu_upload();
    }
    const int semi = s.semi_en ? s.semi_mode : -1;
    const PrimVertex& first = n > 0 ? v[0] : (wide_n > 0 ? wide[0] : hi[0]);
    bool b3d = false;
    for (int i = 0; i < n; ++i) b3d = b3d || (triangle_kind(int(v[i].misc[0])) && v[i].span[0] > 0.5f);
    // An untextured primitive in the textured batch saves a switch of
    // programs and a draw each time the two kinds alternate.
    const bool shared = !textured && batch_sharing();
    const bool untextured = !textured;
    if (shared) textured = 1;
    if (textured ? flat_pending() : tex_pending()) batch_flush_keep_queue("other kind");
    const bool subtract = textured && semi == 2;
    if (textured && tex_pending() && subtract != s_subtract) {
        ++s_batch_reason[1];
        batch_flush_keep_queue("blend class");
    }
    if (!textured && flat_pending() && semi != s_fb_semi) batch_flush_keep_queue("blend mode");
    if (!textured && flat_pending() && postfx_mask_wanted() && b3d != s_fb_3d) batch_flush_keep_queue("3d flag");
    if (batch_pending() && depth != s_depth) {
        if (tex_pending()) ++s_batch_reason[7];
        batch_flush_keep_queue("depth mode");
    }
    if (batch_pending() && gate != s_gate) {
        if (tex_pending()) ++s_batch_reason[4];
        batch_flush_keep_queue("backdrop gate");
    }
    // Untextured primitives sample nothing: they take the batch's texture
    // source, and the first textured one sets it.
    const bool flat_only = shared && (!tex_pending() || s_tb_flat);
    const GLuint bank = !textured ? 0 : (shared ? s_tb_bank : bank_texture());
    const bool live = textured && (shared ? s_tb_live : bank_live_clut());
    if (textured && tex_pending() && !s_tb_flat && (bank != s_tb_bank || live != s_tb_live)) {
        ++s_batch_reason[0];
        batch_flush_keep_queue("texture bank");
    }
    // A bank draw that may not share a batch (mask checking, subtraction,
    // batching not allowed by the mod) is drawn alone.
    const bool alone = !shared && bank && semi >= 0 && (s.mask_check || semi == 2) &&
                       !mod_texture_bank_batchable(1, s.mask_check, semi);
    if (alone && tex_pending()) ++s_batch_reason[0];
    if (alone) batch_flush_keep_queue("texture bank alone");
    // Two-pass batches (subtractive textures) would reorder overlapping
    // primitives.
    if (subtract && s_dest.overlaps(dest)) batch_flush_keep_queue("two-pass overlap");
    // With mask checking the stencil stands for the mask bits: a primitive
    // over pixels the pending batch may have given mask bits the stencil
    // does not show (texels with bit 15 drawn without mask setting) waits
    // for the batch and the stencil's rebuild.
    if (s.mask_check && s_mask_bits && s_dest.overlaps(dest)) batch_flush_keep_queue("mask bits in batch");
    if (s.mask_check && s.stencil_stale) {
        batch_flush("mask stencil");
        rebuild_stencil();
    }
    if (shared) {
        if (wide_n > 0) append(s_tb_wide, wide, wide_n, untextured_vertex);
        if (n > 0 && !dest.empty()) append(s_tb, v, n, untextured_vertex);
        if (hi_n > 0) append(s_tb_hi, hi, hi_n, untextured_vertex);
    } else if (textured) {
        if (wide_n > 0) append(s_tb_wide, wide, wide_n, tex_vertex);
        if (n > 0 && !dest.empty()) append(s_tb, v, n, tex_vertex);
        if (hi_n > 0) append(s_tb_hi, hi, hi_n, tex_vertex);
    } else {
        if (wide_n > 0) append(s_fb_wide, wide, wide_n, geo_vertex);
        if (n > 0 && !dest.empty()) append(s_fb, v, n, geo_vertex);
        if (hi_n > 0) append(s_fb_hi, hi, hi_n, geo_vertex);
    }
    if (n > 0 && !dest.empty()) {
        s_dest.add(dest);
        coh_note(5, dest.x0, dest.y0, dest.x1, dest.y1);
    }
    s_subtract = subtract;
    s_fb_semi = textured ? -2 : semi;
    s_fb_3d = !textured && b3d;
    s_depth = depth;
    s_gate = gate;
    if (textured) s_tb_bank = bank, s_tb_live = live;
    s_tb_flat = flat_only;
    if (shared && semi == 0) s_src1 = true;
    if (!s.mask_set && ((textured && !untextured) || first.misc[2] != 0)) s_mask_bits = true;
    if (alone) batch_flush_keep_queue("texture bank alone");
}

void batch_texture_source(int texpage, int clut_x, int clut_y, const Box& dest) {
    State& s = S();
    if (!s.uploads.empty()) {
        batch_flush_keep_queue("upload");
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
    // A bank replaces the page's texels; its palettes too unless it keeps
    // the live CLUT.
    if (bank_texture()) page.clear();
    if (bank_texture() && !bank_live_clut()) clut.clear();
    if (page.overlaps(s_dest) || clut.overlaps(s_dest)) batch_flush_keep_queue("texture source");
    // Queued draws sample the raw words as they are at replay: they go
    // first when the pack changes what they read.
    if (page.overlaps(s.pack_dirty) || clut.overlaps(s.pack_dirty)) pack_flush();
}

namespace {

// Blending of an untextured draw in mode semi (negative: opaque).
void flat_blend(int semi);

// Uniforms of a flush that follow the live settings.
void settings_uniforms(const PrimUniforms& u) {
    const State& s = S();
    glUniform1i(u.dither, s.dither_mode);
    glUniform1i(u.accurate, s.accurate_blend);
}

// Draws the batch's vertices once more, into the depth buffer only.
void depth_pass(const PrimUniforms& u, GLsizei n) {
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
    glUniform1f(u.zbias, 0.0f);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    glDrawArrays(GL_TRIANGLES, 0, n);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
}

// Stencil bit 0 mirrors the mask bit: tested with mask check, written with
// the bit each pixel receives. A stale stencil is rebuilt from the mask bits
// before the next check reads it: a draw without a check then leaves it (and
// its depth-stencil traffic) alone, unless the glow passes want the stencil.
void mask_stencil(const DrawParams& p) {
    if (!p.mask_check && S().stencil_stale && !postfx_mask_wanted()) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (p.mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, p.mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, p.mask_set, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

template <typename V>
void upload(GLuint vbo, const V* v, const SpanVertex* span, int n) {
    const State& s = S();
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(n) * sizeof(V)), v, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, s.span_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(n) * sizeof(SpanVertex)), span, GL_STREAM_DRAW);
}

template <typename V>
void upload(GLuint vbo, const Records<V>& r) {
    upload(vbo, r.v.data(), r.span.data(), int(r.v.size()));
}

// Depth-tested triangles: coloured unless something nearer lies in front by
// more than the tolerance, then their own depth is written.
void depth_begin(const PrimUniforms& u) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glUniform1f(u.zbias, depth_tolerance());
}

void depth_end(const PrimUniforms& u) {
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glUniform1f(u.zbias, 0.0f);
}

// Stencil bit 1 marks what glows for the bloom: a clear pass (u_bcls 2) and
// a mark pass (u_bcls 1), colour writes off.
void glow_passes(const PrimUniforms& u, GLsizei n, bool clear, bool mark) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (clear) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glUniform1i(u.bcls, 2);
        glDrawArrays(GL_TRIANGLES, 0, n);
    }
    if (mark) {
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        glUniform1i(u.bcls, 1);
        glDrawArrays(GL_TRIANGLES, 0, n);
    }
    glUniform1i(u.bcls, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
}

DrawParams batch_params() {
    const State& s = S();
    DrawParams p;
    p.semi = s_fb_semi, p.b3d = s_fb_3d, p.subtract = s_subtract, p.depth = s_depth, p.src1 = s_src1;
    p.bank = s_tb_bank != 0;
    p.mask_set = s.mask_set, p.mask_check = s.mask_check;
    return p;
}

// Batches wholly inside the 4:3 centre reach a wide surface through the
// centre copy at present.
template <typename V>
bool wide_skip(const Records<V>& r) {
    const Wide& w = WD();
    if (!wide_fast_path() || s_gate != 0) return false;
    float x0 = 1e9f, x1 = -1e9f;
    for (const V& v : r.v) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
    const int w43 = w.w - 2 * w.off;
    return int(std::floor(x0)) >= w.cur_base && int(std::ceil(x1)) <= w.cur_base + w43;
}

}  // namespace

// The flat batch's colour, depth and glow passes on the bound target.
void draw_flat_records(const GeoVertex* v, const SpanVertex* span, int count, const DrawParams& p) {
    const State& s = S();
    upload(s.geo_vbo, v, span, count);
    mask_stencil(p);
    const GLsizei n = GLsizei(count);
    if (p.depth == 1) depth_begin(s.geo_u);
    flat_blend(p.semi);
    glUniform1i(s.geo_uQuarter, p.semi == 3 ? 1 : 0);
    glDrawArrays(GL_TRIANGLES, 0, n);
    glUniform1i(s.geo_uQuarter, 0);
    if (p.depth == 1) depth_pass(s.geo_u, n);
    if (postfx_mask_wanted()) {
        // 3D and additive geometry mark the glow, opaque flat geometry
        // clears it.
        glUniform1i(s.geo_uBadd, p.semi == 1 || p.semi == 3 ? 1 : 0);
        glow_passes(s.geo_u, n, !(p.semi >= 0 || p.b3d), !(!p.b3d && p.semi < 0));
    }
    if (p.depth) depth_end(s.geo_u);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
}

namespace {

// The textured passes of one run of records.
void draw_tex_run(const TexVertex* v, const SpanVertex* span, int count, const DrawParams& p) {
    const State& s = S();
    const TexPassLocs* plain = tex_plain_begin(v, span, count, p.bank);
    const TexPassLocs& l = plain ? *plain : s.tex_locs;
    upload(s.tex_vbo, v, span, count);
    mask_stencil(p);
    const GLsizei n = GLsizei(count);
    if (p.depth == 1) depth_begin(l.u);
    if (p.subtract) {
        // Texels without the semi-transparency bit are opaque, the others
        // subtract.
        glUniform1i(l.semimode, 2);
        glUniform1i(l.semipass, 1);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, n);
        glUniform1i(l.semipass, 2);
        flat_blend(2);
        glDrawArrays(GL_TRIANGLES, 0, n);
    } else {
        // Source plus destination times the factor each texel chooses.
        glUniform1i(l.semimode, 4);
        glUniform1i(l.semipass, 0);
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(p.src1 ? GL_SRC1_COLOR : GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        glDrawArrays(GL_TRIANGLES, 0, n);
    }
    glUniform1i(l.semipass, 0);
    if (p.depth == 1) depth_pass(l.u, n);
    // Additive texels and 3D triangles mark the glow, everything but
    // see-through texels clears it.
    if (postfx_mask_wanted()) glow_passes(l.u, n, true, true);
    if (p.depth) depth_end(l.u);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    if (plain) tex_plain_end();
}

}  // namespace

// The textured batch's passes on the bound target. A batch whose primitives
// want different plain forms (untextured ones beside textured ones, say)
// draws as runs of consecutive primitives, each with its own form: a
// software rasteriser then runs no texel fetch for the untextured runs. In
// order, one after another, the runs leave what one draw leaves as long as
// the batch has a single pass; a depth pass, the two subtractive passes and
// the glow passes must each see every primitive before the next pass, so
// those batches draw whole. Past a few runs the draws' own cost outweighs
// the fragments saved.
void draw_tex_records(const TexVertex* v, const SpanVertex* span, int count, const DrawParams& p) {
    constexpr int kMaxRuns = 8;
    int start[kMaxRuns + 1];
    int runs = 0;
    if (!p.subtract && p.depth == 0 && !postfx_mask_wanted()) {
        int form = -2;
        for (int i = 0; i + 3 <= count; i += 3) {
            const int f = tex_plain_form(v + i, span + i, 3, p.bank);
            if (f == form) continue;
            if (f < 0 || runs == kMaxRuns) {
                runs = 0;
                break;
            }
            start[runs++] = i, form = f;
        }
    }
    if (runs <= 1) {
        draw_tex_run(v, span, count, p);
        return;
    }
    start[runs] = count;
    for (int r = 0; r < runs; ++r) draw_tex_run(v + start[r], span + start[r], start[r + 1] - start[r], p);
}

namespace {

void flat_passes(const Records<GeoVertex>& r) {
    draw_flat_records(r.v.data(), r.span.data(), int(r.v.size()), batch_params());
}

void tex_passes(const Records<TexVertex>& r) {
    draw_tex_records(r.v.data(), r.span.data(), int(r.v.size()), batch_params());
}

// Unit 0 the VRAM words (or the selected bank), 1 the palette source, 2 the
// replacement image of the batch.
void bind_textured_units() {
    const State& s = S();
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, hd_draw_texture());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s_tb_bank && !s_tb_live ? s_tb_bank : s.raw_tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_tb_bank ? s_tb_bank : s.raw_tex);
}

// Draws a batch on the VRAM surface, then into the native-wide target,
// translated so that the display buffer's first column lands at the 4:3
// picture's; in the high-resolution-window mode and with the wide queue the
// tile and wide copies are recorded for the draw queue instead.
template <typename V, typename P>
void draw_batch(int kind, GLuint prog, GLuint vao, const PrimUniforms& u, const Records<V>& main,
                const Records<V>& wide, const Records<V>& hi, P passes) {
    const State& s = S();
    const Wide& w = WD();
    glUseProgram(prog);
    settings_uniforms(u);
    glBindVertexArray(vao);
    // The first sample of each VRAM pixel lands where the console's integer
    // rasteriser samples.
    glUniform1f(u.shift, 0.5f / float(s.hr_scale) - 1.0f / 64.0f);
    if (!main.empty()) passes(main);
    const bool wide_bound = !wide.empty() && w.cur && s.ws_ablate != 1 && !wide_skip(wide);
    const int fpv = int(sizeof(V) / sizeof(float));
    float xs = 1.0f, xc = 0.0f;
    bd_stretch(s_gate, &xs, &xc);
    const float x_shift = float(w.off + w.view_shift - w.cur_base);
    if (wide_bound)
        wst_note_draw(w.cur, reinterpret_cast<const float*>(wide.v.data()), int(wide.v.size()), fpv, x_shift, xs, xc,
                      s.mask_check);
    const DrawParams p = batch_params();
    const auto textures = [&](HqEntry* e) {
        e->p = p;
        if (kind == 1) {
            e->vram_tex = s_tb_bank ? s_tb_bank : s.raw_tex;
            e->palette_tex = s_tb_bank && !s_tb_live ? s_tb_bank : s.raw_tex;
            e->hd_tex = hd_draw_texture();
        }
    };
    bool wide_done = !wide_bound;
    if (hiw_tiles()) {
        if (!hi.empty() && s.area_y2 >= s.area_y1) {
            bool meets = false;
            const Hiw& hw = HW();
            for (int i = 0; i < hw.n; ++i) meets = meets || (hw.t[i].x0 <= s.area_x2 && s.area_x1 < hw.t[i].x1);
            if (meets) {
                HqEntry* e = hiw_enqueue(kind, reinterpret_cast<const float*>(hi.v.data()), hi.span.data(),
                                         int(hi.v.size()), fpv);
                if (e) textures(e);
                else hiw_flush_queue();
            }
        }
    }
    if (wide_bound && s.ws_ablate == 0 && (hiw_tiles() || wide_queue_on())) {
        HqEntry* e = hiw_enqueue(kind, reinterpret_cast<const float*>(wide.v.data()), wide.span.data(),
                                 int(wide.v.size()), fpv);
        if (e) {
            textures(e);
            e->tiles = 0;
            hiw_wide_set(e, s_gate);
            wide_done = true;
        } else {
            hiw_flush_queue();
        }
    }
    if (!wide_done && wide_target_begin()) {
        // Queued draws for this target go first.
        hiw_flush_queue();
        wide_target_begin();
        glUseProgram(prog);
        glBindVertexArray(vao);
        if (kind == 1) {
            bind_textured_units();
            glUniform1i(s.uMaskset, s.mask_set);
        }
        glUniform1f(u.xoff, x_shift);
        glUniform1f(u.xhalf, float(w.w) * 0.5f);
        glUniform1f(u.shift, 0.5f / float(s.out_scale) - 1.0f / 64.0f);
        glUniform1f(u.xscale, xs);
        glUniform1f(u.xcenter, xc);
        if (s.ws_ablate != 2) passes(wide);
        glUniform1f(u.xoff, 0.0f);
        glUniform1f(u.xhalf, 512.0f);
        glUniform1f(u.xscale, 1.0f);
        glUniform1f(u.xcenter, 0.0f);
        glUniform1f(u.shift, 0.5f / float(s.hr_scale) - 1.0f / 64.0f);
    }
}

void flat_blend(int semi) {
    const State& s = S();
    if (semi < 0) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquationSeparate(semi == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    if (semi == 0) {
        const float h = s.accurate_blend ? 128.0f / 255.0f : 0.5f;
        glBlendColor(h, h, h, h);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
    } else if (semi == 3) {
        // The geometry program quantises the quarter itself (u_quarter).
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    } else {
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    }
}

}  // namespace

void batch_flush_at(const char* site, uint32_t site_id) {
    batch_flush_keep_queue_at(site, site_id);
    hiw_flush_queue();
}

void batch_flush_keep_queue_at(const char* site, uint32_t site_id) {
    (void)site;
    State& s = S();
    if (!batch_pending()) return;
    note_site(flat_pending() ? 1 : 0, site_id);
    if (tex_pending()) ++s_batch_total;
    if (!s.raster_ok) {
        batch_reset();
        return;
    }
    wide_stencil_ready();
    const int sc = s.hr_scale;
    bind_hr_target();
    glEnable(GL_SCISSOR_TEST);
    const int ax1 = std::max(s.area_x1, 0), ay1 = std::max(s.area_y1, 0);
    const int ax2 = std::min(s.area_x2, 1023), ay2 = std::min(s.area_y2, 511);
    glScissor(ax1 * sc, ay1 * sc, std::max(0, ax2 - ax1 + 1) * sc, std::max(0, ay2 - ay1 + 1) * sc);
    if (flat_pending()) {
        draw_batch(2, s.geo_prog, s.geo_vao, s.geo_u, s_fb, s_fb_wide, s_fb_hi, flat_passes);
    } else {
        bind_textured_units();
        glUseProgram(s.tex_prog);
        glUniform1i(s.uMaskset, s.mask_set);
        glUniform1i(s.uAniso, s.tex_aniso);
        draw_batch(1, s.tex_prog, s.tex_vao, s.tex_u, s_tb, s_tb_wide, s_tb_hi, tex_passes);
    }
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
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
    // Depth-clear vertices: behind every real depth, no colour.
    const float xs[6] = {L, R, L, R, R, L}, ys[6] = {T, T, B, T, B, B};
    Records<GeoVertex> q;
    for (int i = 0; i < 6; ++i) {
        q.v.push_back(GeoVertex{xs[i], ys[i], 0, 0, 0, -1.0f});
        q.span.push_back(SpanVertex{});
    }
    bind_hr_target();
    glUseProgram(s.geo_prog);
    glUniform1f(s.geo_u.shift, 0.5f / float(s.hr_scale) - 1.0f / 64.0f);
    glBindVertexArray(s.geo_vao);
    upload(s.geo_vbo, q);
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
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    hiw_depth_clear();
}

}  // namespace glr

extern "C" uint64_t gl_renderer_batch_diag(uint64_t out[9]) {
    glr::gl_rth_acquire("batch_diag");
    if (out) {
        out[0] = glr::s_batch_total;
        for (int i = 0; i < 8; ++i) out[1 + i] = glr::s_batch_reason[i];
    }
    return glr::s_batch_total;
}

extern "C" int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int cap) {
    glr::gl_rth_acquire("batch_sites");
    const glr::SiteTable& t = glr::s_batch_sites[flat ? 1 : 0];
    int n = 0;
    for (int k = 0; k < 128 && n < cap; ++k) {
        if (!t.site[k]) continue;
        if (sites) sites[n] = int32_t(t.site[k]);
        if (counts) counts[n] = t.count[k];
        ++n;
    }
    return n;
}
