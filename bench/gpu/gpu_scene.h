// A 320x240 scene of textured, shaded and semi-transparent primitives fed
// word by word through GP0, shared by the GPU and frame benchmarks.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "psx_gpu.h"

namespace bench_scene {


inline uint32_t xy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

inline void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
        gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
        gpu_write_gp0(w);
    }
}

// Textures with the coherence of real art: a 4-bit 64x64 page at (640, 0)
// whose index 0 (transparent) only fills a border, its CLUT at (0, 500), an
// 8-bit page at (704, 0) and a 15-bit page at (768, 256).
inline void upload_textures() {
    auto upload = [](int x, int y, int w, int h, auto&& pixel) {
        std::vector<uint32_t> cmd = {0xA0000000, xy(x, y), xy(w, h)};
        for (int i = 0; i < w * h; i += 2)
            cmd.push_back(uint32_t(pixel(i % w, i / w)) | uint32_t(pixel((i + 1) % w, (i + 1) / w)) << 16);
        send(cmd);
    };
    auto idx4 = [](int u, int v) { return (u < 2 || v < 2) ? 0 : 1 + ((u / 4 + v / 4) % 15); };
    upload(640, 0, 16, 64, [&](int x, int v) {
        int w = 0;
        for (int k = 0; k < 4; ++k) w |= idx4(4 * x + k, v) << (4 * k);
        return w;
    });
    upload(704, 0, 32, 64, [](int x, int v) { return ((2 * x + v) & 255) | ((2 * x + 1 + v) & 255) << 8; });
    upload(768, 256, 64, 64, [](int u, int v) { return (u / 2) | (v / 2) << 5 | ((u + v) / 4) << 10 | (u == v ? 0x8000 : 0); });
    upload(0, 500, 256, 1, [](int i, int) { return i == 0 ? 0 : ((i & 31) | (31 - (i & 31)) << 5 | (i >> 3) << 10 | (i & 64 ? 0x8000 : 0)); });
}

// 3000 primitives: shaded textured triangles, textured quads, Gouraud
// triangles and 8x8/16x16 sprites, half of them semi-transparent, at the
// sizes of a 3D scene (edges of 6 to 16 pixels).
inline std::vector<uint32_t> build_scene(int count) {
    std::mt19937 rng(1234);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    const uint32_t clut = (500u << 6) << 16;
    const uint32_t pages[3] = {0x00A, 0x08B, 0x11C};  // 4-bit, 8-bit, 15-bit
    std::vector<uint32_t> w = {0xE3000000, 0xE4000000 | 319 | 239 << 10, 0xE5000000, 0x02101010, xy(0, 0),
                               xy(320, 240)};
    for (int i = 0; i < count; ++i) {
        const int x = rnd(-8, 312), y = rnd(-8, 232), s = rnd(6, 16);
        const uint32_t page = pages[i % 3] | uint32_t(rnd(0, 3)) << 5;
        const uint32_t semi = (i & 1) ? 0x02000000 : 0;
        auto col = [&] { return uint32_t(rnd(0x40, 0xC0)) | uint32_t(rnd(0x40, 0xC0)) << 8 | uint32_t(rnd(0x40, 0xC0)) << 16; };
        auto uv = [&](int u, int v) { return uint32_t(u & 255) | uint32_t(v & 255) << 8; };
        const int u0 = rnd(0, 40), v0 = rnd(0, 40);
        switch (i % 5) {
            case 0:
            case 1:  // shaded textured triangle
                w.insert(w.end(), {0x34000000 | semi | col(), xy(x, y), clut | uv(u0, v0), col(), xy(x + s, y + 2),
                                   page << 16 | uv(u0 + s, v0), col(), xy(x + 3, y + s), uv(u0, v0 + s)});
                break;
            case 2:  // textured quad, not axis-aligned
                w.insert(w.end(), {0x2C000000 | semi | 0x808080, xy(x, y), clut | uv(u0, v0), xy(x + s, y + 1),
                                   page << 16 | uv(u0 + s, v0), xy(x - 1, y + s), uv(u0, v0 + s),
                                   xy(x + s + 1, y + s + 2), uv(u0 + s, v0 + s)});
                break;
            case 3:  // Gouraud triangle
                w.insert(w.end(), {0x30000000 | semi | col(), xy(x, y), col(), xy(x + s, y + 3), col(),
                                   xy(x + 2, y + s)});
                break;
            default:  // sprite, 8x8 or 16x16
                w.insert(w.end(), {0xE1000000 | page, ((i & 2) ? 0x7C000000u : 0x74000000u) | semi | col(), xy(x, y),
                                   clut | uv(u0, v0)});
                break;
        }
    }
    return w;
}

}  // namespace bench_scene
