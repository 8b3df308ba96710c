// The two primitive programs beyond what the software renderer shares with
// them: dithering, footprint sampling and the colour basis of accurate
// blending.
#include "tests/runtime/gpu_gl/gl_fixture.h"

namespace {

uint32_t uv(int u, int v, uint32_t attr = 0) { return attr << 16 | uint32_t(v & 255) << 8 | uint32_t(u & 255); }

std::vector<uint16_t> peek(int x, int y, int w, int h) {
    std::vector<uint16_t> out(size_t(w) * h);
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, w, h, out.data()), 1);
    return out;
}

// A Gouraud quad of one colour (5-bit 16 in every channel) with the E1h
// dither bit.
void dithered_quad() {
    gp0({0xE1000000u | 1u << 9});
    const uint32_t c = c24(128, 128, 128);
    gp0({0x38000000u | c, xy(0, 0), c, xy(16, 0), c, xy(0, 8), c, xy(16, 8)});
}

TEST(GlPrograms, DitheringFollowsTheMatrixAtVramPixels) {
    GL_TEST_UP(1);
    static const int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (int mode : {0, 1}) {
        reset_gpu(1);
        gl_renderer_set_dithering(mode);
        dithered_quad();
        const std::vector<uint16_t> w = peek(0, 0, 16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // k = floor((8 * 16 + M) / 8): one step darker where M < 0.
                const int k = mode && kMatrix[y & 3][x & 3] < 0 ? 15 : 16;
                ASSERT_EQ(w[size_t(y) * 16 + x], uint16_t(k | k << 5 | k << 10))
                    << "mode " << mode << " at " << x << "," << y;
            }
    }
    // Without the E1h bit nothing is dithered, whatever the setting.
    reset_gpu(1);
    gl_renderer_set_dithering(1);
    const uint32_t c = c24(128, 128, 128);
    gp0({0x38000000u | c, xy(0, 0), c, xy(16, 0), c, xy(0, 8), c, xy(16, 8)});
    for (uint16_t v : peek(0, 0, 16, 8)) ASSERT_EQ(v, uint16_t(16 | 16 << 5 | 16 << 10));
    gl_renderer_set_dithering(1);
    gr_set_backend(0);
}

TEST(GlPrograms, DitherModeTwoFollowsSurfacePixels) {
    // At 4x one matrix cell covers one surface pixel in mode 2, so a VRAM
    // pixel's top-left sample (what the read-back takes) sees only the
    // entries of even rows and columns; in mode 1 it sees all of them.
    GL_TEST_UP(4);
    reset_gpu(1);
    gl_renderer_set_dithering(2);
    dithered_quad();
    const std::vector<uint16_t> w = peek(0, 0, 16, 8);
    // Surface pixel (4x, 4y) has (4x & 3, 4y & 3) = (0, 0): M = -4.
    for (uint16_t v : w) ASSERT_EQ(v, uint16_t(15 | 15 << 5 | 15 << 10));
    gl_renderer_set_dithering(1);
    gr_set_backend(0);
}

TEST(GlPrograms, AccurateBlendingSetsTheColourBasis) {
    // Full white in a fill and in a raw 15-bit texel: 248/255 per channel in
    // steps of 8/255, 255 as k/31; the words read back are the same.
    GL_TEST_UP(1);
    for (int accurate : {1, 0}) {
        reset_gpu(1);
        gl_renderer_set_accurate_blending(accurate);
        upload(512, 256, 16, 4, std::vector<uint16_t>(64, 0x7FFF));
        gp0({0x02000000u | c24(255, 255, 255), xy(0, 0), uint32_t(4) << 16 | 16});
        gp0({0xE1000000u | 8 | 0x10 | 0x100});
        gp0({0x65000000u, xy(16, 0), uv(0, 0), uint32_t(4) << 16 | 16});
        uint32_t px[32 * 4] = {};
        int w = 0, h = 0;
        ASSERT_GT(gl_read_display_argb(0, 0, 32, 4, px, 32 * 4, 32 * 4, &w, &h), 0);
        const uint32_t want = accurate ? 0xF8u : 0xFFu;
        EXPECT_EQ(px[0] & 0xFF, want) << "fill, accurate " << accurate;
        EXPECT_EQ(px[20] & 0xFF, want) << "texel, accurate " << accurate;
        for (uint16_t v : peek(0, 0, 32, 4)) ASSERT_EQ(v, 0x7FFF);
    }
    gl_renderer_set_accurate_blending(1);
    gr_set_backend(0);
}

int32_t fx(float v) { return int32_t(v * 65536.0f); }

TEST(GlPrograms, FootprintSamplingAveragesAMinifiedCheckerboard) {
    // A 1-texel checkerboard of near-black and white squeezed 8:1 at 2x with
    // precise positions: nearest sampling picks single texels, footprint
    // sampling averages them to grey.
    GL_TEST_UP(2);
    std::vector<uint16_t> page(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) page[size_t(y) * 256 + x] = (x + y) & 1 ? 0x7FFF : 0x0421;
    constexpr int kPage15 = 8 | 0x10 | 0x100;
    auto draw = [&](int lod) {
        reset_gpu(1);
        upload(512, 256, 256, 256, page);
        gl_renderer_set_texture_lod(lod, 16);
        // Precise positions make the triangles 3D: the sampling applies.
        GL_BACKEND.set_precise_triangle(1, 0, 0, fx(32), 0, 0, fx(32));
        GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 32, 0, 255, 0, 0, 32, 0, 255, 0, 0, kPage15);
        GL_BACKEND.set_precise_triangle(1, fx(32), 0, fx(32), fx(32), 0, fx(32));
        GL_BACKEND.draw_textured_triangle(32, 0, 255, 0, 32, 32, 255, 255, 0, 32, 0, 255, 0, 0, kPage15);
        return peek(4, 4, 24, 24);
    };
    int extremes_nearest = 0, extremes_lod = 0;
    for (uint16_t v : draw(0)) extremes_nearest += (v & 31) <= 2 || (v & 31) == 31;
    for (uint16_t v : draw(1)) extremes_lod += (v & 31) <= 4 || (v & 31) >= 27;
    gl_renderer_set_texture_lod(0, 1);
    EXPECT_GT(extremes_nearest, 24 * 24 * 9 / 10);
    EXPECT_LT(extremes_lod, 24 * 24 / 10);
    gr_set_backend(0);
}

}  // namespace
