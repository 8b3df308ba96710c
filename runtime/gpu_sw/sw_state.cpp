/*
 * Keeps the rasteriser's state and moves words in and out of VRAM. The setters store clamped or
 * masked values that later primitives read through the calling thread's state pointer, so they
 * must run before the primitive they are meant for. The movers first wait for queued drawing, then
 * wrap their coordinates to 1024 x 512. Those that write also settle the wide rows over the target
 * before changing it, mark the rows dirty and repeat each word as a block in the high-resolution
 * shadow when there is one.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gpu_sw/sw_internal.h"
#include "gpu_sw/sw_threads.h"

using namespace swr;

namespace swr {
State g_state;
Wide g_wide;
// Each thread starts out pointing at the one shared state, so a setter on any thread reaches it
// until that thread's pointer is moved elsewhere.
__thread State* t_state = &g_state;
__thread Wide* t_wide = &g_wide;
__thread int t_band_count = 0;
__thread int t_band_index = 0;
}  // namespace swr

// Resets drawing state but leaves the scale, the shadow and the faithful switch as they were. The
// wait comes first because queued primitives may still be writing to the old array.
void sw_renderer_init(uint16_t* vram) {
    sw_renderer_finish();
    st().vram = vram;
    st().clip_x1 = 0, st().clip_y1 = 0, st().clip_x2 = 1023, st().clip_y2 = 511;
    st().semi_enabled = 0, st().semi_mode = 0, st().mask_set = 0, st().mask_check = 0;
    st().tw_mask_x = st().tw_mask_y = st().tw_off_x = st().tw_off_y = 0;
    // The last primitive's texel extent, back to the whole page.
    st().uv_min_u = st().uv_min_v = 0, st().uv_max_u = st().uv_max_v = 255;
    // Factors are in sixteenths, so 16 leaves a texel unchanged: 31 * 16 >> 4 = 31.
    st().mod_r = st().mod_g = st().mod_b = 16;
    st().raw = 0;
    // The texture filter is the player's (or a mod's) choice, not console
    // state: a GPU reset the game makes (GP1 00h) keeps it. At power-on the
    // request is still 0.
    st().filter_eff = st().filter_req && !st().faithful;
    wide_rows_repair();
}

void sw_renderer_rebind_vram(uint16_t* vram) {
    sw_renderer_finish();
    st().vram = vram;
    wide_rows_repair();
}

// Scale 1 has no shadow, so a null shadow pointer is what tells the rest of the code to draw at
// native size only. Queued drawing must end before the delete, since it may write into the shadow
// being freed.
void sw_renderer_set_scale(int scale) {
    sw_renderer_finish();
    delete[] st().shadow;
    st().shadow = nullptr;
    st().shadow_w = 1024, st().shadow_h = 512;
    release_wide_surfaces();
    st().scale = std::clamp(scale, 1, 4);
    if (st().scale >= 2) {
        // At scale 2 this is 2048 * 1024 = 2,097,152 words, or 4 MB.
        const size_t n = size_t(st().scale) * 1024 * size_t(st().scale) * 512;
        st().shadow = new (std::nothrow) uint16_t[n]();
        if (!st().shadow) {
            // Falling back to scale 1 keeps scale and shadow in agreement; the sizes were already
            // put back to 1024 x 512 above.
            st().scale = 1;
            wide_rows_repair();
            return;
        }
        st().shadow_w = st().scale * 1024;
        st().shadow_h = st().scale * 512;
    }
    wide_rows_repair();
}

int sw_renderer_scale() { return st().scale; }

// Returns the request, not the effect: under faithful authority it can return 1 while
// sw_texture_filter() gives 0.
int sw_set_texture_filter(int mode) {
    st().filter_req = mode != 0;
    st().filter_eff = st().filter_req && !st().faithful;
    return st().filter_req;
}

int sw_texture_filter() { return st().filter_eff; }

// The filter request survives, so switching this off brings the filter back. Precise and
// perspective data are dropped for good and must be set again.
void sw_set_faithful_authority(int on) {
    st().faithful = on != 0;
    st().filter_eff = st().faithful ? 0 : st().filter_req;
    if (st().faithful) st().precise_valid = 0, st().persp_valid = 0;
}

int sw_faithful_authority() { return st().faithful; }

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    st().precise_valid = valid != 0 && !st().faithful;
    st().px[0] = x0, st().py[0] = y0, st().px[1] = x1, st().py[1] = y1, st().px[2] = x2, st().py[2] = y2;
}

int sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // A NaN fails these comparisons too, so it counts as not positive.
    const bool positive = q0 > 0 && q1 > 0 && q2 > 0;
    st().persp_valid = valid != 0 && positive && !st().faithful;
    st().q[0] = q0, st().q[1] = q1, st().q[2] = q2;
    // Counts usable triangles even under faithful authority, where the function still returns 0.
    if (valid != 0 && positive) ++st().persp_count;
    return st().persp_valid;
}

int sw_perspective_triangle_count() { return st().persp_count; }

void sw_set_semi_transparency(int enabled, int mode) {
    st().semi_enabled = enabled != 0;
    st().semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit) {
    st().mask_set = set_bit != 0;
    st().mask_check = check_bit != 0;
}

// Four 5-bit fields from the low end up: word 0x0C63 gives masks 3 and 3, offsets 3 and 0. Higher
// bits are ignored.
void sw_set_texture_window(uint32_t word) {
    st().tw_mask_x = word & 31;
    st().tw_mask_y = (word >> 5) & 31;
    st().tw_off_x = (word >> 10) & 31;
    st().tw_off_y = (word >> 15) & 31;
}

void sw_set_color_modulation(int r, int g_, int b, int raw) {
    // 8-bit colour to sixteenths: 128 becomes 16 (1.0) and 255 becomes 31, just under double.
    st().mod_r = uint8_t((r & 255) >> 3);
    st().mod_g = uint8_t((g_ & 255) >> 3);
    st().mod_b = uint8_t((b & 255) >> 3);
    st().raw = raw;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    static unsigned serial = 0;
    // The serial changes on every call, even when the area stays the same.
    st().clip_serial = ++serial;
    // Corners are clamped but not put in order, so x1 may end up greater than x2.
    st().clip_x1 = std::clamp(x1, 0, 1023);
    st().clip_y1 = std::clamp(y1, 0, 511);
    st().clip_x2 = std::clamp(x2, 0, 1023);
    st().clip_y2 = std::clamp(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = st().clip_x1;
    if (y1) *y1 = st().clip_y1;
    if (x2) *x2 = st().clip_x2;
    if (y2) *y2 = st().clip_y2;
}

void sw_set_draw_offset(int, int) {}

// ---- VRAM word movers ----

// vx, vy are already wrapped to VRAM, so every shadow index is non-negative.
static inline void shadow_block_fill(int vx, int vy, uint16_t value) {
    // The caller must have checked that the shadow exists. At scale 2, pixel (5, 3) covers columns
    // 10..11 of rows 6..7.
    const int s = st().scale;
    for (int j = 0; j < s; ++j) {
        uint16_t* row = st().shadow + size_t((vy * s + j) % st().shadow_h) * st().shadow_w;
        for (int l = 0; l < s; ++l) row[(vx * s + l) % st().shadow_w] = value;
    }
}

// Writes every word of the rectangle, whatever the mask bits say.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    finish_drawing();
    wide_rows_settle_vram(x, y, w, h);
    if (w <= 0 || h <= 0 || !st().vram) return;
    const int x0 = x & 1023, y0 = y & 511;
    for (int i = 0; i < h; ++i) {
        uint16_t* row = st().vram + size_t((y0 + i) & 511) * 1024;
        // With x0 = 1020 and w = 8 the row wraps: columns 1020..1023, then 0..3.
        if (x0 + w <= 1024) {
            std::fill(row + x0, row + x0 + w, colour);
        } else {
            for (int k = 0; k < w; ++k) row[(x0 + k) & 1023] = colour;
        }
    }
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    wide_rows_forget_vram(x0, y0, w, h);
    if (st().shadow) {
        const int s = st().scale;
        const int sw = st().shadow_w, sx = x0 * s, n = w * s;
        for (int i = 0; i < h * s; ++i) {
            uint16_t* row = st().shadow + size_t((y0 * s + i) % st().shadow_h) * sw;
            if (sx + n <= sw)
                std::fill(row + sx, row + sx + n, colour);
            else
                for (int k = 0; k < n; ++k) row[(sx + k) % sw] = colour;
        }
    }
}

// Unlike the fill, this obeys the mask bits. Rows go top to bottom, so where source and
// destination overlap vertically, later rows can read words already copied.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    finish_drawing();
    wide_rows_settle_vram(dst_x, dst_y, w, h);
    if (w <= 0 || h <= 0 || !st().vram) return;
    const int s = st().scale;
    wide_rows_forget_vram(dst_x, dst_y, w, h);
    // Kept between calls to save allocations, which relies on one thread calling at a time.
    static std::vector<uint16_t> rowbuf;
    rowbuf.resize(size_t(w));
    std::vector<uint16_t> block;
    bool shadow_ok = st().shadow != nullptr;
    if (shadow_ok) {
        try {
            // Holds the shadow lines of one VRAM row: s lines of w * s words. If it cannot be
            // allocated, the copy goes on in VRAM alone.
            block.resize(size_t(s) * s * w);
        } catch (...) {
            shadow_ok = false;
        }
    }
    for (int i = 0; i < h; ++i) {
        const int sr = (src_y + i) & 511, dr = (dst_y + i) & 511;
        const uint16_t* srow = st().vram + size_t(sr) * 1024;
        uint16_t* drow = st().vram + size_t(dr) * 1024;
        // The whole source row is read before any word is written, so a sideways overlap within a
        // row copies the original words.
        for (int k = 0; k < w; ++k) rowbuf[k] = srow[(src_x + k) & 1023];
        if (shadow_ok) {
            for (int j = 0; j < s; ++j) {
                const uint16_t* sh = st().shadow + size_t((sr * s + j) % st().shadow_h) * st().shadow_w;
                for (int k = 0; k < w; ++k)
                    for (int l = 0; l < s; ++l)
                        block[size_t(j) * w * s + k * s + l] = sh[(((src_x + k) & 1023) * s + l) % st().shadow_w];
            }
        }
        for (int k = 0; k < w; ++k) {
            const int dc = (dst_x + k) & 1023;
            // The VRAM word's bit 15 decides for its whole shadow block, so both pictures skip the
            // same pixels.
            if (st().mask_check && (drow[dc] & 0x8000)) continue;
            drow[dc] = rowbuf[k] | (st().mask_set ? 0x8000 : 0);
            if (shadow_ok) {
                for (int j = 0; j < s; ++j) {
                    uint16_t* sh = st().shadow + size_t((dr * s + j) % st().shadow_h) * st().shadow_w;
                    for (int l = 0; l < s; ++l)
                        sh[(dc * s + l) % st().shadow_w] =
                            block[size_t(j) * w * s + k * s + l] | (st().mask_set ? 0x8000 : 0);
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(dr);
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    finish_drawing();
    wide_rows_settle_vram(x, y, 1, 1);
    if (!st().vram) return;
    x &= 1023, y &= 511;
    wide_rows_forget_vram(x, y, 1, 1);
    st().vram[size_t(y) * 1024 + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    if (st().shadow) shadow_block_fill(x, y, value);
}

uint16_t sw_vram_read(int x, int y) {
    finish_drawing();
    return st().vram ? st().vram[size_t(y & 511) * 1024 + (x & 1023)] : 0;
}

// src holds w * h words with no gap between rows. The mask bits are not applied.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    finish_drawing();
    wide_rows_settle_vram(x, y, w, h);
    if (w <= 0 || h <= 0 || !src || !st().vram) return;
    wide_rows_forget_vram(x, y, w, h);
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(st().vram, src, 1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        if (st().shadow)
            for (int vy = 0; vy < 512; ++vy)
                for (int vx = 0; vx < 1024; ++vx) shadow_block_fill(vx, vy, st().vram[vy * 1024 + vx]);
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    // Whole rows can be copied only if nothing wraps and there is no shadow, whose blocks need
    // each word in turn.
    if (x0 + w <= 1024 && y0 + h <= 512 && !st().shadow) {
        for (int i = 0; i < h; ++i) std::memcpy(st().vram + size_t(y0 + i) * 1024 + x0, src + size_t(i) * w, size_t(w) * 2);
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const int r = (y + i) & 511;
        for (int k = 0; k < w; ++k) {
            const int c = (x + k) & 1023;
            const uint16_t v = src[size_t(i) * w + k];
            st().vram[size_t(r) * 1024 + c] = v;
            if (st().shadow) shadow_block_fill(c, r, v);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(r);
    }
}

// Reads native VRAM, never the shadow, so the result has the same size at any scale. dst needs
// room for w * h words.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    finish_drawing();
    if (w <= 0 || h <= 0 || !dst || !st().vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(dst, st().vram, 1024 * 512 * 2);
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    if (x0 + w <= 1024 && y0 + h <= 512) {
        for (int i = 0; i < h; ++i) std::memcpy(dst + size_t(i) * w, st().vram + size_t(y0 + i) * 1024 + x0, size_t(w) * 2);
        return;
    }
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k) dst[size_t(i) * w + k] = st().vram[size_t((y + i) & 511) * 1024 + ((x + k) & 1023)];
}
