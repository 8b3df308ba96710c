// Geometry emission: turns primitives into vertex records of the batch. At
// the console's resolution triangles go out as one quad per row with the
// span ends the software rasteriser computes, so both back ends fill the
// same pixels with the same values; above it they go out as triangles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu_gl/gl_hd_textures.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_sw/sw_edges.h"

namespace glr {

namespace {

// Attributes along an edge: colour (5-bit units) and texture coordinate.
struct Attr {
    // Stays in floating point: the ends of a span fall between whole colour steps and texels.
    float r, g, b, u, v;
};

float lerp(float a, float b, float p) { return a + p * (b - a); }

Attr edge_attr(const Attr& a, const Attr& b, float p) {
    return {lerp(a.r, b.r, p), lerp(a.g, b.g, p), lerp(a.b, b.b, p), lerp(a.u, b.u, p), lerp(a.v, b.v, p)};
}

PrimVertex base_vertex(int kind, int texpage, int clut_x, int clut_y, int raw, int bit15) {
    // Fills what a primitive's vertices have in common; callers add position, colour and
    // coordinates. State is read at this moment, so later changes of window, blending or dithering
    // do not reach vertices already made.
    const State& s = S();
    PrimVertex p{};
    p.tex[0] = float(texpage);
    // The palette position wraps at the edges of VRAM, 1024 by 512.
    p.tex[1] = float(clut_x & 1023);
    p.tex[2] = float(clut_y & 511);
    // These 20 bits fit a float exactly, as do all whole numbers up to 2^24.
    p.tex[3] = float(s.tex_window & 0xFFFFF);
    p.misc[0] = float(kind);
    p.misc[1] = float(raw ? 1 : 0);
    p.misc[2] = float(bit15 ? 1 : 0);
    // -1 marks an opaque primitive, since 0 is a valid blend mode.
    p.misc[3] = float(s.semi_en ? s.semi_mode : -1);
    // With the lower limits zeroed above, this allows the whole 256 x 256 page until a caller
    // narrows it.
    p.lim[2] = p.lim[3] = 255.0f;
    const bool textured = kind != KIND_FLAT && kind != KIND_GOURAUD_SPAN && kind != KIND_GOURAUD_TRI &&
                          kind != KIND_FLAT_TRI;
    const bool dither_on = s.dither_bit && s.dither_mode != 0;
    if (textured) {
        // Raw textures and textured rectangles are left undithered.
        p.dither = dither_on && !raw && kind != KIND_TEX_RECT ? 1.0f : 0.0f;
        // A primitive without perspective or precise positions is 2D: the
        // stable filter and footprint sampling leave it alone.
        const Pgxp& g = P();
        // Precise positions count only when VRAM itself is scaled; at 1x a primitive that has them
        // but no perspective weights is still treated as 2D.
        const bool two_d = kind == KIND_TEX_RECT || !(g.pq_valid || (g.pc_valid && s.hr_scale > 1));
        int f = s.tex_filter;
        if (f == 2 && two_d) f = 0;
        // Footprint sampling travels in the same number as the filter: filter 1 with it becomes
        // 17. A bank texture resets the sum to 0, so it must be tested last.
        if (s.tex_lod && !two_d) f += 16;
        if (bank_texture()) f = 0;
        p.filter = float(f);
        p.hd_mode = float(hd_draw_source(p.hd));
    } else {
        p.dither = dither_on && (kind == KIND_GOURAUD_SPAN || kind == KIND_GOURAUD_TRI) ? 1.0f : 0.0f;
    }
    return p;
}

// Texel bounds of a triangle drawn by interpolation: the coordinates it
// reaches without the far edge's texel, so that interpolation cannot step
// outside (or wrap around) what the console would read. Without
// perspective, an axis running backwards across the screen has its
// coordinates moved up by one, as the console's edge rules pick.
void triangle_bounds(const float x[3], const float y[3], float u[3], float v[3], bool persp, float lim[4]) {
    // Twice the signed area; its sign gives the winding. Zero means that the corners lie on one
    // line and no direction can be worked out.
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    float* axes[2] = {u, v};
    for (int k = 0; k < 2; ++k) {
        float* c = axes[k];
        float g = 0.0f;
        if (!persp && area != 0.0f) {
            // The slopes of the coordinate across and down the screen, each multiplied by the
            // area. Only signs and zeros are used, so no division is needed, but a negative area
            // flips the sign and is undone below. A coordinate that changes along both axes gives
            // g = 0 and keeps its full extent.
            const float nx = c[0] * (y[1] - y[2]) + c[1] * (y[2] - y[0]) - c[2] * (y[1] - y[0]);
            const float ny = c[0] * (x[2] - x[1]) + c[1] * (x[0] - x[2]) + c[2] * (x[1] - x[0]);
            g = nx == 0.0f ? ny : (ny == 0.0f ? nx : 0.0f);
            if (area < 0.0f) g = -g;
        }
        int lo = int(std::floor(std::min({c[0], c[1], c[2]}))), hi = int(std::floor(std::max({c[0], c[1], c[2]})));
        // Going forward from 0 to 64 over 64 pixels, the last texel read is 63, so the limits are
        // 0..63. Going backwards from 64 to 0 the limits are 1..64.
        if (g > 0.0f && hi > lo) --hi;
        if (g < 0.0f && hi > lo) ++lo;
        // Limits that lie in different 256-texel pages cannot be written as one range after
        // wrapping: 250..260 would become 250..4. The limit is then lifted. A range of 192..256
        // running forward has already shrunk to 192..255 and keeps its limits.
        if ((lo ^ hi) >= 256) lim[k] = 0.0f, lim[k + 2] = 255.0f;
        else lim[k] = float(lo & 255), lim[k + 2] = float(hi & 255);
        // For the backwards case 64 to 0, the corners become 65 and 1. Pixel centres then read
        // 64.5 down to 1.5, which are texels 64 to 1, matching the limits above. This comes after
        // the limits because they are taken from the unmoved coordinates.
        if (!persp && area != 0.0f && g < 0.0f)
            for (int i = 0; i < 3; ++i) c[i] += 1.0f;
    }
}

void apply_bounds(const float x[3], const float y[3], PrimVertex* v, bool persp) {
    // Works on copies of the coordinates, because triangle_bounds may move them, then writes them
    // back. The three corners get identical limits, so interpolating the limits changes nothing.
    float u[3] = {v[0].tl[0], v[1].tl[0], v[2].tl[0]}, w[3] = {v[0].tl[1], v[1].tl[1], v[2].tl[1]};
    float lim[4];
    triangle_bounds(x, y, u, w, persp, lim);
    for (int i = 0; i < 3; ++i) {
        v[i].tl[0] = u[i], v[i].tl[1] = w[i];
        for (int k = 0; k < 4; ++k) v[i].lim[k] = lim[k];
    }
}

void quad(std::vector<PrimVertex>& out, const PrimVertex& t, float x0, float y0, float x1, float y1) {
    // Two triangles sharing a diagonal. x1 and y1 are exclusive edges. The six vertices differ
    // only in position, so attributes that vary across the quad must be carried as end values in
    // the template.
    const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int i = 0; i < 6; ++i) {
        PrimVertex v = t;
        v.x = xs[i], v.y = ys[i];
        out.push_back(v);
    }
}

// Reused from one primitive to the next to avoid allocating. An emitter must clear or assign the
// lists that it passes on, or vertices of the previous primitive are drawn again.
std::vector<PrimVertex> s_out;
std::vector<PrimVertex> s_wide_out;  // the primitive for the native-wide target
std::vector<PrimVertex> s_hi_out;    // the primitive for the high-resolution tiles

bool wide_on() { return WD().cur != 0; }

int tri_gate(const int xi[3], int textured) {
    // Without a wide target there is nothing to ask about, and the gate is 0.
    if (!wide_on()) return 0;
    const float xs[3] = {float(xi[0]), float(xi[1]), float(xi[2])};
    return bd_prim_gate(xs, 3, textured);
}

// A rectangle spans x .. x + w - 1.
int rect_gate(int x, int w, int textured) {
    if (!wide_on()) return 0;
    const float xs[2] = {float(x), float(x + w - 1)};
    return bd_prim_gate(xs, 2, textured);
}

// Rows a primitive covers on any target: the drawing area's rows.
bool area_rows(int y0, int y1, int* r0, int* r1) {
    const State& s = S();
    *r0 = std::max({y0, s.area_y1, 0}), *r1 = std::min({y1, s.area_y2, 511});
    return *r0 <= *r1;
}

int semi_now() {
    const State& s = S();
    return s.semi_en ? s.semi_mode : -1;
}

// A replacement image for one textured primitive, drawn and released when
// the primitive has been added.
struct HdScope {
    GpuHdTextureImage img{};
    bool on = false;
    ~HdScope() {
        // Runs on any way out of the emitter, so the image stays valid through batch_add. It does
        // nothing when no replacement was found.
        if (on) hd_end_draw(&img);
    }
};

Box clip_area(int x0, int y0, int x1, int y1) {
    const State& s = S();
    Box b;
    // Corners are inclusive. A primitive that misses the drawing area gives corners that cross,
    // and callers test empty() before they use the box.
    b.add(std::max({x0, s.area_x1, 0}), std::max({y0, s.area_y1, 0}), std::min({x1, s.area_x2, 1023}),
          std::min({y1, s.area_y2, 511}));
    return b;
}

}  // namespace

