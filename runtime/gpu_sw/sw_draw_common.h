// The texture sampling, the pixel pipeline and the triangle rasteriser that
// the drawing units share (sw_draw.cpp: flat and Gouraud triangles,
// rectangles and lines; sw_draw_textured.cpp and
// sw_draw_shaded_textured.cpp: the two textured triangle kinds, whose
// instantiations are most of the rasteriser's code), so that they compile
// side by side. Each unit instantiates its own kinds' paths.
#pragma once

#include <tmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu_sw/sw_blend.h"
#include "gpu_sw/sw_edges.h"
#include "gpu_sw/sw_internal.h"
#include "gpu_sw/sw_span.h"
#include "gpu_sw/sw_threads.h"

using namespace swr;

namespace swr {

// How a primitive beside a wide surface is drawn, given whether it may be
// stretched and its box when it may be shared (see triangle_share_box).
enum class WidePath { held, apart, stretched };

// Decided by one function for every kind of primitive, so that its few
// lines stay in the instruction cache from one primitive to the next (the
// rasteriser's between them evict the code of each kind's own path).
// held: shared whole over rows already held (see wide_share_held), so the
// wide surface has nothing to do and the primitive is drawn as without it.
WidePath wide_path(bool may_stretch, const Rect* box);

// The thread's buffer for a texel box of depth D (0 4-bit, 1 8-bit, 2
// 15-bit), which both textured kinds decode into: room for a whole 256 x 256
// box and the eight-texel steps' overrun.
template <int D>
uint16_t* texel_box_buffer();

}  // namespace swr

static SWR_HOT uint16_t modulate(uint16_t texel, int mr, int mg, int mb) {
    const int r = std::min(31, ((texel & 31) * mr) >> 4);
    const int gg = std::min(31, (((texel >> 5) & 31) * mg) >> 4);
    const int b = std::min(31, (((texel >> 10) & 31) * mb) >> 4);
    return uint16_t(r | gg << 5 | b << 10);
}

namespace {
// Texture addressing of one primitive, resolved once: page origin, CLUT row
// and the texture window as an AND/OR pair per axis.
struct Sampler {
    const uint16_t* vram;
    int pcol, prow, clut_x;
    const uint16_t* clut_row;
    int and_u, or_u, and_v, or_v;
    bool window;
};

Sampler make_sampler(int texpage, int clut_x, int clut_y) {
    Sampler sm;
    sm.vram = st().vram;
    sm.pcol = (texpage & 15) * 64;
    sm.prow = texpage & 0x10 ? 256 : 0;
    sm.clut_x = clut_x;
    sm.clut_row = st().vram + size_t(clut_y & 511) * 1024;
    sm.window = (st().tw_mask_x | st().tw_mask_y) != 0;
    if (sm.window) {
        sm.and_u = ~(st().tw_mask_x * 8), sm.or_u = (st().tw_off_x & st().tw_mask_x) * 8;
        sm.and_v = ~(st().tw_mask_y * 8), sm.or_v = (st().tw_off_y & st().tw_mask_y) * 8;
    } else {
        sm.and_u = sm.and_v = ~0, sm.or_u = sm.or_v = 0;
    }
    return sm;
}

inline int depth_of(int texpage) { return texpage & 0x100 ? 2 : (texpage & 0x80 ? 1 : 0); }

// D: 0 4-bit, 1 8-bit, 2 15-bit.
SWR_HOT const uint16_t* sample_row(const Sampler& sm, int v) {
    v = (v & sm.and_v) | sm.or_v;
    return sm.vram + size_t((sm.prow + v) & 511) * 1024;
}

// W false: no texture window, and u, v already 0..255.
template <int D, bool W = true>
SWR_HOT uint16_t sample_in_row(const Sampler& sm, const uint16_t* row, int u) {
    if constexpr (!W) {
        const unsigned uu = unsigned(u);
        if constexpr (D == 2) {
            return row[(unsigned(sm.pcol) + uu) & 1023];
        } else if constexpr (D == 1) {
            const unsigned index = (row[(unsigned(sm.pcol) + (uu >> 1)) & 1023] >> (8 * (uu & 1))) & 255;
            return sm.clut_row[(unsigned(sm.clut_x) + index) & 1023];
        } else {
            const unsigned index = (row[(unsigned(sm.pcol) + (uu >> 2)) & 1023] >> (4 * (uu & 3))) & 15;
            return sm.clut_row[(unsigned(sm.clut_x) + index) & 1023];
        }
    }
    u = (u & sm.and_u) | sm.or_u;
    if constexpr (D == 2) {
        return row[(sm.pcol + u) & 1023];
    } else if constexpr (D == 1) {
        const int index = (row[(sm.pcol + u / 2) & 1023] >> (8 * (u & 1))) & 255;
        return sm.clut_row[(sm.clut_x + index) & 1023];
    } else {
        const int index = (row[(sm.pcol + u / 4) & 1023] >> (4 * (u & 3))) & 15;
        return sm.clut_row[(sm.clut_x + index) & 1023];
    }
}

template <int D, bool W = true>
SWR_HOT uint16_t sample(const Sampler& sm, int u, int v) {
    if constexpr (!W) return sample_in_row<D, false>(sm, sm.vram + size_t(unsigned(sm.prow + v) & 511) * 1024, u);
    v = (v & sm.and_v) | sm.or_v;
    return sample_in_row<D>(sm, sm.vram + size_t((sm.prow + v) & 511) * 1024, u);
}

// Eight words of base, lane by lane: at the 32-bit indices of lo and hi, or
// at the 16-bit indices of idx. Each word goes straight into its lane: a
// vector loaded from eight two-byte stores would wait for all of them.
SWR_HOT __m128i gather8_i32(const uint16_t* base, __m128i lo, __m128i hi) {
    const uint64_t a = uint64_t(_mm_cvtsi128_si64(lo)), b = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    const uint64_t c = uint64_t(_mm_cvtsi128_si64(hi)), d = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(hi, hi)));
    __m128i w = _mm_cvtsi32_si128(base[uint32_t(a)]);
    w = _mm_insert_epi16(w, base[a >> 32], 1);
    w = _mm_insert_epi16(w, base[uint32_t(b)], 2);
    w = _mm_insert_epi16(w, base[b >> 32], 3);
    w = _mm_insert_epi16(w, base[uint32_t(c)], 4);
    w = _mm_insert_epi16(w, base[c >> 32], 5);
    w = _mm_insert_epi16(w, base[uint32_t(d)], 6);
    return _mm_insert_epi16(w, base[d >> 32], 7);
}

