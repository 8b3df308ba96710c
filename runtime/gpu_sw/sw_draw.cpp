// Triangles, rectangles and lines with the console's coverage rules, texture
// addressing, modulation, semi-transparency and mask bits. Each primitive is
// drawn into VRAM, then the shadow (scale > 1), then the current wide surface.
#include "gpu_sw/sw_draw_common.h"

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;

// Builds a sampler on every call, which suits scattered fetches; the row loops below build theirs
// once per rectangle. The callers here pass u and v already reduced to 0..255.
uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y) {
    const Sampler sm = make_sampler(texpage, clut_x, clut_y);
    switch (depth_of(texpage)) {
        case 2: return sample<2>(sm, u, v);
        case 1: return sample<1>(sm, u, v);
        default: return sample<0>(sm, u, v);
    }
}

// Blends the texel under (u, v) with its nearest neighbour across, its nearest down and the
// diagonal one. Outside a texture window the UV limits in st() must have been set for this
// primitive beforehand, as set_rect_uv_limits does for rectangles.
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y) {
    const float fu = std::floor(u), fv = std::floor(v);
    int u0 = int(fu) & 255, v0 = int(fv) & 255;
    // The fraction in 256ths, with the texel's centre at 128. Below it the neighbour is the one to
    // the left or above, otherwise the one to the right or below. For u = 10.25, fx is 64, so u0 =
    // 10 and u1 = 9.
    const int fx = int((u - fu) * 256.0f), fy = int((v - fv) * 256.0f);
    int u1 = fx < 128 ? (u0 - 1) & 255 : (u0 + 1) & 255;
    int v1 = fy < 128 ? (v0 - 1) & 255 : (v0 + 1) & 255;
    // Without a texture window, neighbours are held to the primitive's own UV range, so that
    // texels of adjacent artwork do not bleed in at its edges.
    if (!(st().tw_mask_x | st().tw_mask_y)) {
        u0 = std::clamp(u0, st().uv_min_u, st().uv_max_u), u1 = std::clamp(u1, st().uv_min_u, st().uv_max_u);
        v0 = std::clamp(v0, st().uv_min_v, st().uv_max_v), v1 = std::clamp(v1, st().uv_min_v, st().uv_max_v);
    }
    const uint16_t t00 = texel_fetch(u0, v0, texpage, clut_x, clut_y);
    // The texel under the sample alone decides transparency, so filtering does not spread the
    // picture into its transparent surroundings.
    if (t00 == 0) return 0;
    const uint16_t t10 = texel_fetch(u1, v0, texpage, clut_x, clut_y);
    const uint16_t t01 = texel_fetch(u0, v1, texpage, clut_x, clut_y);
    const uint16_t t11 = texel_fetch(u1, v1, texpage, clut_x, clut_y);
    // The distance from the texel's centre, 0 to 128, is the neighbour's share of 256. At fx = 64
    // it is 64, giving the neighbour a quarter.
    const int wx = std::abs(fx - 128), wy = std::abs(fy - 128);
    const uint16_t tx[4] = {t00, t10, t01, t11};
    // The four weights add up to 65536, and the first is at least 128 * 128 because wx and wy do
    // not exceed 128.
    int w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    // A transparent neighbour gives up its weight instead of mixing in black; dividing by the
    // remaining total restores the brightness.
    for (int i = 1; i < 4; ++i)
        if (tx[i] == 0) w[i] = 0;
    int total = 0, mask_w = 0, ch[3] = {};
    for (int i = 0; i < 4; ++i) {
        total += w[i];
        if (tx[i] & 0x8000) mask_w += w[i];
        for (int c = 0; c < 3; ++c) ch[c] += w[i] * ((tx[i] >> (5 * c)) & 31);
    }
    if (total == 0) return t00;
    uint16_t out = uint16_t((ch[0] / total) | (ch[1] / total) << 5 | (ch[2] / total) << 10);
    // Bit 15 cannot be averaged, so it goes to the side with the greater weight, and a tie sets
    // it.
    if (2 * mask_w >= total) out |= 0x8000;
    return out;
}

// ---- UV extent (shared with the renderer interface's HD observation) ----

static void extent_finish(int tmin, int tmax, int* out_min, int* out_max) {
    // After wrapping to 8 bits, a range lying in one block of 256 keeps its order: 260..270
    // becomes 4..14. One that crosses a block, such as 250..260, or has ends of different sign
    // wraps round, so the full 0..255 is allowed. Either way min stays no greater than max, which
    // std::clamp in texel_fetch_bilinear requires.
    if ((tmin ^ tmax) >= 256 || (tmin ^ tmax) < 0) {
        *out_min = 0, *out_max = 255;
    } else {
        *out_min = tmin & 255, *out_max = tmax & 255;
    }
}

