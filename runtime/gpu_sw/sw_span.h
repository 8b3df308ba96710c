// The pixel pipeline's colour and write steps eight pixels at a time (SSE2,
// 16-bit lanes): modulation, semi-transparency, mask test and mask set give
// the same words as the one-pixel rules, so spans can go through them
// whenever the order in which a span's pixels are written cannot matter.
#pragma once
#include <emmintrin.h>

#include <cstdint>

// The span helpers must melt into their loops: a call per group of eight
// pixels costs as much as the pixels.
#define SWR_HOT inline __attribute__((always_inline))
#define SWR_LAMBDA __attribute__((always_inline))

namespace swr::span {

SWR_HOT __m128i k16(int v) { return _mm_set1_epi16(int16_t(v)); }

SWR_HOT __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Each 5-bit channel times its factor (0..31, 16 is 1.0), >> 4, at most 31;
// the texel's bit 15 stays.
SWR_HOT __m128i modulate8(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i c31 = k16(31);
    __m128i r = _mm_and_si128(t, c31);
    __m128i g = _mm_and_si128(_mm_srli_epi16(t, 5), c31);
    __m128i b = _mm_and_si128(_mm_srli_epi16(t, 10), c31);
    r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(r, mr), 4), c31);
    g = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(g, mg), 4), c31);
    b = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(b, mb), 4), c31);
    return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)),
                        _mm_or_si128(_mm_slli_epi16(b, 10), _mm_and_si128(t, k16(0x8000))));
}

// Per channel min(B + F, 31), F already 15-bit.
SWR_HOT __m128i add_sat8(__m128i B, __m128i F) {
    const __m128i c31 = k16(31);
    const __m128i r = _mm_min_epi16(_mm_add_epi16(_mm_and_si128(B, c31), _mm_and_si128(F, c31)), c31);
    const __m128i g = _mm_min_epi16(_mm_add_epi16(_mm_and_si128(B, k16(0x3E0)), _mm_and_si128(F, k16(0x3E0))),
                                    k16(0x3E0));
    const __m128i b = _mm_min_epi16(
        _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(B, 10), c31), _mm_and_si128(_mm_srli_epi16(F, 10), c31)), c31);
    return _mm_or_si128(_mm_or_si128(r, g), _mm_slli_epi16(b, 10));
}

// The four semi-transparency modes on 15-bit background B and foreground F.
SWR_HOT __m128i blend8(__m128i B, __m128i F, int mode) {
    B = _mm_and_si128(B, k16(0x7FFF));
    F = _mm_and_si128(F, k16(0x7FFF));
    switch (mode & 3) {
        case 0:
            return _mm_srli_epi16(
                _mm_sub_epi16(_mm_add_epi16(B, F), _mm_and_si128(_mm_xor_si128(B, F), k16(0x0421))), 1);
        case 1: return add_sat8(B, F);
        case 2: {
            const __m128i r = _mm_subs_epu16(_mm_and_si128(B, k16(31)), _mm_and_si128(F, k16(31)));
            const __m128i g = _mm_subs_epu16(_mm_and_si128(B, k16(0x3E0)), _mm_and_si128(F, k16(0x3E0)));
            const __m128i b = _mm_subs_epu16(_mm_and_si128(B, k16(0x7C00)), _mm_and_si128(F, k16(0x7C00)));
            return _mm_or_si128(_mm_or_si128(r, g), b);
        }
        default: return add_sat8(B, _mm_and_si128(_mm_srli_epi16(F, 2), k16(0x1CE7)));
    }
}

// The write step's state for one primitive.
struct Writer {
    __m128i set_bit;
    bool check, semi;
    int mode;
};

// The write step with its semi-transparency mode fixed (MODE -1: none), so
// that a span's loop carries no branch on it.
template <int MODE>
struct ModeWriter {
    __m128i set_bit;
    bool check;

    // d: the target words; c: colours with the pixel's own bit 15; keep:
    // lanes not drawn; blend: lanes that blend when semi-transparency is on.
    __attribute__((always_inline)) __m128i put8(__m128i d, __m128i c, __m128i keep, __m128i blend) const {
        if (check) keep = _mm_or_si128(_mm_srai_epi16(d, 15), keep);
        if constexpr (MODE >= 0) c = select(blend, _mm_or_si128(blend8(d, c, MODE), _mm_and_si128(c, k16(0x8000))), c);
        return select(keep, d, _mm_or_si128(c, set_bit));
    }
};

// f(writer) with w as the ModeWriter of its mode.
template <typename F>
SWR_HOT void with_mode(const Writer& w, F&& f) {
    if (!w.semi) return f(ModeWriter<-1>{w.set_bit, w.check});
    switch (w.mode & 3) {
        case 0: return f(ModeWriter<0>{w.set_bit, w.check});
        case 1: return f(ModeWriter<1>{w.set_bit, w.check});
        case 2: return f(ModeWriter<2>{w.set_bit, w.check});
        default: return f(ModeWriter<3>{w.set_bit, w.check});
    }
}