// Above 1x with precise (PGXP) positions: the triangle at its sub-pixel
// corners, with depth, seams and perspective where they apply.
void emit_precise_triangle(int kind, const float r[3], const float g[3], const float b[3], const int ui[3],
                           const int vi[3], uint16_t colour, int texpage, int clut_x, int clut_y, int raw) {
    Pgxp& p = P();
    const bool textured = kind == KIND_TEX_SPAN || kind == KIND_STEX_SPAN;
    // Copies, because the seam step takes these arrays and the shared positions must stay as
    // supplied.
    float xs[3] = {p.pc_x[0], p.pc_x[1], p.pc_x[2]}, ys[3] = {p.pc_y[0], p.pc_y[1], p.pc_y[2]};
    const int semi = semi_now();
    const int depth = depth_tested(semi) ? 1 : 0;
    // The callers' span kinds are mapped to their triangle kinds, as no row spans are built here.
    PrimVertex t = base_vertex(kind == KIND_FLAT ? KIND_FLAT_TRI
                               : kind == KIND_GOURAUD_SPAN ? KIND_GOURAUD_TRI
                               : kind == KIND_TEX_SPAN ? KIND_TEX_TRI
                                                       : KIND_STEX_TRI,
                               texpage, clut_x, clut_y, raw, colour & 0x8000);
    if (kind == KIND_FLAT) t.cl[0] = float(colour & 31), t.cl[1] = float((colour >> 5) & 31),
                           t.cl[2] = float((colour >> 10) & 31);
    if (kind == KIND_TEX_SPAN) t.cl[0] = r[0], t.cl[1] = g[0], t.cl[2] = b[0];
    PrimVertex v[3];
    float sz[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        v[i] = t;
        if (kind != KIND_FLAT && kind != KIND_TEX_SPAN) v[i].cl[0] = r[i], v[i].cl[1] = g[i], v[i].cl[2] = b[i];
        // Precise coordinates replace the whole-number ones for both axes together, since one flag
        // covers them.
        v[i].tl[0] = p.puv_valid ? p.pu[i] : float(ui[i]), v[i].tl[1] = p.puv_valid ? p.pv[i] : float(vi[i]);
        if (p.pz_valid) sz[i] = p.pz[i];
    }
    // Done before the seam step, so the limits come from the true triangle. The added border then
    // cannot read texels beyond what the triangle itself reaches.
    if (textured) apply_bounds(xs, ys, v, p.pq_valid);
    const bool shaded = kind == KIND_GOURAUD_SPAN || kind == KIND_STEX_SPAN;
    // Must come before this triangle is added to the batch.
    if (depth) depth_before_tri();
    // Seams are widened only for depth-tested triangles with known depths. w holds three weights
    // for each new corner k, starting at w[3 * k], which mix the values of the three old corners.
    if (p.pz_valid && depth && p.seam) {
        float w[9];
        if (seam_expand(xs, ys, seam_width(), w)) {
            float inv_z[3];
            // Depth is mixed through its reciprocal, which is linear on the screen while depth is
            // not. A corner without a depth counts as 0.
            for (int i = 0; i < 3; ++i) inv_z[i] = sz[i] > 0.0f ? 1.0f / sz[i] : 0.0f;
            // Texture coordinates and colours are extended with the old perspective weights, so
            // both calls must precede the replacement of p.pq below.
            if (textured) seam_attr(w, &v[0].tl[0], kFloatsPerVertex, 2, p.pq_valid ? p.pq : nullptr);
            if (shaded) {
                // Colours follow perspective only when that is enabled, and prefer the supplied
                // weights to those derived from depth.
                const float* iw = !p.cpersp ? nullptr : (p.pq_valid ? p.pq : inv_z);
                seam_attr(w, &v[0].cl[0], kFloatsPerVertex, 3, iw);
            }
            if (p.pq_valid) {
                float q[3];
                for (int k = 0; k < 3; ++k) {
                    q[k] = w[3 * k] * p.pq[0] + w[3 * k + 1] * p.pq[1] + w[3 * k + 2] * p.pq[2];
                    // Extending past a corner can push a weight to zero or below, which
                    // perspective division cannot use; the old weight is kept instead.
                    if (q[k] <= 1e-9f) q[k] = p.pq[k];
                }
                // The results were gathered in q first because each one needs all three old
                // weights. From here on the shared weights are those of the widened triangle.
                for (int k = 0; k < 3; ++k) p.pq[k] = q[k];
            }
            bool far = false;
            // One corner beyond 65535 raises the upper clamp for the whole triangle; otherwise the
            // widened depths stay within 1..65535.
            for (float z : sz) far = far || z > 65535.0f;
            float nz[3];
            for (int k = 0; k < 3; ++k) {
                const float d = w[3 * k] * inv_z[0] + w[3 * k + 1] * inv_z[1] + w[3 * k + 2] * inv_z[2];
                // Example: corners at depths 100 and 200 with weights 1.5 and -0.5 give 0.015 -
                // 0.0025 = 0.0125, so the new depth is 80. A sum near zero or negative has no
                // usable depth and keeps the old one.
                nz[k] = d > 1e-9f ? std::clamp(1.0f / d, 1.0f, far ? 2147483648.0f : 65535.0f) : sz[k];
            }
            for (int k = 0; k < 3; ++k) sz[k] = nz[k];
        }
    }
    float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 0; i < 3; ++i) {
        v[i].x = xs[i], v[i].y = ys[i];
        // For real triangles the span fields carry other data: depth (0 for none), whether the
        // colour follows perspective, and the perspective weight (0 for none).
        v[i].span[0] = sz[i] > 0.0f ? sz[i] : 0.0f;
        v[i].span[1] = p.cpersp && sz[i] > 0.0f ? 1.0f : 0.0f;
        v[i].span[2] = p.pq_valid ? p.pq[i] : 0.0f;
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]), y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    // Rounded outwards, so that a pixel touched in part is still inside the box.
    const Box dest = clip_area(int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1)));
    const bool wide = wide_on();
    if (dest.empty() && !wide) return;
    if (textured) batch_texture_source(texpage, clut_x, clut_y, dest);
    pgxp_tri_log_tri(textured ? 'T' : 'G', depth, semi, v);
    // With an empty box the VRAM list is empty but the wide target can still receive the triangle,
    // whose columns may lie outside the drawing area.
    batch_add(v, dest.empty() ? 0 : 3, dest, textured, depth, wide ? v : nullptr, wide ? 3 : 0);
}

