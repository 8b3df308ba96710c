// State shared by the software rasteriser's units.
#pragma once
#include <emmintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu_sw/gpu_vram_dirty.h"
#include "gpu_sw/sw_renderer.h"

extern "C" int psx_ws_prim_in_backdrop(void);

namespace swr {

// The row states the share check reads for every primitive: reached
// directly, not through the global offset table (they live in this library,
// which is linked only into executables).
#define SWR_LOCAL __attribute__((visibility("hidden")))

struct State {
    uint16_t* vram = nullptr;
    uint16_t* shadow = nullptr;
    int shadow_w = 1024, shadow_h = 512;
    int scale = 1;
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;
    unsigned clip_serial = 0;  // new for every drawing area set
    int semi_enabled = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    uint8_t tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    uint8_t mod_r = 16, mod_g = 16, mod_b = 16;
    int raw = 0;
    int filter_req = 0, filter_eff = 0, faithful = 0;
    int precise_valid = 0;
    int32_t px[3] = {}, py[3] = {};
    int persp_valid = 0;
    float q[3] = {};
    int persp_count = 0;
    int uv_min_u = 0, uv_min_v = 0, uv_max_u = 255, uv_max_v = 255;
};

struct Wide {
    int W = 0, off = 0;
    uint16_t* surf[4] = {};
    int keys[4] = {};
    int cur = -1;  // index of the current surface, -1 none
    int cur_key = 0;
    int view_enabled = 0, shift = 0, pad_left = 0, pad_right = 0;
};

// The state as the renderer's callers set it.
extern State g_state;
extern Wide g_wide;
// The state the calling thread draws with: the callers' own, or, on a
// drawing thread, the copy queued with the primitive it is drawing.
extern __thread State* t_state;
extern __thread Wide* t_wide;
inline State& st() { return *t_state; }
inline Wide& wd() { return *t_wide; }

// Rows of a target this thread draws: all of them, or, on one of n drawing
// threads, the chunks of kBandRows VRAM rows (scaled with the target) that
// fall to the thread's band. Interleaved chunks keep the threads busy
// however a frame's primitives are spread over the screen. Of every 12n - 1
// chunks the calling thread (band 0) draws one fewer than each worker: it
// also decodes and queues every command.
constexpr int kBandRows = 4;
extern __thread int t_band_count;
extern __thread int t_band_index;
inline int band_of_chunk(int c) { return (c % (12 * t_band_count - 1) + 1) % t_band_count; }
// The first row at or after y (>= 0) that this thread draws.
inline int own_row_from(int scale, int y) {
    if (t_band_count <= 1) return y;
    const int chunk = kBandRows * scale;
    int c = y / chunk;
    if (band_of_chunk(c) == t_band_index) return y;
    do ++c;
    while (band_of_chunk(c) != t_band_index);
    return c * chunk;
}
// The rows own_row_from visits, with divisions once per chunk rather than
// for every row:
//   OwnRows w(scale); for (int y = w.first(y0); y <= y1; y = w.next(y))
struct OwnRows {
    int scale;
    int chunk_end = INT32_MAX;  // first row past the current own chunk
    explicit OwnRows(int s) : scale(s) {}
    int first(int y) {
        if (t_band_count <= 1) return y;
        const int chunk = kBandRows * scale;
        y = own_row_from(scale, y);
        chunk_end = (y / chunk + 1) * chunk;
        return y;
    }
    int next(int y) { return ++y < chunk_end ? y : first(y); }
};
inline bool own_row(int scale, int y) {
    if (t_band_count <= 1) return true;
    return band_of_chunk(y / (kBandRows * scale)) == t_band_index;
}

// A draw target: VRAM, the shadow or a wide surface. A reference picture
// drawn for a primitive the wide surface shares (see wide_share_begin) carries the
// wide surface as its mirror: each row's drawn span is copied there as soon
// as it is drawn, while it is still in the cache, at column x + mirror_dx.
struct Target {
    uint16_t* px;
    int width, height, scale;
    int cx1, cy1, cx2, cy2;
    bool vram;
    uint16_t* mirror = nullptr;
    int mirror_w = 0, mirror_dx = 0;
};

// n pixels (n >= 1) between rows that never overlap, in 16-byte pieces (the
// last one overlapping) or two overlapping words: a primitive's rows are a
// few dozen bytes, too short for a library call.
inline void copy_pixels(uint16_t* d, const uint16_t* s, int n) {
    if (n >= 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 8));
        for (int i = 8; i + 8 < n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 8), last);
    } else if (n >= 4) {
        uint64_t a, b;
        std::memcpy(&a, s, 8), std::memcpy(&b, s + n - 4, 8);
        std::memcpy(d, &a, 8), std::memcpy(d + n - 4, &b, 8);
    } else if (n >= 2) {
        uint32_t a, b;
        std::memcpy(&a, s, 4), std::memcpy(&b, s + n - 2, 4);
        std::memcpy(d, &a, 4), std::memcpy(d + n - 2, &b, 4);
    } else {
        d[0] = s[0];
    }
}