// Runs group(k, d) -> new words for pixels k..k+7 of a span of n words at
// dst, of which room (>= n) lie before the end of the row, once for each k
// and in order. A last group
// that the row has room for keeps the words past the span as they were (the
// row is this thread's); otherwise it works on a copy, so that nothing past
// the row is touched (the next row may belong to another drawing thread).
template <typename G>
SWR_HOT void for_span(uint16_t* dst, int n, int room, G&& group) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), group(k, d));
    }
    if (k == n) return;
    const int m = n - k;
    if (k + 8 <= room) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
        const __m128i lanes = _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(m)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), select(lanes, group(k, d), d));
        return;
    }
    alignas(16) uint16_t tmp[8] = {};
    for (int i = 0; i < m; ++i) tmp[i] = dst[k + i];
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(tmp));
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), group(k, d));
    for (int i = 0; i < m; ++i) dst[k + i] = tmp[i];
}

SWR_HOT __m128i load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight words, each repeated s (2 or 4) times, at out (8 * s words).
SWR_HOT void spread8(uint16_t* out, __m128i t, int s) {
    const __m128i lo = _mm_unpacklo_epi16(t, t), hi = _mm_unpackhi_epi16(t, t);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    if (s == 2) {
        _mm_storeu_si128(o, lo), _mm_storeu_si128(o + 1, hi);
        return;
    }
    _mm_storeu_si128(o, _mm_unpacklo_epi32(lo, lo)), _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(lo, lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(hi, hi)), _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(hi, hi));
}

// Textured pixels of texels t (0 is transparent) in colours c.
template <typename W>
SWR_HOT __m128i texel_colours8(const W& w, __m128i d, __m128i t, __m128i c) {
    return w.put8(d, c, _mm_cmpeq_epi16(t, _mm_setzero_si128()), _mm_srai_epi16(t, 15));
}

// Textured pixels: texels t (0 is transparent) modulated unless plain.
template <typename W>
SWR_HOT __m128i textured8(const W& w, __m128i d, __m128i t, bool plain, __m128i mr, __m128i mg, __m128i mb) {
    return texel_colours8(w, d, t, plain ? t : modulate8(t, mr, mg, mb));
}

// The span parameters t = (x - L) / den of eight pixels from x - L = xl, as
// two quads, and a + t * d truncated toward zero per lane: the float
// operations of the one-pixel rule, lane by lane.
struct T8 {
    __m128 lo, hi;
};

// The parameters of a span's groups in turn, from x - L = xl, then xl + 8,
// ..., for for_span's groups, which come once each and in order. The pixel
// indices are whole numbers far below 2^24, so stepping them as floats
// keeps them exact.
struct Params8 {
    __m128 i0, i1, den;
    SWR_HOT Params8(int xl, __m128 d)
        : i0(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(xl), _mm_setr_epi32(0, 1, 2, 3)))),
          i1(_mm_add_ps(i0, _mm_set1_ps(4.0f))),
          den(d) {}
    SWR_HOT T8 next() {
        const T8 t{_mm_div_ps(i0, den), _mm_div_ps(i1, den)};
        i0 = _mm_add_ps(i0, _mm_set1_ps(8.0f)), i1 = _mm_add_ps(i1, _mm_set1_ps(8.0f));
        return t;
    }
};

SWR_HOT __m128i trunc4(float a, __m128 t, float d) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_set1_ps(a), _mm_mul_ps(t, _mm_set1_ps(d))));
}

// Two quads of 32-bit values as 16-bit lanes.
SWR_HOT __m128i pack8(__m128i lo, __m128i hi) { return _mm_packs_epi32(lo, hi); }

// clamp(trunc(a + t * d), 0, 31) for eight lanes of a span from colour a to
// a + d, both 0..31, with 0 <= t < 1 in the lanes that are drawn. There
// the clamp never bites, so it is left out: rounded float products and sums
// are monotonic, so a + t * d stays between a and a + d, and rounding past
// either end can only give 31.000x or -0.000x, which truncate into range.
// Lanes past the span may leave 0..31 (saturated to 16 bits), and are not
// drawn.
SWR_HOT __m128i channel8(float a, const T8& t, float d) { return pack8(trunc4(a, t.lo, d), trunc4(a, t.hi, d)); }

// (trunc(a + t * d) AND m) OR o for eight lanes, as 16-bit lanes: with m
// 255 AND the texture window's mask, o its offset. With 0 <= a <= 255,
// |d| <= 255 and 0 <= t <= 8 (lanes past a span), the sums lie far within
// 16 bits, so packing them before the AND keeps each lane's low byte.
SWR_HOT __m128i coords8(float a, const T8& t, float d, __m128i m, __m128i o) {
    return _mm_or_si128(_mm_and_si128(_mm_packs_epi32(trunc4(a, t.lo, d), trunc4(a, t.hi, d)), m), o);
}

}  // namespace swr::span