void emit_triangle(int kind, const int xi[3], const int yi[3], const float r[3], const float g[3], const float b[3],
                   const int ui[3], const int vi[3], uint16_t colour, int texpage, int clut_x, int clut_y, int raw) {
    const State& s = S();
    const bool textured = kind == KIND_TEX_SPAN || kind == KIND_STEX_SPAN;
    int order[3] = {0, 1, 2};
    // Ties keep their input order, as in the software rasteriser.
    std::stable_sort(order, order + 3, [&](int a, int c) { return yi[a] < yi[c]; });
    // Only the span code below uses the sorted order. Corners sent as real triangles keep their
    // input order, which the precise positions are indexed by as well.
    const int i0 = order[0], i1 = order[1], i2 = order[2];
    const int yt = yi[i0], ym = yi[i1], yb = yi[i2];
    // Tested before the height check below, because a triangle that is flat in whole pixels may
    // still have height at its precise corners.
    if (s.hr_scale > 1 && P().pc_valid) {
        emit_precise_triangle(kind, r, g, b, ui, vi, colour, texpage, clut_x, clut_y, raw);
        return;
    }
    // The bottom row is exclusive, so a triangle with equal top and bottom covers no row. This
    // also keeps the height used as a divisor below above zero.
    if (yt >= yb) return;
    const Box dest = clip_area(std::min({xi[0], xi[1], xi[2]}), yt, std::max({xi[0], xi[1], xi[2]}), yb - 1);
    int wr0 = 0, wr1 = -1;
    const bool wide = wide_on() && area_rows(yt, yb - 1, &wr0, &wr1);
    if (dest.empty() && !wide) return;
    if (textured) batch_texture_source(texpage, clut_x, clut_y, dest);
    HdScope hd;
    // The full page stands in for the extent when the primitive has no texture.
    int ext[4] = {0, 0, 255, 255};
    if (textured) {
        hd_uv_extent_triangle(xi, yi, ui, vi, ext);
        hd.on = hd_begin_draw(texpage, clut_x, clut_y, ext[0], ext[1], ext[2], ext[3], &hd.img);
    }
    s_wide_out.clear();
    const Attr a0{r[i0], g[i0], b[i0], float(ui[i0]), float(vi[i0])};
    const Attr a1{r[i1], g[i1], b[i1], float(ui[i1]), float(vi[i1])};
    const Attr a2{r[i2], g[i2], b[i2], float(ui[i2]), float(vi[i2])};
    PrimVertex t = base_vertex(kind, texpage, clut_x, clut_y, raw, colour & 0x8000);
    // The console's spans sample within the triangle's UV extent; a filter's
    // neighbour texels stay inside it too, as the software rasteriser keeps
    // them (the real triangles above take theirs from apply_bounds).
    if (textured && s.tex_filter != 0)
        for (int k = 0; k < 4; ++k) t.lim[k] = float(ext[k]);
    s_out.clear();
    // The high-resolution tiles (and the wide surfaces at their scale) take
    // real triangles while VRAM itself gets the console's 1x spans.
    const bool tiles = s.hiw && s.hr_scale == 1 && s.out_scale > 1;
    if (s.hr_scale > 1 || tiles) {
        // Above 1x: real triangles, attributes interpolated by the GPU.
        const int gk = kind == KIND_FLAT ? KIND_FLAT_TRI
                       : kind == KIND_GOURAUD_SPAN ? KIND_GOURAUD_TRI
                       : kind == KIND_TEX_SPAN ? KIND_TEX_TRI
                                               : KIND_STEX_TRI;
        // A copy, because with tiles on, t is still needed with its span kind for VRAM below.
        PrimVertex tt = t;
        tt.misc[0] = float(gk);
        if (kind == KIND_FLAT) tt.cl[0] = float(colour & 31), tt.cl[1] = float((colour >> 5) & 31),
                               tt.cl[2] = float((colour >> 10) & 31);
        // A textured triangle without shading takes its single colour from the first input corner,
        // not from the topmost one.
        if (kind == KIND_TEX_SPAN) tt.cl[0] = r[0], tt.cl[1] = g[0], tt.cl[2] = b[0];
        // The tiles take the precise (PGXP) corners and perspective weights
        // when the GPU core supplied them.
        const Pgxp& pg = P();
        // When VRAM is scaled, precise corners have already gone to emit_precise_triangle, so here
        // they matter only for the tiles.
        const bool precise = tiles && pg.pc_valid, persp = precise && pg.pq_valid;
        float fx[3], fy[3];
        for (int i = 0; i < 3; ++i) {
            fx[i] = precise ? pg.pc_x[i] : float(xi[i]), fy[i] = precise ? pg.pc_y[i] : float(yi[i]);
            PrimVertex v = tt;
            v.x = fx[i], v.y = fy[i];
            if (kind != KIND_FLAT && kind != KIND_TEX_SPAN) v.cl[0] = r[i], v.cl[1] = g[i], v.cl[2] = b[i];
            const bool puv = precise && pg.puv_valid;
            v.tl[0] = puv ? pg.pu[i] : float(ui[i]), v.tl[1] = puv ? pg.pv[i] : float(vi[i]);
            if (persp) v.span[2] = pg.pq[i];
            s_out.push_back(v);
        }
        // Needs the three corners in place, since it rewrites their coordinates and limits. It
        // therefore comes before the copies for the other targets.
        if (textured) apply_bounds(fx, fy, s_out.data(), persp);
        if (wide) s_wide_out = s_out;
        // The real triangle moves to the tile list and s_out is emptied, because the span code
        // below fills it again for VRAM at 1x.
        if (tiles) {
            s_hi_out = s_out;
            s_out.clear();
        } else {
            batch_add(s_out.data(), dest.empty() ? 0 : 3, dest, textured, 0, s_wide_out.data(),
                      int(s_wide_out.size()), tri_gate(xi, textured));
            return;
        }
    }
    if (kind == KIND_FLAT) {
        t.cl[0] = float(colour & 31), t.cl[1] = float((colour >> 5) & 31), t.cl[2] = float((colour >> 10) & 31);
    }
    if (kind == KIND_TEX_SPAN) t.cl[0] = r[0], t.cl[1] = g[0], t.cl[2] = b[0];
    const SwSpanEdges edges(xi[i0], yt, xi[i1], ym, xi[i2], yb);
    // Holds the height itself, used as the divisor for the position along the long edge.
    const float inv_long = float(yb - yt);
    // The rows of both targets are walked together. If nothing falls inside VRAM's box, only the
    // wide rows remain.
    const int y_first = dest.empty() ? wr0 : (wide ? std::min(dest.y0, wr0) : dest.y0);
    const int y_last = dest.empty() ? wr1 : (wide ? std::max(dest.y1, wr1) : dest.y1);
    for (int y = y_first; y <= y_last; ++y) {
        const SwSpanEdges::Row row = edges.row(y);
        const int xl = row.xl, xs = row.xs;
        const float ps = row.ps;
        // The long edge runs from a0 to a2 throughout; the short side changes from a0-a1 to a1-a2
        // at the middle corner, and ps is the position along whichever part applies.
        const Attr *sa = row.upper ? &a0 : &a1, *sb = row.upper ? &a1 : &a2;
        // The left end is inclusive and the right end exclusive: ends at 40 and 100 fill pixels 40
        // to 99. The drawing area's right edge is inclusive, hence its + 1.
        const int xa = std::max({std::min(xl, xs), s.area_x1, 0});
        const int xe = std::min({std::max(xl, xs), s.area_x2 + 1, 1024});
        const bool main_row = !dest.empty() && y >= dest.y0 && y <= dest.y1 && xa < xe;
        const bool wide_row = wide && std::min(xl, xs) < std::max(xl, xs);
        if (!main_row && !wide_row) continue;
        PrimVertex v = t;
        if (kind != KIND_FLAT) {
            // With the top at row 10 and the bottom at row 20, row 15 is at 0.5 along the long
            // edge.
            const float pl = float(y - yt) / inv_long;
            Attr la, ra;
            int L, R;
            // The short side can lie on either hand, so attributes are swapped together with the
            // ends; otherwise the span would be shaded mirrored.
            if (xs < xl) {
                la = edge_attr(*sa, *sb, ps), ra = edge_attr(a0, a2, pl);
                L = xs, R = xl;
            } else {
                la = edge_attr(a0, a2, pl), ra = edge_attr(*sa, *sb, ps);
                L = xl, R = xs;
            }
            // The start and width are those of the unclipped span. The quad may be cut by the
            // drawing area, but its colours and texels are still measured from the true left edge.
            // A width of zero is stored as 1 so that it can be divided by.
            v.span[0] = float(L);
            v.span[1] = R == L ? 1.0f : float(R - L);
            // Without shading, the colour already in the template must survive, so the end colours
            // are skipped.
            if (kind != KIND_TEX_SPAN) {
                v.cl[0] = la.r, v.cl[1] = la.g, v.cl[2] = la.b;
                v.cr[0] = ra.r, v.cr[1] = ra.g, v.cr[2] = ra.b;
            }
            v.tl[0] = la.u, v.tl[1] = la.v, v.tr[0] = ra.u, v.tr[1] = ra.v;
        }
        if (main_row) quad(s_out, v, float(xa), float(y), float(xe), float(y + 1));
        // The wide surface takes the whole span: its columns lie beyond VRAM's.
        if (wide_row && !tiles)
            quad(s_wide_out, v, float(std::min(xl, xs)), float(y), float(std::max(xl, xs)), float(y + 1));
    }
    if (tiles) {
        // Three lists for one primitive: spans for VRAM, and the real triangle for the wide
        // surface and the tiles. The tile list is withheld when the box is empty.
        batch_add(s_out.data(), int(s_out.size()), dest, textured, 0, s_wide_out.data(), int(s_wide_out.size()),
                  tri_gate(xi, textured), s_hi_out.data(), dest.empty() ? 0 : int(s_hi_out.size()));
        return;
    }
    batch_add(s_out.data(), int(s_out.size()), dest, textured, 0, s_wide_out.data(), int(s_wide_out.size()),
              tri_gate(xi, textured));
}

