// A random primitive stream over every primitive kind and state the
// rasteriser has (blending, mask bits, texture windows, modulation,
// filtering, precise and perspective vertices, drawing into a texture page
// that later primitives sample, primitives that sample what they draw, fills
// and copies in between), drawn into VRAM, the shadow and a wide surface.
#pragma once
#include <random>

#include "sw_fixture.h"

namespace sw_scene {

struct Image {
    std::vector<uint16_t> vram, shadow;
    std::vector<uint32_t> wide;
    // A 320 x 240 display from (900, 400), wrapping at VRAM's right and
    // bottom edges, read out at the scale while primitives may be queued.
    std::vector<uint32_t> picture;
};

// Textures at (640, 0) and (768, 256), a CLUT at (0, 500); primitives land
// in the top-left 512 x 256, and some of them into the 4-bit page at
// (640, 0), which others then sample.
inline void draw_scene(uint32_t seed) {
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    for (int y = 0; y < 256; ++y)
        for (int x = 640; x < 1024; ++x) sw_vram_write(x, y, uint16_t((x * 7 + y * 13) ^ (y << 8)));
    for (int i = 0; i < 256; ++i) sw_vram_write(i, 500, uint16_t(i == 0 ? 0 : (i * 0x0421) | (i & 8 ? 0x8000 : 0)));
    for (int i = 0; i < 1500; ++i) {
        const int x = rnd(-20, 500), y = rnd(-20, 250), s = rnd(0, 7) == 0 ? rnd(41, 130) : rnd(2, 40);
        const int u = rnd(0, 200), v = rnd(0, 200);
        const int page = rnd(0, 2) == 0 ? 0x00A : (rnd(0, 1) ? 0x08B : 0x11C | 0x10);
        const int cx = 0, cy = 500;
        const uint32_t c0 = rng() & 0xFFFFFF, c1 = rng() & 0xFFFFFF, c2 = rng() & 0xFFFFFF;
        // Several draws in one call are taken from p[], as argument order is unspecified.
        uint32_t p[6];
        for (auto& k : p) k = rng();
        auto pk = [&](int k, int lo, int hi) { return lo + int(p[k] % uint32_t(hi - lo + 1)); };
        switch (rnd(0, 21)) {
            case 0: sw_set_semi_transparency(pk(0, 0, 1), pk(1, 0, 3)); break;
            case 1: sw_set_mask_bits(pk(0, 0, 3) == 0, pk(1, 0, 3) == 0); break;
            case 2: sw_set_texture_window(rnd(0, 3) == 0 ? uint32_t(rng()) & 0xFFFFF : 0); break;
            case 3: sw_set_color_modulation(pk(0, 0, 255), pk(1, 0, 255), pk(2, 0, 255), pk(3, 0, 3) == 0); break;
            case 4: sw_set_texture_filter(rnd(0, 3) == 0); break;
            case 5: sw_set_draw_area(pk(0, 0, 40), pk(1, 0, 40), pk(2, 200, 1023), pk(3, 150, 511)); break;
            case 6:
                sw_set_precise_triangle(1, x << 16 | rnd(0, 0xFFFF), y << 16, (x + s) << 16, (y + 3) << 16 | 0x8000,
                                        (x + 2) << 16, (y + s) << 16);
                sw_draw_flat_triangle(x, y, x + s, y + 3, x + 2, y + s, uint16_t(c0));
                break;
            case 7: sw_draw_gouraud_triangle(x, y, uint16_t(c0), x + s, y + 2, uint16_t(c1), x + 1, y + s, uint16_t(c2)); break;
            case 8:
            case 9:
                sw_draw_textured_triangle(x, y, u, v, x + s, y + 1, u + s, v, x + 3, y + s, u, v + s, cx, cy, page);
                break;
            case 10:
            case 11:
                sw_draw_shaded_textured_triangle(x, y, u, v, c0, x + s, y + 2, u + s, v + 1, c1, x - 2, y + s, u, v + s,
                                                 c2, cx, cy, page, rnd(0, 3) == 0);
                break;
            case 12: sw_draw_flat_rect(x, y, s, s / 2 + 1, uint16_t(c0)); break;
            case 13: sw_draw_textured_rect(x, y, s, s, u, v, cx, cy, page); break;
            case 14: sw_draw_textured_rect_scaled(x, y, s, s + 3, u, v, u + s / 2, v + s, cx, cy, page); break;
            case 15: sw_draw_line(x, y, x + pk(0, -40, 40), y + pk(1, -40, 40), uint16_t(c0)); break;
            case 16: sw_draw_shaded_line(x, y, uint16_t(c0), x + pk(0, -40, 40), y + pk(1, -40, 40), uint16_t(c1)); break;
            case 17:  // into the 4-bit page that later primitives sample
                sw_draw_flat_rect(pk(0, 640, 700), pk(1, 0, 60), pk(2, 1, 20), pk(3, 1, 20), uint16_t(c0));
                break;
            case 18:  // samples the page it draws into
                sw_draw_textured_rect(pk(0, 640, 680), pk(1, 0, 40), s, s, u, v, cx, cy, 0x00A);
                break;
            case 19: sw_fill_rect(pk(0, 0, 400), pk(1, 0, 200), pk(2, 1, 30), pk(3, 1, 30), uint16_t(c1)); break;
            case 20:  // with perspective weights
                sw_set_perspective_triangle(1, 0.25f + float(pk(0, 0, 100)) / 50.0f, 1.0f, 0.5f + float(pk(1, 0, 100)) / 40.0f);
                if (rnd(0, 1))
                    sw_draw_textured_triangle(x, y, u, v, x + s, y + 3, u + s, v, x - 4, y + s, u, v + s, cx, cy, page);
                else
                    sw_draw_shaded_textured_triangle(x, y, u, v, c0, x + s, y + 3, u + s, v + 2, c1, x - 4, y + s, u,
                                                     v + s, c2, cx, cy, page, 0);
                break;
            default: sw_copy_rect(pk(0, 0, 400), pk(1, 0, 200), pk(2, 0, 400), pk(3, 0, 200), pk(4, 1, 30), pk(5, 1, 30)); break;
        }
    }
}

inline Image render(int threads, int scale, uint32_t seed) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    sw_renderer_set_threads(threads);
    sw_renderer_set_scale(scale);
    sw_renderer_init(vram.data());
    sw_set_faithful_authority(0);
    sw_set_texture_filter(0);
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    draw_scene(seed);
    Image im;
    im.picture.resize(size_t(scale) * 320 * scale * 240);
    sw_render_display_hires(im.picture.data(), scale * 320 * 4, 900, 400, 320, 240);
    int w = 0, h = 0;
    const uint16_t* sh = sw_shadow_pixels(&w, &h);  // waits for the threads
    im.vram = vram;
    if (sh) im.shadow.assign(sh, sh + size_t(w) * h);
    im.wide.resize(size_t(scale) * 400 * scale * 512);
    sw_wide_dump_full(im.wide.data(), int(im.wide.size()), &w, &h, 0);
    sw_wide_configure(0, 0);
    sw_renderer_init(nullptr);
    return im;
}

inline size_t first_difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

}  // namespace sw_scene
