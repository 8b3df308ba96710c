// The wide surface's copy of a primitive that lies inside the 4:3 columns.
// Drawn into the wide surface it covers the same pixels as in the reference
// picture (VRAM at scale 1, the shadow above), moved by a whole number of
// columns, with the same texels and the same arithmetic; where the two
// pictures agree under the primitive beforehand they agree after it, so its
// new pixels are copied instead of drawn a second time.
//
// Whether the two pictures agree is kept per reference row over the
// displayed columns: a row found equal stays equal through shared
// primitives (the same pixels land on both sides), and only a write to one
// side makes it unknown again, so most primitives are not compared at all.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "gpu_sw/sw_internal.h"

namespace swr {

namespace {

// A primitive's rows are a few dozen bytes: they are compared in 16-byte
// pieces (the last one overlapping) or two overlapping words, with no
// library call per row.
inline __m128i load16(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <typename T>
inline T load_word(const uint16_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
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

// Row states, a bit per reference row: bit y of s_known says row y was
// compared since it was last written on one side alone, of s_equal that it
// was found equal over the covered columns. They describe one pairing
// (which surface, which shift, which reference): any change of it starts
// afresh. A drawing thread changes only the bits of its own rows; the
// pairing changes only while no primitive is in flight.
constexpr int kRows = 4 * 512, kWords = kWideRowWords;
std::atomic<uint64_t> s_known[kWords];
auto& s_equal = g_wide_equal;

// The pairing the row states describe, and the reference columns [c0, c1)
// they cover: the displayed buffer's columns.
struct Key {
    const uint16_t* ref = nullptr;
    const uint16_t* wide = nullptr;
    int ref_w = 0, wide_w = 0, shift = 0;
    int c0 = 0, c1 = 0;
};
Key s_key;
auto& s_key_serial = g_wide_key_serial;

// The pairing set is the one of these pictures.
bool key_pairs(const uint16_t* ref, int ref_w, const uint16_t* wide, int wide_w, int shift) {
    return s_key.ref == ref && s_key.wide == wide && s_key.shift == shift && s_key.ref_w == ref_w &&
           s_key.wide_w == wide_w;
}

// The box (see WideWindow), worked out once per pairing, drawing area and
// shift, per drawing thread (each draws with the drawing area queued with
// its primitive).
const WideWindow& share_window(const State& S, const Wide& D, const uint16_t* ref, int ref_w, const uint16_t* wide,
                               int shift) {
    WideWindow& w = t_wide_window;
    if (w.key_serial == s_key_serial && w.clip_serial == S.clip_serial && w.shift == shift) return w;
    w = WideWindow{s_key_serial, S.clip_serial, shift, 0, -1, 0, -1};
    const int s = S.scale;
    if (!key_pairs(ref, ref_w, wide, s * D.W, shift)) return w;
    w.x0 = std::max({s * S.clip_x1, 0, s * D.pad_left - shift, -shift, s_key.c0});
    w.x1 = std::min({s * S.clip_x2 + s - 1, ref_w - 1, s * (D.W - D.pad_right) - 1 - shift, s * D.W - 1 - shift,
                     s_key.c1 - 1});
    w.y0 = std::max(s * S.clip_y1, 0), w.y1 = std::min(s * S.clip_y2 + s - 1, s * 512 - 1);
    return w;
}

Key current_key() {
    Key k;
    if (wd().cur < 0 || wd().W <= 0) return k;
    const int s = st().scale;
    const Target ref = st().shadow ? shadow_target() : vram_target(), wt = wide_target();
    if (!ref.px || !wt.px || ref.height != wt.height || ref.height > kRows) return k;
    k.ref = ref.px, k.wide = wt.px, k.ref_w = ref.width, k.wide_w = wt.width;
    k.shift = wide_shift();
    k.c0 = std::max({s * wd().cur_key, 0, -k.shift});
    k.c1 = std::min({s * (wd().cur_key + wd().W - 2 * wd().off), ref.width, wt.width - k.shift});
    if (k.c1 <= k.c0) k = Key{};
    return k;
}

// Bits a..b (0 <= a <= b <= 63).
inline uint64_t span(int a, int b) { return (~0ull >> (63 - b)) & (~0ull << a); }

// The rows of [y0, y1] in word i that this thread draws.
inline uint64_t own_bits(int i, int y0, int y1) {
    const int base = 64 * i, lo = std::max(y0, base), hi = std::min(y1, base + 63);
    if (lo > hi) return 0;
    if (t_band_count <= 1) return span(lo - base, hi - base);
    const int sc = st().scale, chunk = kBandRows * sc;
    uint64_t m = 0;
    for (int y = own_row_from(sc, lo); y <= hi;) {
        const int e = std::min(hi, (y / chunk + 1) * chunk - 1);
        m |= span(y - base, e - base);
        y = own_row_from(sc, e + 1);
    }
    return m;
}

// Alone on the rows (one drawing thread, or the callers' thread between
// primitives) plain updates do; beside other drawing threads the word is
// shared with their rows.
inline void set_bits(std::atomic<uint64_t>& w, uint64_t m) {
    if (t_band_count <= 1)
        w.store(w.load(std::memory_order_relaxed) | m, std::memory_order_relaxed);
    else
        w.fetch_or(m, std::memory_order_relaxed);
}

inline void clear_bits(std::atomic<uint64_t>& w, uint64_t m) {
    if (t_band_count <= 1)
        w.store(w.load(std::memory_order_relaxed) & ~m, std::memory_order_relaxed);
    else
        w.fetch_and(~m, std::memory_order_relaxed);
}

// The rows of m (in word i) known or now found equal over the covered
// columns; rows not compared yet are compared whole.
uint64_t rows_equal(int i, uint64_t m) {
    const uint64_t eq = s_equal[i].load(std::memory_order_relaxed) & m;
    uint64_t unknown = m & ~s_known[i].load(std::memory_order_relaxed);
    if (!unknown) return eq;
    set_bits(s_known[i], unknown);
    uint64_t found = 0;
    const int n = s_key.c1 - s_key.c0;
    for (uint64_t u = unknown; u; u &= u - 1) {
        const int y = 64 * i + std::countr_zero(u);
        if (row_equal(s_key.ref + size_t(y) * s_key.ref_w + s_key.c0,
                      s_key.wide + size_t(y) * s_key.wide_w + s_key.c0 + s_key.shift, n))
            found |= u & -u;
    }
    if (found) set_bits(s_equal[i], found);
    return eq | found;
}

}  // namespace

std::atomic<uint64_t> g_wide_equal[kWideRowWords + 1];
uint64_t g_wide_key_serial = 1;
__thread WideWindow t_wide_window;
std::atomic<uint64_t> g_wide_lent[kWideRowWords + 1];
int g_wide_lent_lo = kRows * 4, g_wide_lent_hi = -1;
std::atomic<int> g_wide_held_y0{kRows}, g_wide_held_y1{-1};

namespace {

// Every drawing thread that empties the held rows stores the same.
inline void held_none() {
    g_wide_held_y0.store(kRows, std::memory_order_relaxed);
    g_wide_held_y1.store(-1, std::memory_order_relaxed);
}

inline void held_set(int y0, int y1) {
    g_wide_held_y0.store(y0, std::memory_order_relaxed);
    g_wide_held_y1.store(y1, std::memory_order_relaxed);
}

// Rows y0..y1 no longer all lent or known equal: on a lone drawing thread
// the held rows keep the longer part left on either side of them.
inline void held_drop(int y0, int y1) {
    const int h0 = g_wide_held_y0.load(std::memory_order_relaxed), h1 = g_wide_held_y1.load(std::memory_order_relaxed);
    if (y0 > h1 || y1 < h0) return;
    if (t_band_count > 1) return held_none();
    const bool keep_above = y0 - h0 >= h1 - y1;
    const int a = keep_above ? h0 : y1 + 1, b = keep_above ? y0 - 1 : h1;
    if (a > b) return held_none();
    held_set(a, b);
}

// The lent rows of m (word i) copied across over the stale columns.
void settle_word(int i, uint64_t m) {
    m &= g_wide_lent[i].load(std::memory_order_relaxed);
    if (!m) return;
    const int lo = std::max(g_wide_lent_lo, s_key.c0), hi = std::min(g_wide_lent_hi, s_key.c1 - 1);
    if (lo <= hi)
        for (uint64_t left = m; left; left &= left - 1) {
            const int y = 64 * i + std::countr_zero(left);
            std::memcpy(const_cast<uint16_t*>(s_key.wide) + size_t(y) * s_key.wide_w + lo + s_key.shift,
                        s_key.ref + size_t(y) * s_key.ref_w + lo,
                        size_t(hi - lo + 1) * 2);
        }
    clear_bits(g_wide_lent[i], m);
}

}  // namespace

void wide_rows_settle_rows(int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, kRows - 1);
    held_drop(y0, y1);
    for (int i = y0 >> 6; i <= y1 >> 6 && y0 <= y1; ++i) settle_word(i, own_bits(i, y0, y1));
}

void wide_rows_settle_all() {
    if (!wide_rows_lent_any()) return;
    for (int i = 0; i < kWords; ++i) settle_word(i, ~0ull);
    g_wide_lent_lo = kRows * 4, g_wide_lent_hi = -1;
    held_none();
}

void wide_rows_drop_lent(const uint16_t* wide, int y0, int y1) {
    if (!wide_rows_lent_any() || wide != s_key.wide) return;
    y0 = std::max(y0, 0), y1 = std::min(y1, kRows - 1);
    if (y0 > y1) return;
    held_drop(y0, y1);
    for (int i = y0 >> 6; i <= y1 >> 6; ++i) clear_bits(g_wide_lent[i], own_bits(i, y0, y1));
}

int wide_row_lent(const uint16_t* wide, int y, const uint16_t** from, int* at) {
    if (!wide_rows_lent_any() || wide != s_key.wide || y < 0 || y >= kRows) return 0;
    if (!((g_wide_lent[y >> 6].load(std::memory_order_relaxed) >> (y & 63)) & 1)) return 0;
    const int lo = std::max(g_wide_lent_lo, s_key.c0), hi = std::min(g_wide_lent_hi, s_key.c1 - 1);
    if (lo > hi) return 0;
    *from = s_key.ref + size_t(y) * s_key.ref_w + lo;
    *at = lo + s_key.shift;
    return hi - lo + 1;
}

namespace {

// Rows y0..y1 (this thread's own) agree over columns x0..x1 (reference
// coordinates): known equal, or compared now.
bool rows_agree(const uint16_t* ref, int ref_w, const uint16_t* wide, int wide_w, int shift, int x0, int y0, int x1,
                int y1) {
    const uint16_t* a = ref + x0;
    const uint16_t* b = wide + x0 + shift;
    const int n = x1 - x0 + 1;
    for (int i = y0 >> 6; i <= y1 >> 6 && y0 <= y1; ++i) {
        const uint64_t m = own_bits(i, y0, y1);
        for (uint64_t left = m & ~rows_equal(i, m); left; left &= left - 1) {
            const int y = 64 * i + std::countr_zero(left);
            if (!row_equal(a + size_t(y) * ref_w, b + size_t(y) * wide_w, n)) return false;
        }
    }
    return true;
}

// Rows y0..y1 (up to 64 of them) all known equal, on a lone drawing thread:
// they may be lent.
bool all_equal(int y0, int y1) {
    return t_band_count <= 1 && y0 <= y1 && y1 - y0 < 64 && wide_rows_known_equal(y0, y1);
}

}  // namespace

WideShare wide_share_begin_rows(int x0, int y0, int x1, int y1, int shift) {
    const State& S = st();
    const Wide& D = wd();
    const int s = S.scale;
    // The reference and the wide surface share the rows' clip: the key only
    // describes pairs of equal height, where both are VRAM rows times s.
    const uint16_t* ref = S.shadow ? S.shadow : S.vram;
    const int ref_w = S.shadow ? S.shadow_w : 1024, wide_w = s * D.W;
    uint16_t* wide = D.surf[D.cur];
    const WideWindow& win = share_window(S, D, ref, ref_w, wide, shift);
    if (x0 >= win.x0 && x1 <= win.x1) {
        y0 = std::max(y0, win.y0), y1 = std::min(y1, win.y1);
        if (!rows_agree(ref, ref_w, wide, wide_w, shift, x0, y0, x1, y1)) return WideShare{};
        return WideShare{true, false, x0, x1, y0, y1};
    }
    if (key_pairs(ref, ref_w, wide, wide_w, shift)) {
        // Across the edge of the displayed columns, where the box is the
        // displayed columns themselves (both clips reach past them): the
        // part inside is the reference's, what lies past the edge only the
        // wide surface draws, into its margins, where no row state looks.
        const int a = std::max(x0, win.x0), b = std::min(x1, win.x1);
        if (win.x0 == s_key.c0 && win.x1 == s_key.c1 - 1 && a <= b) {
            y0 = std::max(y0, win.y0), y1 = std::min(y1, win.y1);
            if (!rows_agree(ref, ref_w, wide, wide_w, shift, a, y0, b, y1)) return WideShare{};
            return WideShare{true, true, a, b, y0, y1, all_equal(y0, y1)};
        }
        // Not inside the box: the pairing's clips may still refuse it
        // outright; past the covered columns the rows are compared afresh.
        const int cx1 = s * S.clip_x1, cx2 = s * S.clip_x2 + s - 1;
        if (x0 < std::max(cx1, 0) || x1 > std::min(cx2, ref_w - 1)) return WideShare{};
        if (x0 + shift < std::max(s * D.pad_left, 0) || x1 + shift > std::min(s * (D.W - D.pad_right) - 1, wide_w - 1))
            return WideShare{};
    }
    const Target rt = S.shadow ? shadow_target() : vram_target(), wt = wide_target();
    if (!rt.px || !wt.px || rt.cy1 != wt.cy1 || rt.cy2 != wt.cy2 || rt.height != wt.height) return WideShare{};
    if (x0 < std::max(rt.cx1, 0) || x1 > std::min(rt.cx2, rt.width - 1)) return WideShare{};
    if (x0 + shift < std::max(wt.cx1, 0) || x1 + shift > std::min(wt.cx2, wt.width - 1)) return WideShare{};
    y0 = std::max({y0, rt.cy1, 0}), y1 = std::min({y1, rt.cy2, rt.height - 1});
    const uint16_t* a = rt.px + x0;
    const uint16_t* b = wt.px + x0 + shift;
    for (int y = own_row_from(rt.scale, y0); y <= y1; y = own_row_from(rt.scale, y + 1))
        if (!row_equal(a + size_t(y) * rt.width, b + size_t(y) * wt.width, x1 - x0 + 1)) return WideShare{};
    return WideShare{true, false, x0, x1, y0, y1};
}

// In this unit, which reaches the thread-locals directly, it saves no
// registers; the shift is only worked out once the kept box is current.
bool wide_share_held(int x0, int y0, int x1, int y1) {
    const WideWindow& win = t_wide_window;
    if (!wide_window_current(win)) return false;
    const int shift = wide_shift();
    int a, b;
    return wide_window_takes(win, x0, x1, shift) && wide_rows_held(win, y0, y1, a, b);
}

void wide_share_copy(const WideShare& w) {
    if (w.lent) return;  // the reference drew them, lent
    const State& S = st();
    const Wide& D = wd();
    const int s = S.scale, n = w.hi - w.lo + 1;
    const uint16_t* ref = (S.shadow ? S.shadow : S.vram) + w.lo;
    const size_t ref_w = size_t(S.shadow ? S.shadow_w : 1024), wide_w = size_t(s * D.W);
    uint16_t* wide = D.surf[D.cur] + w.lo + s * (D.shift + D.off - D.cur_key);
    for (int y = own_row_from(s, w.y0); y <= w.y1; y = own_row_from(s, y + 1))
        copy_pixels(wide + y * wide_w, ref + y * ref_w, n);
}

void wide_rows_repair() {
    // Every caller has finished drawing first, which settled the lent rows:
    // none are left to copy, whatever the pairing was.
    for (int i = 0; i < kWords; ++i) {
        s_known[i].store(0, std::memory_order_relaxed);
        s_equal[i].store(0, std::memory_order_relaxed);
        g_wide_lent[i].store(0, std::memory_order_relaxed);
    }
    g_wide_lent_lo = kRows * 4, g_wide_lent_hi = -1;
    held_none();
    s_key = current_key();
    ++s_key_serial;
}

void wide_rows_forget(int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, kRows - 1);
    held_drop(y0, y1);
    for (int i = y0 >> 6; i <= y1 >> 6 && y0 <= y1; ++i) {
        const uint64_t m = own_bits(i, y0, y1);
        if (!m) continue;
        clear_bits(s_known[i], m);
        clear_bits(s_equal[i], m);
    }
}

void wide_rows_recheck(int x0, int y0, int x1, int y1) {
    if (wd().cur < 0) return;
    const Target ref = st().shadow ? shadow_target() : vram_target(), wt = wide_target();
    const int shift = wide_shift();
    if (s_key.ref != ref.px || s_key.wide != wt.px || s_key.shift != shift || s_key.ref_w != ref.width ||
        s_key.wide_w != wt.width)
        return wide_rows_forget(y0, y1);
    x0 = std::max(x0, s_key.c0), x1 = std::min(x1, s_key.c1 - 1);
    if (x0 > x1) return;
    y0 = std::max(y0, 0), y1 = std::min(y1, ref.height - 1);
    const int n = x1 - x0 + 1;
    const uint16_t* a = ref.px + x0;
    const uint16_t* b = wt.px + x0 + shift;
    for (int i = y0 >> 6; i <= y1 >> 6 && y0 <= y1; ++i) {
        const uint64_t m = own_bits(i, y0, y1) & s_equal[i].load(std::memory_order_relaxed);
        uint64_t differ = 0;
        for (uint64_t left = m; left; left &= left - 1) {
            const int y = 64 * i + std::countr_zero(left);
            if (!row_equal(a + size_t(y) * ref.width, b + size_t(y) * wt.width, n)) differ |= left & -left;
        }
        if (differ) clear_bits(s_equal[i], differ), held_none();
    }
}

namespace {
// n pixels all of colour (c: colour in every lane), 32 at a time, the last
// eight overlapping.
bool row_is(const uint16_t* a, int n, __m128i c, uint16_t colour) {
    if (n < 8) return std::all_of(a, a + n, [&](uint16_t p) { return p == colour; });
    __m128i d0 = _mm_xor_si128(load16(a + n - 8), c), d1 = _mm_setzero_si128(), d2 = d1, d3 = d1;
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        d0 = _mm_or_si128(d0, _mm_xor_si128(load16(a + k), c));
        d1 = _mm_or_si128(d1, _mm_xor_si128(load16(a + k + 8), c));
        d2 = _mm_or_si128(d2, _mm_xor_si128(load16(a + k + 16), c));
        d3 = _mm_or_si128(d3, _mm_xor_si128(load16(a + k + 24), c));
    }
    for (; k + 8 <= n; k += 8) d0 = _mm_or_si128(d0, _mm_xor_si128(load16(a + k), c));
    const __m128i d = _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
}
}  // namespace