// Gives the range of one texture coordinate over a triangle. When the coordinate varies along a
// single screen axis, the value at its right or bottom end is dropped. With x = 0, 16, 0, y = 0,
// 0, 16 and t = 0, 16, 0 the range is 0..15; with t = 16, 0, 16 it is 1..16. Perspective triangles
// keep the plain minimum and maximum.
void sw_uv_extent_triangle(const int x[3], const int y[3], const int t[3], int perspective, int* t_min, int* t_max) {
    int tmin = std::min({t[0], t[1], t[2]}), tmax = std::max({t[0], t[1], t[2]});
    if (!perspective) {
        // Twice the signed area. Its sign depends on the winding, and zero means a degenerate
        // triangle, which is left untrimmed.
        const int32_t A = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
        int32_t S = 0;
        if (A != 0) {
            // Gx and Gy are the gradients of t along x and y multiplied by A, which avoids a
            // division.
            const int32_t Gx = t[2] * (y[0] - y[1]) - ((y[2] - y[1]) * t[0] + t[1] * (y[0] - y[2]));
            const int32_t Gy = (x[1] - x[0]) * t[2] + (x[2] - x[1]) * t[0] + t[1] * (x[0] - x[2]);
            // S is non-zero only if exactly one gradient is. A slanted mapping gives 0 and trims
            // nothing. Flipping S for negative A makes its sign that of the true gradient.
            S = Gx == 0 ? Gy : (Gy != 0 ? 0 : Gx);
            if (A < 0) S = -S;
        }
        if (S > 0 && tmin < tmax) --tmax;
        if (S < 0 && tmin < tmax) ++tmin;
    }
    extent_finish(tmin, tmax, t_min, t_max);
}

// t1 is the coordinate one step past the last pixel, so that end is left out: 0 to 16 gives 0..15,
// and the mirrored 16 to 0 gives 1..16. Equal ends give a single value.
void sw_uv_extent_rect(int t0, int t1, int* t_min, int* t_max) {
    int tmax = std::max(t0, t1);
    if (t1 > t0) --tmax;
    int tmin = std::min(t0, t1);
    if (t1 < t0 && tmin < tmax) ++tmin;
    extent_finish(tmin, tmax, t_min, t_max);
}

namespace {

bool wide_stretch_applies() {
    // The columns left after taking off from both sides of W must not be empty, and the current
    // primitive must count as backdrop.
    return g_ws_bd_stretch_on != 0 && wd().W > 0 && 2 * wd().off < wd().W && prim_backdrop() != 0;
}

// Splits the colour into 0..31 channels as floats. Bit 15 of c is dropped, so a vertex colour
// carries no mask bit.
TV tv_c15(int x, int y, uint16_t c) {
    return TV{x, y, float(c & 31), float((c >> 5) & 31), float((c >> 10) & 31), 0, 0, 1.0f};
}

}  // namespace

// Each depth D has its own buffer in every thread. It is sized once and not resized here, so the
// pointer stays good for the thread's life, but the contents are whatever the previous user left.
template <int D>
uint16_t* swr::texel_box_buffer() {
    static thread_local std::vector<uint16_t> buffer;
    if (buffer.empty()) buffer.resize(65536 + 8);
    return buffer.data();
}
template uint16_t* swr::texel_box_buffer<0>();
template uint16_t* swr::texel_box_buffer<1>();
template uint16_t* swr::texel_box_buffer<2>();

__attribute__((noinline)) WidePath swr::wide_path(bool may_stretch, const Rect* box) {
    // Stretching is decided first, because a stretched primitive has different columns from the
    // reference and its box no longer matters. A null box means sharing was already ruled out,
    // which leads to apart.
    if (may_stretch && wide_stretch_applies()) return WidePath::stretched;
    return box && wide_share_held(box->x0, box->y0, box->x1, box->y1) ? WidePath::held : WidePath::apart;
}

static void draw_flat_triangle_now(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    TV v[3] = {tv(x0, y0), tv(x1, y1), tv(x2, y2)};
    TriCtx c{colour, 0, 0, 0, 0, false, false, 0};
    draw_triangle_all<0>(v, c);
    clear_one_shot();
}

static void draw_gouraud_triangle_now(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    TV v[3] = {tv_c15(x0, y0, c0), tv_c15(x1, y1, c1), tv_c15(x2, y2, c2)};
    // The context colour stays 0, since the three vertices carry the colours.
    TriCtx c{0, 0, 0, 0, 0, false, false, 0};
    draw_triangle_all<1>(v, c);
    clear_one_shot();
}

// ---- rectangles ----