SWR_HOT __m128i gather8_i16(const uint16_t* base, __m128i idx) {
    __m128i w = _mm_cvtsi32_si128(base[_mm_extract_epi16(idx, 0)]);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 1)], 1);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 2)], 2);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 3)], 3);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 4)], 4);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 5)], 5);
    w = _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 6)], 6);
    return _mm_insert_epi16(w, base[_mm_extract_epi16(idx, 7)], 7);
}

// A sampler's terms in every lane, set once per primitive; and_u8/and_v8:
// the window's masks AND 255.
struct Sampler8 {
    const uint16_t* vram;
    const uint16_t* clut_row;
    __m128i or_u, or_v, and_u8, and_v8, prow, pcol, clut_x;
};

Sampler8 sampler8_of(const Sampler& sm) {
    return {sm.vram,
            sm.clut_row,
            span::k16(sm.or_u),
            span::k16(sm.or_v),
            span::k16(sm.and_u & 255),
            span::k16(sm.and_v & 255),
            span::k16(sm.prow),
            span::k16(sm.pcol),
            span::k16(sm.clut_x)};
}

// sample<D> for eight texel coordinates already through the texture window
// (16-bit lanes): the word addresses and the index within the word lane by
// lane, the VRAM and CLUT reads one by one.
template <int D>
SWR_HOT __m128i sample8_windowed(const Sampler8& sm, __m128i u, __m128i v) {
    const __m128i rows = _mm_and_si128(_mm_add_epi16(v, sm.prow), span::k16(511));
    const __m128i cols = _mm_and_si128(_mm_add_epi16(D == 2 ? u : _mm_srli_epi16(u, 2 - D), sm.pcol), span::k16(1023));
    // col + 1024 * row in 32-bit lanes
    const __m128i pair = _mm_set1_epi32(1024 << 16 | 1);
    const __m128i words = gather8_i32(sm.vram, _mm_madd_epi16(_mm_unpacklo_epi16(cols, rows), pair),
                                      _mm_madd_epi16(_mm_unpackhi_epi16(cols, rows), pair));
    if constexpr (D == 2) return words;
    __m128i index;
    if constexpr (D == 1) {
        const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(u, span::k16(1)), span::k16(1));
        index = span::select(odd, _mm_srli_epi16(words, 8), _mm_and_si128(words, span::k16(255)));
    } else {
        const __m128i hi = _mm_cmpeq_epi16(_mm_and_si128(u, span::k16(2)), span::k16(2));
        const __m128i half = span::select(hi, _mm_srli_epi16(words, 8), words);
        const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(u, span::k16(1)), span::k16(1));
        index = _mm_and_si128(span::select(odd, _mm_srli_epi16(half, 4), half), span::k16(15));
    }
    return gather8_i16(sm.clut_row, _mm_and_si128(_mm_add_epi16(index, sm.clut_x), span::k16(1023)));
}

// A primitive's texels decoded once, through the CLUT: the box of texture
// coordinates u0..u1, v0..v1 (0..255) its drawn pixels sample, at
// texels[(v - v0) * w + (u - u0)]. Spans then take one read per pixel
// rather than a VRAM read, its decoding and a CLUT read. The buffer has a
// word for every 16-bit index, so that lanes past a span, whose
// coordinates lie anywhere, read some word without a clamp.
struct TexelBox {
    const uint16_t* texels;
    __m128i w, off;  // index = v * w + u - off, modulo 2^16
};

// Texels u0..u1 (0..255) of a texture row, through the CLUT, at out: the
// indices of whole words four (8-bit: two) at a time. INSIDE: the CLUT
// ends before column 1023 (a 4-bit one always does; an 8-bit one may wrap).
template <int D, bool INSIDE>
SWR_HOT void decode_clut_row(const Sampler& sm, const uint16_t* row, int u0, int u1, uint16_t* out) {
    constexpr int per = D == 0 ? 4 : 2, bits = 16 / per;
    constexpr unsigned mask = (1u << bits) - 1;
    const unsigned cx = unsigned(sm.clut_x);
    const uint16_t* clut = sm.clut_row + (INSIDE ? cx : 0);
    auto entry = [&](unsigned index) SWR_LAMBDA { return INSIDE ? clut[index] : clut[(cx + index) & 1023]; };
    int u = u0;
    for (; u <= u1 && u % per; ++u)
        *out++ = entry((row[(unsigned(sm.pcol) + unsigned(u / per)) & 1023] >> (bits * (u % per))) & mask);
    for (; u + per - 1 <= u1; u += per) {
        const unsigned w = row[(unsigned(sm.pcol) + unsigned(u / per)) & 1023];
        for (int k = 0; k < per; ++k) *out++ = entry((w >> (bits * k)) & mask);
    }
    for (; u <= u1; ++u)
        *out++ = entry((row[(unsigned(sm.pcol) + unsigned(u / per)) & 1023] >> (bits * (u % per))) & mask);
}