void wide_rows_clear(uint16_t* wide, int wide_w, int y0, int y1, uint16_t colour, int f0, int f1) {
    wide_rows_forget(y0, y1);
    const auto fill = [&](int y, int a, int b) {
        std::fill(wide + size_t(y) * wide_w + a, wide + size_t(y) * wide_w + b, colour);
    };
    if (s_key.c1 <= s_key.c0 || s_key.wide != wide || s_key.wide_w != wide_w) {
        for (int y = y0; y <= y1; ++y) fill(y, 0, wide_w);
        return;
    }
    const int n = s_key.c1 - s_key.c0, a = s_key.c0 + s_key.shift, b = s_key.c1 + s_key.shift;
    const __m128i c = _mm_set1_epi16(int16_t(colour));
    const bool filled = f0 <= s_key.c0 && s_key.c1 <= f1;
    bool all = t_band_count <= 1;
    for (int i = y0 >> 6; i <= y1 >> 6 && y0 <= y1; ++i) {
        const uint64_t m = own_bits(i, y0, y1);
        uint64_t equal = 0;
        for (uint64_t left = m; left; left &= left - 1) {
            const int y = 64 * i + std::countr_zero(left);
            if (filled || row_is(s_key.ref + size_t(y) * s_key.ref_w + s_key.c0, n, c, colour)) {
                equal |= left & -left;
                fill(y, 0, a), fill(y, b, wide_w);
            } else {
                fill(y, 0, wide_w);
            }
        }
        set_bits(s_known[i], m);
        all = all && equal == m;
        if (!equal) continue;
        set_bits(s_equal[i], equal);
        set_bits(g_wide_lent[i], equal);
        g_wide_lent_lo = std::min(g_wide_lent_lo, s_key.c0), g_wide_lent_hi = std::max(g_wide_lent_hi, s_key.c1 - 1);
    }
    // Every row lent: they join the held ones when they meet or touch them.
    y0 = std::max(y0, 0), y1 = std::min(y1, kRows - 1);
    if (!all || y0 > y1) return;
    const int h0 = g_wide_held_y0.load(std::memory_order_relaxed), h1 = g_wide_held_y1.load(std::memory_order_relaxed);
    if (h0 > h1 || y0 > h1 + 1 || y1 < h0 - 1)
        held_set(y0, y1);
    else
        held_set(std::min(h0, y0), std::max(h1, y1));
}

