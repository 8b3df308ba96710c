// The wide surface's copy of a primitive that lies inside the 4:3 columns.
// Drawn into the wide surface it covers the same pixels as in the reference
// picture (VRAM at scale 1, the shadow above), moved by a whole number of
// columns, with the same texels and the same arithmetic; where the two
// pictures agree under the primitive beforehand they agree after it, so its
// new pixels are copied instead of drawn a second time.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "gpu_sw/sw_internal.h"

namespace swr {

namespace {

// The reference picture and the wide surface: pixels and row lengths.
struct Pair {
    const uint16_t* ref;
    uint16_t* wide;
    int ref_w, wide_w;
};

// A primitive's rows are a few dozen bytes: they are compared and copied in
// 16-byte pieces (the last one overlapping) or two overlapping words, with
// no library call per row.
inline __m128i load16(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <typename T>
inline T load_word(const uint16_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void copy_word(uint16_t* d, const uint16_t* s) {
    const T v = load_word<T>(s);
    std::memcpy(d, &v, sizeof v);
}

inline bool row_equal(const uint16_t* a, const uint16_t* b, int n) {
    if (n >= 8) {
        __m128i diff = _mm_or_si128(_mm_xor_si128(load16(a), load16(b)), _mm_xor_si128(load16(a + n - 8), load16(b + n - 8)));
        for (int i = 8; i + 8 < n; i += 8) diff = _mm_or_si128(diff, _mm_xor_si128(load16(a + i), load16(b + i)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
    }
    if (n >= 4)
        return ((load_word<uint64_t>(a) ^ load_word<uint64_t>(b)) |
                (load_word<uint64_t>(a + n - 4) ^ load_word<uint64_t>(b + n - 4))) == 0;
    if (n >= 2)
        return ((load_word<uint32_t>(a) ^ load_word<uint32_t>(b)) |
                (load_word<uint32_t>(a + n - 2) ^ load_word<uint32_t>(b + n - 2))) == 0;
    return a[0] == b[0];
}

// The two rows never overlap: the wide surface and the reference are
// separate buffers.
inline void row_copy(uint16_t* d, const uint16_t* s, int n) {
    if (n >= 8) {
        const __m128i first = load16(s), last = load16(s + n - 8);
        for (int i = 8; i + 8 < n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), load16(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 8), last);
    } else if (n >= 4) {
        const uint64_t a = load_word<uint64_t>(s), b = load_word<uint64_t>(s + n - 4);
        std::memcpy(d, &a, 8), std::memcpy(d + n - 4, &b, 8);
    } else if (n >= 2) {
        const uint32_t a = load_word<uint32_t>(s), b = load_word<uint32_t>(s + n - 2);
        std::memcpy(d, &a, 4), std::memcpy(d + n - 2, &b, 4);
    } else {
        d[0] = s[0];
    }
}

Pair pair() {
    const int s = st().scale;
    if (st().shadow) return {st().shadow, wd().surf[wd().cur], st().shadow_w, s * wd().W};
    return {st().vram, wd().surf[wd().cur], 1024, wd().W};
}

}  // namespace

WideShare wide_share_begin(int x0, int y0, int x1, int y1, int shift) {
    WideShare w{};
    if (wd().cur < 0) return w;
    const Target ref = st().shadow ? shadow_target() : vram_target(), wt = wide_target();
    if (!ref.px || !wt.px || ref.cy1 != wt.cy1 || ref.cy2 != wt.cy2 || ref.height != wt.height) return w;
    if (x0 < std::max(ref.cx1, 0) || x1 > std::min(ref.cx2, ref.width - 1)) return w;
    if (x0 + shift < std::max(wt.cx1, 0) || x1 + shift > std::min(wt.cx2, wt.width - 1)) return w;
    y0 = std::max({y0, ref.cy1, 0}), y1 = std::min({y1, ref.cy2, ref.height - 1});
    const int n = x1 - x0 + 1;
    const uint16_t* a = ref.px + x0;
    const uint16_t* b = wt.px + x0 + shift;
    if (t_band_count <= 1) {
        for (int y = y0; y <= y1; ++y)
            if (!row_equal(a + size_t(y) * ref.width, b + size_t(y) * wt.width, n)) return w;
    } else {
        for (int y = own_row_from(ref.scale, y0); y <= y1; y = own_row_from(ref.scale, y + 1))
            if (!row_equal(a + size_t(y) * ref.width, b + size_t(y) * wt.width, n)) return w;
    }
    return WideShare{true, x0, y0, x1, y1, shift};
}

void wide_share_finish(const WideShare& w) {
    const Pair p = pair();
    const int n = w.x1 - w.x0 + 1;
    uint16_t* d = p.wide + w.x0 + w.shift;
    const uint16_t* s = p.ref + w.x0;
    if (t_band_count <= 1) {
        for (int y = w.y0; y <= w.y1; ++y) row_copy(d + size_t(y) * p.wide_w, s + size_t(y) * p.ref_w, n);
    } else {
        const int sc = st().scale;
        for (int y = own_row_from(sc, w.y0); y <= w.y1; y = own_row_from(sc, y + 1))
            row_copy(d + size_t(y) * p.wide_w, s + size_t(y) * p.ref_w, n);
    }
}

}  // namespace swr
