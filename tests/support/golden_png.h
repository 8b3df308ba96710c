// Exact comparison of an ARGB8888 image with a golden PNG of our own
// rendering. PSX_UPDATE_GOLDEN=1 (re)writes the golden file instead.
#pragma once
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Packs an ARGB image into RGBA bytes and compares them with a stored PNG, or writes that PNG when
// PSX_UPDATE_GOLDEN begins with 1. Both paths start from the same golden_rgba result, so byte
// order does not depend on the machine, and alpha is compared too.
inline std::vector<uint8_t> golden_rgba(const uint32_t* argb, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        out[4 * i + 0] = uint8_t(argb[i] >> 16);
        out[4 * i + 1] = uint8_t(argb[i] >> 8);
        out[4 * i + 2] = uint8_t(argb[i]);
        out[4 * i + 3] = uint8_t(argb[i] >> 24);
    }
    return out;
}

inline void expect_golden(const std::string& path, const uint32_t* argb, int w, int h) {
    const std::vector<uint8_t> rgba = golden_rgba(argb, w, h);
    const char* update = std::getenv("PSX_UPDATE_GOLDEN");
    if (update && update[0] == '1') {
        ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0) << path;
        return;
    }
    int gw = 0, gh = 0, n = 0;
    // Asking for four channels gives g the layout of rgba, whatever the file itself holds.
    uint8_t* g = stbi_load(path.c_str(), &gw, &gh, &n, 4);
    ASSERT_NE(g, nullptr) << "missing golden " << path << " (run with PSX_UPDATE_GOLDEN=1 to create it)";
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    // Both stay as they are when the sizes differ, since g then has another length than rgba.
    size_t diff = 0, first = SIZE_MAX;
    if (gw == w && gh == h)
        for (size_t i = 0; i < rgba.size(); ++i)
            if (rgba[i] != g[i]) {
                ++diff;
                // Four bytes make one pixel: byte 10 lies in pixel 2.
                if (first == SIZE_MAX) first = i / 4;
            }
    stbi_image_free(g);
    EXPECT_EQ(diff, 0u) << path << ": first differing pixel " << (first % size_t(w)) << "," << (first / size_t(w));
}