void emit_rect(int x, int y, int w, int h, uint16_t colour) {
    // An empty or negative size draws nothing; it would also give crossed corners further down.
    if (w < 1 || h < 1) return;
    const Box dest = clip_area(x, y, x + w - 1, y + h - 1);
    int wr0 = 0, wr1 = -1;
    const bool wide = wide_on() && area_rows(y, y + h - 1, &wr0, &wr1);
    if (dest.empty() && !wide) return;
    PrimVertex t = base_vertex(KIND_FLAT, 0, 0, 0, 0, colour & 0x8000);
    t.cl[0] = float(colour & 31), t.cl[1] = float((colour >> 5) & 31), t.cl[2] = float((colour >> 10) & 31);
    s_out.clear();
    s_wide_out.clear();
    // The box is inclusive and the quad's far edges are exclusive, so 1 is added. A box of 10..19
    // becomes a quad from 10 to 20.
    if (!dest.empty()) quad(s_out, t, float(dest.x0), float(dest.y0), float(dest.x1 + 1), float(dest.y1 + 1));
    // Columns are left unclipped because the wide surface extends past VRAM's drawing area; rows
    // are still limited to it.
    if (wide) quad(s_wide_out, t, float(x), float(wr0), float(x + w), float(wr1 + 1));
    batch_add(s_out.data(), int(s_out.size()), dest, 0, 0, s_wide_out.data(), int(s_wide_out.size()),
              rect_gate(x, w, 0));
}