namespace {
// The reference rows a write to VRAM (wrapping) reaches, when it reaches
// the covered columns: rows(y0, y1) once, or twice when it wraps.
template <typename F>
void vram_write_rows(int x, int y, int w, int h, F rows) {
    if (w <= 0 || h <= 0 || s_key.c1 <= s_key.c0) return;
    const int s = st().scale;
    // The written VRAM columns (wrapping) against the covered ones.
    if (w < 1024) {
        const int c0 = s_key.c0 / s, c1 = (s_key.c1 + s - 1) / s;
        x &= 1023;
        const bool hit = (x < c1 && x + w > c0) || (x + w > 1024 && x + w - 1024 > c0);
        if (!hit) return;
    }
    if (h >= 512) return rows(0, kRows - 1);
    y &= 511;
    rows(s * y, s * std::min(y + h, 512) - 1);
    if (y + h > 512) rows(0, s * (y + h - 512) - 1);
}
}  // namespace

void wide_rows_forget_vram(int x, int y, int w, int h) { vram_write_rows(x, y, w, h, wide_rows_forget); }

void wide_rows_settle_vram(int x, int y, int w, int h) {
    if (wide_rows_lent_any()) vram_write_rows(x, y, w, h, wide_rows_settle_rows);
}

}  // namespace swr
