// Native-wide surfaces (one per display buffer) and the read-outs that turn
// VRAM, the shadow or a surface into 32-bit pixels for presentation.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "gpu_sw/color_lut.h"
#include "gpu_sw/sw_internal.h"
#include "gpu_sw/sw_threads.h"
#include "psx_gpu.h"

using namespace swr;

namespace {
// The screen model of the read-out in progress: taken by each read-out on
// the calling thread, before any drawing thread reads rows out with it.
const ColorLut* s_readout_model = nullptr;

void to_argb_run(uint32_t* o, const uint16_t* src, int n) { colour15_argb_run(s_readout_model, o, src, n); }

inline int wrap(int a, int m) { return ((a % m) + m) % m; }

// n pixels of a row of width m from column c (wrapping), as runs up to the
// row's end.
void to_argb_wrapped(uint32_t* o, const uint16_t* row, int m, int c, int n) {
    c = wrap(c, m);
    while (n > 0) {
        const int k = std::min(n, m - c);
        to_argb_run(o, row + c, k);
        o += k, n -= k, c = 0;
    }
}

inline uint32_t* out_row(uint32_t* out, int pitch, int i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(pitch) * i);
}
}  // namespace

namespace swr {

void release_wide_surfaces() {
    for (int i = 0; i < 4; ++i) {
        delete[] wd().surf[i];
        wd().surf[i] = nullptr;
        wd().keys[i] = 0;
    }
    wd().cur = -1;
    wide_rows_repair();
}

int wide_surf_index(int key, bool make) {
    if (wd().W <= 0) return -1;
    for (int i = 0; i < 4; ++i)
        if (wd().surf[i] && wd().keys[i] == key) return i;
    if (!make) return -1;
    for (int i = 0; i < 4; ++i)
        if (!wd().surf[i]) {
            const size_t n = size_t(st().scale) * wd().W * size_t(st().scale) * 512;
            wd().surf[i] = new (std::nothrow) uint16_t[n]();
            if (!wd().surf[i]) return -1;
            wd().keys[i] = key;
            return i;
        }
    return -1;
}

}  // namespace swr

void sw_wide_configure(int width, int offset) {
    sw_renderer_finish();
    if (width <= 0) {
        release_wide_surfaces();
        wd().W = 0, wd().off = 0;
        return;
    }
    if (width == wd().W) {
        wd().off = offset;
        wide_rows_repair();
        return;
    }
    release_wide_surfaces();
    wd().W = width, wd().off = offset;
    wide_rows_repair();
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    sw_renderer_finish();
    wd().view_enabled = enabled;
    if (!enabled) shift = pad_left = pad_right = 0;
    wd().shift = shift, wd().pad_left = pad_left, wd().pad_right = pad_right;
    wide_rows_repair();
}

void* sw_wide_set_target(int key) {
    sw_renderer_finish();
    wd().cur = wide_surf_index(key, true);
    wd().cur_key = key;
    wide_rows_repair();
    return wd().cur >= 0 ? wd().surf[wd().cur] : nullptr;
}

void sw_wide_disable_target() {
    sw_renderer_finish();
    wd().cur = -1;
    wide_rows_repair();
}

// Columns [c0, c1) of the wide rows; [f0, f1) the reference columns of the
// same rows known to be of the colour already.
static void clear_rows(int idx, int y, int h, int c0, int c1, uint16_t colour, int f0 = 0, int f1 = 0) {
    const int s = st().scale, sw = s * wd().W;
    const int r0 = std::max(s * y, 0), r1 = std::min(s * (y + h), s * 512);
    if (c0 == 0 && c1 == sw) return wide_rows_clear(wd().surf[idx], sw, r0, r1 - 1, colour, f0, f1);
    for (int r = r0; r < r1; ++r) std::fill(wd().surf[idx] + size_t(r) * sw + c0, wd().surf[idx] + size_t(r) * sw + c1, colour);
    wide_rows_forget(r0, r1 - 1);
}

void sw_wide_clear(int key, int y, int h, uint16_t colour) {
    sw_renderer_finish();
    const int i = wide_surf_index(key, true);
    if (i < 0) return;
    clear_rows(i, y, h, 0, st().scale * wd().W, colour);
}

void sw_fill_rect_wide(int x, int y, int w, int h, uint16_t colour) {
    sw_renderer_finish();
    const int i = wide_surf_index(x, true);
    const int s = st().scale;
    // The rows the clear overwrites whole need not take their own copy of
    // what they lend before the fill writes the reference.
    if (i >= 0) wide_rows_drop_lent(wd().surf[i], std::max(s * y, 0), std::min(s * (y + h), s * 512) - 1);
    sw_fill_rect(x, y, w, h, colour);
    if (i < 0) return;
    // The fill wrote VRAM and the shadow alike from column x, wrapping past
    // the last one: the part before the wrap is the colour's.
    const int x0 = x & 1023, x1 = std::min(x0 + std::max(w, 0), 1024);
    clear_rows(i, y, h, 0, s * wd().W, colour, s * x0, s * x1);
}

void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides) {
    sw_renderer_finish();
    const int i = wide_surf_index(key, true);
    if (i < 0) return;
    const int s = st().scale, so = s * wd().off, sw = s * wd().W;
    if (so <= 0 || 2 * so >= sw) return;
    if (sides & 1) clear_rows(i, y, h, 0, so, colour);
    if (sides & 2) clear_rows(i, y, h, sw - so, sw, colour);
}

