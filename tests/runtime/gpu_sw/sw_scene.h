// A random primitive stream over every primitive kind and state the
// rasteriser has (blending, mask bits, texture windows, modulation,
// filtering, precise and perspective vertices, drawing into a texture page
// that later primitives sample, primitives that sample what they draw, fills
// and copies in between), drawn into VRAM, the shadow and a wide surface.
#pragma once
#include <algorithm>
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
inline void upload_textures() {
    for (int y = 0; y < 256; ++y)
        for (int x = 640; x < 1024; ++x) sw_vram_write(x, y, uint16_t((x * 7 + y * 13) ^ (y << 8)));
    for (int i = 0; i < 256; ++i) sw_vram_write(i, 500, uint16_t(i == 0 ? 0 : (i * 0x0421) | (i & 8 ? 0x8000 : 0)));
}

inline void draw_scene(uint32_t seed) {
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    upload_textures();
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

// Many long spans through the eight-pixel loops: textured triangles of
// every depth in any shape, orientation and texture mapping (magnified,
// shrunk, mirrored), shaded ones raw and modulated, Gouraud triangles whose
// corners reach black and white, textured rectangles of every width and
// texture offset, under every blend mode and mask setting, some clipped by
// the drawing area or VRAM's edges and a few through a texture window. The
// textures and CLUT are those of draw_scene, and no primitive draws into
// them.
inline void draw_span_scene(uint32_t seed) {
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    upload_textures();
    auto channel = [&] {
        const int k = rnd(0, 4);
        return uint32_t(k == 0 ? 0 : k == 1 ? 255 : rnd(0, 255));
    };
    auto colour24 = [&] { return channel() | channel() << 8 | channel() << 16; };
    auto colour15 = [&] { return uint16_t(channel() >> 3 | (channel() >> 3) << 5 | (channel() >> 3) << 10); };
    auto coord = [&](int c) { return std::clamp(c, 0, 255); };
    for (int i = 0; i < 1200; ++i) {
        if (rnd(0, 2) == 0) sw_set_semi_transparency(rnd(0, 1), rnd(0, 3));
        if (rnd(0, 7) == 0) sw_set_mask_bits(rnd(0, 2) == 0, rnd(0, 2) == 0);
        if (rnd(0, 4) == 0) {
            const int k = rnd(0, 2);
            const int r = k ? rnd(0, 255) : 128, g = k ? rnd(0, 255) : 128, b = k == 2 ? rnd(0, 255) : g;
            sw_set_color_modulation(r, g, b, rnd(0, 3) == 0);
        }
        if (rnd(0, 15) == 0) sw_set_texture_window(rnd(0, 2) == 0 ? uint32_t(rng()) & 0xFFFFF : 0);
        if (rnd(0, 15) == 0) {
            if (rnd(0, 1))
                sw_set_draw_area(0, 0, 1023, 511);
            else
                sw_set_draw_area(rnd(0, 60), rnd(0, 60), rnd(300, 520), rnd(150, 270));
        }
        const int x = rnd(-30, 500), y = rnd(-30, 250), s = rnd(0, 4) == 0 ? rnd(30, 90) : rnd(3, 30);
        const int page = rnd(0, 2) == 0 ? 0x00A : (rnd(0, 1) ? 0x08B : 0x11C);
        // A few 8-bit CLUTs wrap past column 1023 to the row's start.
        const int cx = rnd(0, 9) == 0 ? 1008 : 16 * rnd(0, 3), cy = 500;
        int px[3], py[3], pu[3], pv[3];
        const int u0 = rnd(0, 255), v0 = rnd(0, 255), zoom = rnd(0, 3);
        for (int k = 0; k < 3; ++k) {
            px[k] = x + rnd(0, s), py[k] = y + rnd(0, s);
            // Mapped like a sprite (texels follow the pixels), or anyhow.
            pu[k] = coord(zoom ? u0 + (px[k] - x) * zoom / 2 : rnd(0, 255));
            pv[k] = coord(zoom ? v0 + (py[k] - y) * zoom / 2 : rnd(0, 255));
        }
        switch (rnd(0, 19)) {
            case 0: case 1: case 2: case 3: case 4: case 5: case 6:
                sw_draw_textured_triangle(px[0], py[0], pu[0], pv[0], px[1], py[1], pu[1], pv[1], px[2], py[2], pu[2],
                                          pv[2], cx, cy, page);
                break;
            case 7: case 8: case 9: case 10: {
                const uint32_t c0 = colour24(), c1 = colour24(), c2 = colour24();
                sw_draw_shaded_textured_triangle(px[0], py[0], pu[0], pv[0], c0, px[1], py[1], pu[1], pv[1], c1, px[2],
                                                 py[2], pu[2], pv[2], c2, cx, cy, page, rnd(0, 3) == 0);
                break;
            }
            case 11: case 12: case 13: {
                const uint16_t c0 = colour15(), c1 = colour15(), c2 = colour15();
                sw_draw_gouraud_triangle(px[0], py[0], c0, px[1], py[1], c1, px[2], py[2], c2);
                break;
            }
            case 14: case 15: case 16: case 17: {
                const int w = rnd(1, 70), h = rnd(1, 40);
                sw_draw_textured_rect(x, y, w, h, u0, v0, cx, cy, page);
                break;
            }
            case 18: sw_draw_flat_rect(x, y, s, s / 2 + 1, colour15()); break;
            default: sw_draw_flat_triangle(px[0], py[0], px[1], py[1], px[2], py[2], colour15()); break;
        }
    }
}

inline Image render(int threads, int scale, uint32_t seed, void (*scene)(uint32_t) = draw_scene) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    sw_renderer_set_threads(threads);
    sw_renderer_set_scale(scale);
    sw_renderer_init(vram.data());
    sw_set_faithful_authority(0);
    sw_set_texture_filter(0);
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    scene(seed);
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
