#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gpu_sw/sw_internal.h"

using namespace swr;

namespace swr {
State g;
Wide gw;

Target vram_target() { return {g.vram, 1024, 512, 1, g.clip_x1, g.clip_y1, g.clip_x2, g.clip_y2, true}; }

Target shadow_target() {
    const int s = g.scale;
    return {g.shadow, g.shadow_w, g.shadow_h, s, s * g.clip_x1, s * g.clip_y1, s * g.clip_x2 + s - 1,
            s * g.clip_y2 + s - 1, false};
}
}  // namespace swr

void sw_renderer_init(uint16_t* vram) {
    g.vram = vram;
    g.clip_x1 = 0, g.clip_y1 = 0, g.clip_x2 = 1023, g.clip_y2 = 511;
    g.semi_enabled = 0, g.semi_mode = 0, g.mask_set = 0, g.mask_check = 0;
    g.tw_mask_x = g.tw_mask_y = g.tw_off_x = g.tw_off_y = 0;
    g.mod_r = g.mod_g = g.mod_b = 16;
    g.raw = 0;
    g.filter_req = 0;
    g.filter_eff = 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g.vram = vram; }

void sw_renderer_set_scale(int scale) {
    delete[] g.shadow;
    g.shadow = nullptr;
    g.shadow_w = 1024, g.shadow_h = 512;
    release_wide_surfaces();
    g.scale = std::clamp(scale, 1, 4);
    if (g.scale >= 2) {
        const size_t n = size_t(g.scale) * 1024 * size_t(g.scale) * 512;
        g.shadow = new (std::nothrow) uint16_t[n]();
        if (!g.shadow) {
            g.scale = 1;
            return;
        }
        g.shadow_w = g.scale * 1024;
        g.shadow_h = g.scale * 512;
    }
}

int sw_renderer_scale() { return g.scale; }

const uint16_t* sw_shadow_pixels(int* width, int* height) {
    if (width) *width = g.shadow_w;
    if (height) *height = g.shadow_h;
    return g.shadow;
}

int sw_set_texture_filter(int mode) {
    g.filter_req = mode != 0;
    g.filter_eff = g.filter_req && !g.faithful;
    return g.filter_req;
}

int sw_texture_filter() { return g.filter_eff; }

void sw_set_faithful_authority(int on) {
    g.faithful = on != 0;
    g.filter_eff = g.faithful ? 0 : g.filter_req;
    if (g.faithful) g.precise_valid = 0, g.persp_valid = 0;
}

int sw_faithful_authority() { return g.faithful; }

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    g.precise_valid = valid != 0 && !g.faithful;
    g.px[0] = x0, g.py[0] = y0, g.px[1] = x1, g.py[1] = y1, g.px[2] = x2, g.py[2] = y2;
}

int sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    const bool positive = q0 > 0 && q1 > 0 && q2 > 0;
    g.persp_valid = valid != 0 && positive && !g.faithful;
    g.q[0] = q0, g.q[1] = q1, g.q[2] = q2;
    if (valid != 0 && positive) ++g.persp_count;
    return g.persp_valid;
}

int sw_perspective_triangle_count() { return g.persp_count; }

void sw_set_semi_transparency(int enabled, int mode) {
    g.semi_enabled = enabled != 0;
    g.semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit) {
    g.mask_set = set_bit != 0;
    g.mask_check = check_bit != 0;
}

void sw_set_texture_window(uint32_t word) {
    g.tw_mask_x = word & 31;
    g.tw_mask_y = (word >> 5) & 31;
    g.tw_off_x = (word >> 10) & 31;
    g.tw_off_y = (word >> 15) & 31;
}