void sw_wide_feedback_rect(int src_key, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g_,
                           int b, int raw, int semi_mode) {
    sw_renderer_finish();
    if (wd().W <= 0 || wd().cur < 0) return;
    const int si = wide_surf_index(src_key, false);
    if (si < 0 || si == wd().cur || w <= 0 || h <= 0) return;
    const Target t = wide_target();
    const int saved_en = st().semi_enabled, saved_mode = st().semi_mode;
    bool unblended = false;
    if (semi_mode >= 0) {
        st().semi_enabled = 1;
        if (semi_mode > 3) unblended = true;
        st().semi_mode = semi_mode & 3;
    } else {
        st().semi_enabled = 0;
    }
    if (unblended) st().semi_enabled = 0;
    const int s = st().scale, sw = s * wd().W;
    const uint16_t* src = wd().surf[si];
    wide_rows_forget(s * dst_y, s * (dst_y + h) - 1);
    for (int i = 0; i < s * h; ++i) {
        const int sr = s * src_y + i;
        if (sr < 0 || sr >= s * 512) continue;
        const int dr = s * dst_y + i;
        const int sc0 = s * (src_x + wd().off + wd().shift - src_key);
        const int dc0 = s * (dst_x + wd().shift + wd().off - wd().cur_key);
        for (int k = 0; k < s * w; ++k) {
            const int sc = sc0 + k;
            if (sc < 0 || sc >= sw) continue;
            const uint16_t word = src[size_t(sr) * sw + sc];
            if (word == 0) continue;
            put_textured(t, dc0 + k, dr, uint16_t(word | 0x8000), r >> 3, g_ >> 3, b >> 3, raw);
        }
    }
    st().semi_enabled = saved_en, st().semi_mode = saved_mode;
}

int sw_render_wide_display(uint32_t* out, int pitch, int key, int y, int h) {
    // Lent rows are read where they are, in the reference.
    sw_renderer_wait();
    s_readout_model = gpu_screen_model();
    const int i = wide_surf_index(key, false);
    const int s = st().scale;
    if (i < 0 || wd().W <= 0 || h * s <= 0 || !out) return 0;
    const int sw = s * wd().W;
    for (int r = 0; r < s * h; ++r) {
        const int sr = std::min(std::max(s * y + r, 0), s * 512 - 1);
        uint32_t* o = out_row(out, pitch, r);
        const uint16_t* row = wd().surf[i] + size_t(sr) * sw;
        const uint16_t* from = nullptr;
        int at = 0;
        const int n = wide_row_lent(wd().surf[i], sr, &from, &at);
        if (n == 0) {
            to_argb_run(o, row, sw);
            continue;
        }
        to_argb_run(o, row, at);
        to_argb_run(o + at, from, n);
        to_argb_run(o + at + n, row + at + n, sw - at - n);
    }
    return sw * s * h;
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* out_width, int* out_height, int key) {
    sw_renderer_finish();
    s_readout_model = gpu_screen_model();
    const int i = wide_surf_index(key, false);
    const int s = st().scale;
    if (i < 0 || wd().W <= 0 || !out) return 0;
    const int total = s * wd().W * s * 512;
    if (capacity < total) return 0;
    to_argb_run(out, wd().surf[i], total);
    if (out_width) *out_width = s * wd().W;
    if (out_height) *out_height = s * 512;
    return total;
}

int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    sw_renderer_finish();
    s_readout_model = gpu_screen_model();
    if (w <= 0 || h <= 0 || !out || !st().vram) return 0;
    for (int i = 0; i < h; ++i) {
        to_argb_wrapped(out_row(out, pitch, i), st().vram + size_t((y + i) & 511) * 1024, 1024, x, w);
    }
    return w * h;
}

namespace {
// The picture's rows whose shadow rows this drawing thread draws, after the
// primitives queued before them: args are the output (two halves), pitch and
// the display area.
void read_out_own_rows(const int32_t* a) {
    uint32_t* const out = reinterpret_cast<uint32_t*>(uintptr_t(uint32_t(a[0])) | uintptr_t(uint32_t(a[1])) << 32);
    const int pitch = a[2], x = a[3], y = a[4], w = a[5], h = a[6];
    const int s = st().scale;
    for (int i = 0; i < s * h; ++i) {
        const int sr = wrap(s * y + i, st().shadow_h);
        if (!own_row(s, sr)) continue;
        to_argb_wrapped(out_row(out, pitch, i), st().shadow + size_t(sr) * st().shadow_w, st().shadow_w, s * x, s * w);
    }
}
}  // namespace

int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (!st().shadow || st().scale == 1) return sw_render_display(out, pitch, x, y, w, h);
    if (w <= 0 || h <= 0 || !out) {
        sw_renderer_finish();
        return 0;
    }
    s_readout_model = gpu_screen_model();
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    const int32_t a[] = {int32_t(uint32_t(at)), int32_t(uint32_t(at >> 32)), pitch, x, y, w, h};
    // Each drawing thread reads out the rows it drew (it would otherwise wait
    // idle for the read-out); it writes no VRAM, so the empty footprint.
    if (!submit_draw(read_out_own_rows, a, 7, Rect{1, 1, 0, 0}, nullptr)) {
        sw_renderer_finish();
        read_out_own_rows(a);
        return st().scale * h * st().scale * w;
    }
    sw_renderer_finish();
    return st().scale * h * st().scale * w;
}
