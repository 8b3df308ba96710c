// PNG dumps of VRAM and of the displayed picture for test runners.
#include "tests/support/gpu_dump.h"

#include <vector>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

using namespace gpu;

namespace {
// Writes the whole VRAM or the displayed picture as an RGB PNG, gathering the pixels in a buffer
// first. VRAM colours pass through widen, which repeats the top bits of a 5-bit value so that 16
// gives 132 and 31 gives 255. Display pixels come as ARGB and lose their alpha.
inline uint8_t widen(int c) { return uint8_t((c << 3) | (c >> 2)); }
}  // namespace

int gpu_dump_vram_png(const char* path) {
    if (!path) return 0;
    std::vector<uint8_t> rgb(1024 * 512 * 3);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t p = gr_vram_read(x, y);
            uint8_t* o = &rgb[(size_t(y) * 1024 + x) * 3];
            // Red sits in the low five bits and bit 15 is ignored, so 0x7C00 comes out as pure
            // blue.
            o[0] = widen(p & 31), o[1] = widen((p >> 5) & 31), o[2] = widen((p >> 10) & 31);
        }
    return stbi_write_png(path, 1024, 512, 3, rgb.data(), 1024 * 3) ? 1 : 0;
}

int gpu_dump_display_png(const char* path) {
    if (!path) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = info.width, h = info.is_24bit ? info.frame_height : info.height;
    // An empty picture counts as a failure, and no file is written.
    if (w <= 0 || h <= 0) return 0;
    std::vector<uint32_t> argb(size_t(w) * h);
    if (info.is_24bit) {
        gpu_depth24_stage_scanout(&info, argb.data(), w, 0);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) argb[size_t(y) * w + x] = gpu_display_pixel_argb(&info, x, y);
    }
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[3 * i] = uint8_t(argb[i] >> 16), rgb[3 * i + 1] = uint8_t(argb[i] >> 8), rgb[3 * i + 2] = uint8_t(argb[i]);
    }
    return stbi_write_png(path, w, h, 3, rgb.data(), w * 3) ? 1 : 0;
}