void emit_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                        int texpage) {
    if (w < 1 || h < 1) return;
    const Box dest = clip_area(x, y, x + w - 1, y + h - 1);
    int wr0 = 0, wr1 = -1;
    const bool wide = wide_on() && area_rows(y, y + h - 1, &wr0, &wr1);
    if (dest.empty() && !wide) return;
    batch_texture_source(texpage, clut_x, clut_y, dest);
    HdScope hd;
    int ext[4];
    hd_uv_extent_rect(u0, v0, u1, v1, ext);
    hd.on = hd_begin_draw(texpage, clut_x, clut_y, ext[0], ext[1], ext[2], ext[3], &hd.img);
    const State& s = S();
    PrimVertex t = base_vertex(KIND_TEX_RECT, texpage, clut_x, clut_y, s.mod_raw, 0);
    // A filter's neighbour texels stay within the texels the rectangle
    // reaches, as the software rasteriser keeps them.
    if (s.tex_filter != 0)
        for (int k = 0; k < 4; ++k) t.lim[k] = float(ext[k]);
    // The modulation colour goes from 8 bits to the 5-bit units used in the vertices: 128 becomes
    // 16.
    t.cl[0] = float(s.mod_r >> 3), t.cl[1] = float(s.mod_g >> 3), t.cl[2] = float(s.mod_b >> 3);
    // The unclipped rectangle goes along with its coordinates at both ends, so a quad cut by the
    // drawing area still reads the texels that belong to its position.
    t.span[0] = float(x), t.span[1] = float(y), t.span[2] = float(w), t.span[3] = float(h);
    t.tl[0] = float(u0), t.tl[1] = float(v0), t.tr[0] = float(u1), t.tr[1] = float(v1);
    s_out.clear();
    s_wide_out.clear();
    if (!dest.empty()) quad(s_out, t, float(dest.x0), float(dest.y0), float(dest.x1 + 1), float(dest.y1 + 1));
    if (wide) quad(s_wide_out, t, float(x), float(wr0), float(x + w), float(wr1 + 1));
    batch_add(s_out.data(), int(s_out.size()), dest, 1, 0, s_wide_out.data(), int(s_wide_out.size()),
              rect_gate(x, w, 1));
}

