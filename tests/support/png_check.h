// PNG comparisons for tests that check pictures: whole files pixel for pixel
// (RGB), or a region of one against a smaller expected picture. One source
// file of the test program defines STB_IMAGE_IMPLEMENTATION.
#pragma once
#include <gtest/gtest.h>

#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace psx_test {

struct Rgb {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // w * h * 3
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 3]; }
};

inline bool load_png(const std::string& path, Rgb& out) {
    int n = 0;
    uint8_t* img = stbi_load(path.c_str(), &out.w, &out.h, &n, 3);
    if (!img) return false;
    out.px.assign(img, img + size_t(out.w) * out.h * 3);
    stbi_image_free(img);
    return true;
}

// The expected picture matches the region of the actual one at (x, y); with
// same_size, the two pictures must also be the same size.
inline ::testing::AssertionResult png_matches(const std::string& actual, const std::string& expected, int x = 0,
                                              int y = 0, bool same_size = true) {
    Rgb a, e;
    if (!load_png(actual, a)) return ::testing::AssertionFailure() << "cannot read " << actual;
    if (!load_png(expected, e)) return ::testing::AssertionFailure() << "cannot read " << expected;
    if ((same_size && (a.w != e.w || a.h != e.h)) || x + e.w > a.w || y + e.h > a.h)
        return ::testing::AssertionFailure() << actual << " is " << a.w << "x" << a.h << ", " << expected << " is "
                                             << e.w << "x" << e.h;
    for (int j = 0; j < e.h; ++j)
        for (int i = 0; i < e.w; ++i) {
            const uint8_t *p = a.at(x + i, y + j), *q = e.at(i, j);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2])
                return ::testing::AssertionFailure() << "pixel (" << x + i << "," << y + j << ") is " << int(p[0]) << ","
                                                     << int(p[1]) << "," << int(p[2]) << ", expected " << int(q[0])
                                                     << "," << int(q[1]) << "," << int(q[2]);
        }
    return ::testing::AssertionSuccess();
}

}  // namespace psx_test