// The rows v0..v1 of a 4-bit box, eight texels per step (SSSE3, where the
// CPU has it): the step's bytes spread to one index per byte, shifted to
// start at its first texel, and the CLUT's 16 entries looked up by two byte
// shuffles, one for their low bytes and one for their high bytes. A row's
// last step writes up to seven texels past its end, which the next row
// overwrites and the buffer has room for after the last. The CLUT ends before
// column 1023; a 4-bit page never wraps its row.
__attribute__((target("ssse3"))) void decode_clut4_box_ssse3(const Sampler& sm, int u0, int u1, int v0, int v1,
                                                               uint16_t* out) {
    const uint16_t* clut = sm.clut_row + sm.clut_x;
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clut));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clut + 8));
    const __m128i low8 = _mm_set1_epi16(0xFF);
    const __m128i lows = _mm_packus_epi16(_mm_and_si128(c0, low8), _mm_and_si128(c1, low8));
    const __m128i highs = _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8));
    const __m128i nibble = _mm_set1_epi8(15);
    const int odd = u0 & 1;
    const __m128i shift = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                       _mm_set1_epi8(char(odd)));
    const int w = u1 - u0 + 1;
    constexpr int kPageBytes = 128;
    for (int v = v0; v <= v1; ++v, out += w) {
        const uint8_t* page =
            reinterpret_cast<const uint8_t*>(sm.vram + size_t((sm.prow + v) & 511) * 1024 + sm.pcol);
        for (int k = 0; k < w; k += 8) {
            const int at = (u0 + k) >> 1;
            __m128i bytes;
            if (at + 8 <= kPageBytes) {
                bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(page + at));
            } else {
                alignas(16) uint8_t tail[16] = {};
                std::memcpy(tail, page + at, size_t(kPageBytes - at));
                bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            }
            const __m128i lo = _mm_and_si128(bytes, nibble), hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
            const __m128i index = _mm_shuffle_epi8(_mm_unpacklo_epi8(lo, hi), shift);
            const __m128i texels =
                _mm_unpacklo_epi8(_mm_shuffle_epi8(lows, index), _mm_shuffle_epi8(highs, index));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), texels);
        }
    }
}

template <int D>
TexelBox decode_texel_box(const Sampler& sm, int u0, int u1, int v0, int v1) {
    uint16_t* const buffer = texel_box_buffer<D>();
    uint16_t* out = buffer;
    const int w = u1 - u0 + 1;
    if constexpr (D == 0) {
        static const bool ssse3 = __builtin_cpu_supports("ssse3");
        if (ssse3 && unsigned(sm.clut_x) + 15 <= 1023) {
            decode_clut4_box_ssse3(sm, u0, u1, v0, v1, out);
            return {buffer, span::k16(w), span::k16(v0 * w + u0)};
        }
    }
    if constexpr (D == 1) {
        // A page that ends before column 1023 and a CLUT that does: each
        // texel is the byte at its u, read in place.
        if (sm.pcol + 127 <= 1023 && unsigned(sm.clut_x) + 255 <= 1023) {
            const uint16_t* clut = sm.clut_row + sm.clut_x;
            for (int v = v0; v <= v1; ++v, out += w) {
                const uint8_t* page =
                    reinterpret_cast<const uint8_t*>(sm.vram + size_t((sm.prow + v) & 511) * 1024 + sm.pcol) + u0;
                for (int k = 0; k < w; ++k) out[k] = clut[page[k]];
            }
            return {buffer, span::k16(w), span::k16(v0 * w + u0)};
        }
    }
    for (int v = v0; v <= v1; ++v, out += w) {
        const uint16_t* row = sm.vram + size_t((sm.prow + v) & 511) * 1024;
        if constexpr (D == 2) {
            if (sm.pcol + u1 <= 1023)
                copy_pixels(out, row + sm.pcol + u0, w);
            else
                for (int u = u0; u <= u1; ++u) out[u - u0] = row[(unsigned(sm.pcol) + unsigned(u)) & 1023];
        } else {
            if (unsigned(sm.clut_x) + (D == 0 ? 15 : 255) <= 1023)
                decode_clut_row<D, true>(sm, row, u0, u1, out);
            else
                decode_clut_row<D, false>(sm, row, u0, u1, out);
        }
    }
    return {buffer, span::k16(w), span::k16(v0 * w + u0)};
}

// Eight texels of a box at 16-bit coordinates u, v.
SWR_HOT __m128i box_sample8(const TexelBox& b, __m128i u, __m128i v) {
    return gather8_i16(b.texels, _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(v, b.w), u), b.off));
}

}  // namespace

// ---- pixel pipeline ----