namespace {

// A line as a one-pixel-wide quad that scales with its target: the segment
// between the pixel centres, lengthened by half a pixel at each end, half a
// pixel thick across its major axis.
void line_quad(std::vector<PrimVertex>& out, const PrimVertex& t, int x0, int y0, uint16_t c0, int x1, int y1,
               uint16_t c1) {
    // Example: from (10, 5) to (20, 5) the centres run from 10.5 to 20.5. Lengthening gives 10 to
    // 21 and the thickness gives 5 to 6, which covers exactly pixels 10 to 20 of row 5.
    float px0 = float(x0) + 0.5f, py0 = float(y0) + 0.5f, px1 = float(x1) + 0.5f, py1 = float(y1) + 0.5f;
    const float dx = px1 - px0, dy = py1 - py0;
    float ex, ey, ox = 0.0f, oy = 0.0f;
    if (std::fabs(dy) <= std::fabs(dx)) {
        ex = dx >= 0.0f ? 0.5f : -0.5f;
        // A single point has neither dx nor dy. The test avoids dividing by zero, and the result
        // is a square of one pixel. In the other branch dy is larger in size than dx and so cannot
        // be zero.
        ey = dx != 0.0f ? dy * ex / dx : 0.0f;
        oy = 0.5f;
    } else {
        ey = dy >= 0.0f ? 0.5f : -0.5f;
        ex = dx * ey / dy;
        ox = 0.5f;
    }
    px0 -= ex, py0 -= ey, px1 += ex, py1 += ey;
    PrimVertex a = t, b = t;
    a.cl[0] = float(c0 & 31), a.cl[1] = float((c0 >> 5) & 31), a.cl[2] = float((c0 >> 10) & 31);
    b.cl[0] = float(c1 & 31), b.cl[1] = float((c1 >> 5) & 31), b.cl[2] = float((c1 >> 10) & 31);
    // The colour belongs to the end of the line, so the two corners at one end share it and the
    // GPU blends along the length.
    const PrimVertex* ends[6] = {&a, &b, &a, &b, &a, &b};
    const float xs[6] = {px0 - ox, px1 - ox, px0 + ox, px1 - ox, px0 + ox, px1 + ox};
    const float ys[6] = {py0 - oy, py1 - oy, py0 + oy, py1 - oy, py0 + oy, py1 + oy};
    for (int i = 0; i < 6; ++i) {
        PrimVertex v = *ends[i];
        v.x = xs[i], v.y = ys[i];
        out.push_back(v);
    }
}

}  // namespace