void sw_set_color_modulation(int r, int g_, int b, int raw) {
    g.mod_r = uint8_t((r & 255) >> 3);
    g.mod_g = uint8_t((g_ & 255) >> 3);
    g.mod_b = uint8_t((b & 255) >> 3);
    g.raw = raw;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g.clip_x1 = std::clamp(x1, 0, 1023);
    g.clip_y1 = std::clamp(y1, 0, 511);
    g.clip_x2 = std::clamp(x2, 0, 1023);
    g.clip_y2 = std::clamp(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g.clip_x1;
    if (y1) *y1 = g.clip_y1;
    if (x2) *x2 = g.clip_x2;
    if (y2) *y2 = g.clip_y2;
}

void sw_set_draw_offset(int, int) {}

// ---- VRAM word movers ----

// vx, vy are already wrapped to VRAM, so every shadow index is non-negative.
static inline void shadow_block_fill(int vx, int vy, uint16_t value) {
    const int s = g.scale;
    for (int j = 0; j < s; ++j) {
        uint16_t* row = g.shadow + size_t((vy * s + j) % g.shadow_h) * g.shadow_w;
        for (int l = 0; l < s; ++l) row[(vx * s + l) % g.shadow_w] = value;
    }
}

void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0 || !g.vram) return;
    const int x0 = x & 1023, y0 = y & 511;
    for (int i = 0; i < h; ++i) {
        uint16_t* row = g.vram + size_t((y0 + i) & 511) * 1024;
        if (x0 + w <= 1024) {
            std::fill(row + x0, row + x0 + w, colour);
        } else {
            for (int k = 0; k < w; ++k) row[(x0 + k) & 1023] = colour;
        }
    }
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    if (g.shadow) {
        const int s = g.scale;
        for (int i = 0; i < h * s; ++i) {
            uint16_t* row = g.shadow + size_t((y0 * s + i) % g.shadow_h) * g.shadow_w;
            for (int k = 0; k < w * s; ++k) row[(x0 * s + k) % g.shadow_w] = colour;
        }
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (w <= 0 || h <= 0 || !g.vram) return;
    const int s = g.scale;
    static std::vector<uint16_t> rowbuf;
    rowbuf.resize(size_t(w));
    std::vector<uint16_t> block;
    bool shadow_ok = g.shadow != nullptr;
    if (shadow_ok) {
        try {
            block.resize(size_t(s) * s * w);
        } catch (...) {
            shadow_ok = false;
        }
    }
    for (int i = 0; i < h; ++i) {
        const int sr = (src_y + i) & 511, dr = (dst_y + i) & 511;
        const uint16_t* srow = g.vram + size_t(sr) * 1024;
        uint16_t* drow = g.vram + size_t(dr) * 1024;
        for (int k = 0; k < w; ++k) rowbuf[k] = srow[(src_x + k) & 1023];
        if (shadow_ok) {
            for (int j = 0; j < s; ++j) {
                const uint16_t* sh = g.shadow + size_t((sr * s + j) % g.shadow_h) * g.shadow_w;
                for (int k = 0; k < w; ++k)
                    for (int l = 0; l < s; ++l)
                        block[size_t(j) * w * s + k * s + l] = sh[(((src_x + k) & 1023) * s + l) % g.shadow_w];
            }
        }
        for (int k = 0; k < w; ++k) {
            const int dc = (dst_x + k) & 1023;
            if (g.mask_check && (drow[dc] & 0x8000)) continue;
            drow[dc] = rowbuf[k] | (g.mask_set ? 0x8000 : 0);
            if (shadow_ok) {
                for (int j = 0; j < s; ++j) {
                    uint16_t* sh = g.shadow + size_t((dr * s + j) % g.shadow_h) * g.shadow_w;
                    for (int l = 0; l < s; ++l)
                        sh[(dc * s + l) % g.shadow_w] =
                            block[size_t(j) * w * s + k * s + l] | (g.mask_set ? 0x8000 : 0);
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(dr);
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    if (!g.vram) return;
    x &= 1023, y &= 511;
    g.vram[size_t(y) * 1024 + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    if (g.shadow) shadow_block_fill(x, y, value);
}

uint16_t sw_vram_read(int x, int y) { return g.vram ? g.vram[size_t(y & 511) * 1024 + (x & 1023)] : 0; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (w <= 0 || h <= 0 || !src || !g.vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g.vram, src, 1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        if (g.shadow)
            for (int vy = 0; vy < 512; ++vy)
                for (int vx = 0; vx < 1024; ++vx) shadow_block_fill(vx, vy, g.vram[vy * 1024 + vx]);
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    if (x0 + w <= 1024 && y0 + h <= 512 && !g.shadow) {
        for (int i = 0; i < h; ++i) std::memcpy(g.vram + size_t(y0 + i) * 1024 + x0, src + size_t(i) * w, size_t(w) * 2);
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const int r = (y + i) & 511;
        for (int k = 0; k < w; ++k) {
            const int c = (x + k) & 1023;
            const uint16_t v = src[size_t(i) * w + k];
            g.vram[size_t(r) * 1024 + c] = v;
            if (g.shadow) shadow_block_fill(c, r, v);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(r);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (w <= 0 || h <= 0 || !dst || !g.vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(dst, g.vram, 1024 * 512 * 2);
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    if (x0 + w <= 1024 && y0 + h <= 512) {
        for (int i = 0; i < h; ++i) std::memcpy(dst + size_t(i) * w, g.vram + size_t(y0 + i) * 1024 + x0, size_t(w) * 2);
        return;
    }
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k) dst[size_t(i) * w + k] = g.vram[size_t((y + i) & 511) * 1024 + ((x + k) & 1023)];
}