namespace {

// Fills the part of the rectangle inside the clip box and the surface. All bounds are inclusive,
// so a W of zero or less leaves x0 above x1 and returns, and an H of zero or less leaves y0 above
// y1.
template <bool M>
void raster_flat_rect_m(const Target& t, int X, int Y, int W, int H, uint16_t colour) {
    const Mirror<M> mirror(t);
    const PixelState ps = pixel_state();
    const int y0 = std::max({Y, t.cy1, 0}), y1 = std::min({Y + H - 1, t.cy2, t.height - 1});
    const int x0 = std::max({X, t.cx1, 0}), x1 = std::min({X + W - 1, t.cx2, t.width - 1});
    if (x0 > x1) return;
    const uint16_t b15 = colour & 0x8000;
    // Rows come from OwnRows instead of a plain count, so the body must not assume that it sees
    // every row or that the rows are adjacent.
    OwnRows own(t.scale);
    for (int y = own.first(y0); y <= y1; y = own.next(y)) {
        uint16_t* row = t.px + size_t(y) * t.width;
        mark_row(t, y);
        // Without blending or a mask check the old pixel has no influence, so the row is filled
        // with one value. Bit 15 is set if either the state or the colour asks for it.
        if (!ps.semi && !ps.check)
            std::fill(row + x0, row + x1 + 1, uint16_t((colour & 0x7FFF) | ps.set_bit | b15));
        else
            for (int x = x0; x <= x1; ++x) write_px(row + x, colour, ps.semi, b15, ps);
        // Copied once the row is finished, so the mirror receives final pixels. The end column is
        // exclusive here, hence x1 + 1.
        mirror.put(row, y, x0, x1 + 1);
    }
}

void raster_flat_rect(const Target& t, int X, int Y, int W, int H, uint16_t colour) {
    if (t.mirror) return raster_flat_rect_m<true>(t, X, Y, W, H, colour);
    raster_flat_rect_m<false>(t, X, Y, W, H, colour);
}

// Maps u0..u1 and v0..v1 over Wt by Ht pixels, with the end coordinates falling one pixel past the
// edge. This is the path for sizes that are not a whole multiple of the texels.
void raster_textured_rect_scaled(const Target& t, int X, int Y, int Wt, int Ht, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int texpage) {
    if (Wt <= 0 || Ht <= 0) return;
    const PixelState ps = pixel_state();
    const int y0 = std::max({Y, t.cy1, 0}), y1 = std::min({Y + Ht - 1, t.cy2, t.height - 1});
    const int x0 = std::max({X, t.cx1, 0}), x1 = std::min({X + Wt - 1, t.cx2, t.width - 1});
    if (x0 > x1) return;
    // Moves the filtered sample from the pixel's corner to just short of its centre: 0.484375 at
    // scale 1, 0.234375 at scale 2.
    const float b = 0.5f / float(t.scale) - 1.0f / 64.0f;
    OwnRows own(t.scale);
    for (int y = own.first(y0); y <= y1; y = own.next(y)) {
        // Counted from the unclipped top, as j is from the unclipped left, so clipping hides
        // texels without shifting the texture.
        const int i = y - Y;
        uint16_t* row = t.px + size_t(y) * t.width;
        mark_row(t, y);
        // The 64-bit product cannot overflow before the division. Going from 0 to 16 over 32 rows,
        // row 5 reads 80 / 32 = 2.
        const int tv = int(v0 + (int64_t(v1 - v0) * i) / Ht) & 255;
        const float fv = float(v0) + float(i) * float(v1 - v0) / float(Ht) + b;
        for (int x = x0; x <= x1; ++x) {
            const int j = x - X;
            uint16_t texel;
            if (st().filter_eff)
                texel = texel_fetch_bilinear(float(u0) + float(j) * float(u1 - u0) / float(Wt) + b, fv, texpage,
                                             clut_x, clut_y);
            else
                texel = texel_fetch(int(u0 + (int64_t(j) * (u1 - u0)) / Wt) & 255, tv, texpage, clut_x, clut_y);
            write_texel(row + x, texel, st().mod_r, st().mod_g, st().mod_b, st().raw != 0, ps);
        }
    }
}

}  // namespace