void emit_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded) {
    const State& s = S();
    // A shaded line drops bit 15, whose place is not part of the three blended colour fields.
    const uint16_t b15 = shaded ? 0 : (c0 & 0x8000);
    PrimVertex t = base_vertex(KIND_FLAT, 0, 0, 0, 0, b15);
    // base_vertex leaves flat kinds undithered, so a shaded line turns dithering on itself.
    t.dither = shaded && s.dither_bit && s.dither_mode != 0 ? 1.0f : 0.0f;
    s_out.clear();
    s_wide_out.clear();
    s_hi_out.clear();
    const bool wide = wide_on();
    // Lines are untextured: the flat backdrop takes them too.
    const int gate = wide ? rect_gate(std::min(x0, x1), std::abs(x1 - x0) + 1, 0) : 0;
    // Above 1x the line is a quad one VRAM pixel wide, so that it steps at
    // the surface's resolution: on the high-resolution tiles, the wide
    // surfaces, and the VRAM surface when it is scaled too.
    const bool at_scale = s.out_scale >= 2;
    if (at_scale) line_quad(s_hi_out, t, x0, y0, c0, x1, y1, shaded ? c1 : c0);
    if (at_scale && s.hr_scale > 1) {
        float qx0 = 1e9f, qy0 = 1e9f, qx1 = -1e9f, qy1 = -1e9f;
        for (const PrimVertex& v : s_hi_out)
            qx0 = std::min(qx0, v.x), qy0 = std::min(qy0, v.y), qx1 = std::max(qx1, v.x), qy1 = std::max(qy1, v.y);
        // The quad's far edges are exclusive, so 1 is taken off after rounding up: an edge at 21
        // ends the box at column 20.
        const Box dest = clip_area(int(std::floor(qx0)), int(std::floor(qy0)), int(std::ceil(qx1)) - 1,
                                   int(std::ceil(qy1)) - 1);
        batch_add(s_hi_out.data(), int(s_hi_out.size()), dest, 0, 0, wide ? s_hi_out.data() : nullptr,
                  wide ? int(s_hi_out.size()) : 0, gate);
        return;
    }
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy, x = x0, y = y0;
    // The number of steps along the longer axis, at least 1 so that a single point does not divide
    // by zero. The last pixel has k = n and so gets c1 exactly.
    const int n = std::max(std::max(dx, dy), 1);
    Box dest;
    for (int k = 0;; ++k) {
        uint16_t colour = c0;
        if (shaded) {
            colour = 0;
            for (int sh = 0; sh < 15; sh += 5) {
                const int a = (c0 >> sh) & 31, b = (c1 >> sh) & 31;
                // The division drops the fraction towards zero. From 31 down to 0 over 10 steps,
                // step 5 gives 31 + (-155 / 10) = 16; going up from 0 it gives 15. Values stay
                // within 0..31 and do not spill into the next field.
                colour |= uint16_t((a + (k * (b - a)) / n) << sh);
            }
        }
        const bool row_in = y >= 0 && y < 512 && y >= s.area_y1 && y <= s.area_y2;
        t.cl[0] = float(colour & 31), t.cl[1] = float((colour >> 5) & 31), t.cl[2] = float((colour >> 10) & 31);
        // Pixels outside the drawing area are skipped but the walk goes on, because the line may
        // enter it later. The box grows only with pixels that are drawn.
        if (row_in && x >= 0 && x < 1024 && x >= s.area_x1 && x <= s.area_x2) {
            quad(s_out, t, float(x), float(y), float(x + 1), float(y + 1));
            dest.add(x, y, x, y);
        }
        // The column is not tested here, as the wide surface reaches further; at higher scales it
        // takes the quad instead.
        if (row_in && wide && !at_scale) quad(s_wide_out, t, float(x), float(y), float(x + 1), float(y + 1));
        // Tested after drawing, so both ends are included: a line from 10 to 20 has 11 pixels.
        if (x == x1 && y == y1) break;
        // The doubled error is kept aside so that both tests see the same value; a diagonal step
        // passes both and moves x and y at once.
        const int e2 = 2 * err;
        if (e2 >= -dy) err -= dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    // VRAM at 1x keeps the console's pixels; the tiles and the wide surface
    // take the quad.
    if (wide && at_scale) s_wide_out = s_hi_out;
    batch_add(s_out.data(), int(s_out.size()), dest, 0, 0, s_wide_out.data(), int(s_wide_out.size()), gate,
              hiw_tiles() ? s_hi_out.data() : nullptr, hiw_tiles() ? int(s_hi_out.size()) : 0);
}

}  // namespace glr
