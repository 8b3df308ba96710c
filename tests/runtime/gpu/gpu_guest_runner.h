// The guest test runner with the GPU attached: its row in the I/O table, a
// reset GPU, and PNG dumps of VRAM and the displayed picture after a run so
// that guest fixtures can check what they drew.
#pragma once
#include <gtest/gtest.h>


#include <cstdlib>
#include <string>

#include "gpu/gpu_renderer.h"
#include "psx_gpu.h"
#include "tests/runtime/dma/guest_runner.h"
#include "tests/support/gpu_dump.h"
#include "tests/support/png_check.h"

inline void gpu_guest_reset() {
    device_env_reset();
    gpu_install_mmio_row();
    gr_set_backend(0);
    gpu_init();
}

// Folder for the dumps: PSX_TEST_DUMP_DIR when set, else the test temp dir.
inline std::string gpu_guest_dump_dir() {
    const char* d = std::getenv("PSX_TEST_DUMP_DIR");
    return d && *d ? std::string(d) : ::testing::TempDir();
}

// Writes <name>_vram.png and <name>_display.png; returns the folder's prefix.
inline std::string gpu_guest_dump(const std::string& name) {
    const std::string prefix = gpu_guest_dump_dir() + "/" + name;
    EXPECT_EQ(gpu_dump_vram_png((prefix + "_vram.png").c_str()), 1);
    EXPECT_EQ(gpu_dump_display_png((prefix + "_display.png").c_str()), 1);
    return prefix;
}

// Compares the VRAM rectangle at (x, y) with a PNG of the same size, pixel
// for pixel, each 5-bit channel widened as (c << 3) | (c >> 2).
inline ::testing::AssertionResult vram_matches_png(const std::string& png, int x, int y) {
    int w, h, n;
    uint8_t* img = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!img) return ::testing::AssertionFailure() << "cannot read " << png;
    auto wid = [](int c) { return (c << 3) | (c >> 2); };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint16_t p = gpu_vram_peek((x + i) & 1023, (y + j) & 511);
            const uint8_t* e = img + 3 * (j * w + i);
            if (wid(p & 31) != e[0] || wid((p >> 5) & 31) != e[1] || wid((p >> 10) & 31) != e[2]) {
                stbi_image_free(img);
                return ::testing::AssertionFailure() << "pixel (" << i << "," << j << ") is " << std::hex << p;
            }
        }
    stbi_image_free(img);
    return ::testing::AssertionSuccess();
}