namespace {

struct PixelState {
    uint16_t set_bit;
    bool check;
    bool semi;
    int mode;
};

SWR_HOT PixelState pixel_state() {
    return {uint16_t(st().mask_set ? 0x8000 : 0), st().mask_check != 0, st().semi_enabled != 0, st().semi_mode};
}

// Writes a colour whose semi-transparency decision and own bit 15 are known.
SWR_HOT void write_px(uint16_t* p, uint16_t c15, bool blend_it, uint16_t bit15, const PixelState& ps) {
    const uint16_t d = *p;
    if (ps.check && (d & 0x8000)) return;
    if (blend_it) c15 = blend_pixels(d, c15, ps.mode);
    *p = uint16_t((c15 & 0x7FFF) | ps.set_bit | bit15);
}

SWR_HOT void write_texel(uint16_t* p, uint16_t texel, int mr, int mg, int mb, bool raw, const PixelState& ps) {
    if (texel == 0) return;
    const uint16_t c =
        (raw || (mr == 16 && mg == 16 && mb == 16)) ? uint16_t(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
    write_px(p, c, ps.semi && (texel & 0x8000), texel & 0x8000, ps);
}

SWR_HOT void mark_row(const Target& t, int y) {
    if (t.vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

inline span::Writer writer_of(const PixelState& ps) {
    return {span::k16(ps.set_bit), ps.check, ps.semi, ps.mode};
}

// The least and greatest of three vertices' coordinates, without branches:
// vertices come in any order.
inline int min3(int a, int b, int c) {
    const int m = a < b ? a : b;
    return c < m ? c : m;
}
inline int max3(int a, int b, int c) {
    const int m = a > b ? a : b;
    return c > m ? c : m;
}

// Whether columns a .. a + w - 1 (wrapping at 1024) meet x0..x1 (0..1023).
inline bool cols_meet(int x0, int x1, int a, int w) {
    a &= 1023;
    const int e = a + w - 1;
    if (e <= 1023) return x0 <= e && x1 >= a;
    return x1 >= a || x0 <= e - 1024;
}

// Whether a primitive drawing VRAM rows y0..y1, columns x0..x1 may sample
// texels it draws: then its pixels must be fetched and written one by one,
// in order, as a later pixel may read an earlier one.
bool draws_own_texels(const Target& t, int x0, int y0, int x1, int y1, int texpage, int clut_x, int clut_y) {
    if (!t.vram) return false;
    x0 = std::max(x0, 0), x1 = std::min(x1, 1023), y0 = std::max(y0, 0), y1 = std::min(y1, 511);
    if (x0 > x1 || y0 > y1) return false;
    const int depth = depth_of(texpage), prow = texpage & 0x10 ? 256 : 0;
    if (y0 <= prow + 255 && y1 >= prow && cols_meet(x0, x1, (texpage & 15) * 64, 64 << depth)) return true;
    const int cy = clut_y & 511;
    return depth < 2 && y0 <= cy && y1 >= cy && cols_meet(x0, x1, clut_x, depth ? 256 : 16);
}

// One triangle vertex in target coordinates with its attributes.
struct TV {
    int x, y;
    float r, g, b;  // 5-bit channels
    float u, v, q;
};

struct TriCtx {
    uint16_t colour;  // flat colour15
    int clut_x, clut_y, texpage, raw;
    bool persp, filter;
    float bias;
    // Drawn into VRAM, the triangle samples texels it draws: -1 not asked
    // yet (the wide surface's share check asks first, and the answer is kept).
    int own_texels = -1;
};

struct Attr {
    float r, g, b, u, v, q, uq, vq;
};

SWR_HOT Attr attr_of(const TV& v) { return {v.r, v.g, v.b, v.u, v.v, v.q, v.u * v.q, v.v * v.q}; }

// b - a per attribute: an edge's step, taken once per triangle.
SWR_HOT Attr attr_step(const Attr& a, const Attr& b) {
    return {b.r - a.r, b.g - a.g, b.b - a.b, b.u - a.u, b.v - a.v, b.q - a.q, b.uq - a.uq, b.vq - a.vq};
}

// a + p * (b - a) per attribute, given d = attr_step(a, b), four
// attributes at a time (each lane rounds as the one-value sum does).
SWR_HOT Attr edge_attr(const Attr& a, const Attr& d, float p) {
    static_assert(sizeof(Attr) == 8 * sizeof(float));
    const float *pa = reinterpret_cast<const float*>(&a), *pd = reinterpret_cast<const float*>(&d);
    const __m128 pv = _mm_set1_ps(p);
    Attr e;
    float* pe = reinterpret_cast<float*>(&e);
    _mm_storeu_ps(pe, _mm_add_ps(_mm_loadu_ps(pa), _mm_mul_ps(pv, _mm_loadu_ps(pd))));
    _mm_storeu_ps(pe + 4, _mm_add_ps(_mm_loadu_ps(pa + 4), _mm_mul_ps(pv, _mm_loadu_ps(pd + 4))));
    return e;
}

// Span parameters t = (x - L) / (R - L) for a run of pixels, computed in
// blocks so that the divisions vectorise.
constexpr int kChunk = 64;

// A triangle's texels are decoded into a box first when it draws at
// least this many pixels per texel of the box (decoding one costs about as
// much as what a pixel saves).
constexpr int kBoxPixelsPerTexel = 1;

inline void span_params(float* t, int x0, int n, int L, float den) {
    for (int k = 0; k < n; ++k) t[k] = float(x0 + k - L) / den;
}

// The box of texture coordinates a triangle's drawn pixels sample, when it
// is affine: between the vertices' least less one (a sum that rounds just
// below a whole number truncates to the one below) and their greatest.
struct TexelBoxBounds {
    int u0, u1, v0, v1;
};

SWR_HOT TexelBoxBounds texel_box_bounds(const TV& a, const TV& b, const TV& c) {
    const float u0 = std::min(std::min(a.u, b.u), c.u), u1 = std::max(std::max(a.u, b.u), c.u);
    const float v0 = std::min(std::min(a.v, b.v), c.v), v1 = std::max(std::max(a.v, b.v), c.v);
    return {int(u0) - 1, int(u1), int(v0) - 1, int(v1)};
}

// Whether an affine textured triangle outside a texture window takes its
// texels from a box decoded first: when its coordinates stay within 0..255
// and it has enough pixels per texel of the box to pay for decoding it
// (the drawing threads each draw their own rows of it), which takes a
// scaled target.
template <int D>
SWR_HOT bool wants_texel_box(const Target& t, const TV& a, const TV& b, const TV& c, const TriCtx& ctx) {
    // 15-bit texels save only the address steps, so they take twice the pixels.
    constexpr int per_texel = D == 2 ? 2 * kBoxPixelsPerTexel : kBoxPixelsPerTexel;
    // Below that scale textures are seldom magnified enough to pay.
    if (t.scale < (D == 2 ? 3 : 2) || ctx.persp || ctx.filter) return false;
    const TexelBoxBounds k = texel_box_bounds(a, b, c);
    const int64_t area2 = std::abs(int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y));
    const int64_t texels = int64_t(k.u1 - std::max(k.u0, 0) + 1) * (k.v1 - std::max(k.v0, 0) + 1);
    if (area2 < per_texel * 2 * texels * std::max(1, t_band_count)) return false;
    return k.u0 >= -1 && k.v0 >= -1 && k.u1 <= 255 && k.v1 <= 255 && !(st().tw_mask_x | st().tw_mask_y);
}

// KIND: 0 flat, 1 Gouraud, 2 textured, 3 shaded textured. D: texture depth.
// M: with the mirror step (see Mirror). BOX: its texels from a TexelBox
// (an instantiation of its own, so that the others' loops stay as they are).
template <int KIND, int D, bool M, bool BOX = false>
void raster_triangle(const Target& t, TV v0, TV v1, TV v2, const TriCtx& c) {
    const Mirror<M> mirror(t);
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y < v1.y) std::swap(v1, v2);
    if (v1.y < v0.y) std::swap(v0, v1);
    const int yt = v0.y, yb = v2.y;
    if (yt >= yb) return;
    const SwSpanEdges edges(v0.x, v0.y, v1.x, v1.y, v2.x, v2.y);
    const Attr a0 = attr_of(v0), a1 = attr_of(v1), a2 = attr_of(v2);
    const Attr d02 = attr_step(a0, a2), d01 = attr_step(a0, a1), d12 = attr_step(a1, a2);
    const PixelState ps = pixel_state();
    const Sampler sm = make_sampler(c.texpage, c.clut_x, c.clut_y);
    const Sampler8 sm8 = sampler8_of(sm);
    const bool raw = KIND == 3 ? c.raw != 0 : st().raw != 0;
    const int ylo = std::max({yt, t.cy1, 0});
    const int yhi = std::min({yb - 1, t.cy2, t.height - 1});
    const float inv_long = float(yb - yt);
    alignas(16) float tb[kChunk];
    const span::Writer wr = writer_of(ps);
    bool in_order = false;
    if constexpr (KIND >= 2) {
        if (c.own_texels >= 0)
            in_order = t.vram && c.own_texels;
        else
            in_order = draws_own_texels(t, std::min({v0.x, v1.x, v2.x}), yt, std::max({v0.x, v1.x, v2.x}), yb,
                                        c.texpage, c.clut_x, c.clut_y);
    }
    // Spans eight pixels at a time: Gouraud, and affine textures fetched in
    // any order.
    const bool fast = KIND == 1 || (!c.persp && !c.filter && !in_order);
    TexelBox box{};
    if constexpr (BOX) {
        // Drawn in order, it samples texels it draws: not from a box.
        if (!fast) return raster_triangle<KIND, D, M, false>(t, v0, v1, v2, c);
        const TexelBoxBounds b = texel_box_bounds(v0, v1, v2);
        box = decode_texel_box<D>(sm, std::max(b.u0, 0), b.u1, std::max(b.v0, 0), b.v1);
    }
    const int mod_r = st().mod_r, mod_g = st().mod_g, mod_b = st().mod_b;
    const bool plain_mod = raw || (mod_r == 16 && mod_g == 16 && mod_b == 16);
    const __m128i cr = span::k16(mod_r), cg = span::k16(mod_g), cbl = span::k16(mod_b);
    OwnRows own(t.scale);
    for (int y = own.first(ylo); y <= yhi; y = own.next(y)) {
        const SwSpanEdges::Row r = edges.row(y);
        const int xl = r.xl, xs = r.xs;
        const float ps_ = r.ps;
        const Attr *sa = r.upper ? &a0 : &a1, *sd = r.upper ? &d01 : &d12;
        const int xa = std::max({std::min(xl, xs), t.cx1, 0});
        const int xe = std::min({std::max(xl, xs), t.cx2 + 1, t.width});
        if (xa >= xe) continue;
        uint16_t* row = t.px + size_t(y) * t.width;
        mark_row(t, y);
        if constexpr (KIND == 0) {
            const uint16_t b15 = c.colour & 0x8000;
            if (!ps.semi && !ps.check) {
                std::fill(row + xa, row + xe, uint16_t((c.colour & 0x7FFF) | ps.set_bit | b15));
            } else {
                for (int x = xa; x < xe; ++x) write_px(row + x, c.colour, ps.semi, b15, ps);
            }
        } else {
            const float pl = float(y - yt) / inv_long;
            // Each side's edge is chosen before it is interpolated, so that
            // no interpolated attributes change places afterwards.
            const bool short_left = xs < xl;
            const Attr *lp = short_left ? sa : &a0, *ld = short_left ? sd : &d02;
            const Attr *rp = short_left ? &a0 : sa, *rd = short_left ? &d02 : sd;
            const Attr la = edge_attr(*lp, *ld, short_left ? ps_ : pl);
            const Attr ra = edge_attr(*rp, *rd, short_left ? pl : ps_);
            const int L = short_left ? xs : xl, R = short_left ? xl : xs;
            const float den = R == L ? 1.0f : float(R - L);
            if constexpr (KIND == 1) {
                const int lr = int(la.r), lg = int(la.g), lb = int(la.b);
                const float dr = float(int(ra.r) - lr), dg = float(int(ra.g) - lg), db = float(int(ra.b) - lb);
                const __m128 denv = _mm_set1_ps(den);
                const __m128i all = span::k16(-1);
                // left + trunc(t * (right - left)) per channel (the
                // product alone truncates as 0 + product does), between
                // left and right in the lanes drawn (see span::channel8),
                // so the clamp to 0..31 is left out.
                auto channel = [](int l, const span::T8& tt, float d) {
                    const __m128i lv = _mm_set1_epi32(l);
                    const __m128 dv = _mm_set1_ps(d);
                    return span::pack8(_mm_add_epi32(lv, _mm_cvttps_epi32(_mm_mul_ps(tt.lo, dv))),
                                         _mm_add_epi32(lv, _mm_cvttps_epi32(_mm_mul_ps(tt.hi, dv))));
                };
                span::with_mode(wr, [&](const auto& w) SWR_LAMBDA {
                    span::Params8 params(xa - L, denv);
                    span::for_span(row + xa, xe - xa, t.width - xa, [&](int, __m128i d) SWR_LAMBDA {
                        const span::T8 tt = params.next();
                        const __m128i cc = _mm_or_si128(
                            _mm_or_si128(channel(lr, tt, dr), _mm_slli_epi16(channel(lg, tt, dg), 5)),
                            _mm_slli_epi16(channel(lb, tt, db), 10));
                        return w.put8(d, cc, _mm_setzero_si128(), all);
                    });
                });
            } else {
                const float du = ra.u - la.u, dv = ra.v - la.v;
                const float dq = ra.q - la.q, duq = ra.uq - la.uq, dvq = ra.vq - la.vq;
                const float dr = ra.r - la.r, dg = ra.g - la.g, db = ra.b - la.b;
                int mr = mod_r, mg = mod_g, mb = mod_b;
                const bool affine = !c.persp && !c.filter;
                if (fast) {
                    const __m128 denv = _mm_set1_ps(den);
                    // The span's pixels of the texels texels8(tt) at their
                    // parameters tt.
                    auto draw = [&](auto&& texels8) SWR_LAMBDA {
                        span::with_mode(wr, [&](const auto& w) SWR_LAMBDA {
                            span::Params8 params(xa - L, denv);
                            span::for_span(row + xa, xe - xa, t.width - xa, [&](int, __m128i d) SWR_LAMBDA {
                                const span::T8 tt = params.next();
                                const __m128i tx = texels8(tt);
                                if constexpr (KIND == 3) {
                                    if (raw) return span::textured8(w, d, tx, true, cr, cg, cbl);
                                    return span::textured8(w, d, tx, false, span::channel8(la.r, tt, dr),
                                                           span::channel8(la.g, tt, dg), span::channel8(la.b, tt, db));
                                } else {
                                    return span::textured8(w, d, tx, plain_mod, cr, cg, cbl);
                                }
                            });
                        });
                    };
                    if constexpr (BOX) {
                        draw([&](const span::T8& tt) SWR_LAMBDA {
                            return box_sample8(box, span::pack8(span::trunc4(la.u, tt.lo, du), span::trunc4(la.u, tt.hi, du)),
                                               span::pack8(span::trunc4(la.v, tt.lo, dv), span::trunc4(la.v, tt.hi, dv)));
                        });
                    } else {
                        draw([&](const span::T8& tt) SWR_LAMBDA {
                            // Lanes past the span sample texels too (their
                            // coordinates are 0..255), but are not written.
                            return sample8_windowed<D>(sm8, span::coords8(la.u, tt, du, sm8.and_u8, sm8.or_u),
                                                       span::coords8(la.v, tt, dv, sm8.and_v8, sm8.or_v));
                        });
                    }
                    mirror.put(row, y, xa, xe);
                    continue;
                }
                for (int x0 = xa; x0 < xe; x0 += kChunk) {
                    const int n = std::min(kChunk, xe - x0);
                    span_params(tb, x0, n, L, den);
                    if (affine) {
                        alignas(16) int ub[kChunk], vb[kChunk], rb[kChunk], gb[kChunk], bb[kChunk];
                        for (int k = 0; k < n; ++k) {
                            ub[k] = int(la.u + tb[k] * du) & 255;
                            vb[k] = int(la.v + tb[k] * dv) & 255;
                        }
                        if constexpr (KIND == 3) {
                            for (int k = 0; k < n; ++k) {
                                rb[k] = std::clamp(int(la.r + tb[k] * dr), 0, 31);
                                gb[k] = std::clamp(int(la.g + tb[k] * dg), 0, 31);
                                bb[k] = std::clamp(int(la.b + tb[k] * db), 0, 31);
                            }
                        }
                        if (!ps.semi && !ps.check) {
                            // Opaque without mask test: no destination read.
                            for (int k = 0; k < n; ++k) {
                                const uint16_t texel = sample<D>(sm, ub[k], vb[k]);
                                if (texel == 0) continue;
                                uint16_t cc;
                                if constexpr (KIND == 3)
                                    cc = raw ? uint16_t(texel & 0x7FFF) : modulate(texel, rb[k], gb[k], bb[k]);
                                else
                                    cc = plain_mod ? uint16_t(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
                                row[x0 + k] = uint16_t(cc | ps.set_bit | (texel & 0x8000));
                            }
                            continue;
                        }
                        for (int k = 0; k < n; ++k) {
                            const uint16_t texel = sample<D>(sm, ub[k], vb[k]);
                            if (texel == 0) continue;
                            if constexpr (KIND == 3)
                                write_texel(row + x0 + k, texel, rb[k], gb[k], bb[k], raw, ps);
                            else
                                write_texel(row + x0 + k, texel, mr, mg, mb, raw, ps);
                        }
                        continue;
                    }
                    for (int k = 0; k < n; ++k) {
                        const float tt = tb[k];
                        float u = la.u + tt * du, vv = la.v + tt * dv;
                        if (c.persp) {
                            const float q = la.q + tt * dq;
                            if (q > 1e-12f) {
                                u = (la.uq + tt * duq) / q;
                                vv = (la.vq + tt * dvq) / q;
                            }
                        }
                        uint16_t texel;
                        if (c.filter)
                            texel = texel_fetch_bilinear(u + c.bias, vv + c.bias, c.texpage, c.clut_x, c.clut_y);
                        else
                            texel = sample<D>(sm, int(u) & 255, int(vv) & 255);
                        if (texel == 0) continue;
                        if constexpr (KIND == 3) {
                            mr = std::clamp(int(la.r + tt * dr), 0, 31);
                            mg = std::clamp(int(la.g + tt * dg), 0, 31);
                            mb = std::clamp(int(la.b + tt * db), 0, 31);
                        }
                        write_texel(row + x0 + k, texel, mr, mg, mb, raw, ps);
                    }
                }
            }
        }
        mirror.put(row, y, xa, xe);
    }
}

// A textured triangle of depth D, from a texel box where it pays.
template <int KIND, int D, bool M>
SWR_HOT void raster_textured_triangle(const Target& t, const TV& v0, const TV& v1, const TV& v2, const TriCtx& c) {
    if (wants_texel_box<D>(t, v0, v1, v2, c)) return raster_triangle<KIND, D, M, true>(t, v0, v1, v2, c);
    raster_triangle<KIND, D, M>(t, v0, v1, v2, c);
}

// M: with the mirror step (see Mirror).
template <int KIND, bool M = false>
SWR_HOT void raster_triangle_any(const Target& t, const TV& v0, const TV& v1, const TV& v2, const TriCtx& c) {
    if constexpr (KIND < 2) {
        raster_triangle<KIND, 2, M>(t, v0, v1, v2, c);
    } else {
        switch (depth_of(c.texpage)) {
            case 2: return raster_textured_triangle<KIND, 2, M>(t, v0, v1, v2, c);
            case 1: return raster_textured_triangle<KIND, 1, M>(t, v0, v1, v2, c);
            default: return raster_textured_triangle<KIND, 0, M>(t, v0, v1, v2, c);
        }
    }
}

// The reference picture t beside a wide surface, mirrored into it when shared
// whole and not lent (most shared primitives lend the rows, and draw as
// without a wide surface).
template <int KIND>
SWR_HOT void raster_triangle_ref(const Target& t, const WideShare& share, const TV& v0, const TV& v1, const TV& v2,
                         const TriCtx& c) {
    const Target m = share_target(t, share);
    if (m.mirror) return raster_triangle_any<KIND, true>(m, v0, v1, v2, c);
    raster_triangle_any<KIND>(m, v0, v1, v2, c);
}

inline int nearest_fixed(int64_t P) { return P >= 0 ? int((P + 0x8000) >> 16) : -int((0x8000 - P) >> 16); }

inline int round_away(float v) { return int(v + (v >= 0 ? 0.5f : -0.5f)); }

int wide_stretch_x(int x) {
    const float C = float(wd().cur_key) + float(wd().W - 2 * wd().off) / 2.0f;
    const float F = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(wd().W) / float(wd().W - 2 * wd().off);
    return round_away((float(x) - C) * F + C);
}

inline int wide_O() { return wd().shift + wd().off - wd().cur_key; }

// The triangle's vertices in the high-resolution targets (shadow and wide
// surface before its shift).
void scaled_vertices(const TV v[3], TV m[3], int s) {
    for (int i = 0; i < 3; ++i) {
        m[i] = v[i];
        if (st().precise_valid) {
            m[i].x = nearest_fixed(int64_t(s) * st().px[i]);
            m[i].y = nearest_fixed(int64_t(s) * st().py[i]);
        } else {
            m[i].x = s * v[i].x, m[i].y = s * v[i].y;
        }
    }
}

// Whether the wide surface may take the triangle's pixels from the
// reference picture. At scale 1 the reference is VRAM, drawn from the
// integer vertices and sampling texels before the triangle changes them, so
// precise vertices and triangles over their own texture are drawn twice.
// The answer on the triangle's own texels is kept in c for VRAM's drawing.
// triangle_share_box gives the triangle's box in the reference (rows and
// columns inclusive), or false when it cannot be shared at all.
template <int KIND>
SWR_HOT bool triangle_share_box(const TV v[3], const TV m[3], TriCtx& c, Rect& b) {
    const TV* p = st().shadow ? m : v;
    if (!st().shadow && st().precise_valid) return false;
    b = Rect{min3(p[0].x, p[1].x, p[2].x), min3(p[0].y, p[1].y, p[2].y), max3(p[0].x, p[1].x, p[2].x),
             max3(p[0].y, p[1].y, p[2].y)};
    if (KIND >= 2 && !st().shadow) {
        if (c.own_texels < 0)
            c.own_texels = draws_own_texels(vram_target(), b.x0, b.y0, b.x1, b.y1, c.texpage, c.clut_x, c.clut_y);
        if (c.own_texels) return false;
    }
    return true;
}

template <int KIND>
WideShare triangle_share(const TV v[3], const TV m[3], TriCtx& c, int shift) {
    Rect b;
    if (!triangle_share_box<KIND>(v, m, c, b)) return WideShare{};
    return wide_share_begin(b.x0, b.y0, b.x1, b.y1, shift);
}

// The rest of a triangle beside a wide surface, given its share answer:
// drawn into each picture by itself, mirrored, or across the edge of the
// displayed columns. m: the scaled vertices when there is a shadow.
template <int KIND>
__attribute__((noinline)) void draw_triangle_wide_rest(TV v[3], TV m[3], TriCtx& c, const WideShare& share,
                                                       bool stretch) {
    const int s = st().scale;
    const bool shadow = st().shadow != nullptr;
    if (!share.on) {
        // Drawn into each picture by itself: the rows either picture's copy
        // may touch (precise vertices at scale 1 too).
        if (!shadow) scaled_vertices(v, m, s);
        const int lo = std::min({m[0].y, m[1].y, m[2].y, s * v[0].y, s * v[1].y, s * v[2].y});
        const int hi = std::max({m[0].y, m[1].y, m[2].y, s * v[0].y, s * v[1].y, s * v[2].y});
        if (stretch) {
            wide_rows_settle(lo - 1, hi + s);
        } else {
            // Unstretched, the columns either picture's copy may touch
            // (reference coordinates; a span ends before its right edge).
            const TV* r = shadow ? m : v;
            const bool precise = st().precise_valid != 0;
            const auto wx = [&](int i) { return precise ? m[i].x : s * v[i].x; };
            wide_rows_settle_box(std::min(min3(r[0].x, r[1].x, r[2].x), min3(wx(0), wx(1), wx(2))), lo - 1,
                                 std::max(max3(r[0].x, r[1].x, r[2].x), max3(wx(0), wx(1), wx(2))), hi + s);
        }
    }
    raster_triangle_ref<KIND>(vram_target(), shadow ? WideShare{} : share, v[0], v[1], v[2], c);
    // The scaled targets filter with their own bias.
    c.bias = 0.5f / float(s) - 1.0f / 64.0f;
    if (shadow) raster_triangle_ref<KIND>(shadow_target(), share, m[0], m[1], m[2], c);
    if (share.on && !share.edge) return;
    if (share.on) wide_share_copy(share);
    const TV* r = shadow ? m : v;
    if (!shadow && share.on) scaled_vertices(v, m, s);  // unshared, they were scaled above
    const int O = wide_O();
    TV w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = m[i];
        if (st().precise_valid)
            w[i].x = s * O + m[i].x;
        else
            w[i].x = s * ((stretch ? wide_stretch_x(v[i].x) : v[i].x) + O);
    }
    const int so = s * O;
    if (share.on) {
        // Across the edge of the displayed columns: the margins only.
        const Target wt = wide_target();
        if (std::min({r[0].x, r[1].x, r[2].x}) < share.lo)
            raster_triangle_any<KIND>(wide_left_of(wt, share.lo, so), w[0], w[1], w[2], c);
        if (std::max({r[0].x, r[1].x, r[2].x}) > share.hi)
            raster_triangle_any<KIND>(wide_right_of(wt, share.hi, so), w[0], w[1], w[2], c);
        return;
    }
    raster_triangle_any<KIND>(wide_target(), w[0], w[1], w[2], c);
    if (stretch) return wide_rows_forget(std::min({w[0].y, w[1].y, w[2].y}) - 1, std::max({w[0].y, w[1].y, w[2].y}) + 1);
    // Both pictures' pixels lie within the two triangles' boxes (the same
    // columns the rows were settled over: a span ends before its right edge).
    wide_rows_recheck(std::min({r[0].x, r[1].x, r[2].x, w[0].x - so, w[1].x - so, w[2].x - so}),
                      std::min({r[0].y, r[1].y, r[2].y, w[0].y, w[1].y, w[2].y}) - 1,
                      std::max({r[0].x, r[1].x, r[2].x, w[0].x - so, w[1].x - so, w[2].x - so}),
                      std::max({r[0].y, r[1].y, r[2].y, w[0].y, w[1].y, w[2].y}) + 1);
}

// A triangle into the reference and, given its scaled vertices m, the
// shadow: the whole of it without a wide surface, or beside one whose rows
// it leaves lent.
template <int KIND>
SWR_HOT void draw_triangle_plain(const TV v[3], const TV m[3], TriCtx& c) {
    raster_triangle_any<KIND>(vram_target(), v[0], v[1], v[2], c);
    if (!st().shadow) return;
    // The scaled targets filter with their own bias.
    c.bias = 0.5f / float(st().scale) - 1.0f / 64.0f;
    raster_triangle_any<KIND>(shadow_target(), m[0], m[1], m[2], c);
}

// A triangle beside a wide surface that is not held (see wide_path),
// given its scaled vertices m when there is a shadow: shared whole with its
// rows lent to the reference, it is drawn here as without a wide surface,
// the rest apart.
template <int KIND>
__attribute__((noinline)) void draw_triangle_unheld(TV v[3], TV m[3], TriCtx& c, bool stretch) {
    const WideShare share = stretch ? WideShare{} : triangle_share<KIND>(v, m, c, wide_shift());
    if (!share.lent || share.edge) return draw_triangle_wide_rest<KIND>(v, m, c, share, stretch);
    wide_rows_lend(share);
    draw_triangle_plain<KIND>(v, m, c);
}

// A triangle beside a wide surface. Out of line, so that 4:3 keeps its
// path short; the common case, held, is drawn here as without a wide
// surface, in a few lines, the rest apart.
template <int KIND>
__attribute__((noinline)) void draw_triangle_wide(TV v[3], TriCtx c) {
    TV m[3];
    // At scale 1 the wide surface alone needs them, and only when it draws.
    if (st().shadow) scaled_vertices(v, m, st().scale);
    Rect b;
    const bool box = triangle_share_box<KIND>(v, m, c, b);
    const WidePath path = wide_path(!st().precise_valid, box ? &b : nullptr);
    if (path != WidePath::held) return draw_triangle_unheld<KIND>(v, m, c, path == WidePath::stretched);
    draw_triangle_plain<KIND>(v, m, c);
}

template <int KIND>
__attribute__((noinline)) void draw_triangle_all(TV v[3], TriCtx c) {
    if (wd().cur >= 0) return draw_triangle_wide<KIND>(v, c);
    TV m[3];
    if (st().shadow) scaled_vertices(v, m, st().scale);
    draw_triangle_plain<KIND>(v, m, c);
}

inline void clear_one_shot() { st().precise_valid = 0, st().persp_valid = 0; }

TV tv(int x, int y) { return TV{x, y, 0, 0, 0, 0, 0, 1.0f}; }

// The textured kinds' set-up (used by their two units alone).
[[maybe_unused]] bool degenerate(int x0, int y0, int x1, int y1, int x2, int y2) {
    return int64_t(x1 - x0) * (y2 - y0) == int64_t(x2 - x0) * (y1 - y0);
}

[[maybe_unused]] void set_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    sw_uv_extent_triangle(xs, ys, us, st().persp_valid, &st().uv_min_u, &st().uv_max_u);
    sw_uv_extent_triangle(xs, ys, vs, st().persp_valid, &st().uv_min_v, &st().uv_max_v);
}

[[maybe_unused]] TriCtx tex_ctx(int clut_x, int clut_y, int texpage, int raw) {
    return TriCtx{0, clut_x, clut_y, texpage, raw, st().persp_valid != 0, st().filter_eff != 0, 0.5f - 1.0f / 64.0f};
}

}  // namespace

// ---- public entry points: queued for the drawing threads when they run ----

namespace {

Rect bbox3(int x0, int y0, int x1, int y1, int x2, int y2) {
    return {min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2)};
}

template <size_t N>
bool queue(DrawFn fn, const int32_t (&a)[N], const Rect& dest, const TextureSource* tex = nullptr) {
    static_assert(N <= kMaxDrawArgs);
    return submit_draw(fn, a, int(N), dest, tex);
}

}  // namespace