namespace swr {

// Writes one textured pixel, for callers that do not clip by row. The surface bounds, the
// inclusive clip box, transparency and row ownership are tested before anything is written or the
// row is marked.
void put_textured(const Target& t, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    if (x < t.cx1 || x > t.cx2 || y < t.cy1 || y > t.cy2) return;
    if (texel == 0 || !own_row(t.scale, y)) return;
    const PixelState ps = pixel_state();
    write_texel(t.px + size_t(y) * t.width + x, texel, mr, mg, mb, raw != 0, ps);
    mark_row(t, y);
}

// A textured rectangle's rows at scale s > 1, unfiltered: each texel
// covers s pixels of a row and s rows. The span's texels, each repeated s
// times, are fetched once for the rows that share them, and the rows go
// eight pixels at a time (the target is never VRAM, so no pixel samples one
// drawn before it). Clipped to columns x0..x1, rows y0..y1.
template <int D, bool M>
static void raster_textured_rect_scaled_rows(const Target& t, int X, int Y, int x0, int y0, int x1, int y1, int u,
                                             int v, const Sampler& sm) {
    const Mirror<M> mirror(t);
    const int s = t.scale;
    const Sampler8 sm8 = sampler8_of(sm);
    const int mr = st().mod_r, mg = st().mod_g, mb = st().mod_b;
    const span::Writer wr = writer_of(pixel_state());
    // A factor of 16 leaves a channel unchanged, so three of them count as raw and modulation is
    // skipped.
    const bool plain_mod = st().raw != 0 || (mr == 16 && mg == 16 && mb == 16);
    const __m128i cr = span::k16(mr), cg = span::k16(mg), cb = span::k16(mb);
    const int n = x1 - x0 + 1;
    // The texels and their modulated colours from `lead` pixels left of x0
    // (room for the pixels of a last group of eight texels, and eight more
    // for the last group of pixels) and the texture row they came from.
    static thread_local std::vector<uint16_t> row_texels;
    // Groups of eight texels can write well past the span. With n = 100, s = 4 and x0 three pixels
    // into a texel, 26 texels round up to 32 and fill 128 pixels; room is 148.
    const size_t room = size_t(n) + 10 * size_t(s) + 8;
    // The buffer only grows. It holds two halves of room entries, and the pointers are taken after
    // the resize because that may move the storage.
    if (row_texels.size() < 2 * room) row_texels.resize(2 * room);
    uint16_t *texels = row_texels.data(), *colours = texels + room;
    // tv lies in 0..255, so -1 forces a fetch for the first row. lead stays 0 on the path that
    // fills from x0 exactly.
    int fetched_v = -1, lead = 0;
    const bool spread = s == 2 || s == 4;
    OwnRows own(s);
    for (int y = own.first(y0); y <= y1; y = own.next(y)) {
        uint16_t* row = t.px + size_t(y) * t.width;
        mark_row(t, y);
        // Clipping keeps y at or below Y's row, so the division is never of a negative number. At
        // s = 3 the rows Y to Y + 2 read v, and Y + 3 reads v + 1.
        const int tv = (v + (y - Y) / s) & 255;
        if (tv != fetched_v && spread) {
            // Eight texels at a time, modulated and spread to their pixels,
            // from the first pixel of the texel under x0.
            const int j0 = (x0 - X) / s, count = (x1 - X) / s - j0 + 1;
            lead = x0 - (X + j0 * s);
            const __m128i vv = span::k16((tv & sm.and_v) | sm.or_v), lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
            for (int k = 0; k < count; k += 8) {
                // Texels past the span are fetched too, but not drawn.
                const __m128i uu =
                    _mm_or_si128(_mm_and_si128(_mm_add_epi16(span::k16(u + j0 + k), lane), sm8.and_u8), sm8.or_u);
                const __m128i tx = sample8_windowed<D>(sm8, uu, vv);
                span::spread8(texels + k * s, tx, s);
                if (!plain_mod) span::spread8(colours + k * s, span::modulate8(tx, cr, cg, cb), s);
            }
            fetched_v = tv;
        } else if (tv != fetched_v) {
            const uint16_t* trow = sample_row(sm, tv);
            // Texel j's pixels end at X + (j + 1) * s - 1; the next starts
            // where it ends.
            for (int x = x0, j = (x0 - X) / s; x <= x1; ++j) {
                // The first texel may be cut on the left by x0 and the last on the right by x1. x
                // moves on inside the body, so the loop header advances only j.
                const int xe = std::min(x1, X + (j + 1) * s - 1);
                const uint16_t texel =
                    sm.window ? sample_in_row<D>(sm, trow, (u + j) & 255) : sample_in_row<D, false>(sm, trow, (u + j) & 255);
                std::fill(texels + (x - x0), texels + (xe - x0) + 1, texel);
                x = xe + 1;
            }
            // Modulated once for the s rows that share them.
            if (!plain_mod)
                for (int k = 0; k < n; k += 8)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + k),
                                     span::modulate8(span::load8(texels + k), cr, cg, cb));
            fetched_v = tv;
        }
        // With plain_mod the colours half is never filled, so the colour pointer must refer to the
        // texels themselves.
        const uint16_t *ts = texels + lead, *cs = (plain_mod ? texels : colours) + lead;
        span::with_mode(wr, [&](const auto& w) SWR_LAMBDA {
            span::for_span(row + x0, n, t.width - x0, [&](int k, __m128i d) SWR_LAMBDA {
                return span::texel_colours8(w, d, span::load8(ts + k), span::load8(cs + k));
            });
        });
        mirror.put(row, y, x0, x1 + 1);
    }
}