// A target's mirror, taken once per primitive: a rasteriser instantiated
// for one (M) copies each drawn span with put when the target has a
// mirror; instantiated without, it costs nothing. Beside a wide surface
// both references are drawn by the first, shared or not, so that one copy
// of the rasteriser's code serves them.
template <bool M>
struct Mirror {
    uint16_t* px;
    ptrdiff_t w;
    ptrdiff_t dx;  // the target's column 0 in the mirror (may lie left of it)
    explicit Mirror(const Target& t) : px(t.mirror), w(t.mirror_w), dx(t.mirror_dx) {}
    // Row y's pixels x0 .. x1 - 1, just drawn into row. The offset is summed
    // before it meets the pointer, so no pointer ever lies outside the mirror.
    void put(const uint16_t* row, int y, int x0, int x1) const {
        if constexpr (M)
            if (px) copy_pixels(px + (ptrdiff_t(y) * w + dx + x0), row + x0, x1 - x0);
    }
};

inline Target vram_target() {
    return {st().vram, 1024, 512, 1, st().clip_x1, st().clip_y1, st().clip_x2, st().clip_y2, true};
}

inline Target shadow_target() {
    const int s = st().scale;
    return {st().shadow, st().shadow_w, st().shadow_h, s, s * st().clip_x1, s * st().clip_y1, s * st().clip_x2 + s - 1,
            s * st().clip_y2 + s - 1, false};
}

// Requires wd().cur >= 0.
inline Target wide_target() {
    const int s = st().scale;
    return {wd().surf[wd().cur], s * wd().W, s * 512, s, s * wd().pad_left, s * st().clip_y1,
            s * (wd().W - wd().pad_right) - 1, s * st().clip_y2 + s - 1, false};
}

// The columns the current wide surface lies right of the reference, in
// target pixels. Requires wd().cur >= 0.
inline int wide_shift() { return st().scale * (wd().shift + wd().off - wd().cur_key); }

void release_wide_surfaces();
int wide_surf_index(int key, bool make);