// Draws a rectangle whose texels each cover s by s pixels. Four routes give the same addressing:
// whole repeated rows for unfiltered scales above 1, pixel by pixel when filtered, eight at a time
// at scale 1, and strictly left to right when the rectangle samples what it draws.
template <int D, bool M>
static void raster_textured_rect_d(const Target& t, int X, int Y, int Wt, int Ht, int u, int v, int clut_x, int clut_y,
                                   int texpage) {
    const Mirror<M> mirror(t);
    const PixelState ps = pixel_state();
    const int s = t.scale;
    const int y0 = std::max({Y, t.cy1, 0}), y1 = std::min({Y + Ht - 1, t.cy2, t.height - 1});
    const int x0 = std::max({X, t.cx1, 0}), x1 = std::min({X + Wt - 1, t.cx2, t.width - 1});
    if (x0 > x1) return;
    const float b = 0.5f / float(s) - 1.0f / 64.0f;
    const bool raw = st().raw != 0;
    const Sampler sm = make_sampler(texpage, clut_x, clut_y);
    const bool filter = st().filter_eff != 0;
    // From here on the drawing is either filtered or at scale 1, and the loops below rely on that.
    if (s > 1 && !filter) return raster_textured_rect_scaled_rows<D, M>(t, X, Y, x0, y0, x1, y1, u, v, sm);
    const Sampler8 sm8 = sampler8_of(sm);
    const int mr = st().mod_r, mg = st().mod_g, mb = st().mod_b;
    const span::Writer wr = writer_of(ps);
    // Eight texels read at once would miss pixels written within the same group. If the rectangle
    // overlaps its own texture or palette, each pixel must see those drawn before it.
    const bool in_order = draws_own_texels(t, x0, y0, x1, y1, texpage, clut_x, clut_y);
    const bool plain_mod = raw || (mr == 16 && mg == 16 && mb == 16);
    const __m128i cr = span::k16(mr), cg = span::k16(mg), cb = span::k16(mb);
    OwnRows own(t.scale);
    for (int y = own.first(y0); y <= y1; y = own.next(y)) {
        const int i = y - Y;
        uint16_t* row = t.px + size_t(y) * t.width;
        mark_row(t, y);
        const int tv = (v + i / s) & 255;
        if (filter) {
            for (int x = x0; x <= x1; ++x) {
                const int j = x - X;
                const uint16_t texel = texel_fetch_bilinear(float(u) + float(j) / float(s) + b,
                                                            float(v) + float(i) / float(s) + b, texpage, clut_x, clut_y);
                write_texel(row + x, texel, mr, mg, mb, raw, ps);
            }
        } else if (!in_order) {  // unfiltered, so at scale 1
            // u0 is the coordinate at the first visible column, so the columns clipped off on the
            // left are skipped in the texture too.
            const int n = x1 - x0 + 1, u0 = u + x0 - X;
            // The row's v through the window once; u through it lane by lane.
            const __m128i vv = span::k16((tv & sm.and_v) | sm.or_v), lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
            span::with_mode(wr, [&](const auto& w) SWR_LAMBDA {
                span::for_span(row + x0, n, t.width - x0, [&](int k, __m128i d) SWR_LAMBDA {
                    // Lanes past the span sample texels too, but are not written.
                    const __m128i uu =
                        _mm_or_si128(_mm_and_si128(_mm_add_epi16(span::k16(u0 + k), lane), sm8.and_u8), sm8.or_u);
                    return span::textured8(w, d, sample8_windowed<D>(sm8, uu, vv), plain_mod, cr, cg, cb);
                });
            });
        } else if (!ps.semi && !ps.check) {
            const uint16_t* trow = sample_row(sm, tv);
            for (int x = x0; x <= x1; ++x) {
                const uint16_t texel = sample_in_row<D>(sm, trow, (u + x - X) & 255);
                // An all-zero texel is transparent and leaves the pixel as it was; 0x8000 is not
                // zero and draws black.
                if (texel == 0) continue;
                const uint16_t cc = plain_mod ? uint16_t(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
                // Bit 15 is taken from the texel or the state, not from the colour, which is why
                // the plain case masks it off first.
                row[x] = uint16_t(cc | ps.set_bit | (texel & 0x8000));
            }
        } else {
            const uint16_t* trow = sample_row(sm, tv);
            for (int x = x0; x <= x1; ++x)
                write_texel(row + x, sample_in_row<D>(sm, trow, (u + x - X) & 255), mr, mg, mb, raw, ps);
        }
        mirror.put(row, y, x0, x1 + 1);
    }
}

void raster_textured_rect(const Target& t, int X, int Y, int Wt, int Ht, int u, int v, int clut_x, int clut_y,
                          int texpage) {
    // The row routines divide by no size, but an empty rectangle has nothing to draw and ends here
    // before a depth is chosen.
    if (Wt <= 0 || Ht <= 0) return;
    switch (depth_of(texpage)) {
        case 2: return raster_textured_rect_d<2, false>(t, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
        case 1: return raster_textured_rect_d<1, false>(t, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
        default: return raster_textured_rect_d<0, false>(t, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
    }
}

}  // namespace swr

// The reference picture t beside a wide surface, mirrored into it when shared
// whole and not lent.
static void raster_textured_rect_ref(const Target& t, const WideShare& share, int X, int Y, int Wt, int Ht, int u,
                                     int v, int clut_x, int clut_y, int texpage) {
    if (Wt <= 0 || Ht <= 0) return;
    const Target m = share_target(t, share);
    // The mirror may have been declined by share_target, in which case this is an ordinary draw
    // and the caller must deal with the wide surface.
    if (!m.mirror) return raster_textured_rect(m, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
    switch (depth_of(texpage)) {
        case 2: return raster_textured_rect_d<2, true>(m, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
        case 1: return raster_textured_rect_d<1, true>(m, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
        default: return raster_textured_rect_d<0, true>(m, X, Y, Wt, Ht, u, v, clut_x, clut_y, texpage);
    }
}

// A rectangle's box in the reference; false when it cannot be shared at all
// (see triangle_share_box).
static inline bool rect_share_box(int x, int y, int w, int h, const int* tex, Rect& b) {
    const int s = st().scale;
    if (w <= 0 || h <= 0) return false;
    // Without a shadow the reference is VRAM itself, which the rectangle may be sampling while it
    // draws. The shadow is never a texture source, so there the test is not needed.
    if (!st().shadow && tex && draws_own_texels(vram_target(), x, y, x + w - 1, y + h - 1, tex[0], tex[1], tex[2]))
        return false;
    // Inclusive corners in scaled pixels: x = 10 and w = 4 at s = 2 give columns 20..27.
    b = Rect{s * x, s * y, s * (x + w) - 1, s * (y + h) - 1};
    return true;
}

// A rectangle's wide pixels from the reference picture (see triangle_share).
static WideShare rect_share(int x, int y, int w, int h, const int* tex) {
    Rect b;
    if (!rect_share_box(x, y, w, h, tex, b)) return WideShare{};
    return wide_share_begin(b.x0, b.y0, b.x1, b.y1, wide_shift());
}

// Draws one flat rectangle into VRAM, the shadow and the wide surface. The wide part is either
// widened to the full surface, stretched, or shifted by wide_O(), and only the shifted form can be
// shared from the reference picture.
static void draw_flat_rect_now(int x, int y, int w, int h, uint16_t colour) {
    const int s = st().scale;
    int tx = 0, tw = 0;
    WideShare share{};
    if (wd().cur >= 0) {
        const int key = wd().cur_key, W = wd().W, off = wd().off;
        // The rectangle covers all W - 2 * off columns starting at cur_key, so it is taken to the
        // full width and the margins are filled too. With W = 426, off = 53 and cur_key = 0, a
        // rectangle at x = 0 needs w of at least 320.
        if (key >= x && x + w - key >= W - 2 * off && W - 2 * off > 0) {
            tx = 0, tw = s * W;
        } else if (wide_stretch_applies()) {
            // Both edges are mapped, not the width, so rectangles that touch before the stretch
            // share the same edge after it.
            const int a = wide_stretch_x(x), b = wide_stretch_x(x + w);
            tx = s * (wd().shift + off + a - key), tw = s * (b - a);
        } else {
            tx = s * (x + wide_O()), tw = s * w;
            share = rect_share(x, y, w, h, nullptr);
        }
    }
    const bool shadow = st().shadow != nullptr;
    // Both pictures draw the same columns when the wide surface's are
    // neither widened nor stretched.
    const bool same_cols = wd().cur >= 0 && tx == s * (x + wide_O()) && tw == s * w;
    // Settling comes before the reference is changed. Matching columns need only the rectangle's
    // box, while a widened or stretched one involves its rows at full width.
    if (same_cols && !share.on)
        wide_rows_settle_box(s * x, s * y, s * (x + w) - 1, s * (y + h) - 1);
    else if (wd().cur >= 0 && !share.on)
        wide_rows_settle(s * y, s * (y + h) - 1);
    // Only one picture carries the share: the shadow if there is one, otherwise VRAM.
    raster_flat_rect(share_target(vram_target(), shadow ? WideShare{} : share), x, y, w, h, colour);
    if (shadow) raster_flat_rect(share_target(shadow_target(), share), s * x, s * y, s * w, s * h, colour);
    // Shared whole, the wide pixels were supplied along with the reference draw, and drawing them
    // again would blend semi-transparent colours twice.
    if (share.on && !share.edge) return;
    if (share.on) {
        // Across the edge of the displayed columns the margins only.
        wide_share_copy(share);
        const Target wt = wide_target();
        const int so = s * wide_O();
        // Each margin is drawn only if the rectangle reaches past that side. tx and tw stay those
        // of the whole rectangle, and the narrowed target does the cutting.
        if (s * x < share.lo) raster_flat_rect(wide_left_of(wt, share.lo, so), tx, s * y, tw, s * h, colour);
        if (s * (x + w) - 1 > share.hi) raster_flat_rect(wide_right_of(wt, share.hi, so), tx, s * y, tw, s * h, colour);
        return;
    }
    if (wd().cur >= 0) {
        raster_flat_rect(wide_target(), tx, s * y, tw, s * h, colour);
        // Recheck applies where the wide pixels lie in the same columns as the reference;
        // otherwise the rows are forgotten, as the two pictures now differ.
        if (same_cols)
            wide_rows_recheck(s * x, s * y, s * (x + w) - 1, s * (y + h) - 1);
        else
            wide_rows_forget(s * y, s * (y + h) - 1);
    }
}

// Sets the limits that texel_fetch_bilinear clamps to, so it must run before any filtered drawing
// of the same rectangle.
static void set_rect_uv_limits(int u0, int v0, int u1, int v1) {
    sw_uv_extent_rect(u0, u1, &st().uv_min_u, &st().uv_max_u);
    sw_uv_extent_rect(v0, v1, &st().uv_min_v, &st().uv_max_v);
}

// The rest of a textured rectangle beside a wide surface, given its share
// answer (see draw_triangle_wide_rest).
static __attribute__((noinline)) void draw_textured_rect_wide_rest(int x, int y, int w, int h, int u, int v, int clut_x,
                                                                   int clut_y, int texpage, const WideShare& share,
                                                                   bool stretch) {
    const int s = st().scale;
    const bool shadow = st().shadow != nullptr;
    // Unstretched, both pictures draw the same columns.
    if (!share.on && stretch)
        wide_rows_settle(s * y, s * (y + h) - 1);
    else if (!share.on)
        wide_rows_settle_box(s * x, s * y, s * (x + w) - 1, s * (y + h) - 1);
    raster_textured_rect_ref(vram_target(), shadow ? WideShare{} : share, x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (shadow)
        raster_textured_rect_ref(shadow_target(), share, s * x, s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
    if (share.on && !share.edge) return;
    if (share.on) {
        // Across the edge of the displayed columns the margins only.
        wide_share_copy(share);
        const Target wt = wide_target();
        const int so = s * wide_O();
        if (s * x < share.lo)
            raster_textured_rect(wide_left_of(wt, share.lo, so), s * x + so, s * y, s * w, s * h, u, v, clut_x, clut_y,
                                 texpage);
        if (s * (x + w) - 1 > share.hi)
            raster_textured_rect(wide_right_of(wt, share.hi, so), s * x + so, s * y, s * w, s * h, u, v, clut_x,
                                 clut_y, texpage);
        return;
    }
    if (stretch) {
        // The texture still runs from u to u + w, now over the stretched width, so the freely
        // scaled raster is needed instead of the whole-multiple one.
        const int a = wide_stretch_x(x), b = wide_stretch_x(x + w);
        raster_textured_rect_scaled(wide_target(), s * (wd().shift + wd().off + a - wd().cur_key), s * y, s * (b - a),
                                    s * h, u, v, u + w, v + h, clut_x, clut_y, texpage);
        wide_rows_forget(s * y, s * (y + h) - 1);
    } else {
        raster_textured_rect(wide_target(), s * (x + wide_O()), s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
        wide_rows_recheck(s * x, s * y, s * (x + w) - 1, s * (y + h) - 1);
    }
}

// A textured rectangle into the reference and the shadow (see
// draw_triangle_plain).
static inline void draw_textured_rect_plain(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                                            int texpage) {
    raster_textured_rect(vram_target(), x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (!st().shadow) return;
    const int s = st().scale;
    raster_textured_rect(shadow_target(), s * x, s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
}

// A textured rectangle beside a wide surface that is not held, out of line
// (see draw_triangle_unheld).
static __attribute__((noinline)) void draw_textured_rect_unheld(int x, int y, int w, int h, int u, int v, int clut_x,
                                                                int clut_y, int texpage, bool stretch) {
    const int tex[3] = {texpage, clut_x, clut_y};
    // A stretched rectangle gets an empty share, which always sends it down the longer path.
    const WideShare share = stretch ? WideShare{} : rect_share(x, y, w, h, tex);
    // Only a lent share that stays clear of the edge can go without any wide drawing of its own.
    if (!share.lent || share.edge)
        return draw_textured_rect_wide_rest(x, y, w, h, u, v, clut_x, clut_y, texpage, share, stretch);
    wide_rows_lend(share);
    draw_textured_rect_plain(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

// A textured rectangle beside a wide surface, out of line (see
// draw_triangle_wide).
static __attribute__((noinline)) void draw_textured_rect_wide(int x, int y, int w, int h, int u, int v, int clut_x,
                                                              int clut_y, int texpage) {
    const int tex[3] = {texpage, clut_x, clut_y};
    Rect b;
    const bool box = rect_share_box(x, y, w, h, tex, b);
    // A held box needs just the reference draw. Every other answer goes on to
    // draw_textured_rect_unheld, which is told whether to stretch.
    const WidePath path = wide_path(true, box ? &b : nullptr);
    if (path != WidePath::held)
        return draw_textured_rect_unheld(x, y, w, h, u, v, clut_x, clut_y, texpage, path == WidePath::stretched);
    draw_textured_rect_plain(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

static void draw_textured_rect_now(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    if (st().filter_eff) set_rect_uv_limits(u, v, u + w, v + h);
    if (wd().cur >= 0) return draw_textured_rect_wide(x, y, w, h, u, v, clut_x, clut_y, texpage);
    draw_textured_rect_plain(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

// Draws a freely scaled rectangle into each picture in turn. Nothing is shared here: the wide
// surface gets its own raster, bracketed by the settle before and the recheck or forget after.
static void draw_textured_rect_scaled_now(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage) {
    if (w <= 0 || h <= 0) return;
    if (st().filter_eff) set_rect_uv_limits(u0, v0, u1, v1);
    const int s = st().scale;
    if (wd().cur >= 0) wide_rows_settle(s * y, s * (y + h) - 1);
    raster_textured_rect_scaled(vram_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (st().shadow)
        raster_textured_rect_scaled(shadow_target(), s * x, s * y, s * w, s * h, u0, v0, u1, v1, clut_x, clut_y,
                                    texpage);
    if (wd().cur >= 0) {
        // Unstretched position and width, replaced below when the backdrop stretch applies.
        int tx = s * (x + wide_O()), tw = s * w;
        const bool stretch = wide_stretch_applies();
        if (stretch) {
            const int a = wide_stretch_x(x), b = wide_stretch_x(x + w);
            tx = s * (wd().shift + wd().off + a - wd().cur_key), tw = s * (b - a);
        }
        raster_textured_rect_scaled(wide_target(), tx, s * y, tw, s * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
        if (stretch)
            wide_rows_forget(s * y, s * (y + h) - 1);
        else
            wide_rows_recheck(s * x, s * y, s * (x + w) - 1, s * (y + h) - 1);
    }
}

// ---- lines ----

static void put_flat(const Target& t, int x, int y, uint16_t colour, uint16_t b15, const PixelState& ps) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    // Lines are plotted point by point, so ownership is tested for each pixel here instead of by
    // stepping through rows.
    if (x < t.cx1 || x > t.cx2 || y < t.cy1 || y > t.cy2 || !own_row(t.scale, y)) return;
    write_px(t.px + size_t(y) * t.width + x, colour, ps.semi, b15, ps);
    mark_row(t, y);
}

// Repeats one line pixel as an s by s block in the shadow. Despite the name it blends whenever ps
// asks for it.
static void hr_put_block_opaque(int x, int y, uint16_t colour, uint16_t b15, const PixelState& ps) {
    const Target t = shadow_target();
    const int s = st().scale;
    for (int j = 0; j < s; ++j)
        for (int l = 0; l < s; ++l) put_flat(t, s * x + l, s * y + j, colour, b15, ps);
}

// The same block in the wide surface, moved right by the scaled wide_O().
static void wide_put_block_opaque(int x, int y, uint16_t colour, uint16_t b15, const PixelState& ps) {
    const Target t = wide_target();
    const int s = st().scale, X = s * (x + wide_O());
    for (int j = 0; j < s; ++j)
        for (int l = 0; l < s; ++l) put_flat(t, X + l, s * y + j, colour, b15, ps);
}

// Steps from one end to the other with Bresenham's error term, drawing both ends, and plots each
// point into all the pictures before moving on.
static void draw_line_impl(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    // The number of steps to the far end. At least 1, so that a line of a single point does not
    // divide by zero when shaded.
    const int n = std::max(std::max(dx, dy), 1);
    const PixelState ps = pixel_state();
    const Target vt = vram_target();
    // A shaded line ignores bit 15 of its colours; a flat one passes it on to every pixel.
    const uint16_t b15 = shaded ? 0 : (c0 & 0x8000);
    if (wd().cur >= 0) {
        const int s = st().scale;
        wide_rows_settle(s * std::min(y0, y1), s * (std::max(y0, y1) + 1) - 1);
    }
    for (int k = 0;; ++k) {
        uint16_t colour = c0;
        if (shaded) {
            colour = 0;
            for (int sh = 0; sh < 15; sh += 5) {
                const int a = (c0 >> sh) & 31, b = (c1 >> sh) & 31;
                // Interpolates from the end values each time, so no error builds up: 0 to 31 over
                // 10 steps gives 155 / 10 = 15 at step 5, and step n gives c1 exactly.
                colour |= uint16_t((a + (k * (b - a)) / n) << sh);
            }
        }
        put_flat(vt, x, y, colour, b15, ps);
        if (st().shadow) hr_put_block_opaque(x, y, colour, b15, ps);
        if (wd().cur >= 0) wide_put_block_opaque(x, y, colour, b15, ps);
        // Tested after plotting, so the last point is drawn too.
        if (x == x1 && y == y1) break;
        // Saved before err changes, so both tests see the same value and one step can move
        // diagonally. From (0, 0) to (4, 2) the points are (0, 0), (1, 1), (2, 1), (3, 2) and (4,
        // 2).
        const int e2 = 2 * err;
        if (e2 >= -dy) err -= dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    if (wd().cur >= 0) {
        const int s = st().scale;
        // Adding 1 before scaling and taking 1 off after includes the whole block of the last
        // pixel.
        wide_rows_recheck(s * std::min(x0, x1), s * std::min(y0, y1), s * (std::max(x0, x1) + 1) - 1,
                          s * (std::max(y0, y1) + 1) - 1);
    }
}

static void draw_line_now(int x0, int y0, int x1, int y1, uint16_t colour) { draw_line_impl(x0, y0, colour, x1, y1, colour, false); }

static void draw_shaded_line_now(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    draw_line_impl(x0, y0, c0, x1, y1, c1, true);
}

// The public draw calls share one pattern: the arguments are packed into 32-bit integers and
// offered to queue with a bounding box. If it accepts, the lambda draws from the packed copy; if
// not, the same function runs at once. The order of a and the indices in the lambda must be
// changed together.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int32_t a[] = {x0, y0, x1, y1, x2, y2, colour};
    if (queue([](const int32_t* a) { draw_flat_triangle_now(a[0], a[1], a[2], a[3], a[4], a[5], uint16_t(a[6])); }, a,
              bbox3(x0, y0, x1, y1, x2, y2)))
        return;
    draw_flat_triangle_now(x0, y0, x1, y1, x2, y2, colour);
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    const int32_t a[] = {x0, y0, c0, x1, y1, c1, x2, y2, c2};
    if (queue([](const int32_t* a) {
            draw_gouraud_triangle_now(a[0], a[1], uint16_t(a[2]), a[3], a[4], uint16_t(a[5]), a[6], a[7], uint16_t(a[8]));
        }, a, bbox3(x0, y0, x1, y1, x2, y2)))
        return;
    draw_gouraud_triangle_now(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

// The box has inclusive corners, hence the - 1 on each far side.
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    const int32_t a[] = {x, y, w, h, colour};
    if (queue([](const int32_t* a) { draw_flat_rect_now(a[0], a[1], a[2], a[3], uint16_t(a[4])); }, a,
              Rect{x, y, x + w - 1, y + h - 1}))
        return;
    draw_flat_rect_now(x, y, w, h, colour);
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    const int32_t a[] = {x, y, w, h, u, v, clut_x, clut_y, texpage};
    // Names the texture page and palette the rectangle reads, so queue is told its source as well
    // as the area it writes.
    const TextureSource tex{texpage, clut_x, clut_y};
    if (queue([](const int32_t* a) { draw_textured_rect_now(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); }, a,
              Rect{x, y, x + w - 1, y + h - 1}, &tex))
        return;
    draw_textured_rect_now(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage) {
    const int32_t a[] = {x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage};
    const TextureSource tex{texpage, clut_x, clut_y};
    if (queue([](const int32_t* a) {
            draw_textured_rect_scaled_now(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
        }, a, Rect{x, y, x + w - 1, y + h - 1}, &tex))
        return;
    draw_textured_rect_scaled_now(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    const int32_t a[] = {x0, y0, x1, y1, colour};
    // Either end may come first, so the box is built from the smaller and larger coordinates, both
    // inclusive.
    if (queue([](const int32_t* a) { draw_line_now(a[0], a[1], a[2], a[3], uint16_t(a[4])); }, a,
              Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}))
        return;
    draw_line_now(x0, y0, x1, y1, colour);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    const int32_t a[] = {x0, y0, c0, x1, y1, c1};
    if (queue([](const int32_t* a) { draw_shaded_line_now(a[0], a[1], uint16_t(a[2]), a[3], a[4], uint16_t(a[5])); }, a,
              Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}))
        return;
    draw_shaded_line_now(x0, y0, c0, x1, y1, c1);
}