// A primitive whose wide pixels are copied from the reference picture:
// wide_share_begin takes its bounding box in reference coordinates (rows
// and columns inclusive) and the column shift of the wide surface, and
// answers whether the wide surface may skip drawing it between columns lo
// and hi (reference coordinates, inclusive). Inside the displayed columns
// that is the whole box: the reference is drawn through share_target, which
// copies each drawn row across. A primitive crossing their edge (`edge`)
// has the part inside copied after the reference is drawn
// (wide_share_copy: rows y0..y1, columns lo..hi), the wide surface drawing
// the rest into its margins itself.
// `lent`: every row was known equal beforehand, so the wide surface's rows
// are not written at all but lent to the reference (see wide_rows_lend);
// across the edge, wide_share_copy then copies nothing.
// `held`: lent, and every row already was, over columns that cover the
// box: there is nothing to lend.
struct WideShare {
    bool on, edge;
    int lo, hi, y0, y1;
    bool lent = false, held = false;
};
// Bit y of word y / 64: reference row y is known to agree with the current
// wide surface over the displayed columns. One word more, always 0, so that
// the word after any row's can be read.
constexpr int kWideRowWords = 4 * 512 / 64;
extern SWR_LOCAL std::atomic<uint64_t> g_wide_equal[kWideRowWords + 1];
// New for every pairing of reference and wide surface (0 none yet).
extern SWR_LOCAL uint64_t g_wide_key_serial;
// The box, in reference coordinates, that a primitive lies in when both
// pictures' clips take it whole and it lies inside the displayed columns,
// for one pairing, drawing area and shift; zero-filled it matches no
// pairing.
struct WideWindow {
    uint64_t key_serial;
    unsigned clip_serial;
    int shift;
    int x0, x1, y0, y1;
};
extern __thread WideWindow t_wide_window;
// Rows a..b (a <= b, fewer than 64 of them) all known equal: their bits
// from the word holding row a and the next.
inline bool wide_rows_known_equal(int a, int b) {
    const int i = a >> 6;
    const unsigned __int128 two =
        static_cast<unsigned __int128>(g_wide_equal[i + 1].load(std::memory_order_relaxed)) << 64 |
        g_wide_equal[i].load(std::memory_order_relaxed);
    const uint64_t need = ~0ull >> (63 - (b - a));
    return (uint64_t(two >> (a & 63)) & need) == need;
}
// Rows g_wide_held_y0..g_wide_held_y1 (empty when y0 > y1) all lent, with
// the stale column range covering the displayed columns: most of a frame
// after a clear of the wide surface lent them all. Shrunk by whatever
// settles or forgets one of them on a lone drawing thread, emptied beside
// other drawing threads (which never read it).
extern SWR_LOCAL std::atomic<int> g_wide_held_y0, g_wide_held_y1;
// Everything but the common cases below.
WideShare wide_share_begin_rows(int x0, int y0, int x1, int y1, int shift);
// The box kept is this pairing's and drawing area's, on one drawing thread.
inline bool wide_window_current(const WideWindow& win) {
    return win.key_serial == g_wide_key_serial && win.clip_serial == st().clip_serial && t_band_count <= 1;
}
// Columns x0..x1 inside the box kept for this pairing, drawing area and
// shift, on one drawing thread.
inline bool wide_window_takes(const WideWindow& win, int x0, int x1, int shift) {
    return wide_window_current(win) && win.shift == shift && x0 >= win.x0 && x1 <= win.x1;
}
// Rows y0..y1 clipped to the window's, a..b, non-empty and all held.
inline bool wide_rows_held(const WideWindow& win, int y0, int y1, int& a, int& b) {
    a = y0 > win.y0 ? y0 : win.y0, b = y1 < win.y1 ? y1 : win.y1;
    return a <= b && a >= g_wide_held_y0.load(std::memory_order_relaxed) &&
           b <= g_wide_held_y1.load(std::memory_order_relaxed);
}
// The commonest answer alone, for a caller that draws the primitive as
// without a wide surface when it holds and asks wide_share_begin otherwise:
// shared whole over rows all held, nothing to lend (wide_share_begin
// answers `held`), with the current shift. Requires wd().cur >= 0.
bool wide_share_held(int x0, int y0, int x1, int y1);
inline WideShare wide_share_begin(int x0, int y0, int x1, int y1, int shift) {
    if (wd().cur < 0) return WideShare{};
    // Most primitives: inside the window, their rows all known equal in one
    // word or two neighbouring ones.
    const WideWindow& win = t_wide_window;
    if (wide_window_takes(win, x0, x1, shift)) {
        int a, b;
        if (wide_rows_held(win, y0, y1, a, b)) return WideShare{true, false, x0, x1, a, b, true, true};
        if (a <= b && b - a < 64 && wide_rows_known_equal(a, b)) return WideShare{true, false, x0, x1, a, b, true};
    }
    return wide_share_begin_rows(x0, y0, x1, y1, shift);
}
// Rows lent to the reference: bit y of word y / 64 says that the current
// wide surface's row y takes its displayed columns from the reference row,
// which shared primitives drew since; the wide surface's own copy of them
// is stale between columns g_wide_lent_lo and g_wide_lent_hi (reference
// coordinates). A lent row is known equal. Before anything reads the wide
// surface or writes either side alone, the rows are settled (copied across):
// wide_rows_settle for a primitive's rows, and every sw_renderer_finish for
// all of them; the wide read-out reads them in the reference instead. A
// primitive drawn into both pictures alike (mirrored or copied) needs none:
// it changes both the same way. Only a lone drawing thread lends rows.
extern SWR_LOCAL std::atomic<uint64_t> g_wide_lent[kWideRowWords + 1];
extern SWR_LOCAL int g_wide_lent_lo, g_wide_lent_hi;
// Any row lent (the stale column range is empty otherwise).
inline bool wide_rows_lent_any() { return g_wide_lent_hi >= 0; }
inline void wide_rows_lend(const WideShare& w) {
    if (w.held) return;
    const int i = w.y0 >> 6;
    const unsigned __int128 rows = static_cast<unsigned __int128>(~0ull >> (63 - (w.y1 - w.y0))) << (w.y0 & 63);
    g_wide_lent[i].store(g_wide_lent[i].load(std::memory_order_relaxed) | uint64_t(rows), std::memory_order_relaxed);
    g_wide_lent[i + 1].store(g_wide_lent[i + 1].load(std::memory_order_relaxed) | uint64_t(rows >> 64),
                             std::memory_order_relaxed);
    if (w.lo < g_wide_lent_lo) g_wide_lent_lo = w.lo;
    if (w.hi > g_wide_lent_hi) g_wide_lent_hi = w.hi;
}
void wide_rows_settle_rows(int y0, int y1);
// Rows y0..y1 (reference rows, this thread's own) copied across where lent.
inline void wide_rows_settle(int y0, int y1) {
    if (wide_rows_lent_any()) wide_rows_settle_rows(y0, y1);
}
// The same for a primitive both pictures draw only between columns x0 and
// x1 (reference coordinates): where it misses the stale columns, the lent
// rows stay lent (neither side changes what the wide surface takes from the
// reference), and most primitives drawn into the margins alone settle
// nothing.
inline void wide_rows_settle_box(int x0, int y0, int x1, int y1) {
    if (wide_rows_lent_any() && x0 <= g_wide_lent_hi && x1 >= g_wide_lent_lo) wide_rows_settle_rows(y0, y1);
}
void wide_rows_settle_all();
// Rows y0..y1 of the wide surface wide, about to be overwritten whole, no
// longer lent (nothing copied).
void wide_rows_drop_lent(const uint16_t* wide, int y0, int y1);
// Row y of the wide surface wide as a read-out sees it: returns n > 0 when
// its n pixels from column *at are lent, to be read at *from in the
// reference; 0 when the row is the surface's own.
int wide_row_lent(const uint16_t* wide, int y, const uint16_t** from, int* at);
// The reference target t for a primitive that wide_share_begin answered
// with w: shared whole, the current wide surface mirrors its rows, or
// lends them to the reference.
inline Target share_target(Target t, const WideShare& w) {
    if (w.on && w.lent) {
        wide_rows_lend(w);
        return t;
    }
    if (w.on && !w.edge) {
        const Wide& D = wd();
        const int s = st().scale;
        t.mirror = D.surf[D.cur], t.mirror_w = s * D.W, t.mirror_dx = s * (D.shift + D.off - D.cur_key);
    }
    return t;
}
void wide_share_copy(const WideShare& w);
// The wide target's parts left and right of the shared columns (reference
// coordinates lo .. hi, the wide surface's columns shifted by shift): a
// primitive crossing the edge of the displayed columns draws there.
inline Target wide_left_of(Target t, int lo, int shift) {
    t.cx2 = t.cx2 < lo + shift - 1 ? t.cx2 : lo + shift - 1;
    return t;
}
inline Target wide_right_of(Target t, int hi, int shift) {
    t.cx1 = t.cx1 > hi + shift + 1 ? t.cx1 : hi + shift + 1;
    return t;
}
// What is known of the two pictures agreeing row by row: wide_rows_repair
// starts afresh after the surface, its shift or the reference changed (only
// while no primitive is in flight); the forget calls follow every write to
// one side only, in reference rows or in VRAM coordinates.
void wide_rows_repair();
void wide_rows_forget(int y0, int y1);
// After a primitive was drawn into each picture by itself, every pixel
// either wrote inside the box (reference coordinates, inclusive, the wide
// side shifted back): rows known equal stay so when the box still agrees.
void wide_rows_recheck(int x0, int y0, int x1, int y1);
void wide_rows_forget_vram(int x, int y, int w, int h);
// Before a write to VRAM (and the shadow under it) past the rasteriser: the
// lent rows it reaches settled.
void wide_rows_settle_vram(int x, int y, int w, int h);
// Rows y0..y1 of the wide surface (wide_w pixels a row) cleared whole to
// colour, between primitives. On the current surface they are known after,
// and equal where the reference's are of the colour over the displayed
// columns: those rows are lent to the reference there, only their margins
// written. The reference's rows are of the colour between columns f0 and
// f1 - 1 already (a fill drew them): where that covers the displayed
// columns they are not read.
void wide_rows_clear(uint16_t* wide, int wide_w, int y0, int y1, uint16_t colour, int f0 = 0, int f1 = 0);

// Texel pipeline pieces used by the wide helpers as well.
void put_textured(const Target& t, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw);
void raster_textured_rect(const Target& t, int X, int Y, int Wt, int Ht, int u, int v, int clut_x, int clut_y,
                          int texpage);

}  // namespace swr

// UV extent rules (the range of texels a primitive samples).
void sw_uv_extent_triangle(const int x[3], const int y[3], const int t[3], int perspective, int* t_min, int* t_max);
void sw_uv_extent_rect(int t0, int t1, int* t_min, int* t_max);
